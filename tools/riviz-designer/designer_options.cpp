// Reading riviz-designer's command line.
#include "tools/riviz-designer/designer_options.h"

#include <charconv>

namespace riviz::designer {

// Turns the argument words into one DesignerOptions, or into an error text and no options. A
// single pass accepts the options in any order and gathers the other words; the combinations are
// checked only afterwards, since --browse may follow an option it excludes. What the gathered
// words mean, a full name or a file, also depends on that mode.
const char kDesignerUsage[] =
    "usage: riviz-designer FILE [--new] [--tab N] [--select-tree PATH] [--select-filters NAMES]\n"
    "                           [--apply] [--screenshot PNG]\n"
    "       riviz-designer --browse [FULLNAME] [--search PATTERN] [--screenshot PNG]\n"
    "\n"
    "FILE holds the control's stored properties; --new writes a fresh one first. The sheet\n"
    "saves FILE on OK and Apply. --tab N shows tab N (0 to 3). --select-tree PATH expands the\n"
    "tree page's items PATH names (texts from the top, \"/\" between them) and selects the last;\n"
    "--select-filters NAMES selects those layouts (\",\" between them) on the filters page;\n"
    "--apply presses Apply. --browse opens the browser at FULLNAME (else the client's default\n"
    "place); --search runs its search below there, waits and prints the names found.\n"
    "--screenshot PNG writes a picture of the window and ends.\n";

std::optional<DesignerOptions> ParseDesignerOptions(const std::vector<std::string>& args,
                                                    std::string* error) {
  DesignerOptions options;
  std::vector<std::string> words;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Steps i onto the value, so the loop goes on after it. The next word is taken whatever it
    // looks like: "--search --apply" searches for "--apply".
    auto value = [&](std::string* out) {
      if (i + 1 >= args.size()) {
        *error = arg + " needs a value";
        return false;
      }
      *out = args[++i];
      return true;
    };
    std::string text;
    if (arg == "--browse") {
      options.browse = true;
    } else if (arg == "--new") {
      options.create = true;
    } else if (arg == "--apply") {
      options.apply = true;
    } else if (arg == "--tab") {
      if (!value(&text)) return std::nullopt;
      int tab = -1;
      const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), tab);
      // The whole word must be a number: "3x" stops at the x and is refused, "-1" fails the sign
      // test, and an empty or overflowing value sets ec. There is no upper limit here.
      if (ec != std::errc() || end != text.data() + text.size() || tab < 0) {
        *error = "--tab takes a tab number, not '" + text + "'";
        return std::nullopt;
      }
      options.tab = tab;
    } else if (arg == "--select-tree") {
      if (!value(&text)) return std::nullopt;
      options.select_tree = text;
    } else if (arg == "--select-filters") {
      if (!value(&text)) return std::nullopt;
      options.select_filters = text;
    } else if (arg == "--search") {
      if (!value(&text)) return std::nullopt;
      options.search = text;
    } else if (arg == "--screenshot") {
      if (!value(&text)) return std::nullopt;
      options.screenshot = text;
    } else if (arg.starts_with("--")) {
      *error = "unknown option " + arg;
      return std::nullopt;
    } else {
      // A word with a single dash, such as "-x", lands here as well.
      words.push_back(arg);
    }
  }
  if (options.browse) {
    // tab is tested for being present, not for its value, so "--tab 0" is refused too.
    if (words.size() > 1 || options.create || options.tab || options.select_tree ||
        options.select_filters || options.apply) {
      *error = "--browse takes one full name, --search and --screenshot only";
      return std::nullopt;
    }
    if (!words.empty()) options.full_name = words.front();
    return options;
  }
  // The sheet needs exactly one FILE; none and several get different messages.
  if (words.size() != 1) {
    *error = words.empty() ? "a stored-properties FILE is needed" : "one FILE only";
    return std::nullopt;
  }
  if (options.search) {
    *error = "--search belongs to --browse";
    return std::nullopt;
  }
  options.file = words.front();
  return options;
}

}  // namespace riviz::designer
