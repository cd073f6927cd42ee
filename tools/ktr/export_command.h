// "ktr export": writes a tree, or the subtree of one entry, as LDIF through the directory client.
//
// Runs on the calling thread with one client context; reads the tree as its configured login.
#pragma once

#include <ostream>
#include <span>
#include <string>

namespace ktr {

// args are the words after "export". The LDIF goes to the named file, else to out; the
// summary to out after a file, else to err. Returns the exit status.
int RunExport(std::span<const std::string> args, std::ostream& out, std::ostream& err);

extern const char kExportUsage[];

}  // namespace ktr
