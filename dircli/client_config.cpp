// Reading, writing and watching the client configuration file, and reading owner-only password
// files.
//
// The file format, line by line (leading and trailing blanks ignored):
//
//   # a comment (also "; ..."); only whole lines are comments
//   [client]
//   default-tree = ACME
//   default-context = O=Acme
//
//   [tree ACME]
//   store = acme.ktr
//   login = CN=Admin.O=Acme
//   password-file = admin.pw
//
//   [tree Corp]
//   ldap-uri = ldap://ldap1.corp.example
//   ldap-uri = ldaps://ldap2.corp.example
//   ldap-base = dc=corp,dc=example
//   login = cn=admin,dc=corp,dc=example
//   password-file = corp.pw
//   starttls = true
//   ca-file = corp-ca.pem
//   timeout = 5
//
// Relative paths count from the file's folder. A tree without a login is used
// anonymously; a login needs a password-file, which must be owner-only.
// Every key belongs to a section and appears at most once in it, but for
// ldap-uri, one line per server in the order they are tried. A tree section
// names either its store or its LDAP servers (ldap://, ldaps:// or ldapi://)
// and base; the keys after ldap-base are for LDAP trees only. sasl-external =
// true binds by the ldapi socket's credentials and takes no login. Flags are
// "true" or "false"; the timeout is whole seconds, from 1 to 3600. A tree name
// is not empty, holds no "." or "\" and no "]", and is unique without regard
// to case. The default tree, when set, must be one of the trees. Anything else
// is an error with its line number.
#include "dircli/client_config.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <sstream>
#include <utility>

#include "dircli/config_watch.h"
#include "dircli/names.h"
#include "dircli/unique_fd.h"

namespace dircli {
namespace {

namespace fs = std::filesystem;

// A password file is a line or two; anything bigger is the wrong file.
constexpr std::size_t kMaxPasswordFileSize = 4096;
constexpr std::size_t kMaxConfigFileSize = 1 << 20;
constexpr uint32_t kDefaultTimeoutSeconds = 10;
constexpr uint32_t kMaxTimeoutSeconds = 3600;

std::string ErrnoText(int err) { return std::strerror(err); }

using Fd = dircli::UniqueFd;

// Reads the whole of an open file, up to limit bytes; false past the limit or on a read error.
bool ReadAll(int fd, std::size_t limit, std::string* out, int* err) {
  out->clear();
  char chunk[4096];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      *err = errno;
      return false;
    }
    if (n == 0) return true;
    if (out->size() + static_cast<std::size_t>(n) > limit) {
      *err = EFBIG;
      return false;
    }
    out->append(chunk, static_cast<std::size_t>(n));
  }
}

bool IsLdapUri(std::string_view uri) {
  for (std::string_view scheme : {"ldap://", "ldaps://", "ldapi://"}) {
    if (uri.size() >= scheme.size() && EqualsNoCase(uri.substr(0, scheme.size()), scheme))
      return true;
  }
  return false;
}

bool IsLdapsUri(std::string_view uri) {
  return uri.size() >= 8 && EqualsNoCase(uri.substr(0, 8), "ldaps://");
}

}  // namespace

std::string PasswordFileKey(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return "none";
  return std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
         std::to_string(st.st_mode) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec);
}

