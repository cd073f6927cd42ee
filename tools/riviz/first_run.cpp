// The embedded default: the sample tree, its generated administrator password and the client configuration.
#include "tools/riviz/first_run.h"

#include <fcntl.h>
#include <pwd.h>
#include <string.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "dircli/admin.h"
#include "dircli/include/kr_dircli.h"
#include "dircli/include/kr_handles.h"
#include "platform/file_handle.h"
#include "tools/riviz/password_input.h"
#include "tools/riviz/sample_organisation.h"

namespace riviz::cli {
namespace {

namespace fs = std::filesystem;
namespace admin = dircli::admin;

// Builds a data folder's store, password file and client configuration on the first run, and does
// nothing once that configuration exists. SetUpEmbeddedDefault drives the helpers under an
// exclusive file lock, in a fixed order: marker, password file, tree, staging configuration,
// filling through the client, real configuration. One SetupFiles holds the paths, so a failed run
// and the recovery of an interrupted one delete the same set. Helpers report failure by throwing
// SetupError, which passes through the clean-up before it reaches the caller.
constexpr std::size_t kPasswordLength = 24;  // 144 random bits

// False for every lstat failure, a missing parent folder included, so it can be asked before the
// folder is made.
bool Exists(const std::string& path) {
  struct stat st {};
  // A dangling link counts: writing through it would surprise.
  return ::lstat(path.c_str(), &st) == 0;
}

std::string ErrnoText() { return ::strerror(errno); }

// $XDG_DATA_HOME/ktr, or ~/.local/share/ktr; a relative XDG_DATA_HOME is
// ignored, as the base directory rules say.
std::string DataFolder() {
  // "/data" gives "/data/ktr"; "data" or an empty value falls through to the home folder.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
    return std::string(xdg) + "/ktr";
  }
  std::string home;
  // An empty HOME counts as unset, so the password database is asked for the effective user's
  // folder.
  if (const char* env = std::getenv("HOME"); env && env[0]) home = env;
  if (home.empty()) {
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir) home = pw->pw_dir;
  }
  if (home.empty()) throw SetupError("cannot tell the home folder: set HOME or XDG_DATA_HOME");
  return home + "/.local/share/ktr";
}

void MakeFolder(const std::string& folder) {
  std::error_code ec;
  // A folder already there keeps its permissions; the 0700 below is for one made here. A failed
  // test reads as "not a folder", and create_directories then reports the error.
  if (fs::is_directory(folder, ec)) return;
  fs::create_directories(folder, ec);
  if (ec) throw SetupError("cannot make the folder " + folder + ": " + ec.message());
  ::chmod(folder.c_str(), 0700);
}

// A password of letters, digits, "-" and "_", six random bits a character.
void GeneratePassword(Secret* out) {
  // Exactly 64 characters, so the low six bits of a byte index it without bias: four of the 256
  // byte values lead to each character.
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::array<unsigned char, kPasswordLength> random{};
  std::size_t filled = 0;
  // getrandom may be interrupted or return fewer bytes than asked, so filled counts what has
  // arrived.
  while (filled < random.size()) {
    ssize_t n = ::getrandom(random.data() + filled, random.size() - filled, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    filled += static_cast<std::size_t>(n);
  }
  if (filled < random.size()) {
    FileHandle urandom(::open("/dev/urandom", O_RDONLY | O_CLOEXEC));
    // Only the missing tail is read: with 10 bytes filled, 14 are asked for, and a short read is a
    // failure.
    if (!urandom || urandom.Read(random.data() + filled, random.size() - filled) !=
                        static_cast<ssize_t>(random.size() - filled)) {
      throw SetupError("cannot read random bytes for the administrator's password");
    }
  }
  out->Clear();
  // A byte of 200 masks to 8, which is "I".
  for (std::size_t i = 0; i < kPasswordLength; ++i) out->Append(kAlphabet[random[i] & 63]);
  ::explicit_bzero(random.data(), random.size());
}

// Writes a new owner-only file; it must not exist yet.
void WriteNewFile(const std::string& path, std::string_view text) {
  // O_EXCL makes the open fail on anything already at the path, a link included, and the mode
  // applies from creation, so the password is not readable by others even briefly.
  FileHandle file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!file) throw SetupError("cannot make " + path + ": " + ErrnoText());
  // The close is checked too, because some file systems report a failed write only then.
  if (!file.WriteAll(text.data(), text.size()) || ::fsync(file.get()) != 0 || !file.Close()) {
    throw SetupError("cannot write " + path + ": " + ErrnoText());
  }
}

