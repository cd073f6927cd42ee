// SlapdServer: a throwaway LDAP server (Debian's /usr/sbin/slapd) of a test's own, and a mirror-mode pair of them.
//
// Each server lives in a private folder: a cn=config made by slapadd from a generated LDIF
// (back_mdb, sssvlv and syncprov from /usr/lib/ldap; one mdb database for the suffix with
// indexes on objectClass, cn, sn, uid and givenName and the sssvlv overlay; the core, cosine,
// nis and inetorgperson schemas), listening on ldap://127.0.0.1:<free port>/ and on an ldapi
// socket in its folder, nowhere else. The root DN "cn=admin,<suffix>" has a random password
// made per server of which only the {SSHA} hash is written to the configuration; it may also
// write cn=config. Whoever runs the test reaches the server as the root DN by SASL EXTERNAL on
// the ldapi socket, which is how LDIF is loaded.
//
// slapd runs under `timeout`, so a server a crashed test leaves behind ends by itself; Stop()
// and the destructor end it by its own pid and wait for it. Its output is kept in a log in
// its folder and shown only in a failure's message.
//
// Failures (slapd missing, a configuration slapadd refuses, a server that does not answer
// before the deadline, ldapadd refusing LDIF) throw std::runtime_error with the reason and
// the tail of slapd's log; in a gtest body that fails the test with that message.
//
// Not thread-safe: one thread owns a server. Links libldap (the readiness probe).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/temp_dir.h"

namespace riviz::testing {

struct SlapdOptions {
  // The database's suffix; its first relative name is a dc= one, and the entry is made at start.
  std::string suffix = "dc=riviz,dc=test";
  // How long slapd may live at most (its `timeout`); a test never runs this long.
  std::chrono::seconds lifetime{600};
  // How long Start() waits for the server to answer.
  std::chrono::milliseconds start_deadline{15000};
  // olcAccess rules of the suffix's database and of cn=config, in order, without the "{n}"
  // prefix. Empty: slapd's default (everyone reads the suffix, the root DN writes everything).
  std::vector<std::string> access;
  std::vector<std::string> config_access;
  // The server gets SIGTERM when the process that started it ends (a crashed test leaves no
  // server behind). False for a server meant to outlive its starter (a ctest-wide one).
  bool tied_to_process = true;
  // The sssvlv overlay (server-side sort and virtual list view) loaded and on the suffix's
  // database; false for a server that offers neither.
  bool sorted_views = true;
};

class SlapdServer {
 public:
  // Makes the configuration and starts the server; throws on failure.
  explicit SlapdServer(SlapdOptions options = {});
  // A member of a mirror-mode pair; only SlapdMirrorPair makes one.
  class PairKey {
    friend class SlapdMirrorPair;
    PairKey() = default;
  };
  struct Peer {
    int server_id = 0;
    std::string provider_uri;  // the other server's ldap:// URI
  };
  SlapdServer(SlapdOptions options, std::string password, Peer peer, uint16_t port, PairKey);
  ~SlapdServer();
  SlapdServer(const SlapdServer&) = delete;
  SlapdServer& operator=(const SlapdServer&) = delete;

  // "ldap://127.0.0.1:<port>/"; the port stays the same across Stop()/Start().
  const std::string& uri() const { return uri_; }
  // "ldapi://<the socket path, escaped>/".
  const std::string& ldapi_uri() const { return ldapi_uri_; }
  const std::string& suffix() const { return options_.suffix; }
  std::string root_dn() const { return "cn=admin," + options_.suffix; }
  uint16_t port() const { return port_; }
  // The server's own folder (its configuration, data and log); owner-only.
  const std::filesystem::path& folder() const { return dir_.path(); }

  // Writes the root DN's password to path, owner-only (0600), for a client configuration or a
  // tool's -y option. The caller's folder should be private too.
  void WriteRootPasswordFile(const std::string& path) const;

  // Ends the server by its pid and waits for it; its data stays. No-op when stopped.
  void Stop();
  // Starts it again on the same data and port; throws when it does not come up.
  void Start();
  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Adds the entries of an LDIF text (ldapadd as the root DN over ldapi); throws on failure.
  void Add(std::string_view ldif) const;
  // Applies an LDIF of changes (ldapmodify as the root DN over ldapi), cn=config included.
  void Modify(std::string_view ldif) const;

  // How long the last Start() took until the server answered.
  std::chrono::milliseconds start_time() const { return start_time_; }

  // An {SSHA} hash of password as slapd writes it (slappasswd fed through a pipe, so the
  // clear text touches no file); throws when slappasswd fails.
  static std::string SshaHash(std::string_view password);

  // The last lines of slapd's log, for messages.
  std::string LogTail() const;

 private:
  SlapdServer(SlapdOptions options, std::string password, Peer peer, uint16_t port);
  void Configure();
  bool TryStart(std::string* why);  // false when slapd could not listen (port taken) or died
  void RunClient(const char* tool, std::string_view ldif) const;

  SlapdOptions options_;
  Peer peer_;
  TempDir dir_;
  std::string password_;
  uint16_t port_ = 0;
  std::string uri_;
  std::string ldapi_uri_;
  pid_t pid_ = -1;
  uintmax_t log_start_ = 0;  // where the current run's lines begin in slapd.log
  std::chrono::milliseconds start_time_{0};
};

// Two servers replicating each other in mirror mode (serverID 1 and 2, syncprov on both, each a
// refreshAndPersist consumer of the other with retry "1 +"), one suffix and one root password.
// A change written to either reaches the other; either may be stopped and started again.
class SlapdMirrorPair {
 public:
  explicit SlapdMirrorPair(SlapdOptions options = {});
  ~SlapdMirrorPair();
  SlapdMirrorPair(const SlapdMirrorPair&) = delete;
  SlapdMirrorPair& operator=(const SlapdMirrorPair&) = delete;

  SlapdServer& first() { return *servers_[0]; }
  SlapdServer& second() { return *servers_[1]; }

 private:
  std::unique_ptr<SlapdServer> servers_[2];
};

}  // namespace riviz::testing
