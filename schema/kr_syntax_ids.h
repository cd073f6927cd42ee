// The syntax catalogue: the syntax identifiers of KrSyntaxIDs with their syntax names and automation type names.
//
// A syntax is the kind of value a field type's fields hold; its identifier
// is the number the client library uses for value records (KR_SYN_* in
// dircli/include/kr_dircli.h). The catalogue is a fixed table: the lookups
// never touch the directory and never fail; an identifier outside 0 to 27
// has the syntax name "Invalid Syntax ID" and the type name
// "(not supported)". Identifiers cross the automation interface as signed
// 16-bit numbers (KrFieldType.Syntax is VT_I2).
//
// Threading: constant data and pure functions; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace riviz {

class TypeLibrary;
struct EnumInfo;

// The type library's enumeration KrSyntaxIDs.
enum KrSyntaxIDs : std::int16_t {
  SYN_UNKNOWN = 0,
  SYN_DIST_NAME = 1,
  SYN_CE_STRING = 2,
  SYN_CI_STRING = 3,
  SYN_PR_STRING = 4,
  SYN_NU_STRING = 5,
  SYN_CI_LIST = 6,
  SYN_BOOLEAN = 7,
  SYN_INTEGER = 8,
  SYN_OCTET_STRING = 9,
  SYN_TEL_NUMBER = 10,
  SYN_FAX_NUMBER = 11,
  SYN_NET_ADDRESS = 12,
  SYN_OCTET_LIST = 13,
  SYN_EMAIL_ADDRESS = 14,
  SYN_PATH = 15,
  SYN_REPLICA_POINTER = 16,
  SYN_OBJECT_ACL = 17,
  SYN_PO_ADDRESS = 18,
  SYN_TIMESTAMP = 19,
  SYN_CLASS_NAME = 20,
  SYN_STREAM = 21,
  SYN_COUNTER = 22,
  SYN_BACK_LINK = 23,
  SYN_TIME = 24,
  SYN_TYPED_NAME = 25,
  SYN_HOLD = 26,
  SYN_INTERVAL = 27,
};

inline constexpr std::int16_t kSyntaxCount = 28;

// One row of the catalogue.
struct SyntaxInfo {
  KrSyntaxIDs id;
  const char* constant;     // "SYN_DIST_NAME"
  const char* syntax_name;  // "Distinguished Name"
  // The automation type a value reaches a host as: "String", "Long",
  // "Boolean", "Date", a value object's class ("KrNetAddress"), "KrStream"
  // for stream fields, or "(not supported)".
  const char* type_name;
};

// The 28 rows, in identifier order (row i has id i).
std::span<const SyntaxInfo> SyntaxCatalogue() noexcept;

// The syntax name of id; "Invalid Syntax ID" outside 0 to 27.
std::string SyntaxName(std::int16_t id);
// The type name of id; "(not supported)" outside 0 to 27 and for the
// syntaxes no value reaches a host in (0, 13, 16, 23, 26).
std::string TypeName(std::int16_t id);

// KrSyntaxIDs as the type library describes it ("Constants for
// KrFieldType.Syntax", help context 7; each constant's help is its syntax
// name).
const EnumInfo& SyntaxIdsEnum();
// Adds SyntaxIdsEnum() to library unless it is there already. Throws std::bad_alloc.
void RegisterSyntaxCatalogue(TypeLibrary& library);

}  // namespace riviz
