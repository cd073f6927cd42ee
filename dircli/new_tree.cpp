// NewTree: the store made through the tree initialiser, and the tree's entry in a client configuration.
#include <filesystem>
#include <system_error>

#include "dircli/admin.h"
#include "dircli/store/tree_init.h"

namespace dircli::admin {

int CreateTree(const NewTree& tree, const std::string& admin_password_hash, std::string* error) {
  store::TreeInitOptions init;
  init.store_path = tree.store_path;
  init.tree_name = tree.name;
  init.org_rdn = tree.org_rdn;
  init.admin_password_hash = admin_password_hash;
  const int rc = store::InitializeTree(init, error);
  // The initialiser cleans up after itself; this only makes sure.
  if (rc != 0) RemoveStoreFiles(tree.store_path);
  return rc;
}

bool AddTree(const NewTree& tree, ClientConfig* config) {
  const bool make_default = config->default_tree.empty();
  config->trees.push_back(
      TreeConfig{tree.name, tree.store_path, tree.AdminDn(), tree.password_file});
  if (make_default) {
    config->default_tree = tree.name;
    config->default_context = tree.org_rdn;
  }
  return make_default;
}

void RemoveStoreFiles(const std::string& store_path) {
  std::error_code ec;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    std::filesystem::remove(store_path + suffix, ec);
  }
}

}  // namespace dircli::admin
