// ASCII case folding, blanks and trimming for names and keys: bytes outside A-Z never change, no locale is read.
//
// Depends on nothing but the standard library, so that every layer (the client
// and its store, the automation runtime, the object model, the tools) folds
// and trims names the same way. Pure functions; any thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace ascii {

constexpr char Lower(char c) noexcept {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char Upper(char c) noexcept {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The blanks around names: space, tab, carriage return and line feed.
constexpr bool IsBlank(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// White space as the C locale has it: the blanks, vertical tab and form feed.
constexpr bool IsSpace(char c) noexcept { return IsBlank(c) || c == '\v' || c == '\f'; }

// The part of s inside its outer blanks.
constexpr std::string_view Trim(std::string_view s) noexcept {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The part of s inside its outer white space (numbers and free text read by hand).
constexpr std::string_view TrimSpace(std::string_view s) noexcept {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Three-way comparison, letters compared without regard to case.
constexpr int CompareNoCase(std::string_view a, std::string_view b) noexcept {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    char x = Lower(a[i]);
    char y = Lower(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

constexpr bool EqualsNoCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

inline void LowerInPlace(std::string& s) noexcept {
  for (char& c : s) c = Lower(c);
}

inline void UpperInPlace(std::string& s) noexcept {
  for (char& c : s) c = Upper(c);
}

// s folded onto the end of out, with no string of its own.
inline void AppendLower(std::string& out, std::string_view s) {
  std::size_t at = out.size();
  out.append(s);
  for (std::size_t i = at; i < out.size(); ++i) out[i] = Lower(out[i]);
}

inline std::string Lowered(std::string_view s) {
  std::string out;
  AppendLower(out, s);
  return out;
}

inline std::string Uppered(std::string_view s) {
  std::string out(s);
  UpperInPlace(out);
  return out;
}

}  // namespace ascii
