// Fuzz target: full names parsed, normalised, rebuilt from their parts and split into parent and short name.
//
// Input: the text of a full name. The same bytes also build a name from parts: the first
// byte gives the length of the tree name that follows it, the rest is the context.
//
// Names are compared whole only where their parts are canonical: not empty and without
// blanks at their ends, as the directory writes them. Elsewhere the parts are trimmed on
// the way (the directory trims them too), so only the weaker properties are required. A
// context holding a backslash names the tree itself.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "directory/full_name.h"
#include "fuzz/require.h"

namespace {

using riviz::FullName;
using riviz_fuzz::Require;

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Every part between separators is non-empty and has no blank at either end.
bool CanonicalParts(std::string_view text, char separator) {
  for (std::size_t start = 0;;) {
    std::size_t end = text.find(separator, start);
    std::string_view part = text.substr(start, end == std::string_view::npos ? end : end - start);
    if (part.empty() || IsBlank(part.front()) || IsBlank(part.back())) return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

// Some part after the tree is "[Root]".
bool HasRootPart(std::string_view full) {
  std::string_view path = full.substr(riviz::kFullNamePrefix.size());
  for (std::size_t cut = path.find('\\'); cut != std::string_view::npos; cut = path.find('\\')) {
    path.remove_prefix(cut + 1);
    if (path.substr(0, path.find('\\')) == riviz::kRootDn) return true;
  }
  return false;
}

// The three texts are all set or all empty; a set name whose parts are canonical (parsed
// names always are at their ends) parses back to itself.
void CheckName(const FullName& name, bool canonical) {
  if (name.empty()) {
    Require(name.Tree().empty() && name.Dn().empty());
    return;
  }
  Require(!name.Tree().empty() && !name.Dn().empty());
  Require(std::string_view(name.Full()).starts_with(riviz::kFullNamePrefix));
  Require(name.Tree().find_first_of("\\.") == std::string::npos);
  if (!canonical) return;
  Require(FullName::Normalize(name.Full()) == name.Full());
  Require(FullName(name.Full()) == name);
}

void CheckParsed(std::string_view text) {
  FullName parsed(text);
  CheckName(parsed, true);
  Require(FullName::Normalize(text) == parsed.Full());
  if (parsed.empty()) return;

  bool root = parsed.Dn() == riviz::kRootDn;
  std::string_view dn = root ? std::string_view() : parsed.Dn();
  bool canonical =
      CanonicalParts(std::string_view(parsed.Full()).substr(riviz::kFullNamePrefix.size()), '\\');
  FullName rebuilt(parsed.Tree(), dn);
  CheckName(rebuilt, canonical);
  if (canonical) {
    Require(rebuilt.Tree() == parsed.Tree() && rebuilt.Dn() == parsed.Dn());
    // "KTR:\\TREE\[Root]" names the tree too, rebuilt without its root part.
    if (!root) Require(rebuilt == parsed);
  }

  // A name written with a "[Root]" part is left out: that part stands for the tree.
  if (HasRootPart(parsed.Full())) return;
  std::string parent = riviz::ParentOf(parsed.Full());
  std::string short_name = riviz::ShortNameOf(parsed.Full());
  if (root) {
    Require(parent.empty());
    Require(short_name == parsed.Tree());
  } else {
    Require(!parent.empty());
    Require(riviz::ChildOf(parent, short_name) == parsed.Full());
  }
}

void CheckBuilt(std::string_view tree, std::string_view context) {
  FullName built(tree, context);
  bool canonical = CanonicalParts(tree, '\\') && CanonicalParts(context, '.') &&
                   context.find('\\') == std::string_view::npos;
  CheckName(built, canonical);
  if (built.empty()) return;
  if (built.Dn() != riviz::kRootDn) Require(!riviz::ParentOf(built.Full()).empty());
  if (canonical) {
    Require(built.Tree() == tree);
    Require(built.Dn() == context);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckParsed(text);
  if (size > 0) {
    std::string_view rest = text.substr(1);
    std::size_t cut = std::min<std::size_t>(data[0], rest.size());
    CheckBuilt(rest.substr(0, cut), rest.substr(cut));
  }
  if (text.find('\\') == std::string_view::npos) {
    Require(riviz::PathToDn(riviz::DnToPath(text)) == text);
  }
  return 0;
}
