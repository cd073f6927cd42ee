// The client configuration inside the client: the types and file calls of admin.h, and the copy its contexts share.
//
// Which trees exist, where their stores live and who logs in: see admin.h, which tools read it
// through. Threading: the functions are safe to call from any thread; CurrentClientConfig()
// shares one parsed copy and re-reads the file when it has changed.
#pragma once

#include <memory>
#include <string>

#include "dircli/admin.h"

namespace dircli {

using admin::ClientConfig;
using admin::ClientConfigPath;
using admin::LoadClientConfig;
using admin::ReadPasswordFile;
using admin::SaveClientConfig;
using admin::TreeConfig;
using admin::TreeNameProblem;

// Identity, size, mode and time of a password file ("none" when there is none): a refused
// login is tried again once it changes.
std::string PasswordFileKey(const std::string& path);

// Empty when tree is whole and of one kind (a store, or LDAP servers with their base and
// settings) as a configuration file may name it; otherwise a one-line reason naming the tree.
std::string TreeProblem(const TreeConfig& tree);

// The configuration at ClientConfigPath(), re-read when the file changed since
// the last call: watched by inotify where it can be (one ioctl() per call), else
// by the file's identity, size and times (one stat per call).
// Null with *error set when the file is malformed.
std::shared_ptr<const ClientConfig> CurrentClientConfig(std::string* error);

}  // namespace dircli
