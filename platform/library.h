// Dynamic libraries: loading by platform module name, symbol lookup, module paths, and Library, the owner.
//
// Module names. LoadLibrary(name) takes:
// - a path (any name holding a '/'): loaded from exactly that file, no mapping
//   and no search (a relative path counts from the current directory);
// - a platform module name, "NAME.DLL" in any case, or "NAME" with no dot at all:
//   mapped to the shared library "libname.so" (the stem lowered), so "DIRCLI32.DLL",
//   "dircli32.dll" and "DirCli32" all stand for "libdircli32.so". The stem may
//   hold letters, digits and "._+-" only; any other name is refused;
// - any other name (such as "libm.so.6"): a shared library file name, used as it is.
// A mapped or file name is looked for first beside the calling module (the shared
// object that holds this code, or the main program when it is linked in), then
// beside the main program, then by the dynamic loader's own search (RUNPATH of
// the calling module, LD_LIBRARY_PATH, the system library path).
//
// Ownership: each successful LoadLibrary takes one reference on the library,
// released by FreeLibrary (or Library's destructor); the loader keeps one copy
// of a library however often it is loaded. Threading: all functions may be
// called from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace riviz {

struct LoadedModule;  // never defined: a module handle is only ever compared and passed back
using HMODULE = LoadedModule*;

// The file name a module name stands for (see above); empty for a name that is refused.
std::string SharedLibraryName(std::string_view name);

// Null on failure (no such library, a refused name, a file that is no library).
HMODULE LoadLibrary(std::string_view name);
// Null when the module does not export the name.
void* GetProcAddress(HMODULE module, const char* name);
bool FreeLibrary(HMODULE module);

// Writes the module's full path (a null module: the main program) and a zero into
// buffer. Returns the length written, without the zero; 0 on failure. When the
// path does not fit, the buffer holds as much as fits, zero-terminated, and the
// result is `size`, so `result == 0 || result >= size` means no usable path.
std::uint32_t GetModuleFileName(HMODULE module, char* buffer, std::uint32_t size);
std::optional<std::string> ModuleFileName(HMODULE module);

// Owns one reference on a loaded library.
class Library {
 public:
  Library() = default;
  static Library Load(std::string_view name) { return Library(LoadLibrary(name)); }
  explicit Library(HMODULE adopt) : module_(adopt) {}
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  Library(Library&& other) noexcept : module_(other.Detach()) {}
  Library& operator=(Library&& other) noexcept;
  ~Library() { Reset(); }

  HMODULE get() const { return module_; }
  explicit operator bool() const { return module_ != nullptr; }
  HMODULE Detach() {
    HMODULE m = module_;
    module_ = nullptr;
    return m;
  }
  void Reset();

  void* Symbol(const char* name) const { return GetProcAddress(module_, name); }
  // The exported function `name` as a pointer of type Fn (a function type).
  template <typename Fn>
  Fn* Function(const char* name) const {
    return reinterpret_cast<Fn*>(Symbol(name));
  }
  std::optional<std::string> Path() const { return ModuleFileName(module_); }

 private:
  HMODULE module_ = nullptr;
};

}  // namespace riviz