std::string TreeProblem(const TreeConfig& tree) {
  const std::string name = "tree '" + tree.name + "'";
  if (!tree.store_path.empty() && tree.is_ldap())
    return name + " names both a store and LDAP servers; a tree lives in one of them";
  if (tree.store_path.empty() && !tree.is_ldap()) return name + " names no store or ldap-uri";
  if (!tree.is_ldap()) {
    if (!tree.ldap_base.empty() || tree.sasl_external || tree.starttls || !tree.ca_file.empty() ||
        tree.timeout_seconds != kDefaultTimeoutSeconds) {
      return name +
             " has a store; ldap-base, sasl-external, starttls, ca-file and timeout are "
             "for LDAP trees";
    }
  } else {
    for (const std::string& uri : tree.ldap_uris) {
      if (!IsLdapUri(uri))
        return name + ": ldap-uri '" + uri + "' is not an ldap://, ldaps:// or ldapi:// URI";
      if (tree.starttls && IsLdapsUri(uri))
        return name + ": starttls is for ldap:// servers; " + uri + " has TLS already";
    }
    if (tree.ldap_base.empty()) return name + " names LDAP servers but no ldap-base";
    if (tree.timeout_seconds < 1 || tree.timeout_seconds > kMaxTimeoutSeconds)
      return name + ": timeout must be from 1 to " + std::to_string(kMaxTimeoutSeconds) +
             " seconds";
    if (tree.sasl_external && (!tree.login_dn.empty() || !tree.password_file.empty())) {
      return name + " binds by sasl-external, which takes no login or password-file";
    }
  }
  if (!tree.login_dn.empty() && tree.password_file.empty())
    return name + " has a login but no password-file";
  if (tree.login_dn.empty() && !tree.password_file.empty())
    return name + " has a password-file but no login";
  return {};
}

