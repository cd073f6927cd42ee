// Self-registration: DllRegisterServer and DllUnregisterServer write and remove the module's registration file.
//
// Where: $XDG_CONFIG_HOME/riviz/ when XDG_CONFIG_HOME is an absolute path,
// else $HOME/.config/riviz/. Each module has a file of its own,
// "<module>.reg", so several modules register into one folder without
// touching each other's entries, and unregistering removes this module's
// file only. A host looking for a class reads every *.reg file there; a
// component category exists while any module's file names it (a module
// creates the categories it needs by writing them into its own file).
//
// Format, text in UTF-8, one "Key=value" per line under "[Section]" headers,
// comments starting with ';'. A value runs from the first '=' to the end of
// the line; '\' escapes a backslash, a line break ("\n", "\r"), a tab ("\t")
// and other control bytes ("\xHH"), so no value can open a line of its own.
//   [TypeLibrary]   Name, LibId, Version ("2.0"), Lcid, HelpString, HelpFile
//   [Categories]    Category=<name>, once per category
//   [Class {CLSID}] Name, ProgId, UserTypeName, MiscStatus (hex), Threading,
//                   ToolboxBitmap, TypeLibrary (the library id),
//                   TypeLibraryVersion, Control, PropertyPage,
//                   Category=<name> once per category the class is in
//
// The file is written to a temporary file in the same folder and renamed over
// the old one, so a reader sees the old registration or the new one, never
// half of one. Results: S_OK; SELFREG_E_TYPELIB when the library is not
// described or the folder or file cannot be written (the library is
// registered first); SELFREG_E_CLASS when a class record is incomplete.
// Unregistering a module that is not registered succeeds.
//
// Threading: any thread; two processes registering the same module at once
// leave one complete file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "automation/class_registry.h"
#include "automation/hresult.h"
#include "automation/type_library.h"

namespace riviz {

// The module name DllRegisterServer writes under.
inline constexpr std::string_view kModuleRegistrationName = "riviz";

struct ModuleRegistration {
  std::string module;  // the file name without ".reg": letters, digits, '.', '_', '-'
  LibraryIdentity library;
  std::vector<ClassInfo> classes;  // property pages included
};

// Empty when neither XDG_CONFIG_HOME nor a home folder is known.
std::filesystem::path RegistrationFolder();
std::filesystem::path RegistrationFile(const std::filesystem::path& folder,
                                       std::string_view module);

HRESULT RegisterModule(const ModuleRegistration& registration, const std::filesystem::path& folder);
HRESULT UnregisterModule(std::string_view module, const std::filesystem::path& folder);

// This module: TypeLibrary::Module() and ClassRegistry::Module(), into
// RegistrationFolder().
HRESULT DllRegisterServer();
HRESULT DllUnregisterServer();

// A registration file read back.
struct RegistrationSection {
  std::string name;                                          // "TypeLibrary", "Class {…}"
  std::vector<std::pair<std::string, std::string>> entries;  // in file order, values unescaped

  // The first value of key, or empty.
  std::string Get(std::string_view key) const;
  std::vector<std::string> GetAll(std::string_view key) const;
};

struct RegistrationRecord {
  std::vector<RegistrationSection> sections;
  const RegistrationSection* Find(std::string_view name) const;
};

// False when the file cannot be read or a line is neither a section, an
// entry, a comment nor blank.
bool ReadRegistrationFile(const std::filesystem::path& path, RegistrationRecord* out);

}  // namespace riviz
