// The syntax catalogue: every row, the ids outside it, and the KrSyntaxIDs enumeration of the type library.
#include "schema/kr_syntax_ids.h"

#include <gtest/gtest.h>

#include <string>

#include "automation/type_info.h"
#include "automation/type_library.h"
#include "control/riviz_app.h"
#include "dircli/include/kr_dircli.h"

namespace riviz {
namespace {

// Holds the syntax catalogue to a hand-written table that gives each id its constant, display name
// and type name. The first test looks each row up by id and compares three constants with the
// client library's numbers. The second tries ids that no row has, and the third reads the same
// rows back through the KrSyntaxIDs enumeration and its type info. The table is the one source of
// expected values, so a syntax added to the catalogue fails the size checks until it has a row
// here.
struct Row {
  std::int16_t id;
  const char* constant;
  const char* syntax_name;
  const char* type_name;
};

// Ids run from 0 to 27 without a gap, so a row's id is also its position; the tests below index
// the catalogue and the enumeration by it.
constexpr Row kRows[] = {
    {0, "SYN_UNKNOWN", "Unknown", "(not supported)"},
    {1, "SYN_DIST_NAME", "Distinguished Name", "String"},
    {2, "SYN_CE_STRING", "Case Exact String", "String"},
    {3, "SYN_CI_STRING", "Case Ignore String", "String"},
    {4, "SYN_PR_STRING", "Printable String", "String"},
    {5, "SYN_NU_STRING", "Numeric String", "String"},
    {6, "SYN_CI_LIST", "Case Ignore List", "String"},
    {7, "SYN_BOOLEAN", "Boolean", "Boolean"},
    {8, "SYN_INTEGER", "Integer", "Long"},
    {9, "SYN_OCTET_STRING", "Octet String", "KrOctetString"},
    {10, "SYN_TEL_NUMBER", "Telephone Number", "String"},
    {11, "SYN_FAX_NUMBER", "Facsimile Telephone Number", "String"},
    {12, "SYN_NET_ADDRESS", "Net Address", "KrNetAddress"},
    {13, "SYN_OCTET_LIST", "Octet List", "(not supported)"},
    {14, "SYN_EMAIL_ADDRESS", "EMail Address", "KrEMailAddress"},
    {15, "SYN_PATH", "Path", "KrPath"},
    {16, "SYN_REPLICA_POINTER", "Replica Pointer", "(not supported)"},
    {17, "SYN_OBJECT_ACL", "Object ACL", "KrACL"},
    {18, "SYN_PO_ADDRESS", "Postal Address", "KrPostalAddress"},
    {19, "SYN_TIMESTAMP", "Timestamp", "KrTimeStamp"},
    {20, "SYN_CLASS_NAME", "Class Name", "String"},
    {21, "SYN_STREAM", "Stream", "KrStream"},
    {22, "SYN_COUNTER", "Counter", "Long"},
    {23, "SYN_BACK_LINK", "Back Link", "(not supported)"},
    {24, "SYN_TIME", "Time", "Date"},
    {25, "SYN_TYPED_NAME", "Typed Name", "KrTypedName"},
    {26, "SYN_HOLD", "Hold", "(not supported)"},
    {27, "SYN_INTERVAL", "Interval", "Long"},
};

TEST(SyntaxCatalogue, EveryIdHasItsNamesAndItsConstant) {
  // Fatal on a mismatch, because the loop indexes the catalogue by row id: with 28 entries the
  // highest index, 27, is still in range.
  ASSERT_EQ(SyntaxCatalogue().size(), std::size(kRows));
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.constant);
    EXPECT_EQ(SyntaxName(row.id), row.syntax_name);
    EXPECT_EQ(TypeName(row.id), row.type_name);
    const SyntaxInfo& info = SyntaxCatalogue()[row.id];
    EXPECT_EQ(info.id, row.id);
    EXPECT_STREQ(info.constant, row.constant);
  }
  // The constants agree with the client library's syntax numbers.
  EXPECT_EQ(SYN_NET_ADDRESS, KR_SYN_NET_ADDRESS);
  EXPECT_EQ(SYN_TIMESTAMP, KR_SYN_TIMESTAMP);
  EXPECT_EQ(SYN_INTERVAL, KR_SYN_INTERVAL);
}

TEST(SyntaxCatalogue, IdsOutsideTheCatalogueAreInvalidAndNotSupported) {
  // 28 is the first id past the last row, -1 would index before the start if only the upper bound
  // were checked, and the last two are the limits of a 16-bit id.
  for (std::int16_t id : {28, 255, -1, 32767, -32768}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(SyntaxName(id), "Invalid Syntax ID");
    EXPECT_EQ(TypeName(id), "(not supported)");
  }
}

TEST(SyntaxCatalogue, HostsSeeTheConstantsByNameInTheTypeLibrary) {
  RegisterModuleClasses();
  const EnumInfo* info = TypeLibrary::Module().FindEnum("KrSyntaxIDs");
  ASSERT_NE(info, nullptr);
  EXPECT_STREQ(info->help, "Constants for KrFieldType.Syntax");
  EXPECT_EQ(info->help_context, 7u);
  // The equal sizes keep the indexing in the loop within bounds, as in the catalogue test.
  ASSERT_EQ(info->values.size(), std::size(kRows));
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.constant);
    // Enumeration values are expected in id order: position 12 must hold SYN_NET_ADDRESS with
    // value 12 and the help text "Net Address".
    const EnumValue& value = info->values[static_cast<std::size_t>(row.id)];
    EXPECT_STREQ(value.name, row.constant);
    EXPECT_EQ(value.value, row.id);
    EXPECT_STREQ(value.help, row.syntax_name);
  }

  Ref<ITypeInfo> type = MakeTypeInfo(*info);
  Bstr name;
  Bstr doc;
  // The nil member id asks for the documentation of the enumeration itself, not of one of its
  // constants. The null arguments decline the help context and help file.
  ASSERT_EQ(type->GetDocumentation(kMemberIdNil, name.Receive(), doc.Receive(), nullptr, nullptr),
            S_OK);
  EXPECT_EQ(name.view(), "KrSyntaxIDs");
}

}  // namespace
}  // namespace riviz
