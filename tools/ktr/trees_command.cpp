// "ktr trees": one line per configured tree, "*" before the default, then the name, the backend
// and where the tree lives.
#include "tools/ktr/trees_command.h"

#include <algorithm>
#include <string_view>

#include "dircli/admin.h"
#include "dircli/include/ascii_text.h"
#include "tools/ktr/options.h"

namespace ktr {
namespace {

// Reads the options, loads the client configuration and prints its trees in two passes, one to
// measure the names and one to write the lines. Bad options end with the usage status and a
// configuration that does not load with the failure status, in both cases before anything goes to
// out.
constexpr std::string_view kKnown[] = {"config"};

}  // namespace

const char kTreesUsage[] =
    "usage: ktr trees [--config PATH]\n"
    "\n"
    "Lists the configured trees, one per line: \"*\" marks the default tree, then the tree's\n"
    "name, its backend (\"store\" or \"ldap\") and where it lives: the store file, or the LDAP\n"
    "servers in the order they are tried and the base entry.\n";

int RunTrees(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  Options options;
  std::string error;
  if (!ParseOptions(args, kKnown, &options, &error))
    return Fail(err, kExitUsage, error + " (see ktr trees --help)");
  if (options.help) {
    out << kTreesUsage;
    return kExitOk;
  }
  const std::string path =
      options.Find("config") ? *options.Find("config") : dircli::admin::ClientConfigPath();
  dircli::admin::ClientConfig config;
  if (!dircli::admin::LoadClientConfig(path, &config, &error))
    return Fail(err, kExitFailure, error);

  // The widest name must be known before the first line is written. For "ab" and "corp" it is 4,
  // so "ab" is followed by 4 spaces and "corp" by 2, and the backends line up.
  std::size_t width = 0;
  for (const dircli::admin::TreeConfig& tree : config.trees)
    width = std::max(width, tree.name.size());
  for (const dircli::admin::TreeConfig& tree : config.trees) {
    // The default is matched without regard to ASCII case.
    out << (ascii::EqualsNoCase(tree.name, config.default_tree) ? "* " : "  ") << tree.name
        << std::string(width - tree.name.size() + 2, ' ');
    if (!tree.is_ldap()) {
      out << "store  " << tree.store_path << '\n';
      continue;
    }
    out << "ldap   ";
    for (const std::string& uri : tree.ldap_uris) out << uri << ' ';
    out << "base " << tree.ldap_base << '\n';
  }
  return kExitOk;
}

}  // namespace ktr
