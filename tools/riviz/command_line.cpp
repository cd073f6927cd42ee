// Splitting a command's words into positional arguments, options and flags.
#include "tools/riviz/command_line.h"

#include <algorithm>
#include <charconv>

namespace riviz::cli {

// Sorts a command's words into positionals, flags and option values according to the command's
// option table, and reads whole numbers from text. ParseCommandLine fills a local CommandLine and
// moves it out only when every word has passed, so a failed parse leaves the caller's object
// alone. Value and Values then look options up by name and treat an absent one as normal.
const std::string* CommandLine::Value(std::string_view name) const {
  auto it = values.find(name);
  return it == values.end() || it->second.empty() ? nullptr : &it->second.back();
}

const std::vector<std::string>& CommandLine::Values(std::string_view name) const {
  // Static, so the reference returned for an absent option outlives the call.
  static const std::vector<std::string> kNone;
  auto it = values.find(name);
  return it == values.end() ? kNone : it->second;
}

bool ParseCommandLine(std::span<const std::string> words, std::span<const OptionSpec> options,
                      CommandLine* out, std::string* error) {
  CommandLine line;
  bool options_ended = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string_view word = words[i];
    // A lone "-" is positional, and after "--" every word is: "-- --json" gives the positional
    // "--json" and sets no flag.
    if (options_ended || !word.starts_with("-") || word == "-") {
      line.positional.emplace_back(word);
      continue;
    }
    if (word == "--") {
      options_ended = true;
      continue;
    }
    if (word == "--help" || word == "-h") {
      line.help = true;
      continue;
    }
    if (!word.starts_with("--")) {
      *error = "unknown option '" + std::string(word) + "'";
      return false;
    }
    std::string_view name = word.substr(2);
    std::string value;
    bool has_value = false;
    if (std::size_t eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      has_value = true;
    }
    auto known = std::ranges::find(options, name, &OptionSpec::name);
    if (known == options.end()) {
      *error = "unknown option '--" + std::string(name) + "'";
      return false;
    }
    const std::string key(name);
    if (!known->takes_value) {
      if (has_value) {
        *error = "option '--" + key + "' takes no value";
        return false;
      }
      if (!line.flags.insert(key).second) {
        *error = "option '--" + key + "' given twice";
        return false;
      }
      continue;
    }
    if (!has_value) {
      // Only a double dash bars the next word, so "--depth -1" takes "-1" as its value and leaves
      // the command's own check to refuse it.
      if (i + 1 == words.size() || words[i + 1].starts_with("--")) {
        *error = "option '--" + key + "' needs a value";
        return false;
      }
      value = words[++i];
    }
    if (value.empty()) {
      *error = "option '--" + key + "' needs a value";
      return false;
    }
    // The lookup creates an empty list on first use, so a list with something in it means the
    // option was given before.
    std::vector<std::string>& slot = line.values[key];
    if (!slot.empty() && !known->repeatable) {
      *error = "option '--" + key + "' given twice";
      return false;
    }
    slot.push_back(std::move(value));
  }
  *out = std::move(line);
  return true;
}

bool ParseCount(std::string_view text, std::int64_t min, std::int64_t max, std::int64_t* out) {
  // The digits are checked first because from_chars would accept a leading minus sign.
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number too large for 64 bits sets ec, so it is refused and *out keeps its old value.
  if (ec != std::errc() || end != text.data() + text.size() || value < min || value > max)
    return false;
  *out = value;
  return true;
}

}  // namespace riviz::cli