namespace {

// "true" or "false"; false for anything else.
bool ParseFlag(std::string_view value, bool* out) {
  if (value == "true") {
    *out = true;
  } else if (value == "false") {
    *out = false;
  } else {
    return false;
  }
  return true;
}

// Parses text read from path; relative paths in it count from path's folder.
bool Parse(const std::string& path, std::string_view text, ClientConfig* out, std::string* error) {
  ClientConfig config;
  const fs::path folder = fs::path(path).parent_path();
  auto resolve = [&folder](std::string_view value) {
    fs::path p(value);
    return (p.is_relative() && !folder.empty() ? folder / p : p).lexically_normal().string();
  };

  enum class Section { kNone, kClient, kTree } section = Section::kNone;
  std::vector<std::string> seen_keys;  // keys of the current section
  std::vector<int> tree_lines;         // line of each tree's header, for late errors
  int line_no = 0;
  auto fail = [&](int at, const std::string& why) {
    *error = path + ":" + std::to_string(at) + ": " + why;
    return false;
  };
  bool client_seen = false;
  int default_tree_line = 0;

  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string line = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    ++line_no;
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;

    if (line.front() == '[') {
      if (line.back() != ']') return fail(line_no, "section header without ']'");
      const std::string inside = Trim(std::string_view(line).substr(1, line.size() - 2));
      seen_keys.clear();
      if (inside == "client") {
        if (client_seen) return fail(line_no, "second [client] section");
        client_seen = true;
        section = Section::kClient;
      } else if (inside == "tree") {
        return fail(line_no, "a tree name may not be empty");
      } else if (inside.starts_with("tree ") || inside.starts_with("tree\t")) {
        const std::string name = Trim(std::string_view(inside).substr(5));
        if (std::string why = TreeNameProblem(name); !why.empty()) return fail(line_no, why);
        if (config.FindTree(name)) return fail(line_no, "tree '" + name + "' appears twice");
        config.trees.push_back(TreeConfig{name, {}, {}, {}});
        tree_lines.push_back(line_no);
        section = Section::kTree;
      } else {
        return fail(line_no, "unknown section [" + inside + "]; expected [client] or [tree NAME]");
      }
      continue;
    }

    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return fail(line_no, "expected 'key = value'");
    const std::string key = Trim(std::string_view(line).substr(0, eq));
    const std::string value = Trim(std::string_view(line).substr(eq + 1));
    if (key.empty()) return fail(line_no, "missing key before '='");
    if (section == Section::kNone) return fail(line_no, "'" + key + "' outside a section");
    // The value is never echoed: a misplaced password must not reach a message.
    if (key == "password") {
      return fail(line_no, "passwords do not belong in this file; name a password-file instead");
    }
    if (key != "ldap-uri" && std::ranges::find(seen_keys, key) != seen_keys.end()) {
      return fail(line_no, "'" + key + "' given twice in one section");
    }
    seen_keys.push_back(key);
    if (value.empty()) return fail(line_no, "'" + key + "' has no value");

    if (section == Section::kClient) {
      if (key == "default-tree") {
        config.default_tree = value;
        default_tree_line = line_no;
      } else if (key == "default-context") {
        config.default_context = value;
      } else {
        return fail(line_no, "unknown key '" + key + "' in [client]");
      }
    } else {
      TreeConfig& tree = config.trees.back();
      if (key == "store") {
        tree.store_path = resolve(value);
      } else if (key == "login") {
        tree.login_dn = value;
      } else if (key == "password-file") {
        tree.password_file = resolve(value);
      } else if (key == "ldap-uri") {
        if (!IsLdapUri(value)) {
          return fail(line_no,
                      "ldap-uri '" + value + "' is not an ldap://, ldaps:// or ldapi:// URI");
        }
        tree.ldap_uris.push_back(value);
      } else if (key == "ldap-base") {
        tree.ldap_base = value;
      } else if (key == "sasl-external" || key == "starttls") {
        if (!ParseFlag(value, key == "starttls" ? &tree.starttls : &tree.sasl_external))
          return fail(line_no, "'" + key + "' is true or false");
      } else if (key == "ca-file") {
        tree.ca_file = resolve(value);
      } else if (key == "timeout") {
        uint32_t seconds = 0;
        auto [stop, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
        if (ec != std::errc() || stop != value.data() + value.size() || seconds < 1 ||
            seconds > kMaxTimeoutSeconds) {
          return fail(line_no,
                      "timeout is whole seconds, from 1 to " + std::to_string(kMaxTimeoutSeconds));
        }
        tree.timeout_seconds = seconds;
      } else {
        return fail(line_no, "unknown key '" + key + "' in [tree " + tree.name + "]");
      }
    }
  }

  for (std::size_t i = 0; i < config.trees.size(); ++i) {
    if (std::string why = TreeProblem(config.trees[i]); !why.empty())
      return fail(tree_lines[i], why);
  }
  if (!config.default_tree.empty() && !config.FindTree(config.default_tree)) {
    return fail(default_tree_line,
                "default-tree '" + config.default_tree + "' is not one of the trees");
  }
  *out = std::move(config);
  return true;
}

bool LoadFromFd(const std::string& path, int fd, ClientConfig* out, std::string* error) {
  std::string text;
  int err = 0;
  if (!ReadAll(fd, kMaxConfigFileSize, &text, &err)) {
    *error = path + ": cannot read: " + ErrnoText(err);
    return false;
  }
  return Parse(path, text, out, error);
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

std::string Render(const ClientConfig& config) {
  std::ostringstream out;
  out << "# KTR client configuration. Passwords live in the password files named here,\n"
         "# which must be readable by their owner only.\n";
  if (!config.default_tree.empty() || !config.default_context.empty()) {
    out << "\n[client]\n";
    if (!config.default_tree.empty()) out << "default-tree = " << config.default_tree << '\n';
    if (!config.default_context.empty())
      out << "default-context = " << config.default_context << '\n';
  }
  for (const TreeConfig& tree : config.trees) {
    out << "\n[tree " << tree.name << "]\n";
    if (!tree.store_path.empty()) out << "store = " << tree.store_path << '\n';
    for (const std::string& uri : tree.ldap_uris) out << "ldap-uri = " << uri << '\n';
    if (!tree.ldap_base.empty()) out << "ldap-base = " << tree.ldap_base << '\n';
    if (!tree.login_dn.empty()) out << "login = " << tree.login_dn << '\n';
    if (!tree.password_file.empty()) out << "password-file = " << tree.password_file << '\n';
    if (tree.sasl_external) out << "sasl-external = true\n";
    if (tree.starttls) out << "starttls = true\n";
    if (!tree.ca_file.empty()) out << "ca-file = " << tree.ca_file << '\n';
    if (tree.timeout_seconds != kDefaultTimeoutSeconds)
      out << "timeout = " << tree.timeout_seconds << '\n';
  }
  return out.str();
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// What identifies one version of the file: a rename gives a new inode, an
// edit in place a new size or modification time.
// The change time moves on every write and every change of the times, even one that sets the
// modification time back.
struct FileKey {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  std::int64_t mtime_ns = 0;
  std::int64_t ctime_ns = 0;

  bool operator==(const FileKey&) const = default;
};

FileKey KeyOf(const struct stat& st) {
  return FileKey{true,
                 st.st_dev,
                 st.st_ino,
                 st.st_size,
                 static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                 static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec};
}

struct Cache {
  std::mutex mutex;
  bool valid = false;
  std::string path;
  FileKey key;
  std::shared_ptr<const ClientConfig> config;
  std::string error;
  ConfigWatch watch;
};

Cache& TheCache() {
  static Cache cache;
  return cache;
}

std::string EnvOr(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

namespace admin {

std::string TreeNameProblem(std::string_view name) {
  if (name.empty()) return "a tree name may not be empty";
  if (name.find_first_of(".\\]\r\n") != std::string_view::npos) {
    return "tree name '" + std::string(name) + "' may not hold '.', '\\' or ']'";
  }
  if (Trim(name) != name)
    return "tree name '" + std::string(name) + "' may not begin or end with a blank";
  return {};
}

const TreeConfig* ClientConfig::FindTree(std::string_view name) const {
  auto it = std::ranges::find_if(
      trees, [name](const TreeConfig& t) { return EqualsNoCase(t.name, name); });
  return it == trees.end() ? nullptr : &*it;
}

std::string ClientConfigPath() {
  if (std::string explicit_path = EnvOr("KTR_CLIENT_CONFIG"); !explicit_path.empty())
    return explicit_path;
  // The base directory rules: a relative XDG_CONFIG_HOME is ignored.
  if (std::string xdg = EnvOr("XDG_CONFIG_HOME"); !xdg.empty() && xdg.front() == '/') {
    return xdg + "/ktr/client.conf";
  }
  std::string home = EnvOr("HOME");
  if (home.empty()) {
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir) home = pw->pw_dir;
  }
  return home + "/.config/ktr/client.conf";
}

bool LoadClientConfig(const std::string& path, ClientConfig* out, std::string* error) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) {
      *out = ClientConfig{};
      return true;
    }
    *error = path + ": cannot open: " + ErrnoText(errno);
    return false;
  }
  return LoadFromFd(path, fd.get(), out, error);
}

bool SaveClientConfig(const std::string& path, const ClientConfig& config, std::string* error) {
  // Refuse what the file could not read back the same way.
  for (const TreeConfig& tree : config.trees) {
    if (std::string why = TreeNameProblem(tree.name); !why.empty()) {
      *error = "cannot save " + path + ": " + why;
      return false;
    }
    std::vector<std::string_view> values = {tree.store_path, tree.login_dn, tree.password_file,
                                            tree.ldap_base, tree.ca_file};
    values.insert(values.end(), tree.ldap_uris.begin(), tree.ldap_uris.end());
    if (std::ranges::any_of(
            values, [](std::string_view v) { return HasLineBreak(v) || TrimView(v) != v; }) ||
        std::ranges::any_of(tree.ldap_uris, [](const std::string& u) { return u.empty(); })) {
      *error = "cannot save " + path + ": tree '" + tree.name +
               "' has a value with line breaks or outer blanks";
      return false;
    }
    if (std::string why = TreeProblem(tree); !why.empty()) {
      *error = "cannot save " + path + ": " + why;
      return false;
    }
  }
  if (HasLineBreak(config.default_tree) || HasLineBreak(config.default_context) ||
      Trim(config.default_tree) != config.default_tree ||
      Trim(config.default_context) != config.default_context) {
    *error = "cannot save " + path + ": a default with line breaks or outer blanks";
    return false;
  }

  const fs::path target(path);
  std::error_code ec;
  if (target.has_parent_path() && !fs::exists(target.parent_path(), ec)) {
    fs::create_directories(target.parent_path(), ec);
    if (ec) {
      *error = "cannot create folder " + target.parent_path().string() + ": " + ec.message();
      return false;
    }
    ::chmod(target.parent_path().c_str(), 0700);
  }

  std::string temp = path + ".XXXXXX";
  Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (fd.get() < 0) {
    *error = "cannot write " + path + ": " + ErrnoText(errno);
    return false;
  }
  const std::string text = Render(config);
  bool ok = ::fchmod(fd.get(), 0600) == 0 && WriteAll(fd.get(), text) && ::fsync(fd.get()) == 0;
  int err = errno;
  ok = ::close(fd.release()) == 0 && ok;
  if (ok && ::rename(temp.c_str(), path.c_str()) == 0) return true;
  if (ok) err = errno;
  ::unlink(temp.c_str());
  *error = "cannot write " + path + ": " + ErrnoText(err);
  return false;
}

bool ReadPasswordFile(const std::string& path, std::string* password, std::string* error) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) {
    *error = "cannot open password file " + path + ": " + ErrnoText(errno);
    return false;
  }
  // Check the file actually opened, not the name, so a swap after the check cannot slip through.
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    *error = "cannot examine password file " + path + ": " + ErrnoText(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *error = "password file " + path + " is not a regular file";
    return false;
  }
  if ((st.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    *error = "password file " + path + " may be read or written by others (mode " + mode +
             "); make it owner-only: chmod 600 " + path;
    return false;
  }
  if (st.st_uid != ::geteuid()) {
    *error = "password file " + path + " belongs to another user";
    return false;
  }
  std::string text;
  int err = 0;
  if (!ReadAll(fd.get(), kMaxPasswordFileSize, &text, &err)) {
    *error = err == EFBIG ? "password file " + path + " is too large to hold a password"
                          : "cannot read password file " + path + ": " + ErrnoText(err);
    return false;
  }
  if (text.ends_with("\r\n")) {
    text.resize(text.size() - 2);
  } else if (text.ends_with('\n')) {
    text.pop_back();
  }
  *password = std::move(text);
  return true;
}

}  // namespace admin

