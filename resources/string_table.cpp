// The string table's rows, lookup by id, and placeholder filling.
#include "resources/string_table.h"

#include <algorithm>
#include <iterator>

namespace riviz {
namespace {

// Expands RIVIZ_STRINGS into a constant array, finds rows in it by binary search and fills one
// placeholder in a text. FormatString chains these steps: LoadString supplies the pattern and
// Replace builds a new string from it, while an unknown id ends the chain with nullopt. Looked-up
// texts are views of string literals, so they stay valid for the whole run.
constexpr StringEntry kStrings[] = {
#define RIVIZ_STRING_ROW(name, id, text) {id, text},
    RIVIZ_STRINGS(RIVIZ_STRING_ROW)
#undef RIVIZ_STRING_ROW
};

constexpr bool IdsAscending() {
  for (std::size_t i = 1; i < std::size(kStrings); ++i) {
    // Equal ids fail too, so a repeated id stops the build.
    if (kStrings[i - 1].id >= kStrings[i].id) return false;
  }
  return true;
}
// LoadString searches by halves, which needs the order.
static_assert(IdsAscending(), "RIVIZ_STRINGS must list ids in ascending order, each once");

std::string Replace(std::string_view pattern, std::string_view placeholder, std::string_view arg) {
  // Only the pattern is searched, and once, so a "%s" inside arg stays as text. For "Layout '%s'
  // is not creatable" and "User", at is 8: eight characters, then User, then the rest from 10.
  std::size_t at = pattern.find(placeholder);
  if (at == std::string_view::npos) return std::string(pattern);
  std::string out;
  out.reserve(pattern.size() - placeholder.size() + arg.size());
  out.append(pattern.substr(0, at));
  out.append(arg);
  out.append(pattern.substr(at + placeholder.size()));
  return out;
}

}  // namespace

std::span<const StringEntry> StringTable() { return kStrings; }

std::optional<std::string_view> LoadString(StringId id) {
  const auto* it = std::lower_bound(std::begin(kStrings), std::end(kStrings), id,
                                    [](const StringEntry& e, StringId key) { return e.id < key; });
  // lower_bound stops at the first id not below the one asked for: 607 has no row and lands on
  // 608, which the second test refuses. The end test must come first, as end cannot be
  // dereferenced.
  if (it == std::end(kStrings) || it->id != id) return std::nullopt;
  return it->text;
}

std::string FormatText(std::string_view pattern, std::string_view arg) {
  return Replace(pattern, "%s", arg);
}

std::string FormatNumber(std::string_view pattern, std::int32_t number) {
  return Replace(pattern, "%d", std::to_string(number));
}

std::optional<std::string> FormatString(StringId id, std::string_view arg) {
  std::optional<std::string_view> pattern = LoadString(id);
  if (!pattern) return std::nullopt;
  return FormatText(*pattern, arg);
}

std::optional<std::string> FormatString(StringId id, std::int32_t number) {
  std::optional<std::string_view> pattern = LoadString(id);
  if (!pattern) return std::nullopt;
  return FormatNumber(*pattern, number);
}

}  // namespace riviz
