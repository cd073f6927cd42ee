// AttachLdapTree: an LDAP tree checked on its servers, then named in a client configuration.
#include <utility>

#include "dircli/admin.h"
#include "dircli/client_config.h"
#include "dircli/ldap/ldap_search.h"
#include "dircli/ldap_session.h"

namespace dircli::admin {
namespace {

Outcome Failed(KrResult code, std::string detail) { return Outcome{code, std::move(detail)}; }

}  // namespace

Outcome AttachLdapTree(const TreeConfig& tree, const std::string& config_path,
                       AttachedTree* attached) {
  if (std::string why = TreeNameProblem(tree.name); !why.empty())
    return Failed(KR_ERR_INVALID_REQUEST, why);
  if (!tree.is_ldap())
    return Failed(KR_ERR_INVALID_REQUEST, "tree '" + tree.name + "' names no LDAP server");
  if (std::string why = TreeProblem(tree); !why.empty()) return Failed(KR_ERR_INVALID_REQUEST, why);
  ClientConfig config;
  std::string error;
  if (!LoadClientConfig(config_path, &config, &error)) return Failed(KR_ERR_CONFIG, error);
  if (const TreeConfig* known = config.FindTree(tree.name)) {
    return Failed(KR_ERR_INVALID_REQUEST,
                  "tree '" + known->name + "' is already configured in " + config_path);
  }

  // A connection of this call's own: the check must reach the servers now, whatever this
  // thread has pooled.
  auto conn = ldap::LdapConnection::Open(ServerConfigOf(tree), 0);
  if (!conn.ok()) {
    return Failed(conn.status().code(),
                  "cannot bind to tree '" + tree.name + "': " + conn.status().detail());
  }
  ldap::SearchRequest read;
  read.base = tree.ldap_base;
  read.attributes = {std::string(ldap::kNoAttributes)};
  bool cut = false;
  auto found = ldap::CountWhole(**conn, read, "reading the base entry " + tree.ldap_base, &cut);
  if (!found.ok()) {
    return Failed(found.status().code(), "bound to " + (*conn)->uri() +
                                             " but cannot read the base of tree '" + tree.name +
                                             "': " + found.status().detail());
  }
  if (*found == 0) {
    return Failed(
        KR_ERR_ENTRY_NOT_FOUND,
        "bound to " + (*conn)->uri() + " but the server shows no base entry " + tree.ldap_base);
  }

  // Read again: another tool may have changed the file while the servers were asked.
  if (!LoadClientConfig(config_path, &config, &error)) return Failed(KR_ERR_CONFIG, error);
  if (config.FindTree(tree.name)) {
    return Failed(KR_ERR_INVALID_REQUEST,
                  "tree '" + tree.name + "' was configured meanwhile in " + config_path);
  }
  AttachedTree result;
  result.server_uri = (*conn)->uri();
  result.made_default = config.default_tree.empty();
  config.trees.push_back(tree);
  if (result.made_default) config.default_tree = tree.name;
  if (!SaveClientConfig(config_path, config, &error)) return Failed(KR_ERR_CONFIG, error);
  if (attached) *attached = std::move(result);
  return Outcome{};
}

}  // namespace dircli::admin
