// "ktr import": loads an LDIF file into a tree through the bulk loader, reporting what it skipped.
//
// Runs on the calling thread, which holds the tree's store for writing while a batch is open.
// Reads only the file it is given; never a file that the LDIF names.
#pragma once

#include <ostream>
#include <span>
#include <string>

namespace ktr {

// args are the words after "import". The report goes to out, progress (on a terminal) and
// errors to err. Returns the exit status.
int RunImport(std::span<const std::string> args, std::ostream& out, std::ostream& err);

extern const char kImportUsage[];

}  // namespace ktr