// The environment variable set to a value while it lasts, then as it was.
class ScopedEnvironment {
 public:
  // Keeps the name as a pointer, so it must outlive the object; a string literal does.
  ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
    // Copied before setenv, which may invalidate the pointer getenv returned.
    if (const char* old = std::getenv(name)) previous_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  // A copy would restore the variable a second time, perhaps after someone else had changed it.
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  ~ScopedEnvironment() {
    // A variable that was set but empty is restored as empty; only one that was absent is unset.
    // This also runs when FillTree throws.
    if (previous_) {
      ::setenv(name_, previous_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

// One field with its text values in an add request.
struct TextValues {
  const char* field;
  // Borrowed pointers: the strings must live until AddEntry returns.
  std::vector<const char*> values;
  std::uint32_t syntax = KR_SYN_CI_STRING;
};

void AddEntry(kr::TreeContext& context, KrBufferHandle request, const std::string& dn,
              const char* layout, const std::vector<TextValues>& fields) {
  const KrContextHandle ctx = context.handle();
  // Starts the request in the one buffer FillTree passes for every entry. Each later step runs
  // only while r is KR_OK, so the first error is the one reported.
  KrResult r = KrDSInitBuffer(ctx, KR_OP_ADD_ENTRY, request);
  if (r == KR_OK) r = KrDSPutFieldName(ctx, request, "Object Class");
  if (r == KR_OK) r = KrDSPutFieldValue(ctx, request, KR_SYN_CLASS_NAME, layout);
  for (const TextValues& field : fields) {
    // The name goes in first and its values follow it, the same order as for the class above.
    if (r == KR_OK) r = KrDSPutFieldName(ctx, request, field.field);
    for (const char* value : field.values) {
      if (r == KR_OK) r = KrDSPutFieldValue(ctx, request, field.syntax, value);
    }
  }
  if (r == KR_OK) r = KrDSAddEntry(ctx, dn.c_str(), nullptr, 0, request);
  if (r != KR_OK) throw SetupError("cannot add " + dn + ": " + context.Detail(r));
}

// The units and users, added through the client as its administrator.
void FillTree(const SampleOrganisation& org) {
  kr::TreeContext context;
  std::string why;
  // The tree is found through the configuration the environment names, so the caller must have the
  // staging one in place.
  if (!context.Open(org.tree, &why)) throw SetupError(why);
  kr::Buffer buffer;
  if (KrDSAllocBuffer(4096, buffer.Receive()) != KR_OK) {
    throw SetupError("cannot allocate a client buffer");
  }
  const KrBufferHandle request = buffer.get();
  // Units go in before users, so that a user's name can lie inside a unit.
  for (const std::string& unit : org.units)
    AddEntry(context, request, unit, "Organizational Unit", {});
  for (const SampleUser& user : org.users) {
    // A named string, because the field list below holds only its pointer.
    const std::string full_name = user.given_name + " " + user.surname;
    AddEntry(context, request, user.dn, "User",
             {{"Surname", {user.surname.c_str()}},
              {"Given Name", {user.given_name.c_str()}},
              {"Full Name", {full_name.c_str()}},
              {"Title", {user.title.c_str()}},
              {"Telephone Number", {user.telephone.c_str()}, KR_SYN_TEL_NUMBER}});
  }
}

// What a set-up makes, and their removal.
struct SetupFiles {
  std::string store, password, staging_config, marker;

  // Missing files are no error here. The marker goes last, so a removal that is itself cut short
  // is taken up again by the next run.
  void RemoveAll() const {
    admin::RemoveStoreFiles(store);
    std::error_code ec;
    fs::remove(password, ec);
    fs::remove(staging_config, ec);
    fs::remove(marker, ec);
  }
};

}  // namespace

std::optional<std::string> SetUpEmbeddedDefault() {
  const std::string config_path = admin::ClientConfigPath();
  // Checked before the lock, so ordinary runs neither make the folder nor wait.
  if (Exists(config_path)) return std::nullopt;

  const std::string folder = DataFolder();
  MakeFolder(folder);
  const std::string lock_path = folder + "/setup.lock";
  // The lock belongs to this open file and ends when it is closed; setup.lock itself stays in the
  // folder.
  FileHandle lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock) throw SetupError("cannot open " + lock_path + ": " + ErrnoText());
  while (::flock(lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR) throw SetupError("cannot lock " + lock_path + ": " + ErrnoText());
  }
  // Another first run may have finished while this one waited for the lock.
  if (Exists(config_path)) return std::nullopt;

  // In the order of the fields: store, password, staging_config, marker.
  const SetupFiles files{folder + "/sample.ktr", folder + "/sample-admin.password",
                         folder + "/sample-setup.conf", folder + "/sample.unfinished"};
  if (Exists(files.marker)) files.RemoveAll();
  // This has to come before the try block, whose handler deletes these paths whoever made them.
  for (const std::string& path : {files.store, files.password}) {
    if (Exists(path)) {
      throw SetupError(path + " exists, but no client configuration names it (" + config_path +
                       " is missing): remove it, or add the tree with ktr");
    }
  }

  const SampleOrganisation org = MakeSampleOrganisation();
  const admin::NewTree tree{org.tree, files.store, org.org_rdn, files.password};
  admin::ClientConfig config;
  // Fills config in memory; the same object is saved below, first to the staging path and then to
  // the real one.
  admin::AddTree(tree, &config);
  try {
    // Made before the password and the store, so a process killed at any later step leaves a trace
    // of the unfinished work.
    WriteNewFile(files.marker, "");
    Secret password;  // wiped when it goes, whichever way
    GeneratePassword(&password);
    // The line end is for the file only: it holds 25 bytes, and the hash covers the first 24.
    password.Append('\n');
    WriteNewFile(files.password, password.view());
    const std::string hash = admin::HashPassword(password.view().substr(0, kPasswordLength));
    password.Clear();
    if (hash.empty()) throw SetupError("cannot hash the administrator's password");

    std::string error;
    if (int rc = admin::CreateTree(tree, hash, &error); rc != 0) {
      throw SetupError("cannot make the tree " + org.tree + ": " + error);
    }
    // The client reads a configuration of the set-up's own while the tree is
    // filled, so the real one appears only once the tree is complete.
    if (!admin::SaveClientConfig(files.staging_config, config, &error)) throw SetupError(error);
    {
      // The inner block ends the override as soon as the tree is filled. config_path was taken at
      // the start, so the override does not redirect the final save.
      ScopedEnvironment staging("KTR_CLIENT_CONFIG", files.staging_config);
      FillTree(org);
    }
    // The commit point: from here on, other runs find the configuration and return at once.
    if (!admin::SaveClientConfig(config_path, config, &error)) throw SetupError(error);
  } catch (...) {
    // Catches every type, so a standard exception such as bad_alloc cleans up too and then travels
    // on unchanged.
    files.RemoveAll();
    throw;
  }
  // Errors are dropped: the tree is complete and configured, so a leftover file must not turn
  // success into failure.
  std::error_code ec;
  fs::remove(files.staging_config, ec);
  fs::remove(files.marker, ec);
  return "riviz: first run: made the sample tree " + org.tree + " (" +
         std::to_string(org.users.size()) + " users in " + std::to_string(org.units.size()) +
         " units) in " + files.store + " and the client configuration " + config_path +
         "; the Admin password is in " + files.password;
}

}  // namespace riviz::cli
