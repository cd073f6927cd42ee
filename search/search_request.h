// SearchRequest: one search as Search or SearchLimited start it, and the reading of their host arguments.
//
// A request is a value: the control fills it on its own thread and hands a
// copy to the thread that runs the search, so the search never touches the
// control. MakeSearchRequest applies the argument rules: an empty class
// filter is "User", a scope other than SEARCH_SUBTREE is SEARCH_SUBORDINATES,
// an empty start context is the control's full name, and a search mode left
// out or null is asynchronous. A limited request carries the control's sort
// index, the limit and the entry points of the client's ordered walk that the
// module's feature detection looked up by name.
// Threading: value types and pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "automation/variant.h"
#include "dircli/include/kr_dircli.h"

namespace riviz {

// The type library's KrSearchScope and KrSearchMode.
enum : std::int32_t { SEARCH_SUBORDINATES = 1, SEARCH_SUBTREE = 2 };
enum : std::int32_t { SEARCH_SYNCHRONOUS = 0, SEARCH_ASYNCHRONOUS = 1 };

// The ordered-walk operations a limited search calls: only ever the entry
// points the feature detection found, never the client's exports directly.
struct SearchWalkEntryPoints {
  decltype(&KrDSItrCreateSearch) create = nullptr;
  decltype(&KrDSItrGetNext) get_next = nullptr;
  decltype(&KrDSItrDestroy) destroy = nullptr;

  // The module's stored entry points. Raises message 827 when one of them is
  // missing: the client then lacks the features in part, and calling through
  // a null entry point would crash the host.
  static SearchWalkEntryPoints FromModule();
};

struct SearchRequest {
  std::string name_filter;
  std::string class_filter;
  std::uint32_t scope = KR_SCOPE_SUBORDINATES;
  std::string start_context;  // a full-name text
  bool asynchronous = true;

  // SearchLimited with the KTR 8 features: the ordered walk by sort_by (the
  // default index when empty), taking at most limit entries (all without).
  bool limited = false;
  std::string sort_by;
  std::optional<std::uint32_t> limit;
  SearchWalkEntryPoints walk;
};

// The request of Search's arguments; control_full_name stands in for an
// empty start context. Throws DispatchError: 831 for a text argument holding
// a zero byte, DISP_E_TYPEMISMATCH for a search mode that does not convert
// to VT_BOOL.
SearchRequest MakeSearchRequest(std::string_view name_filter, std::string_view class_filter,
                                std::int32_t scope, std::string_view start_context,
                                const VARIANT& search_mode, std::string_view control_full_name);

// SearchLimited's Limit: none when left out or null, else its VT_I4 value.
// Raises message 824 for a negative limit, and the conversion's HRESULT for
// one that is not a number.
std::optional<std::uint32_t> SearchLimit(const VARIANT& limit);

}  // namespace riviz
