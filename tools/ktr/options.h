// Command-line options of the ktr commands: "--name value" or "--name=value", and the exit
// statuses.
//
// Plain functions over the caller's strings; no state.
#pragma once

#include <map>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ktr {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // the work itself failed
inline constexpr int kExitUsage = 2;    // bad arguments; nothing was done

struct Options {
  std::map<std::string, std::string, std::less<>> values;  // by name without the dashes
  // Options that may be given more than once, every value in order (OptionKinds::repeatable).
  std::map<std::string, std::vector<std::string>, std::less<>> lists;
  std::vector<std::string> flags;  // flags given (OptionKinds::flags)
  bool help = false;               // "--help" or "-h" was given

  const std::string* Find(std::string_view name) const;
  // The values of a repeatable option; none when it was not given.
  std::span<const std::string> All(std::string_view name) const;
  bool Has(std::string_view flag) const;
};

// Options among a command's known ones that are not "one value, at most once".
struct OptionKinds {
  std::span<const std::string_view> repeatable;  // take a value each time they are given
  std::span<const std::string_view> flags;       // "--name" alone, at most once, no value
};

// Parses args against the option names known to a command. False with a
// one-line reason for an unknown option, a missing value, an option given
// twice or a stray argument.
bool ParseOptions(std::span<const std::string> args, std::span<const std::string_view> known,
                  Options* out, std::string* error);
// The same, but words that are no option or option value are collected in *positional, in
// order, up to max_positional of them (one more is a stray argument).
bool ParseOptions(std::span<const std::string> args, std::span<const std::string_view> known,
                  Options* out, std::vector<std::string>* positional, size_t max_positional,
                  std::string* error);
// The same with repeatable options and flags, and no positional words.
bool ParseOptions(std::span<const std::string> args, std::span<const std::string_view> known,
                  const OptionKinds& kinds, Options* out, std::string* error);

// Writes "ktr: message" as one line to err, made Printable, and returns status.
int Fail(std::ostream& err, int status, std::string_view message);

}  // namespace ktr
