// Writing, removing and reading the module's registration file.
#include "automation/registration.h"

#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <new>
#include <system_error>

namespace riviz {
namespace {

namespace fs = std::filesystem;

// Refusing a leading dot also rules out "." and "..". The narrow character set keeps line breaks
// out too, which matters because BuildText writes the name into its heading comment unescaped.
bool ValidModuleName(std::string_view name) {
  // The name becomes a file name: nothing in it may reach another folder.
  if (name.empty() || name.size() > 64 || name.front() == '.') return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// Keeps each value on one line, so the line-based reader can split the file again; Unescape is the
// inverse. '=' needs no escape because the reader splits at the first one, which follows the key.
void AppendEscaped(std::string* out, std::string_view value) {
  for (char ch : value) {
    // Where plain char is signed, bytes from 0x80 up would be negative and pass the c < 0x20 test;
    // as unsigned they are written through unchanged, so UTF-8 text survives.
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\\': *out += "\\\\"; break;
      case '\n': *out += "\\n"; break;
      case '\r': *out += "\\r"; break;
      case '\t': *out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          // Exactly fits a backslash, 'x', two digits and the terminator: byte 0x1F becomes \x1F.
          char buf[5];
          std::snprintf(buf, sizeof buf, "\\x%02X", c);
          *out += buf;
        } else {
          *out += ch;
        }
    }
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Returns false on a dangling backslash, an unknown escape or a bad \x pair; *out then holds the
// part decoded so far and should not be used.
bool Unescape(std::string_view value, std::string* out) {
  out->clear();
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\') {
      *out += value[i];
      continue;
    }
    if (++i == value.size()) return false;
    switch (value[i]) {
      case '\\': *out += '\\'; break;
      case 'n': *out += '\n'; break;
      case 'r': *out += '\r'; break;
      case 't': *out += '\t'; break;
      case 'x': {
        // Both digits are bounds-checked before use, so a value cut off after "\x1" is refused.
        // For "\x1F", hi = 1 and lo = 15 give 31.
        int hi = i + 1 < value.size() ? HexDigit(value[i + 1]) : -1;
        int lo = i + 2 < value.size() ? HexDigit(value[i + 2]) : -1;
        if (hi < 0 || lo < 0) return false;
        *out += static_cast<char>(hi * 16 + lo);
        // Skips the two digits; the loop's own increment then steps past the second one.
        i += 2;
        break;
      }
      default: return false;
    }
  }
  return true;
}

void Entry(std::string* out, std::string_view key, std::string_view value) {
  *out += key;
  *out += '=';
  AppendEscaped(out, value);
  *out += '\n';
}

std::string Text(const char* s) { return s ? std::string(s) : std::string(); }

std::string Version(const LibraryIdentity& library) {
  return std::to_string(library.major) + "." + std::to_string(library.minor);
}

std::string Hex(std::uint32_t value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%X", value);
  return buf;
}

// Checks the library and every class while building the text. On failure *text may hold a partial
// result, so the caller must look at the HRESULT before writing it anywhere.
HRESULT BuildText(const ModuleRegistration& registration, std::string* text) {
  const LibraryIdentity& library = registration.library;
  if (!library.name || !*library.name) return SELFREG_E_TYPELIB;
  std::string& out = *text;
  out = "; Registration of module " + registration.module + ", written by DllRegisterServer.\n";
  out += "[TypeLibrary]\n";
  Entry(&out, "Name", library.name);
  Entry(&out, "LibId", GuidToString(library.libid));
  Entry(&out, "Version", Version(library));
  Entry(&out, "Lcid", std::to_string(library.lcid));
  Entry(&out, "HelpString", Text(library.help_string));
  Entry(&out, "HelpFile", Text(library.help_file));

  // This first pass validates the classes and gathers their categories, each once and in order of
  // first appearance, because the [Categories] section is written ahead of the class sections.
  std::vector<std::string> categories;
  for (std::size_t i = 0; i < registration.classes.size(); ++i) {
    const ClassInfo& c = registration.classes[i];
    if (!c.name || !*c.name || !c.prog_id || !*c.prog_id) return SELFREG_E_CLASS;
    // Each class id heads its own section, so a duplicate would give two sections with the same
    // name, and Find would reach only the first.
    for (std::size_t j = 0; j < i; ++j) {
      if (registration.classes[j].clsid == c.clsid) return SELFREG_E_CLASS;
    }
    for (const std::string& category : c.categories) {
      if (category.empty()) return SELFREG_E_CLASS;
      bool known = false;
      for (const std::string& k : categories) known = known || k == category;
      if (!known) categories.push_back(category);
    }
  }
  out += "\n[Categories]\n";
  for (const std::string& category : categories) Entry(&out, "Category", category);

  for (const ClassInfo& c : registration.classes) {
    out += "\n[Class " + GuidToString(c.clsid) + "]\n";
    Entry(&out, "Name", c.name);
    Entry(&out, "ProgId", c.prog_id);
    Entry(&out, "UserTypeName", Text(c.user_type_name));
    Entry(&out, "MiscStatus", Hex(c.misc_status));
    Entry(&out, "Threading", Text(c.threading));
    Entry(&out, "ToolboxBitmap", std::to_string(c.toolbox_bitmap));
    Entry(&out, "TypeLibrary", GuidToString(library.libid));
    Entry(&out, "TypeLibraryVersion", Version(library));
    Entry(&out, "Control", c.control ? "1" : "0");
    Entry(&out, "PropertyPage", c.property_page ? "1" : "0");
    for (const std::string& category : c.categories) Entry(&out, "Category", category);
  }
  return S_OK;
}

// Writes text as path by way of a temporary file in the same folder.
bool WriteAtomically(const fs::path& path, const std::string& text) {
  // The temporary file shares the target's folder because rename cannot cross file systems.
  // mkstemp replaces the six X characters in place, so the string must be writable.
  std::string temp = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
  int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  // mkstemp creates the file readable by its owner only; this opens it for reading by others
  // before it gets its final name.
  bool ok = fchmod(fd, 0644) == 0;
  for (std::size_t done = 0; ok && done < text.size();) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    // An interrupted write is retried, and a short write advances done so the next round sends the
    // remainder.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      done += static_cast<std::size_t>(n);
  }
  // Flushes the contents before the rename, so that a crash is not likely to leave the final name
  // on a file whose data never reached the disk.
  ok = ok && fsync(fd) == 0;
  // close stands first so that it runs even after an earlier failure; the other order would leak
  // the descriptor.
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
}

