// CommandLine: the words after a riviz command, split into positional arguments, options with values and flags.
//
// Options are "--name value", "--name=value" or, for flags, "--name"; "--"
// ends the options, so that later words are positional even when they start
// with "--". "--help" and "-h" are known to every command. A word that
// starts with "--" is never taken as an option's value: "--base --subtree"
// lacks the base.
// Threading: value types and pure functions.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace riviz::cli {

struct OptionSpec {
  std::string_view name;     // without the dashes
  bool takes_value = false;  // false: a flag
  bool repeatable = false;   // may be given more than once (its values collect in order)
};

struct CommandLine {
  std::vector<std::string> positional;
  std::map<std::string, std::vector<std::string>, std::less<>> values;
  std::set<std::string, std::less<>> flags;
  bool help = false;

  bool Flag(std::string_view name) const { return flags.contains(name); }
  // The option's (last) value, or null when it was not given.
  const std::string* Value(std::string_view name) const;
  // Every value of a repeatable option, in order; empty when not given.
  const std::vector<std::string>& Values(std::string_view name) const;
};

// Parses words against the command's options. False with a one-line reason
// for an unknown option, a missing or empty value, a value given to a flag,
// or a non-repeatable option given twice. Counts of positional arguments
// are the caller's to check.
bool ParseCommandLine(std::span<const std::string> words, std::span<const OptionSpec> options,
                      CommandLine* out, std::string* error);

// A whole number from min to max, written in decimal digits only; false for
// anything else.
bool ParseCount(std::string_view text, std::int64_t min, std::int64_t max, std::int64_t* out);

}  // namespace riviz::cli
