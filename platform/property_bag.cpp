// PropertyBag: the values, their text format, and the atomic file write.
#include "platform/property_bag.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/file_handle.h"
#include "platform/temp_file.h"

namespace riviz {
namespace {

// Converts a set of named, typed values to a line-based text and back, and stores that text in a
// file. The text is a header line, a version line and then one escaped line per property. ToText
// and FromText must stay exact inverses, so a change to escaping, type names or number format on
// one side needs its match on the other. Loading runs from LoadFromFile through FromText, which
// replaces the bag's contents only after the whole text has parsed. Saving writes ToText's result
// to a temporary file and renames it over the target.
constexpr std::string_view kHeader = "RiVizProperties 1";
// The trailing space belongs to the key, so cutting off the key leaves just the number.
constexpr std::string_view kVersionKey = "version ";
// Property files are small; anything larger is not one.
constexpr std::size_t kMaxFileBytes = 16u << 20;

struct TypeName {
  VARTYPE vt;
  std::string_view name;
};
// Decides which types can be stored at all, since IsStorable and both lookups search it. A type
// added here also needs a case in ValueText and in ParseValue.
constexpr TypeName kTypeNames[] = {
    {VT_EMPTY, "empty"}, {VT_NULL, "null"}, {VT_BOOL, "bool"}, {VT_I2, "i2"},
    {VT_I4, "i4"},       {VT_R8, "r8"},     {VT_BSTR, "bstr"},
};

std::string_view NameOfType(VARTYPE vt) {
  for (const TypeName& t : kTypeNames) {
    if (t.vt == vt) return t.name;
  }
  return {};
}

std::optional<VARTYPE> TypeOfName(std::string_view name) {
  for (const TypeName& t : kTypeNames) {
    if (t.name == name) return t.vt;
  }
  return std::nullopt;
}

// Escapes line breaks because FromText splits on them. In names a space and '=' are escaped too,
// since those end the type and the name: "a b" is written as a\x20b. Bytes from 0x80 up pass
// through unchanged, so UTF-8 text stays readable.
void AppendEscaped(std::string& out, std::string_view text, bool is_name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : text) {
    // Where char is signed, bytes from 0x80 up would be negative and pass for control characters
    // below.
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7F || (is_name && (c == ' ' || c == '='))) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += ch;
    }
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Undoes AppendEscaped, but takes any valid \x pair, with hex digits in either case. A lone
// backslash at the end, an unknown escape or a raw control byte fails the whole text.
std::optional<std::string> Unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return std::nullopt;  // raw control bytes are never written
    if (c != '\\') {
      out += text[i];
      continue;
    }
    if (++i == text.size()) return std::nullopt;
    switch (text[i]) {
      case '\\': out += '\\'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'x': {
        // Here i is at the 'x' and two digits must follow: "\x4" has size 3 with i = 1, so 3 >= 3
        // rejects it.
        if (i + 2 >= text.size()) return std::nullopt;
        int hi = HexDigit(text[i + 1]);
        int lo = HexDigit(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi << 4 | lo);
        // Skips the two digits; the loop's own increment then moves past the second one.
        i += 2;
        break;
      }
      default: return std::nullopt;
    }
  }
  return out;
}

// Succeeds only when the number uses up the whole text and fits T: "12x" and an empty text fail,
// and so does "70000" read as a 16-bit integer.
template <typename T>
std::optional<T> ParseNumber(std::string_view text, int base = 10) {
  T value{};
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
  if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
  return value;
}

std::optional<double> ParseDouble(std::string_view text) {
  double value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
  return value;
}

std::string ValueText(const Variant& value) {
  const VARIANT& v = value.get();
  switch (v.vt) {
    case VT_BOOL: return v.boolVal ? "true" : "false";
    case VT_I2: return std::to_string(v.iVal);
    case VT_I4: return std::to_string(v.lVal);
    case VT_R8: {
      char buffer[32];
      // Without a precision, to_chars gives the shortest text that reads back as the same double,
      // whatever the locale, so saving and loading loses nothing.
      auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, v.dblVal);
      return ec == std::errc() ? std::string(buffer, ptr) : std::string("0");
    }
    case VT_BSTR: return std::string(value.bstr_view());
    default: return {};
  }
}

