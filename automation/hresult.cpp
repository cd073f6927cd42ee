// Names and texts of the HRESULT rows.
#include "automation/hresult.h"

namespace riviz {
namespace {

// Looks up an HRESULT's name and text by a linear scan of rows expanded from the header's list.
// Codes that share a number share a row, so SELFREG_E_TYPELIB (0x80040200) is reported as
// CONNECT_E_NOCONNECTION.
struct Row {
  HRESULT code;
  std::string_view name;
  std::string_view text;
};

#define RIVIZ_HRESULT_ROW(name, value, text) \
  Row{static_cast<HRESULT>(static_cast<std::uint32_t>(value)), #name, text},
constexpr Row kRows[] = {RIVIZ_HRESULTS(RIVIZ_HRESULT_ROW)};
#undef RIVIZ_HRESULT_ROW

const Row* Find(HRESULT hr) {
  for (const Row& row : kRows) {
    if (row.code == hr) return &row;
  }
  return nullptr;
}

}  // namespace

std::string_view HResultName(HRESULT hr) {
  const Row* row = Find(hr);
  return row ? row->name : std::string_view{};
}

std::string_view HResultDescription(HRESULT hr) {
  const Row* row = Find(hr);
  return row ? row->text : std::string_view{"Unknown error"};
}

}  // namespace riviz
