// The client configuration: which trees exist, where their stores live, who logs in.
//
// The file is named by $KTR_CLIENT_CONFIG, else $XDG_CONFIG_HOME/ktr/client.conf
// (else ~/.config/ktr/client.conf). It never holds a password: a tree names a
// password file that must be readable by its owner only. Threading: the
// functions are safe to call from any thread; CurrentClientConfig() shares one
// parsed copy and re-reads the file when it has changed.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dircli {

struct TreeConfig {
  std::string name;           // the tree's name, as written; compared without regard to case
  std::string store_path;     // the embedded store's database file
  std::string login_dn;       // distinguished name that logs in; empty = anonymous
  std::string password_file;  // file holding the login's password; owner-only
};

struct ClientConfig {
  std::string default_tree;
  std::string default_context;  // distinguished name, e.g. "O=Acme"
  std::vector<TreeConfig> trees;

  const TreeConfig* FindTree(std::string_view name) const;  // case-insensitive
};

// Empty when name may name a tree; otherwise a one-line reason. A tree name is
// not empty, has no blank at either end and holds no ".", "\\" or "]".
std::string TreeNameProblem(std::string_view name);

// The path the configuration is read from and written to.
std::string ClientConfigPath();

// Parses the file at path. A missing file is an empty configuration (true).
// False with a one-line reason in *error for a malformed file.
bool LoadClientConfig(const std::string& path, ClientConfig* out, std::string* error);

// Writes atomically (temporary file + rename), owner-only permissions.
bool SaveClientConfig(const std::string& path, const ClientConfig& config, std::string* error);

// The configuration at ClientConfigPath(), re-read when the file changed since
// the last call: watched by inotify where it can be (one ioctl() per call), else
// by the file's identity, size and times (one stat per call).
// Null with *error set when the file is malformed.
std::shared_ptr<const ClientConfig> CurrentClientConfig(std::string* error);

// Reads a password file: refuses one that its group or others may read or
// write, with a clear message naming the file (never the password). Strips one
// trailing newline.
bool ReadPasswordFile(const std::string& path, std::string* password, std::string* error);

}  // namespace dircli
