// CommaList: the one tokenizer of comma-separated texts (value object texts, case-ignore lists).
//
// A text is trimmed of white space at both ends and cut at each comma; the
// part before a comma is trimmed at its right end and the rest at its left
// end, so every part comes out trimmed. A text with n commas has n + 1
// parts; empty parts stay as empty texts ("a,,b" has three, "" has one).
//
//   CommaList parts(" Pat , Sales,3 ");
//   parts.Next();   // "Pat"
//   parts.Next();   // "Sales"
//   parts.AtEnd();  // false: "3" remains
//
// Ownership: the parts are views into the text given, which must outlive
// them. Threading: a value type; no shared state.
#pragma once

#include <string_view>
#include <vector>

namespace riviz {

// text without the white space (blank, tab, line breaks, vertical tab, form
// feed) at its ends.
std::string_view TrimWhiteSpace(std::string_view text) noexcept;

class CommaList {
 public:
  explicit CommaList(std::string_view text) noexcept;

  // True once the last part has been taken by Next.
  bool AtEnd() const noexcept { return done_; }
  // The next part; "" once AtEnd.
  std::string_view Next() noexcept;

 private:
  std::string_view rest_;
  bool done_ = false;
};

// Every part of text, in order (at least one).
std::vector<std::string_view> SplitCommaList(std::string_view text);

}  // namespace riviz
