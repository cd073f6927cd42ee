// "ktr trees": lists the trees of the client configuration, the default one marked.
//
// Runs on the calling thread; only reads the configuration.
#pragma once

#include <ostream>
#include <span>
#include <string>

namespace ktr {

// args are the words after "trees". Returns the exit status.
int RunTrees(std::span<const std::string> args, std::ostream& out, std::ostream& err);

extern const char kTreesUsage[];

}  // namespace ktr
