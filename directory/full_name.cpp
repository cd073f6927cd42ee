// Full names: normalising and parsing full-name texts, building them from a tree and a distinguished name, and the small operations on them.
#include "directory/full_name.h"

#include "automation/ascii.h"
#include "dircli/include/ascii_text.h"

namespace riviz {
namespace {

// Splits at every separator and joins the parts in reverse order with `join`, walking the
// text from its end so that no list of parts is built.
std::string Reverse(std::string_view text, char split, char join) {
  if (text.find(split) == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t end = text.size();;) {
    std::size_t at = end == 0 ? std::string_view::npos : text.rfind(split, end - 1);
    std::size_t start = at == std::string_view::npos ? 0 : at + 1;
    out.append(text.substr(start, end - start));
    if (at == std::string_view::npos) break;
    out += join;
    end = at;
  }
  return out;
}

}  // namespace

std::string FullName::Normalize(std::string_view input) {
  std::string text(ascii::TrimSpace(input));
  // The client would take a name only up to a zero byte.
  if (text.empty() || text.find('\0') != std::string::npos) return {};
  // A bare tree name is the full name of that tree.
  if (text.find_first_of(":\\") == std::string::npos) text.insert(0, kFullNamePrefix);
  if (text.size() < 2) return {};
  if (text.compare(0, 2, "\\\\") == 0) text.insert(0, "KTR:");
  if (text.size() < kFullNamePrefix.size() + 1) return {};
  // The scheme is accepted in any case and written in upper case.
  if (EqualsIgnoreCase(std::string_view(text).substr(0, 3), "KTR")) text.replace(0, 3, "KTR");
  if (text.compare(0, kFullNamePrefix.size(), kFullNamePrefix) != 0) return {};
  if (text[kFullNamePrefix.size()] == '\\' || text.back() == '\\') return {};
  if (text.find('.') != std::string::npos) return {};
  return text;
}

FullName::FullName(std::string_view text) {
  std::string full = Normalize(text);
  if (full.empty()) return;
  // rest is a view into full, so full may be moved into full_ only after the tree and the name
  // have been copied out.
  std::string_view rest = std::string_view(full).substr(kFullNamePrefix.size());
  std::size_t cut = rest.find('\\');
  if (cut == std::string_view::npos) {
    tree_ = rest;
    dn_ = kRootDn;
  } else {
    tree_ = rest.substr(0, cut);
    dn_ = PathToDn(rest.substr(cut + 1));
  }
  full_ = std::move(full);
}

FullName::FullName(std::string_view tree_text, std::string_view context_text) {
  std::string_view tree = ascii::TrimSpace(tree_text);
  if (tree.empty() || tree.find_first_of("\\.") != std::string_view::npos) return;
  std::string_view context = ascii::TrimSpace(context_text);
  if (tree.find('\0') != std::string_view::npos || context.find('\0') != std::string_view::npos) {
    return;
  }
  while (!context.empty() && context.back() == '.') context.remove_suffix(1);
  while (!context.empty() && context.front() == '.') context.remove_prefix(1);
  if (context.find('\\') != std::string_view::npos) context = {};
  tree_ = tree;
  full_ = std::string(kFullNamePrefix) + tree_;
  if (context.empty()) {
    dn_ = kRootDn;
  } else {
    dn_ = context;
    full_ += '\\';
    full_ += DnToPath(context);
  }
}

std::string ParentOf(std::string_view full) {
  std::size_t last = full.rfind('\\');
  // The backslashes of the prefix are at 4 and 5, so a last backslash below 6 means a bare tree.
  // In "KTR:\\TREE\O=Org" it is at 10 and the parent is "KTR:\\TREE".
  if (last == std::string_view::npos || last < kFullNamePrefix.size()) return {};
  return std::string(full.substr(0, last));
}

std::string ShortNameOf(std::string_view full) {
  std::size_t last = full.rfind('\\');
  if (last == std::string_view::npos) return {};
  return std::string(full.substr(last + 1));
}

std::string ChildOf(std::string_view parent, std::string_view name) {
  if (parent.empty()) return std::string(kFullNamePrefix) + std::string(name);
  // Only a whole last part after the tree: "[Root]" may also stand inside a relative name.
  if (parent.ends_with(kRootDn) && parent.size() > kFullNamePrefix.size() + kRootDn.size() &&
      parent[parent.size() - kRootDn.size() - 1] == '\\') {
    parent.remove_suffix(kRootDn.size() + 1);
  }
  std::string out;
  out.reserve(parent.size() + 1 + name.size());
  out += parent;
  out += '\\';
  out += name;
  return out;
}

std::string PathToDn(std::string_view path) { return Reverse(path, '\\', '.'); }
std::string DnToPath(std::string_view dn) { return Reverse(dn, '.', '\\'); }

}  // namespace riviz
