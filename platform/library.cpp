// Library loading over dlopen: module name mapping, the search beside the module, paths and symbols.
#include "platform/library.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "dircli/include/ascii_text.h"

namespace riviz {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPlatformSuffix = ".dll";

bool IEndsWith(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  text.remove_prefix(text.size() - suffix.size());
  return std::equal(text.begin(), text.end(), suffix.begin(),
                    [](char a, char b) { return ascii::Lower(a) == b; });
}

bool IsStemChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '+' || c == '-';
}

std::string MainProgramPath() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.string();
}

// An object of this module, whose address tells the loader which module holds this code.
const char kModuleAnchor = 0;

// Folders to try before the loader's search: that of the object holding this
// code, then that of the main program.
std::vector<fs::path> ModuleFolders() {
  std::vector<fs::path> folders;
  Dl_info info{};
  link_map* map = nullptr;
  // dladdr1 returns 0 on failure. A recorded name that does not start with '/' is passed over,
  // because its parent would not be an absolute folder.
  if (::dladdr1(&kModuleAnchor, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) != 0 &&
      map && map->l_name && map->l_name[0] == '/') {
    folders.push_back(fs::path(map->l_name).parent_path());
  }
  // The main program's link map has an empty name; /proc tells where it is.
  if (std::string exe = MainProgramPath(); !exe.empty()) {
    fs::path folder = fs::path(exe).parent_path();
    // When the module sits beside the program, or is linked into it, both steps can yield the same
    // folder; it is listed once.
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
      folders.push_back(folder);
    }
  }
  return folders;
}

HMODULE Open(const std::string& file) {
  // RTLD_NOW makes an unresolved function fail the load here, not at its first call. RTLD_LOCAL
  // keeps the library's symbols from resolving references in libraries loaded later.
  return static_cast<HMODULE>(::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL));
}

}  // namespace

std::string SharedLibraryName(std::string_view name) {
  if (name.empty() || name.find('/') != std::string_view::npos) return std::string(name);
  std::string_view stem;
  if (IEndsWith(name, kPlatformSuffix)) {
    stem = name.substr(0, name.size() - kPlatformSuffix.size());
  } else if (name.find('.') == std::string_view::npos) {
    stem = name;
  } else {
    return std::all_of(name.begin(), name.end(), IsStemChar) ? std::string(name) : std::string();
  }
  if (stem.empty() || !std::all_of(stem.begin(), stem.end(), IsStemChar)) return {};
  std::string file = "lib";
  ascii::AppendLower(file, stem);
  file += ".so";
  return file;
}

HMODULE LoadLibrary(std::string_view name) {
  // dlopen takes a C string, so an embedded zero would cut the name short and load a different
  // file.
  if (name.find('\0') != std::string_view::npos) return nullptr;
  if (name.find('/') != std::string_view::npos) {
    // Made absolute so the module's recorded path stays right after a change of directory.
    std::error_code ec;
    fs::path path = fs::absolute(fs::path(name), ec);
    return ec ? nullptr : Open(path.string());
  }
  std::string file = SharedLibraryName(name);
  if (file.empty()) return nullptr;
  for (const fs::path& folder : ModuleFolders()) {
    fs::path candidate = folder / file;
    // The first existing candidate decides: if it fails to load, the result is null and no later
    // folder is tried.
    if (::access(candidate.c_str(), F_OK) == 0) return Open(candidate.string());
  }
  return Open(file);
}

void* GetProcAddress(HMODULE module, const char* name) {
  // With glibc, dlsym treats a null handle as RTLD_DEFAULT and would search the global scope, so
  // null is refused first.
  if (!module || !name) return nullptr;
  return ::dlsym(module, name);
}

bool FreeLibrary(HMODULE module) { return module && ::dlclose(module) == 0; }

std::optional<std::string> ModuleFileName(HMODULE module) {
  if (!module) {
    std::string exe = MainProgramPath();
    return exe.empty() ? std::nullopt : std::optional<std::string>(exe);
  }
  link_map* map = nullptr;
  if (::dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return std::nullopt;
  // An empty name marks the main program. The recursion is one level deep, since a null module
  // returns from the branch above.
  if (map->l_name[0] == '\0') return ModuleFileName(nullptr);
  std::error_code ec;
  fs::path path = fs::absolute(fs::path(map->l_name), ec);
  if (ec) return std::nullopt;
  return path.string();
}

std::uint32_t GetModuleFileName(HMODULE module, char* buffer, std::uint32_t size) {
  if (!buffer || size == 0) return 0;
  std::optional<std::string> path = ModuleFileName(module);
  if (!path) {
    buffer[0] = '\0';
    return 0;
  }
  // Equal lengths do not fit either, as the zero needs a byte: with size 4, "/a/b" is cut to "/a/"
  // and returns 4, while "/ab" fits and returns 3.
  if (path->size() >= size) {
    std::memcpy(buffer, path->data(), size - 1);
    buffer[size - 1] = '\0';
    return size;
  }
  std::memcpy(buffer, path->data(), path->size());
  buffer[path->size()] = '\0';
  return static_cast<std::uint32_t>(path->size());
}

Library& Library::operator=(Library&& other) noexcept {
  // Without this test, self-assignment would release the library and leave the owner empty.
  if (this != &other) {
    Reset();
    module_ = other.Detach();
  }
  return *this;
}

void Library::Reset() {
  if (module_) FreeLibrary(module_);
  // Cleared so that a second Reset, or the destructor, does not release the same reference again.
  module_ = nullptr;
}

}  // namespace riviz
