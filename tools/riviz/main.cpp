// riviz: the command-line host of the RiViz control, to browse, edit, search and look into KTR trees.
#include <algorithm>
#include <iostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/riviz/command.h"
#include "tools/riviz/first_run.h"
#include "tools/riviz/late_call.h"
#include "tools/riviz/session.h"
#include "tools/terminal_text.h"

namespace riviz::cli {
namespace {

// Finds the command named by the first word, checks the remaining words against its description,
// and runs it in a Session. Main handles help and unknown names; RunCommand parses, then sets up
// the embedded default, then runs, so bad usage found in parsing changes nothing on disk.
// Exceptions end in RunCommand's handlers, which turn them into one line on standard error and an
// exit status.
constexpr char kUsageHead[] =
    "usage: riviz COMMAND [ARGUMENTS] [OPTIONS]\n"
    "\n"
    "Browses, edits and searches KTR trees through the RiViz object model, as a script does.\n"
    "\n"
    "Commands:\n";

constexpr char kUsageTail[] =
    "\n"
    "Places are full names such as 'KTR:\\\\TREE\\O=Org\\OU=Unit\\CN=Name' (a bare tree name\n"
    "names the tree); without one a command works at the client's default place. Listing\n"
    "commands take --json for one JSON object per line. \"riviz COMMAND --help\" describes a\n"
    "command.\n"
    "\n"
    "Exit status: 0 done; 1 refused, with the directory's message number and text on standard\n"
    "error (\"riviz: 601 Directory entry not found\"); 2 bad usage, nothing done.\n"
    "\n"
    "Without a client configuration, the first command sets up the embedded default: the\n"
    "sample tree SAMPLE in $XDG_DATA_HOME/ktr (~/.local/share/ktr) with a generated\n"
    "administrator password in an owner-only file there, and a configuration naming it.\n";

// The order of the families is the order of the help listing.
std::vector<Command> AllCommands() {
  std::vector<Command> all;
  for (std::span<const Command> family :
       {BrowseCommands(), EditCommands(), SearchCommands(), SchemaCommands()}) {
    all.insert(all.end(), family.begin(), family.end());
  }
  return all;
}

// Returns the status it was given, so a caller can report and leave in one statement.
int Fail(std::ostream& err, int status, std::string_view message) {
  // One line whatever the message holds, so scripts can rely on it.
  err << "riviz: " << Printable(message) << '\n';
  return status;
}

int RunCommand(const Command& command, std::span<const std::string> words) {
  const std::string see = " (see riviz " + std::string(command.name) + " --help)";
  CommandLine line;
  std::string problem;
  if (!ParseCommandLine(words, command.options, &line, &problem))
    return Fail(std::cerr, kExitUsage, problem + see);
  // Tested before the argument counts, so --help works without the arguments the command needs.
  if (line.help) {
    std::cout << command.usage;
    return kExitOk;
  }
  if (line.positional.size() < command.min_positional)
    return Fail(std::cerr, kExitUsage, "missing arguments" + see);
  if (line.positional.size() > command.max_positional) {
    // The index max_positional is the first surplus word: with a maximum of 1, "a b" names "b".
    return Fail(std::cerr, kExitUsage,
                "unexpected argument '" + line.positional[command.max_positional] + "'" + see);
  }
  if (command.check) {
    // An empty text from the check means that the line is acceptable.
    if (problem = command.check(line); !problem.empty())
      return Fail(std::cerr, kExitUsage, problem + see);
  }

  try {
    // Has to precede the Session, which needs a configuration to work with. The report goes to
    // standard error, so it does not mix with --json output.
    if (std::optional<std::string> report = SetUpEmbeddedDefault()) {
      std::cerr << Printable(*report) << '\n';
    }
  } catch (const std::exception& error) {
    return Fail(std::cerr, kExitRefused, error.what());
  }

  int status = kExitOk;
  try {
    Session session;
    Invocation invocation{line, session, std::cout, std::cerr};
    // The specific handlers come before std::exception: for a CallError, what() would give the
    // description without its code.
    status = command.run(invocation);
  } catch (const CallError& error) {
    status = Fail(std::cerr, kExitRefused, error.Text());
  } catch (const UsageError& error) {
    status = Fail(std::cerr, kExitUsage, error.what() + see);
  } catch (const std::exception& error) {
    status = Fail(std::cerr, kExitRefused, error.what());
  }
  // Output is buffered, so a full disk or closed pipe may show only at this flush; without it the
  // command could report success for lost output.
  std::cout.flush();
  // A command that already failed keeps its own status and message.
  if (!std::cout && status == kExitOk)
    status = Fail(std::cerr, kExitRefused, "cannot write the output");
  return status;
}

int Main(std::span<const std::string> words) {
  if (words.empty()) return Fail(std::cerr, kExitUsage, "no command given (see riviz --help)");
  const std::string_view name = words.front();
  const std::vector<Command> commands = AllCommands();
  if (name == "--help" || name == "-h" || name == "help") {
    std::cout << kUsageHead;
    std::vector<std::vector<std::string>> rows;
    for (const Command& command : commands) {
      rows.push_back({"  " + std::string(command.name), std::string(command.summary)});
    }
    WriteColumns(std::cout, rows);
    std::cout << kUsageTail;
    return kExitOk;
  }
  // An exact match on the whole name; abbreviations are not accepted.
  auto command = std::ranges::find(commands, name, &Command::name);
  if (command == commands.end()) {
    return Fail(std::cerr, kExitUsage,
                "unknown command '" + std::string(name) + "' (see riviz --help)");
  }
  // Drops the command's name, leaving its arguments and options.
  return RunCommand(*command, words.subspan(1));
}

}  // namespace
}  // namespace riviz::cli

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  // Skips the program name; with argc 0 the range is empty, and Main reports that no command was
  // given.
  const std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
  return riviz::cli::Main(words);
}