// The value a line's text stands for, or nothing when the text does not fit the type.
std::optional<Variant> ParseValue(VARTYPE vt, const std::string& text) {
  switch (vt) {
    case VT_EMPTY:
      if (!text.empty()) return std::nullopt;
      return Variant();
    case VT_NULL:
      if (!text.empty()) return std::nullopt;
      return Variant::Null();
    case VT_BOOL:
      if (text == "true") return Variant(true);
      if (text == "false") return Variant(false);
      return std::nullopt;
    case VT_I2:
      if (auto n = ParseNumber<std::int16_t>(text)) return Variant(*n);
      return std::nullopt;
    case VT_I4:
      if (auto n = ParseNumber<std::int32_t>(text)) return Variant(*n);
      return std::nullopt;
    case VT_R8:
      if (auto d = ParseDouble(text)) return Variant(*d);
      return std::nullopt;
    case VT_BSTR: return Variant(std::string_view(text));
    default: return std::nullopt;
  }
}

// Returns false in every case, so callers can report and leave in one statement; error may be
// null.
bool Fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

bool FailLine(std::string* error, std::size_t line, std::string_view what) {
  return Fail(error, "line " + std::to_string(line) + ": " + std::string(what));
}

std::string ErrnoText(int err) { return std::generic_category().message(err); }

}  // namespace

bool PropertyBag::IsStorable(VARTYPE vt) { return !NameOfType(vt).empty(); }

// The pointer leads to the stored value itself, so it ends with that entry, as on Remove, Clear or
// a successful FromText.
const Variant* PropertyBag::Find(std::string_view name) const {
  auto it = values_.find(name);
  return it == values_.end() ? nullptr : &it->second;
}

// Refuses what the text format cannot carry, an empty name or a type outside kTypeNames, so that
// ToText has a type name for each entry it writes.
bool PropertyBag::Set(std::string_view name, Variant value) {
  if (name.empty() || !IsStorable(value.vt())) return false;
  auto it = values_.find(name);
  if (it == values_.end()) {
    values_.emplace(std::string(name), std::move(value));
  } else {
    it->second = std::move(value);
  }
  return true;
}

bool PropertyBag::Remove(std::string_view name) {
  auto it = values_.find(name);
  if (it == values_.end()) return false;
  values_.erase(it);
  return true;
}

std::vector<std::string> PropertyBag::Names() const {
  std::vector<std::string> names;
  names.reserve(values_.size());
  for (const auto& [name, value] : values_) names.push_back(name);
  return names;
}

void PropertyBag::Clear() {
  values_.clear();
  version_ = 0;
}

// Properties come out in the map's order, so equal bags give equal text whatever the order of the
// Set calls.
std::string PropertyBag::ToText() const {
  std::string out(kHeader);
  char version[32];
  // Eight digits with leading zeros, so version 1 becomes 0x00000001, the longest form FromText
  // accepts.
  std::snprintf(version, sizeof version, "\nversion 0x%08X\n", static_cast<unsigned>(version_));
  out += version;
  for (const auto& [name, value] : values_) {
    out += NameOfType(value.vt());
    out += ' ';
    AppendEscaped(out, name, true);
    out += '=';
    AppendEscaped(out, ValueText(value), false);
    out += '\n';
  }
  return out;
}