// Prefers an absolute HOME, then the user database entry; an empty path means neither gave an
// absolute folder.
fs::path HomeFolder() {
  const char* home = getenv("HOME");
  if (home && home[0] == '/') return home;
  struct passwd pw;
  struct passwd* found = nullptr;
  char buf[4096];
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/') {
    // pw_dir points into buf, so the conversion to a path must copy it before this function
    // returns.
    return found->pw_dir;
  }
  return {};
}

}  // namespace

fs::path RegistrationFolder() {
  // Relative values are ignored, as the base-directory rules require.
  const char* config = getenv("XDG_CONFIG_HOME");
  if (config && config[0] == '/') return fs::path(config) / "riviz";
  fs::path home = HomeFolder();
  // The empty path is passed on, and RegisterModule and UnregisterModule refuse it, instead of
  // falling back to a folder relative to the working directory.
  if (home.empty()) return {};
  return home / ".config" / "riviz";
}

fs::path RegistrationFile(const fs::path& folder, std::string_view module) {
  return folder / (std::string(module) + ".reg");
}

// The text is built completely before the folder or file is touched, so invalid registration data
// leaves an existing file as it was. Folder and write failures are reported as SELFREG_E_TYPELIB.
HRESULT RegisterModule(const ModuleRegistration& registration, const fs::path& folder) {
  if (folder.empty() || !ValidModuleName(registration.module)) return SELFREG_E_TYPELIB;
  try {
    std::string text;
    HRESULT hr = BuildText(registration, &text);
    if (FAILED(hr)) return hr;
    std::error_code ec;
    // An existing folder is not an error here, so registering again replaces the previous file.
    fs::create_directories(folder, ec);
    if (ec) return SELFREG_E_TYPELIB;
    if (!WriteAtomically(RegistrationFile(folder, registration.module), text)) {
      return SELFREG_E_TYPELIB;
    }
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT UnregisterModule(std::string_view module, const fs::path& folder) {
  if (folder.empty() || !ValidModuleName(module)) return SELFREG_E_TYPELIB;
  fs::path path = RegistrationFile(folder, module);
  // A file that is already gone counts as success, so unregistering twice is harmless.
  if (unlink(path.c_str()) != 0 && errno != ENOENT) return SELFREG_E_TYPELIB;
  return S_OK;
}

HRESULT DllRegisterServer() {
  // Gathering the identity and class list allocates too, outside RegisterModule's own handler, so
  // memory failure is also caught here.
  try {
    ModuleRegistration registration{std::string(kModuleRegistrationName),
                                    TypeLibrary::Module().identity(),
                                    ClassRegistry::Module().Classes()};
    return RegisterModule(registration, RegistrationFolder());
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT DllUnregisterServer() {
  return UnregisterModule(kModuleRegistrationName, RegistrationFolder());
}

// Returns the first value when a key repeats. A missing key and an empty value both give an empty
// string.
std::string RegistrationSection::Get(std::string_view key) const {
  for (const auto& [k, v] : entries) {
    if (k == key) return v;
  }
  return {};
}

// Serves keys that repeat, such as Category, and keeps file order.
std::vector<std::string> RegistrationSection::GetAll(std::string_view key) const {
  std::vector<std::string> values;
  for (const auto& [k, v] : entries) {
    if (k == key) values.push_back(v);
  }
  return values;
}

// The pointer refers into sections and is invalidated when that vector is changed or destroyed.
const RegistrationSection* RegistrationRecord::Find(std::string_view name) const {
  for (const RegistrationSection& s : sections) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

// Parses into a local record and moves it to *out only at the end, so a missing or malformed file
// leaves *out untouched.
bool ReadRegistrationFile(const fs::path& path, RegistrationRecord* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  RegistrationRecord record;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == ';') continue;
    if (line.front() == '[') {
      if (line.size() < 2 || line.back() != ']') return false;
      record.sections.push_back(RegistrationSection{line.substr(1, line.size() - 2), {}});
      continue;
    }
    // Splits at the first '=', so "Name=a=b" gives key "Name" and value "a=b". An empty key, or an
    // entry before any section heading, rejects the whole file.
    std::size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0 || record.sections.empty()) return false;
    std::string value;
    if (!Unescape(std::string_view(line).substr(eq + 1), &value)) return false;
    record.sections.back().entries.emplace_back(line.substr(0, eq), std::move(value));
  }
  // The loop ends at end of file as well as on a read error; only the error makes the record
  // incomplete.
  if (in.bad()) return false;
  *out = std::move(record);
  return true;
}

}  // namespace riviz
