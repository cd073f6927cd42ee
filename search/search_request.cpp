// Reading Search's and SearchLimited's host arguments into a SearchRequest.
#include "search/search_request.h"

#include "automation/dispatch_error.h"
#include "automation/dispatch_table.h"
#include "core/module_features.h"
#include "directory/dir_error.h"
#include "resources/string_table.h"

namespace riviz {
namespace {

// Turns the host's loosely typed arguments into the plain values a search job runs on, so that bad
// input fails in the call itself. MakeSearchRequest fills the general fields; what a limited
// search needs besides comes from SearchLimit and SearchWalkEntryPoints::FromModule.
constexpr std::string_view kDefaultClassFilter = "User";

// Left out (VT_ERROR) or null: the argument was not given.
bool Omitted(const VARIANT& arg) { return arg.vt == VT_ERROR || arg.vt == VT_NULL; }

bool Asynchronous(const VARIANT& search_mode) {
  VARIANT mode = DerefArgument(search_mode);
  if (Omitted(mode)) return true;
  Variant flag;
  // Whatever converts to VT_BOOL is accepted: 0 gives a synchronous search, 1 or 2 an asynchronous
  // one.
  CheckHResult(VariantChangeType(flag.ptr(), &mode, 0, VT_BOOL));
  return flag.get().boolVal != VARIANT_FALSE;
}

}  // namespace

SearchWalkEntryPoints SearchWalkEntryPoints::FromModule() {
  const ModuleFeatures& app = ModuleFeatures::Instance();
  SearchWalkEntryPoints walk;
  walk.create = app.Iterator<decltype(KrDSItrCreateSearch)>(IteratorOp::kCreateSearch);
  walk.get_next = app.Iterator<decltype(KrDSItrGetNext)>(IteratorOp::kGetNext);
  walk.destroy = app.Iterator<decltype(KrDSItrDestroy)>(IteratorOp::kDestroy);
  // The walk needs all three, as an iterator is read and destroyed through the set that made it.
  if (!walk.create || !walk.get_next || !walk.destroy) RaiseMessage(IDS_NEEDS_KTR8);
  return walk;
}

SearchRequest MakeSearchRequest(std::string_view name_filter, std::string_view class_filter,
                                std::int32_t scope, std::string_view start_context,
                                const VARIANT& search_mode, std::string_view control_full_name) {
  // Refused here, on the caller's thread: a search on a thread of its own has no one to tell.
  for (std::string_view text : {name_filter, class_filter, start_context}) CheckClientText(text);
  SearchRequest request;
  request.name_filter = name_filter;
  request.class_filter = class_filter.empty() ? kDefaultClassFilter : class_filter;
  // A scope other than SEARCH_SUBTREE is not refused but searches the subordinates.
  request.scope = scope == SEARCH_SUBTREE ? KR_SCOPE_SUBTREE : KR_SCOPE_SUBORDINATES;
  request.start_context = start_context.empty() ? control_full_name : start_context;
  request.asynchronous = Asynchronous(search_mode);
  return request;
}

std::optional<std::uint32_t> SearchLimit(const VARIANT& limit) {
  VARIANT value = DerefArgument(limit);
  // No limit differs from 0: nullopt lets the walk run to its last entry, while 0 ends it before
  // any read.
  if (Omitted(value)) return std::nullopt;
  Variant number;
  CheckHResult(VariantChangeType(number.ptr(), &value, 0, VT_I4));
  // Tested before the cast, which would turn -1 into 4294967295.
  if (number.get().lVal < 0) RaiseMessage(IDS_NEGATIVE_SEARCH_LIMIT);
  return static_cast<std::uint32_t>(number.get().lVal);
}

}  // namespace riviz
