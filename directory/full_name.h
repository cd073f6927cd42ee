// FullName: an entry's name with its tree ("KTR:\\TREE\O=Org\CN=Pat") and its dotted distinguished name.
//
// A FullName holds three texts that are either all set or all empty: the
// normalised full text, the tree name and the distinguished name (leaf first,
// "." between parts, "[Root]" for the tree itself). Parsing never fails
// loudly: an invalid text gives the empty value and each caller decides what
// that means; a text holding a zero byte is never a name. The free functions
// work on full texts and never throw except std::bad_alloc. No escape
// characters are recognised: every "." and "\" is a separator. Comparisons
// are exact (case-sensitive) unless said otherwise.
// Threading: a value type; the functions are pure.
#pragma once

#include <string>
#include <string_view>

namespace riviz {

// "KTR:\\": the scheme, a colon and two backslashes.
inline constexpr std::string_view kFullNamePrefix = "KTR:\\\\";
// The distinguished name of a tree's root.
inline constexpr std::string_view kRootDn = "[Root]";

class FullName {
 public:
  FullName() = default;
  // Parses and normalises a full-name text; a bare tree name names that tree.
  explicit FullName(std::string_view text);
  // Builds from a tree name and a distinguished name; an empty context (or
  // one holding "\") names the tree itself.
  FullName(std::string_view tree, std::string_view context);

  const std::string& Full() const noexcept { return full_; }
  const std::string& Tree() const noexcept { return tree_; }
  const std::string& Dn() const noexcept { return dn_; }
  bool empty() const noexcept { return full_.empty(); }

  // The normalised full text, or empty when text is not a valid full name.
  static std::string Normalize(std::string_view text);

  friend bool operator==(const FullName&, const FullName&) = default;

 private:
  std::string full_;
  std::string tree_;
  std::string dn_;
};

// The full text of the parent; empty for a tree (it has no parent).
std::string ParentOf(std::string_view full);
// The text after the last backslash (the tree name for a tree); empty when there is none.
std::string ShortNameOf(std::string_view full);
// The full text of the child `name` of `parent`; an empty parent makes `name` a tree.
// A trailing "\[Root]" part of the parent is dropped first.
std::string ChildOf(std::string_view parent, std::string_view name);
// "O=Org\OU=Unit\CN=Pat" <-> "CN=Pat.OU=Unit.O=Org"; a text without separator comes back unchanged.
std::string PathToDn(std::string_view path);
std::string DnToPath(std::string_view dn);

}  // namespace riviz
