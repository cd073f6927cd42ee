// Value records: conversion between a caller's record (laid out per syntax, pointers inside
// one block) and the self-contained bytes the buffers and the store keep, and matching keys.
//
// Pure functions; any thread. The canonical bytes of a text syntax are the text itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dircli/status.h"

namespace dircli {

bool IsTextSyntax(uint32_t syntax);   // 1-5, 10, 20: the record is the zero-terminated text
bool IsKnownSyntax(uint32_t syntax);  // 1 to 27

// The canonical bytes of a caller's record; KR_ERR_SYNTAX_VIOLATION when it is not one.
Result<std::string> EncodeRecord(uint32_t syntax, const void* record);

// Bytes a caller's block needs for the record of these canonical bytes (0 when damaged).
size_t RecordSize(uint32_t syntax, std::string_view bytes);

// Writes the record into block, which holds at least RecordSize bytes.
Status DecodeRecord(uint32_t syntax, std::string_view bytes, void* block);

// The key two values of a syntax compare equal by: case-ignore texts without regard to case
// and outer blanks, numeric and telephone numbers without blanks (and hyphens), the rest exactly.
std::string MatchKey(uint32_t syntax, std::string_view bytes);

// Value size as an upper limit counts it: characters of a text, bytes of byte data.
size_t LimitSize(uint32_t syntax, std::string_view bytes);

}  // namespace dircli
