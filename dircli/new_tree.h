// NewTree: a tree made in a new store and named in the client configuration, as ktr init and riviz's first run make one.
//
// The store comes from store::InitializeTree; the configuration entry lets the organisation's
// administrator log in with its password file. Loading and saving the configuration stay with
// the caller, which may write it elsewhere first or read it again before it adds the tree.
// Threading: any thread; the caller makes one tree of a store path at a time.
#pragma once

#include <string>

#include "dircli/client_config.h"

namespace dircli {

struct NewTree {
  std::string name;           // the tree's name
  std::string store_path;     // the store file to create, absolute; must not exist
  std::string org_rdn;        // the organisation's relative name, "O=..."
  std::string password_file;  // the administrator's password file

  // The administrator's distinguished name, "CN=Admin.<org>".
  std::string AdminDn() const { return "CN=Admin." + org_rdn; }
};

// Creates the store of tree: the base schema, the root, the organisation and its administrator
// with admin_password_hash (password_hash.h). Returns 0, or a negative client result code with a
// one-line reason in *error; then neither the store file nor a file the store keeps beside it
// is left.
int CreateTree(const NewTree& tree, const std::string& admin_password_hash, std::string* error);

// Adds tree to config; when config names no default tree, the new tree becomes the default and
// its organisation the default name context. Returns whether it became the default.
bool AddTree(const NewTree& tree, ClientConfig* config);

// Removes a store file and the files the store may keep beside it (write-ahead log, shared
// memory, journal); ones that are not there are passed over.
void RemoveStoreFiles(const std::string& store_path);

}  // namespace dircli
