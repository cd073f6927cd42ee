// ktr: creates, attaches and lists KTR trees for the directory client and moves their content in and out as LDIF.
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/ktr/attach_command.h"
#include "tools/ktr/export_command.h"
#include "tools/ktr/import_command.h"
#include "tools/ktr/init_command.h"
#include "tools/ktr/options.h"
#include "tools/ktr/trees_command.h"

namespace {

// Picks one subcommand from the first command-line word, hands it the remaining words and the
// standard streams, and makes its result the exit status. Help goes to standard output with
// kExitOk, while a missing or unknown command goes through ktr::Fail with kExitUsage.
constexpr char kUsage[] =
    "usage: ktr COMMAND [OPTIONS]\n"
    "\n"
    "Commands:\n"
    "  init    create a tree with the base schema, an organisation and its administrator\n"
    "  attach  add a tree that lives on LDAP servers to the client configuration\n"
    "  trees   list the configured trees, their backends and where they live\n"
    "  import  load an LDIF file into a tree\n"
    "  export  write a tree, or part of it, as LDIF\n"
    "\n"
    "\"ktr COMMAND --help\" describes a command. Bad arguments exit with status 2,\n"
    "other failures with status 1.\n";

}  // namespace

int main(int argc, char** argv) {
  // With argc 0 there is no program name to skip, so the offset is 0 and the range stays valid;
  // with argc 3, words holds argv[1] and argv[2].
  const std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (words.empty())
    return ktr::Fail(std::cerr, ktr::kExitUsage, "no command given (see ktr --help)");
  // command and rest only view words, which lives until main returns. The test for an empty words
  // has to come first, since front() and begin() + 1 need an element.
  const std::string_view command = words.front();
  const std::span<const std::string> rest(words.begin() + 1, words.end());
  if (command == "--help" || command == "-h" || command == "help") {
    std::cout << kUsage;
    return ktr::kExitOk;
  }
  if (command == "init") return ktr::RunInit(rest, std::cout, std::cerr);
  if (command == "attach") return ktr::RunAttach(rest, std::cout, std::cerr);
  if (command == "trees") return ktr::RunTrees(rest, std::cout, std::cerr);
  if (command == "import") return ktr::RunImport(rest, std::cout, std::cerr);
  if (command == "export") return ktr::RunExport(rest, std::cout, std::cerr);
  return ktr::Fail(std::cerr, ktr::kExitUsage,
                   "unknown command '" + std::string(command) + "' (see ktr --help)");
}
