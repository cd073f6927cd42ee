// Fuzz target: the client configuration reader (LoadClientConfig), and a configuration it accepts saved and read again.
//
// Input: the configuration file. It is read from an anonymous memory file; a file that
// reads gives a configuration that SaveClientConfig either refuses or writes so that it
// reads back the same.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dircli/client_config.h"
#include "dircli/unique_fd.h"
#include "fuzz/require.h"

namespace {

using riviz_fuzz::Require;

bool SameConfig(const dircli::ClientConfig& a, const dircli::ClientConfig& b) {
  if (a.default_tree != b.default_tree || a.default_context != b.default_context ||
      a.trees.size() != b.trees.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.trees.size(); ++i) {
    const dircli::TreeConfig& x = a.trees[i];
    const dircli::TreeConfig& y = b.trees[i];
    if (x.name != y.name || x.store_path != y.store_path || x.login_dn != y.login_dn ||
        x.password_file != y.password_file) {
      return false;
    }
  }
  return true;
}

// A folder of this process for the saved copy, in memory where the system has one.
std::string SaveFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : tmp && *tmp ? tmp : "/tmp";
  return base + "/riviz-config-fuzz-" + std::to_string(getpid());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string folder = SaveFolder();
  dircli::UniqueFd file(memfd_create("client.conf", MFD_CLOEXEC));
  Require(file.get() >= 0);
  for (std::size_t done = 0; done < size;) {
    ssize_t n = write(file.get(), data + done, size - done);
    Require(n > 0);
    done += static_cast<std::size_t>(n);
  }
  const std::string path = "/proc/self/fd/" + std::to_string(file.get());

  dircli::ClientConfig config;
  std::string error;
  if (!dircli::LoadClientConfig(path, &config, &error)) {
    Require(!error.empty() && error.find('\n') == std::string::npos);
    return 0;
  }
  for (const dircli::TreeConfig& tree : config.trees) {
    Require(dircli::TreeNameProblem(tree.name).empty());
    Require(!tree.store_path.empty());
  }

  // Saving makes the folder; it goes again after each input, so no run leaves it behind.
  const std::string saved = folder + "/client.conf";
  bool written = dircli::SaveClientConfig(saved, config, &error);
  dircli::ClientConfig again;
  bool read = written && dircli::LoadClientConfig(saved, &again, &error);
  unlink(saved.c_str());
  rmdir(folder.c_str());
  if (!written) return 0;
  Require(read);
  Require(SameConfig(config, again));
  return 0;
}
