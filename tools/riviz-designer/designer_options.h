// DesignerOptions: the command line of riviz-designer and its usage text.
//
//   riviz-designer FILE [--new] [--tab N] [--select-tree PATH] [--select-filters NAMES]
//                       [--apply] [--screenshot PNG]
//   riviz-designer --browse [FULLNAME] [--search PATTERN] [--screenshot PNG]
//
// The scripted options act through the page models as a user would, for
// tests and for making screenshots: --select-tree expands the tree page's
// items named by PATH (item texts from the top, "/" between them) and
// selects the last; --select-filters checks the filters page's box and
// selects the layouts NAMES lists ("," between them); --apply presses Apply;
// --search runs the browser's search for PATTERN, waits for its results and
// prints the full names found, one a line.
// A run with --apply, --search or --screenshot ends when it has done them.
// Threading: any.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace riviz::designer {

struct DesignerOptions {
  bool browse = false;
  std::string file;       // the stored-properties file (the sheet)
  std::string full_name;  // where the browser opens (empty: the client's default place)
  bool create = false;    // --new
  std::optional<int> tab;
  std::optional<std::string> select_tree;
  std::optional<std::string> select_filters;
  bool apply = false;
  std::optional<std::string> search;
  std::optional<std::string> screenshot;

  bool scripted() const { return apply || search.has_value() || screenshot.has_value(); }
};

extern const char kDesignerUsage[];

// The options of argv[1...]; nothing, with *error set, for a line that is not one.
std::optional<DesignerOptions> ParseDesignerOptions(const std::vector<std::string>& args,
                                                    std::string* error);

}  // namespace riviz::designer
