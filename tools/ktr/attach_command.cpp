// "ktr attach": checks the arguments, then lets the client bind and read the base before the
// tree is written to the configuration.
#include "tools/ktr/attach_command.h"

#include <charconv>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "dircli/admin.h"
#include "tools/ktr/options.h"

namespace ktr {
namespace {

namespace fs = std::filesystem;
namespace admin = dircli::admin;

constexpr std::string_view kKnown[] = {"tree",          "uri",           "base",     "bind-dn",
                                       "password-file", "sasl-external", "starttls", "ca-file",
                                       "timeout",       "config"};
constexpr std::string_view kRepeatable[] = {"uri"};
constexpr std::string_view kFlags[] = {"sasl-external", "starttls"};

}  // namespace

const char kAttachUsage[] =
    "usage: ktr attach --tree NAME --uri URI [--uri URI ...] --base DN\n"
    "                  [--bind-dn DN --password-file FILE | --sasl-external]\n"
    "                  [--starttls] [--ca-file FILE] [--timeout SECONDS] [--config PATH]\n"
    "\n"
    "Adds the tree NAME, which lives on LDAP servers, to the client configuration (--config,\n"
    "else $KTR_CLIENT_CONFIG, else $XDG_CONFIG_HOME/ktr/client.conf). The servers (ldap://,\n"
    "ldaps:// or ldapi:// URIs) are tried in the order given, the next when one does not\n"
    "answer; DN is the LDAP name of the entry that stands for the tree's root. The client binds\n"
    "as --bind-dn with the password in FILE (readable by its owner only, read at each bind and\n"
    "never copied), by SASL EXTERNAL over ldapi:// with --sasl-external, or else anonymously.\n"
    "--starttls asks ldap:// servers for TLS; --ca-file names the CA certificates that TLS\n"
    "checks servers by. --timeout bounds connecting and each operation (default 10 seconds).\n"
    "The tree is added only after one bind and a read of its base succeed; a failure says which\n"
    "step failed and adds nothing. When the configuration has no default tree, this one\n"
    "becomes it.\n";

int RunAttach(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  Options options;
  std::string error;
  if (!ParseOptions(args, kKnown, OptionKinds{kRepeatable, kFlags}, &options, &error))
    return Fail(err, kExitUsage, error + " (see ktr attach --help)");
  if (options.help) {
    out << kAttachUsage;
    return kExitOk;
  }
  if (!options.Find("tree")) return Fail(err, kExitUsage, "missing --tree (see ktr attach --help)");
  if (options.All("uri").empty())
    return Fail(err, kExitUsage, "missing --uri (see ktr attach --help)");
  if (!options.Find("base")) return Fail(err, kExitUsage, "missing --base (see ktr attach --help)");
  if (options.Has("sasl-external") && (options.Find("bind-dn") || options.Find("password-file"))) {
    return Fail(err, kExitUsage,
                "--sasl-external binds by the socket's credentials: give no --bind-dn or "
                "--password-file");
  }
  if (!options.Find("bind-dn") != !options.Find("password-file"))
    return Fail(err, kExitUsage, "--bind-dn and --password-file go together");

  admin::TreeConfig tree;
  tree.name = *options.Find("tree");
  for (const std::string& uri : options.All("uri")) tree.ldap_uris.push_back(uri);
  tree.ldap_base = *options.Find("base");
  if (const std::string* dn = options.Find("bind-dn")) tree.login_dn = *dn;
  std::error_code ec;
  if (const std::string* file = options.Find("password-file")) {
    tree.password_file = fs::absolute(*file, ec).lexically_normal().string();
    if (ec) return Fail(err, kExitUsage, "bad --password-file path: " + ec.message());
  }
  if (const std::string* file = options.Find("ca-file")) {
    tree.ca_file = fs::absolute(*file, ec).lexically_normal().string();
    if (ec) return Fail(err, kExitUsage, "bad --ca-file path: " + ec.message());
  }
  tree.sasl_external = options.Has("sasl-external");
  tree.starttls = options.Has("starttls");
  if (const std::string* text = options.Find("timeout")) {
    auto [end, parse] =
        std::from_chars(text->data(), text->data() + text->size(), tree.timeout_seconds);
    if (parse != std::errc() || end != text->data() + text->size())
      return Fail(err, kExitUsage, "--timeout is whole seconds: got '" + *text + "'");
  }

  const std::string config_path =
      options.Find("config") ? *options.Find("config") : admin::ClientConfigPath();
  admin::AttachedTree attached;
  const admin::Outcome outcome = admin::AttachLdapTree(tree, config_path, &attached);
  if (!outcome.ok()) {
    return Fail(err, outcome.Is(KR_ERR_INVALID_REQUEST) ? kExitUsage : kExitFailure,
                outcome.detail + " (" + std::to_string(outcome.code) + ")");
  }
  out << "attached tree " << tree.name << " at " << tree.ldap_base << ", bound to "
      << attached.server_uri << " as "
      << (tree.sasl_external      ? std::string("SASL EXTERNAL")
          : tree.login_dn.empty() ? std::string("anonymous")
                                  : tree.login_dn)
      << '\n';
  if (attached.made_default) out << "default tree " << tree.name << '\n';
  return kExitOk;
}

}  // namespace ktr
