// "ktr init": checks every argument first, then creates the store, then records the tree in the
// configuration.
//
// Nothing is left half-made: a bad argument stops before anything is created,
// a failed creation leaves no store (the tree initialiser removes it), and a
// configuration that cannot be written takes the new store away again.
#include "tools/ktr/init_command.h"

#include <sys/stat.h>

#include <filesystem>
#include <string_view>
#include <system_error>

#include "dircli/admin.h"
#include "dircli/include/ascii_text.h"
#include "tools/ktr/options.h"

namespace ktr {
namespace {

namespace fs = std::filesystem;
namespace admin = dircli::admin;

// These are the option names ParseOptions is given. RunInit insists on the first four in a list of
// its own, so a new required option has to go into both lists and into kInitUsage.
constexpr std::string_view kKnown[] = {"tree", "store", "org", "admin-password-file", "config"};

// Any lstat failure counts as absent. A path in a missing folder therefore passes here and is
// caught by the folder check that follows in RunInit.
bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) ==
         0;  // a dangling link counts: creating through it would surprise
}

}  // namespace

const char kInitUsage[] =
    "usage: ktr init --tree NAME --store PATH --org O=NAME --admin-password-file FILE [--config "
    "PATH]\n"
    "\n"
    "Creates the tree NAME in a new store file PATH (its folder must exist, the file must not),\n"
    "with the base schema, the organisation O=NAME and its administrator CN=Admin.O=NAME, whose\n"
    "password is read from FILE (readable by its owner only) and kept only as a salted hash.\n"
    "The tree is added to the client configuration (--config, else $KTR_CLIENT_CONFIG, else\n"
    "$XDG_CONFIG_HOME/ktr/client.conf); when that has no default tree, the new tree becomes the\n"
    "default and the organisation the default name context.\n";

// Bad arguments return kExitUsage; a configuration, hash or creation that fails returns
// kExitFailure. Up to CreateTree a return has nothing to undo; after it, each failing return must
// call RemoveStoreFiles first.
int RunInit(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  Options options;
  std::string error;
  if (!ParseOptions(args, kKnown, &options, &error))
    return Fail(err, kExitUsage, error + " (see ktr init --help)");
  // Tested before the required options, so "ktr init --help" alone succeeds.
  if (options.help) {
    out << kInitUsage;
    return kExitOk;
  }
  // Once this loop has passed, Find can be dereferenced for these four names without a test;
  // "config" still needs one.
  for (std::string_view name : {"tree", "store", "org", "admin-password-file"}) {
    if (!options.Find(name))
      return Fail(err, kExitUsage, "missing --" + std::string(name) + " (see ktr init --help)");
  }

  const std::string& tree = *options.Find("tree");
  if (std::string why = admin::TreeNameProblem(tree); !why.empty())
    return Fail(err, kExitUsage, why);

  // One relative name "O=..." that stands directly under the root.
  const std::string& org_arg = *options.Find("org");
  admin::RelativeName org;
  if (!admin::ParseRelativeName(org_arg, &org) || !ascii::EqualsNoCase(org.field, "O") ||
      org.value.find('.') != std::string::npos) {
    return Fail(err, kExitUsage,
                "--org must be O=NAME, a name without '.', '\\' or '=': got '" + org_arg + "'");
  }
  // Rebuilt from the parsed value so that the field is in capitals however it was typed: "o=Acme"
  // becomes "O=Acme".
  const std::string org_rdn = "O=" + org.value;

  std::error_code ec;
  // Made absolute because the path goes through new_tree to AddTree as well as CreateTree, and
  // must not depend on the current folder. Normalising works on the text alone: "/srv/a/../t"
  // becomes "/srv/t" without looking at the disk.
  const std::string store = fs::absolute(*options.Find("store"), ec).lexically_normal().string();
  if (ec) return Fail(err, kExitUsage, "bad --store path: " + ec.message());
  if (Exists(store)) return Fail(err, kExitUsage, "store " + store + " already exists");
  const fs::path folder = fs::path(store).parent_path();
  if (!fs::is_directory(folder, ec))
    return Fail(err, kExitUsage, "folder " + folder.string() + " of the store does not exist");

  const std::string password_file =
      fs::absolute(*options.Find("admin-password-file"), ec).lexically_normal().string();
  if (ec) return Fail(err, kExitUsage, "bad --admin-password-file path: " + ec.message());

  const std::string config_path =
      options.Find("config") ? *options.Find("config") : admin::ClientConfigPath();
  admin::ClientConfig config;
  // Loaded before the store exists, so an unreadable configuration or a tree name already taken
  // ends the run with nothing to remove.
  if (!admin::LoadClientConfig(config_path, &config, &error)) return Fail(err, kExitFailure, error);
  if (const admin::TreeConfig* known = config.FindTree(tree)) {
    return Fail(err, kExitUsage,
                "tree '" + known->name + "' is already configured in " + config_path);
  }

  std::string password;
  if (!admin::ReadPasswordFile(password_file, &password, &error))
    return Fail(err, kExitUsage, error);
  if (password.empty())
    return Fail(err, kExitUsage, "password file " + password_file + " is empty");
  const admin::NewTree new_tree{tree, store, org_rdn, password_file};
  const std::string hash = admin::HashPassword(password);
  // Comes after HashPassword, which needs the text, and before the test of its result, so the
  // failing return has overwritten the password too.
  password.assign(password.size(), '\0');
  if (hash.empty()) return Fail(err, kExitFailure, "cannot hash the administrator's password");

  if (int rc = admin::CreateTree(new_tree, hash, &error); rc != 0) {
    return Fail(err, kExitFailure,
                "cannot create tree '" + tree + "': " + error + " (" + std::to_string(rc) + ")");
  }

  // Read again: another tool may have changed the file while the tree was made.
  if (!admin::LoadClientConfig(config_path, &config, &error)) {
    admin::RemoveStoreFiles(store);
    return Fail(err, kExitFailure, error);
  }
  // The earlier lookup used an older copy. If two runs create the same tree name at different
  // paths, the one that finds the other's entry here gives up its own store.
  if (config.FindTree(tree)) {
    admin::RemoveStoreFiles(store);
    return Fail(err, kExitFailure,
                "tree '" + tree + "' was configured meanwhile in " + config_path);
  }
  // Changes only the copy just read, which keeps entries added meanwhile; nothing reaches the file
  // until SaveClientConfig.
  const bool make_default = admin::AddTree(new_tree, &config);
  if (!admin::SaveClientConfig(config_path, config, &error)) {
    admin::RemoveStoreFiles(store);
    return Fail(err, kExitFailure, error);
  }

  // Printed only after the save, so this line means that both the store and its configuration
  // entry were written.
  out << "created tree " << tree << " in " << store << " with " << org_rdn << " and "
      << new_tree.AdminDn() << '\n';
  if (make_default) out << "default tree " << tree << ", default context " << org_rdn << '\n';
  return kExitOk;
}

}  // namespace ktr
