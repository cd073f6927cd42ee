// Client result codes to dispatch exceptions with the catalogue's messages.
#include "directory/dir_error.h"

#include <string>
#include <string_view>
#include <utility>

#include "automation/framework_errors.h"

namespace riviz {
namespace {

// DirError searches this from the top and takes the first row that fits. Codes may share a
// message, as -615, -652 and -653 do. In the last two rows the message is a marker for the
// framework error, not a string to load.
constexpr DirErrorMapping kDirErrors[] = {
    {-601, IDS_ENTRY_NOT_FOUND},
    {-602, IDS_FIELD_DATA_NOT_FOUND},
    {-603, IDS_FIELD_NOT_FOUND},
    {-604, IDS_LAYOUT_NOT_FOUND},
    {-605, IDS_PARTITION_NOT_FOUND},
    {-606, IDS_ENTRY_EXISTS},
    {-608, IDS_ILLEGAL_FIELD},
    {-609, IDS_MANDATORY_FIELD_MISSING},
    {-610, IDS_ILLEGAL_NAME},
    {-611, IDS_CONTAINMENT_VIOLATION},
    {-612, IDS_SINGLE_VALUED_FIELD},
    {-613, IDS_SYNTAX_VIOLATION},
    {-614, IDS_VALUE_EXISTS},
    {-615, IDS_FIELD_EXISTS},
    {-652, IDS_FIELD_EXISTS},
    {-653, IDS_FIELD_EXISTS},
    {-643, IDS_NOT_REMOVABLE},
    {-644, IDS_IN_USE},
    {-645, IDS_LAYOUT_EXISTS},
    {-669, IDS_ACCESS_DENIED},
    {-672, IDS_NO_RIGHTS},
    {-764, IDS_NO_MORE_ENTRIES},
    {-765, IDS_NO_MORE_ENTRIES},
    {-342, IDS_INVALID_DIRECTORY_NAME},
    {0x8801, IDS_INVALID_CONNECTION},
    {0x89FC, IDS_UNKNOWN_SERVER},
    {-150, kOutOfMemoryMessage},
    {-301, kOutOfMemoryMessage},
};

// A message missing from the string table gives an empty description, so the error still goes out
// with its number.
std::string TextOf(StringId id) {
  std::optional<std::string_view> text = LoadString(id);
  return text ? std::string(*text) : std::string();
}

}  // namespace

// The span refers to static constant data, so it stays valid after the call.
std::span<const DirErrorMapping> DirErrorTable() { return kDirErrors; }

DispatchError DirError(KrResult code, std::int32_t help_context) {
  for (const DirErrorMapping& row : kDirErrors) {
    if (row.code != code) continue;
    if (row.message == kOutOfMemoryMessage) return MakeFrameworkError(FrameworkError::kOutOfMemory);
    return MessageError(row.message, help_context);
  }
  // The catalogue has no text of its own for the code: the client's text follows its number.
  std::string text = FormatString(IDS_DIR_API_ERROR, code).value_or(std::string());
  if (std::string_view client = KrResultText(code); client != KR_UNKNOWN_RESULT_TEXT) {
    text += ' ';
    text += client;
  }
  return DispatchError(static_cast<SCODE>(IDS_DIR_API_ERROR), std::move(text), help_context);
}

DispatchError MessageError(StringId id, std::int32_t help_context) {
  return DispatchError(static_cast<SCODE>(id), TextOf(id), help_context);
}

DispatchError FormattedError(StringId id, std::string_view arg, std::int32_t help_context) {
  return DispatchError(static_cast<SCODE>(id), FormatString(id, arg).value_or(std::string()),
                       help_context);
}

void RaiseDirError(KrResult code, std::int32_t help_context) { throw DirError(code, help_context); }

void RaiseMessage(StringId id, std::int32_t help_context) { throw MessageError(id, help_context); }

void RaiseFormatted(StringId id, std::string_view arg, std::int32_t help_context) {
  throw FormattedError(id, arg, help_context);
}

void CheckClientText(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) RaiseMessage(IDS_ZERO_BYTE_IN_TEXT);
}

}  // namespace riviz
