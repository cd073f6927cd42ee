// The syntax catalogue: one table of the 28 syntaxes, the two lookups over it, and its type library enumeration.
#include "schema/kr_syntax_ids.h"

#include "automation/type_info.h"
#include "automation/type_library.h"

namespace riviz {

namespace {

// Holds the syntaxes in one compile-time table that feeds both the name lookups and the type
// library's enumeration, so the two cannot disagree. The lookups index the table directly by
// identifier instead of searching it, which works only while row order matches identifier order;
// the static assertions stop the build when it does not.
constexpr const char* kInvalidSyntaxName = "Invalid Syntax ID";
constexpr const char* kNotSupported = "(not supported)";

// A new syntax needs its enumerator in KrSyntaxIDs, a higher kSyntaxCount and a row here at the
// index equal to its identifier.
constexpr SyntaxInfo kCatalogue[] = {
    {SYN_UNKNOWN, "SYN_UNKNOWN", "Unknown", kNotSupported},
    {SYN_DIST_NAME, "SYN_DIST_NAME", "Distinguished Name", "String"},
    {SYN_CE_STRING, "SYN_CE_STRING", "Case Exact String", "String"},
    {SYN_CI_STRING, "SYN_CI_STRING", "Case Ignore String", "String"},
    {SYN_PR_STRING, "SYN_PR_STRING", "Printable String", "String"},
    {SYN_NU_STRING, "SYN_NU_STRING", "Numeric String", "String"},
    {SYN_CI_LIST, "SYN_CI_LIST", "Case Ignore List", "String"},
    {SYN_BOOLEAN, "SYN_BOOLEAN", "Boolean", "Boolean"},
    {SYN_INTEGER, "SYN_INTEGER", "Integer", "Long"},
    {SYN_OCTET_STRING, "SYN_OCTET_STRING", "Octet String", "KrOctetString"},
    {SYN_TEL_NUMBER, "SYN_TEL_NUMBER", "Telephone Number", "String"},
    {SYN_FAX_NUMBER, "SYN_FAX_NUMBER", "Facsimile Telephone Number", "String"},
    {SYN_NET_ADDRESS, "SYN_NET_ADDRESS", "Net Address", "KrNetAddress"},
    {SYN_OCTET_LIST, "SYN_OCTET_LIST", "Octet List", kNotSupported},
    {SYN_EMAIL_ADDRESS, "SYN_EMAIL_ADDRESS", "EMail Address", "KrEMailAddress"},
    {SYN_PATH, "SYN_PATH", "Path", "KrPath"},
    {SYN_REPLICA_POINTER, "SYN_REPLICA_POINTER", "Replica Pointer", kNotSupported},
    {SYN_OBJECT_ACL, "SYN_OBJECT_ACL", "Object ACL", "KrACL"},
    {SYN_PO_ADDRESS, "SYN_PO_ADDRESS", "Postal Address", "KrPostalAddress"},
    {SYN_TIMESTAMP, "SYN_TIMESTAMP", "Timestamp", "KrTimeStamp"},
    {SYN_CLASS_NAME, "SYN_CLASS_NAME", "Class Name", "String"},
    {SYN_STREAM, "SYN_STREAM", "Stream", "KrStream"},
    {SYN_COUNTER, "SYN_COUNTER", "Counter", "Long"},
    {SYN_BACK_LINK, "SYN_BACK_LINK", "Back Link", kNotSupported},
    {SYN_TIME, "SYN_TIME", "Time", "Date"},
    {SYN_TYPED_NAME, "SYN_TYPED_NAME", "Typed Name", "KrTypedName"},
    {SYN_HOLD, "SYN_HOLD", "Hold", kNotSupported},
    {SYN_INTERVAL, "SYN_INTERVAL", "Interval", "Long"},
};
// The array takes its size from its rows, so a forgotten or extra row shows up here.
static_assert(std::size(kCatalogue) == kSyntaxCount);

// Catches rows that are swapped while the count still fits: with rows 5 and 6 exchanged,
// kCatalogue[5].id is 6 and the result is false.
constexpr bool RowsInIdOrder() {
  for (std::int16_t i = 0; i < kSyntaxCount; ++i) {
    if (kCatalogue[i].id != i) return false;
  }
  return true;
}
static_assert(RowsInIdOrder(), "row i of the catalogue must be syntax i");

const SyntaxInfo* Find(std::int16_t id) noexcept {
  // The identifier is signed, so both ends are tested: -1 and 28 give null, 27 gives the last row.
  return id >= 0 && id < kSyntaxCount ? &kCatalogue[id] : nullptr;
}

}  // namespace

std::span<const SyntaxInfo> SyntaxCatalogue() noexcept { return kCatalogue; }

std::string SyntaxName(std::int16_t id) {
  const SyntaxInfo* row = Find(id);
  return row ? row->syntax_name : kInvalidSyntaxName;
}

std::string TypeName(std::int16_t id) {
  const SyntaxInfo* row = Find(id);
  // Identifiers 13 and 28 both give "(not supported)"; a caller that must tell a known syntax from
  // an unknown identifier needs SyntaxName.
  return row ? row->type_name : kNotSupported;
}

const EnumInfo& SyntaxIdsEnum() {
  // The lambda fills the record once, on the first call; later calls return the same object, so
  // the reference stays good after the call.
  static const EnumInfo info = [] {
    EnumInfo e{"KrSyntaxIDs",
               {0xCE022815, 0xCA57, 0x4BA5, {0x90, 0xC5, 0x69, 0x41, 0xA0, 0x98, 0x12, 0x2A}},
               "Constants for KrFieldType.Syntax",
               7};
    for (const SyntaxInfo& row : kCatalogue) {
      e.values.push_back({row.constant, row.id, row.syntax_name});
    }
    return e;
  }();
  return info;
}

void RegisterSyntaxCatalogue(TypeLibrary& library) { library.AddEnum(SyntaxIdsEnum()); }

}  // namespace riviz
