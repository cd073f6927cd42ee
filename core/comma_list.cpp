// CommaList: cutting comma-separated texts into trimmed parts.
#include "core/comma_list.h"

#include <utility>

namespace riviz {

namespace {

constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

std::string_view TrimRight(std::string_view text) noexcept {
  std::size_t end = text.find_last_not_of(kWhiteSpace);
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

std::string_view TrimLeft(std::string_view text) noexcept {
  std::size_t begin = text.find_first_not_of(kWhiteSpace);
  return begin == std::string_view::npos ? std::string_view() : text.substr(begin);
}

}  // namespace

std::string_view TrimWhiteSpace(std::string_view text) noexcept {
  return TrimLeft(TrimRight(text));
}

CommaList::CommaList(std::string_view text) noexcept : rest_(TrimWhiteSpace(text)) {}

std::string_view CommaList::Next() noexcept {
  if (done_) return {};
  std::size_t comma = rest_.find(',');
  if (comma == std::string_view::npos) {
    done_ = true;
    return std::exchange(rest_, std::string_view());
  }
  std::string_view part = TrimRight(rest_.substr(0, comma));
  rest_ = TrimLeft(rest_.substr(comma + 1));
  return part;
}

std::vector<std::string_view> SplitCommaList(std::string_view text) {
  std::vector<std::string_view> parts;
  CommaList list(text);
  while (!list.AtEnd()) parts.push_back(list.Next());
  return parts;
}

}  // namespace riviz
