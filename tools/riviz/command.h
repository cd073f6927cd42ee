// Command: one riviz command (its name, help, options and handler), the invocation a handler works with, and the exit statuses.
//
// Each family of commands (browse_commands.cpp, edit_commands.cpp,
// search_commands.cpp, schema_commands.cpp) lists its records; main.cpp
// finds the command, parses its words against the record, checks them and
// only then sets up the embedded default, opens the session and runs it.
// Threading: the main thread.
#pragma once

#include <cstddef>
#include <limits>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/riviz/command_line.h"

namespace riviz::cli {

class Session;

inline constexpr int kExitOk = 0;
inline constexpr int kExitRefused = 1;  // the directory (or the system) refused the work
inline constexpr int kExitUsage = 2;    // bad arguments; nothing was asked of the directory

inline constexpr std::size_t kAnyCount = std::numeric_limits<std::size_t>::max();

struct Invocation {
  const CommandLine& line;
  Session& session;
  std::ostream& out;
  std::ostream& err;

  bool json() const { return line.Flag("json"); }
  // The n-th positional argument, or empty when there are fewer.
  std::string_view Positional(std::size_t n) const {
    return n < line.positional.size() ? std::string_view(line.positional[n]) : std::string_view();
  }
};

struct Command {
  std::string_view name;
  std::string_view summary;  // one line of "riviz --help"
  std::string_view usage;    // the text of "riviz NAME --help"
  std::span<const OptionSpec> options;
  std::size_t min_positional = 0;
  std::size_t max_positional = 0;  // kAnyCount: no upper bound
  // A usage problem beyond the counts, as one line; empty when there is none.
  std::string (*check)(const CommandLine& line) = nullptr;
  int (*run)(Invocation& in) = nullptr;
};

std::span<const Command> BrowseCommands();
std::span<const Command> EditCommands();
std::span<const Command> SearchCommands();
std::span<const Command> SchemaCommands();

// Rows of columns written with every column but the last padded to its
// widest cell and two blanks between columns; cells are made Printable.
void WriteColumns(std::ostream& out, std::span<const std::vector<std::string>> rows);

}  // namespace riviz::cli