std::shared_ptr<const ClientConfig> CurrentClientConfig(std::string* error) {
  const std::string path = ClientConfigPath();
  Cache& cache = TheCache();
  std::lock_guard lock(cache.mutex);
  // Watched and quiet: the copy held is the file's, at the cost of one ioctl().
  // Reported changed: read again even when size and times look the same.
  bool changed = !cache.valid || cache.path != path;
  if (!changed) {
    switch (cache.watch.Check(path)) {
      case ConfigWatch::Verdict::kUnchanged:
        if (!cache.config && error) *error = cache.error;
        return cache.config;
      case ConfigWatch::Verdict::kChanged: changed = true; break;
      case ConfigWatch::Verdict::kNotWatching: break;
    }
  }
  if (!changed) {
    // Not watched: one stat says whether the file is still the one read.
    struct stat st {};
    FileKey key;
    if (::stat(path.c_str(), &st) == 0) key = KeyOf(st);
    changed = !(cache.key == key);
  }
  if (changed) {
    // Watch before reading, so a change made while the file is read shows next time.
    cache.watch.Arm(path);
    // Read through one descriptor and key the result by that descriptor's identity, so an
    // unwatched change between the open and the read is seen next time.
    ClientConfig parsed;
    std::string why;
    bool ok = true;
    FileKey read_key;
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() >= 0) {
      struct stat fst {};
      if (::fstat(fd.get(), &fst) == 0) read_key = KeyOf(fst);
      ok = LoadFromFd(path, fd.get(), &parsed, &why);
    } else if (errno != ENOENT) {
      ok = false;
      why = path + ": cannot open: " + ErrnoText(errno);
    }
    cache.valid = true;
    cache.path = path;
    cache.key = read_key;
    cache.config = ok ? std::make_shared<const ClientConfig>(std::move(parsed)) : nullptr;
    cache.error = ok ? std::string() : why;
  }
  if (!cache.config && error) *error = cache.error;
  return cache.config;
}

}  // namespace dircli
