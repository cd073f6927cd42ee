// Terminal text: untrusted text made safe to write on a terminal line, and cut to a bounded length.
//
// Printable keeps text on its line and keeps it from driving the terminal: the C0
// controls, DEL and the C1 controls U+0080..U+009F are written as escapes (\n, \r, \t,
// \x1b, \x7f, \u009b), and so is every byte that is not part of well-formed UTF-8
// (\xff). Everything else passes unchanged; backslashes are not doubled, since full
// names are full of them. Shared by riviz and ktr.
// Threading: plain functions over the caller's text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace riviz {

std::string Printable(std::string_view text);

// For a byte text[at] that is not ASCII: appends the character it starts to *out, a C1 control
// as its escape \u0080..\u009f (which JSON reads as the same character), and returns its
// length; returns 0 and appends nothing when the byte starts no well-formed UTF-8 sequence
// (overlong forms, surrogates and code points above U+10FFFF are not well formed).
std::size_t AppendNonAscii(std::string_view text, std::size_t at, std::string* out);

// text when it holds at most max_bytes, else its first max_bytes or fewer, never half a UTF-8
// sequence, followed by "...".
std::string Clipped(std::string_view text, std::size_t max_bytes);

}  // namespace riviz
