// "ktr attach": names a tree that lives on LDAP servers in the client configuration, once it
// binds and reads its base there.
//
// Runs on the calling thread; reads the files named by its arguments and writes the
// configuration.
#pragma once

#include <ostream>
#include <span>
#include <string>

namespace ktr {

// args are the words after "attach". Returns the exit status; reports go to out, errors to err.
int RunAttach(std::span<const std::string> args, std::ostream& out, std::ostream& err);

extern const char kAttachUsage[];

}  // namespace ktr
