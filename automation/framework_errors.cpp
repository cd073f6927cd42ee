// The framework's standard errors, from the one table in the header.
#include "automation/framework_errors.h"

#include <string>

namespace riviz {
namespace {

constexpr FrameworkErrorInfo kRows[] = {
#define RIVIZ_FRAMEWORK_ERROR_ROW(kind, code, exception, text) \
  {FrameworkError::kind, #kind, code, exception, text},
    RIVIZ_FRAMEWORK_ERRORS(RIVIZ_FRAMEWORK_ERROR_ROW)
#undef RIVIZ_FRAMEWORK_ERROR_ROW
};

}  // namespace

std::span<const FrameworkErrorInfo> FrameworkErrors() { return kRows; }

const FrameworkErrorInfo& FrameworkErrorInfoOf(FrameworkError kind) {
  // The rows follow the enumeration's order, so the kind is the index.
  return kRows[static_cast<std::size_t>(kind)];
}

DispatchError MakeFrameworkError(FrameworkError kind) {
  const FrameworkErrorInfo& row = FrameworkErrorInfoOf(kind);
  if (!row.exception) return DispatchError::Bare(row.code);
  return DispatchError(row.code, std::string(row.description));
}

void ThrowFrameworkError(FrameworkError kind) { throw MakeFrameworkError(kind); }

}  // namespace riviz
