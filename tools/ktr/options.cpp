// Parsing of "--name value" options shared by the ktr commands.
#include "tools/ktr/options.h"

#include <algorithm>

#include "tools/terminal_text.h"

namespace ktr {

const std::string* Options::Find(std::string_view name) const {
  auto it = values.find(name);
  return it == values.end() ? nullptr : &it->second;
}

std::span<const std::string> Options::All(std::string_view name) const {
  auto it = lists.find(name);
  return it == lists.end() ? std::span<const std::string>() : std::span(it->second);
}

bool Options::Has(std::string_view flag) const {
  return std::ranges::find(flags, flag) != flags.end();
}

namespace {

// Works on a local Options and word list and moves them out at the end, so a false return leaves
// *out and *positional as they were. known has to list the repeatable options and the flags too,
// since it is checked before kinds.
bool Parse(std::span<const std::string> args, std::span<const std::string_view> known,
           const OptionKinds& kinds, Options* out, std::vector<std::string>* positional,
           size_t max_positional, std::string* error) {
  Options options;
  std::vector<std::string> words;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // Taken before the check against known, so a command need not list it. Parsing goes on, and a
    // bad argument after it still returns false.
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      continue;
    }
    // A single dash does not make an option: "-x" counts as a word. Without positional a word is
    // refused.
    if (!arg.starts_with("--")) {
      if (!positional || words.size() == max_positional) {
        *error = "unexpected argument '" + std::string(arg) + "'";
        return false;
      }
      words.emplace_back(arg);
      continue;
    }
    std::string_view name = arg.substr(2);
    std::string value;
    bool has_value = false;
    if (std::size_t eq = name.find('='); eq != std::string_view::npos) {
      // Split at the first '=', so "--filter=a=b" gives the name "filter" and the value "a=b". The
      // value is copied before name is cut short.
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      has_value = true;
    }
    if (std::ranges::find(known, name) == known.end()) {
      *error = "unknown option '--" + std::string(name) + "'";
      return false;
    }
    if (std::ranges::find(kinds.flags, name) != kinds.flags.end()) {
      // has_value decides, not the text, so "--force=" is refused as well.
      if (has_value) {
        *error = "option '--" + std::string(name) + "' takes no value";
        return false;
      }
      if (options.Has(name)) {
        *error = "option '--" + std::string(name) + "' given twice";
        return false;
      }
      options.flags.emplace_back(name);
      continue;
    }
    if (!has_value) {
      // A following option is not taken as the value: "--tree --store x" lacks the tree.
      if (i + 1 == args.size() || args[i + 1].starts_with("--")) {
        *error = "option '--" + std::string(name) + "' needs a value";
        return false;
      }
      // Moves i past the value, so the loop does not read it again as a word. A value that itself
      // starts with "--" has to be given as "--name=--value".
      value = args[++i];
    }
    // Catches both "--tree=" and an empty argument after "--tree".
    if (value.empty()) {
      *error = "option '--" + std::string(name) + "' needs a value";
      return false;
    }
    if (std::ranges::find(kinds.repeatable, name) != kinds.repeatable.end()) {
      options.lists[std::string(name)].push_back(std::move(value));
      continue;
    }
    // emplace keeps the value already there and returns false in second, which is how a repeat
    // shows.
    if (!options.values.emplace(std::string(name), std::move(value)).second) {
      *error = "option '--" + std::string(name) + "' given twice";
      return false;
    }
  }
  *out = std::move(options);
  if (positional) *positional = std::move(words);
  return true;
}

}  // namespace

bool ParseOptions(std::span<const std::string> args, std::span<const std::string_view> known,
                  Options* out, std::string* error) {
  return Parse(args, known, {}, out, nullptr, 0, error);
}

bool ParseOptions(std::span<const std::string> args, std::span<const std::string_view> known,
                  Options* out, std::vector<std::string>* positional, size_t max_positional,
                  std::string* error) {
  return Parse(args, known, {}, out, positional, max_positional, error);
}

bool ParseOptions(std::span<const std::string> args, std::span<const std::string_view> known,
                  const OptionKinds& kinds, Options* out, std::string* error) {
  return Parse(args, known, kinds, out, nullptr, 0, error);
}

// Returns status so that a caller can report and leave in one statement.
int Fail(std::ostream& err, int status, std::string_view message) {
  // One line whatever the message holds, so scripts can rely on it, and nothing in it that a
  // terminal would obey: messages quote names and lines of files.
  err << "ktr: " << riviz::Printable(message) << '\n';
  return status;
}

}  // namespace ktr
