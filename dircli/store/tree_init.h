// Creating a tree: a new store file with the base schema, its root, one organisation and its administrator.
//
// Used by the client's tree creation for tools (admin::CreateTree); never by the control. Not
// thread-safe with respect to the same store path: the caller creates one tree at a time.
#pragma once

#include <string>

namespace dircli::store {

struct TreeInitOptions {
  std::string store_path;           // the database file to create; must not exist
  std::string tree_name;            // e.g. "ACME"
  std::string org_rdn;              // the organisation's relative name, e.g. "O=Acme"
  std::string admin_password_hash;  // a salted slow hash (admin::HashPassword), never a password
};

// Creates the store file (owner-only permissions), the base schema, "[Root]",
// the organisation under it and "CN=Admin.<org>" with the password hash and
// supervisor rights over the whole tree, all in one transaction. All or
// nothing: on failure no file is left behind. Returns 0 or a negative client
// result code, with a one-line reason in *error.
int InitializeTree(const TreeInitOptions& options, std::string* error);

}  // namespace dircli::store
