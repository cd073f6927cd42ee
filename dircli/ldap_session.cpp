// The context's LDAP connection from the tree's configuration, and failed LDAP calls as client statuses.
#include "dircli/ldap_session.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dircli/ldap/ldap_pool.h"

namespace dircli {

ldap::ServerConfig ServerConfigOf(const TreeConfig& tree) {
  ldap::ServerConfig config;
  config.uris = tree.ldap_uris;
  config.base = tree.ldap_base;
  config.bind_dn = tree.login_dn;
  config.sasl_external = tree.sasl_external;
  config.starttls = tree.starttls;
  config.ca_file = tree.ca_file;
  config.timeout_seconds = tree.timeout_seconds;
  if (!tree.password_file.empty()) {
    config.password_source = tree.password_file;
    // Refused as a store tree's login is: the same code and the file's own reason.
    config.read_password = [path = tree.password_file](std::string* password) {
      std::string error;
      if (!ReadPasswordFile(path, password, &error))
        return Status::Error(KR_ERR_ACCESS_DENIED, std::move(error));
      return Status::Ok();
    };
  }
  return config;
}

namespace {

// What the calling thread made of a tree's configuration for its connections. A shared
// configuration never changes (an edited file gives a new one), and holding it keeps its
// address from naming another, so the address says when the settings may be used again.
struct ServerSettings {
  std::shared_ptr<const ClientConfig> config;
  const TreeConfig* tree = nullptr;
  ldap::ServerConfig server;
  std::string fingerprint;
};

const ServerSettings& SettingsOf(const Context& ctx, const TreeConfig* tree) {
  thread_local std::vector<ServerSettings> known;
  for (const ServerSettings& s : known) {
    if (s.tree == tree && s.config == ctx.config) return s;
  }
  // Settings of a configuration that nothing else holds any more go first.
  std::erase_if(known, [](const ServerSettings& s) { return s.config.use_count() == 1; });
  ServerSettings made{ctx.config, tree, ServerConfigOf(*tree), {}};
  made.fingerprint = ldap::Fingerprint(made.server);
  known.push_back(std::move(made));
  return known.back();
}

}  // namespace

Result<ldap::LdapConnection*> LdapConnectionOf(Context& ctx) {
  KR_ASSIGN_OR_RETURN(const TreeConfig* tree, ctx.TreeConf());
  if (!tree->is_ldap()) {
    return Status::Error(KR_ERR_INVALID_REQUEST, "tree " + tree->name + " is not an LDAP tree");
  }
  // A refused bind stays refused until the password file changes, as a store tree's login.
  auto key = [tree] {
    return tree->password_file.empty() ? std::string() : PasswordFileKey(tree->password_file);
  };
  const ServerSettings& settings = SettingsOf(ctx, tree);
  return ldap::Acquire(tree->name, settings.server, settings.fingerprint, key);
}

Status LdapFailure(ldap::LdapConnection& conn, int ldap_code, std::string_view what) {
  return conn.Fail(ldap_code, what);
}

}  // namespace dircli
