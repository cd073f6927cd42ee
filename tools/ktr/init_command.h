// "ktr init": creates a tree with the base schema, its organisation and administrator, and adds it
// to the client configuration.
//
// Runs on the calling thread; reads and writes files named by its arguments.
#pragma once

#include <ostream>
#include <span>
#include <string>

namespace ktr {

// args are the words after "init". Returns the exit status; reports go to out, errors to err.
int RunInit(std::span<const std::string> args, std::ostream& out, std::ostream& err);

extern const char kInitUsage[];

}  // namespace ktr