bool PropertyBag::FromText(std::string_view text, std::string* error) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    // After a final line break nothing is left and the loop ends, so it adds no empty last line.
    // An empty line elsewhere is kept, and fails below for want of a space.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  if (lines.empty() || lines[0] != kHeader) return FailLine(error, 1, "not a property file");
  if (lines.size() < 2 || !lines[1].starts_with(kVersionKey)) {
    return FailLine(error, 2, "the version is missing");
  }
  std::string_view version_text = lines[1].substr(kVersionKey.size());
  std::optional<std::uint32_t> version;
  // Ten characters are "0x" and eight hex digits, as much as 32 bits can hold.
  if (version_text.starts_with("0x") && version_text.size() <= 10) {
    version = ParseNumber<std::uint32_t>(version_text.substr(2), 16);
  }
  if (!version) return FailLine(error, 2, "bad version '" + std::string(version_text) + "'");

  // Collected apart from values_, so an error on a later line leaves the bag as it was.
  std::map<std::string, Variant, std::less<>> values;
  for (std::size_t i = 2; i < lines.size(); ++i) {
    const std::size_t number = i + 1;
    std::string_view line = lines[i];
    std::size_t space = line.find(' ');
    std::size_t equals = line.find('=');
    // The first space and first '=' are the separators, because names have theirs escaped while
    // values may hold both. In "bstr a\x20b=c=d" the name is a\x20b and the value c=d.
    if (space == std::string_view::npos || equals == std::string_view::npos || equals < space) {
      return FailLine(error, number, "expected '<type> <name>=<value>'");
    }
    std::string_view type_name = line.substr(0, space);
    std::optional<VARTYPE> vt = TypeOfName(type_name);
    if (!vt) return FailLine(error, number, "unknown type '" + std::string(type_name) + "'");
    std::optional<std::string> name = Unescape(line.substr(space + 1, equals - space - 1));
    if (!name || name->empty()) return FailLine(error, number, "bad property name");
    std::optional<std::string> value_text = Unescape(line.substr(equals + 1));
    if (!value_text) return FailLine(error, number, "bad escape in the value of " + *name);
    std::optional<Variant> value = ParseValue(*vt, *value_text);
    if (!value)
      return FailLine(error, number, "bad " + std::string(type_name) + " value for " + *name);
    // Names are compared after unescaping, so two spellings of the same name also count as a
    // repeat.
    if (!values.emplace(*name, std::move(*value)).second) {
      return FailLine(error, number, "property " + *name + " appears twice");
    }
  }
  version_ = *version;
  values_ = std::move(values);
  return true;
}

// The order of steps matters: write, sync, close, rename, then sync the folder. Until the rename
// the target keeps its old contents, so a failure before it costs nothing.
bool PropertyBag::SaveToFile(const std::string& path, std::string* error) const {
  namespace fs = std::filesystem;
  fs::path target(path);
  std::string name = target.filename().string();
  if (name.empty()) return Fail(error, path + ": not a file name");
  // The temporary file goes into the target's own folder because rename cannot cross file systems;
  // a bare file name means the current folder.
  std::string dir = target.parent_path().empty() ? "." : target.parent_path().string();

  std::optional<TempFile> temp = TempFile::Create(name + ".", dir);
  if (!temp) return Fail(error, path + ": cannot create a file beside it: " + ErrnoText(errno));
  std::string text = ToText();
  // The data must reach the disk before the rename, or a crash could leave the target's name on an
  // incomplete file.
  if (!temp->handle().WriteAll(text.data(), text.size()) || ::fsync(temp->handle().get()) != 0 ||
      !temp->handle().Close()) {
    return Fail(error, path + ": cannot write: " + ErrnoText(errno));
  }
  if (::rename(temp->path().c_str(), path.c_str()) != 0) {
    return Fail(error, path + ": cannot replace: " + ErrnoText(errno));
  }
  // The temporary name is gone once the rename succeeds, so temp gives up the file only here and
  // still holds it on the error returns above.
  temp->Release();
  // The rename itself lasts only once the folder is on disk too.
  if (FileHandle folder = FileHandle::Open(dir, O_RDONLY | O_DIRECTORY)) ::fsync(folder.get());
  return true;
}

bool PropertyBag::LoadFromFile(const std::string& path, std::string* error) {
  FileHandle file = FileHandle::OpenForReading(path);
  if (!file) return Fail(error, path + ": cannot open: " + ErrnoText(errno));
  struct stat st {};
  // Folders, pipes and devices are turned away here, as their st_size says nothing about how much
  // a read would deliver.
  if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return Fail(error, path + ": not a regular file");
  }
  if (static_cast<std::uint64_t>(st.st_size) > kMaxFileBytes) {
    return Fail(error, path + ": too large for a property file");
  }
  std::string text;
  char buffer[8192];
  for (;;) {
    ssize_t n = file.Read(buffer, sizeof buffer);
    if (n < 0) return Fail(error, path + ": cannot read: " + ErrnoText(errno));
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    // Checked again while reading, since the file can grow after fstat.
    if (text.size() > kMaxFileBytes) return Fail(error, path + ": too large for a property file");
  }
  std::string detail;
  if (!FromText(text, &detail)) return Fail(error, path + ": " + detail);
  return true;
}

}  // namespace riviz
