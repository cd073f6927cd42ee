// The search enumerations of the type library.
#include "search/search_registration.h"

#include "automation/class_registry.h"
#include "automation/type_library.h"
#include "search/search_request.h"

namespace riviz {
namespace {

// Describes the search scope and mode enumerations to the type library, taking member values from
// the constants in search_request.h so that the names a host sees and the numbers the request code
// reads agree.
constexpr GUID kSearchScopeGuid = {
    0x174CAE20, 0x6646, 0x458C, {0xB8, 0x9C, 0x4C, 0xAF, 0x0F, 0xDC, 0x44, 0xD3}};
constexpr GUID kSearchModeGuid = {
    0x41255A92, 0x58F7, 0x4D63, {0x95, 0xAE, 0x7A, 0x4E, 0x37, 0x4B, 0xC7, 0x50}};

}  // namespace

void RegisterSearchTypes(ClassRegistry&, TypeLibrary& library) {
  library.AddEnum({"KrSearchScope",
                   kSearchScopeGuid,
                   "Where a search looks",
                   0,
                   {{"SEARCH_SUBORDINATES", SEARCH_SUBORDINATES, "The entries one level below"},
                    {"SEARCH_SUBTREE", SEARCH_SUBTREE, "The whole subtree below"}}});
  // The numbers matter beyond their names: the mode argument is read as a VT_BOOL, so 0 runs
  // synchronously and any other number, not just 1, asynchronously.
  library.AddEnum({"KrSearchMode",
                   kSearchModeGuid,
                   "How a search runs",
                   0,
                   {{"SEARCH_SYNCHRONOUS", SEARCH_SYNCHRONOUS, "On the caller's thread"},
                    {"SEARCH_ASYNCHRONOUS", SEARCH_ASYNCHRONOUS, "On a thread of its own"}}});
}

}  // namespace riviz
