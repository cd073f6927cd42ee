// Filter: the token list behind a KrFilterHandle, and its encoding inside a filter buffer.
//
// A filter belongs to the thread that builds it. Tokens stay in the order added.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dircli/handle_table.h"
#include "dircli/status.h"

namespace dircli {

struct FilterToken {
  uint32_t token = 0;
  uint32_t syntax = 0;
  std::string value;  // field name or pattern (text), or a value's canonical bytes
};

struct Filter {
  std::vector<FilterToken> tokens;
};

HandleTable<Filter>& Filters();

// KR_ERR_INVALID_REQUEST unless the tokens form terms joined by and/or, ending in END.
Status CheckFilter(const std::vector<FilterToken>& tokens);
std::string EncodeFilter(const std::vector<FilterToken>& tokens);
bool DecodeFilter(std::string_view bytes, std::vector<FilterToken>* tokens);

}  // namespace dircli
