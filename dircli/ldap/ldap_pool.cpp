// The calling thread's LDAP connections, one slot per tree, and where each reopens after a failure.
#include "dircli/ldap/ldap_pool.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "dircli/names.h"

namespace dircli::ldap {
namespace {

struct Slot {
  std::string tree;
  std::string fingerprint;
  std::unique_ptr<LdapConnection> connection;
  size_t next_uri = 0;  // where the next Open starts
  // A bind refused with a password file, and the file's key then: retries with the same
  // file would only count as wrong guesses on the server (which may lock the entry).
  Status refused;
  std::string refused_key;
};

// Destroyed with the thread, which unbinds and closes its connections.
std::vector<Slot>& Slots() {
  thread_local std::vector<Slot> slots;
  return slots;
}

}  // namespace

std::string Fingerprint(const ServerConfig& config) {
  // Fields joined by a byte none of them may hold in a configuration file.
  std::string out;
  auto add = [&out](std::string_view field) {
    out += field;
    out += '\n';
  };
  for (const std::string& uri : config.uris) add(uri);
  add("");
  add(config.base);
  add(config.bind_dn);
  add(config.password_source);
  add(config.sasl_external ? "external" : "simple");
  add(config.starttls ? "starttls" : "plain");
  add(config.ca_file);
  add(std::to_string(config.timeout_seconds));
  return out;
}

Result<LdapConnection*> Acquire(std::string_view tree, const ServerConfig& config,
                                const std::function<std::string()>& password_key) {
  return Acquire(tree, config, Fingerprint(config), password_key);
}

Result<LdapConnection*> Acquire(std::string_view tree, const ServerConfig& config,
                                const std::string& fingerprint,
                                const std::function<std::string()>& password_key) {
  std::vector<Slot>& slots = Slots();
  auto it =
      std::ranges::find_if(slots, [tree](const Slot& s) { return EqualsNoCase(s.tree, tree); });
  if (it == slots.end()) {
    slots.push_back(Slot{std::string(tree), {}, nullptr, 0, {}, {}});
    it = slots.end() - 1;
  }
  Slot& slot = *it;
  if (slot.fingerprint != fingerprint) {
    slot.connection.reset();
    slot.fingerprint = fingerprint;
    slot.next_uri = 0;
    slot.refused = Status::Ok();
  }
  if (slot.connection && !slot.connection->broken()) return slot.connection.get();
  if (slot.connection) {
    slot.next_uri = (slot.connection->uri_index() + 1) % config.uris.size();
    slot.connection.reset();
  }
  if (!slot.refused.ok()) {
    if (password_key() == slot.refused_key) return slot.refused;
    slot.refused = Status::Ok();
  }
  auto opened = LdapConnection::Open(config, slot.next_uri);
  if (!opened.ok()) {
    if (password_key && opened.status().Is(KR_ERR_ACCESS_DENIED)) {
      slot.refused_key = password_key();
      if (!slot.refused_key.empty()) slot.refused = opened.status();
    }
    return opened.status();
  }
  slot.connection = std::move(opened.value());
  // The server that answered is where the next opening starts too, unless it breaks.
  slot.next_uri = slot.connection->uri_index();
  return slot.connection.get();
}

void Drop(std::string_view tree) {
  std::erase_if(Slots(), [tree](const Slot& s) { return EqualsNoCase(s.tree, tree); });
}

}  // namespace dircli::ldap
