// The client's result codes as dispatch exceptions: one table from code to message, and the Raise functions.
//
// RaiseDirError turns the non-zero result of a client call into the dispatch
// exception whose code is a message number and whose description is that
// message's text from the string table: the codes of DirErrorTable() map to
// their message, the out-of-memory codes to the framework's bare
// E_OUTOFMEMORY, and every other code to message 600 with the code in its
// text, followed by the client's own text of the code when it has one
// ("Directory Services API error: -673 Too many wrong passwords; try again
// later"); both hosts show that description. RaiseMessage and RaiseFormatted
// raise a message of the table by id. None of the Raise functions returns.
// Help context: -1 is what client failures carry (no help topic); 0 means none.
// Threading: constant data and pure functions; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "automation/dispatch_error.h"
#include "dircli/include/kr_dircli.h"
#include "resources/string_table.h"

namespace riviz {

// One client code and the message it raises; message 0 stands for the
// framework's out-of-memory error.
struct DirErrorMapping {
  KrResult code;
  StringId message;
};

inline constexpr StringId kOutOfMemoryMessage = 0;

// Every mapped client code, in the order of the catalogue.
std::span<const DirErrorMapping> DirErrorTable();

// The exception RaiseDirError throws for code (code must not be 0).
DispatchError DirError(KrResult code, std::int32_t help_context = -1);
// The exception of message id with its text (formatted with arg when given).
DispatchError MessageError(StringId id, std::int32_t help_context = 0);
DispatchError FormattedError(StringId id, std::string_view arg, std::int32_t help_context = 0);

[[noreturn]] void RaiseDirError(KrResult code, std::int32_t help_context = -1);
[[noreturn]] void RaiseMessage(StringId id, std::int32_t help_context = 0);
[[noreturn]] void RaiseFormatted(StringId id, std::string_view arg, std::int32_t help_context = 0);

// Runs RaiseDirError when result is not 0.
inline void CheckDir(KrResult result, std::int32_t help_context = -1) {
  if (result != 0) RaiseDirError(result, help_context);
}

// Raises message 831 when text holds a zero byte. The client takes every
// name, value and password as a zero-terminated text, so such a text would
// reach it cut short; a host's text carries its length and may hold one.
void CheckClientText(std::string_view text);

}  // namespace riviz
