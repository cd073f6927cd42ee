// The one LDAP mapping: names for a store tree and for an LDAP tree, keys of LDAP names, and values per syntax both ways.
#include "dircli/ldap/ldap_mapping.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dircli/admin.h"
#include "dircli/value_codec.h"

namespace dircli::ldap {
namespace {

using namespace std::string_view_literals;

TEST(LdapMappingTest, AStoreTreeTakesOnlyTheTablesNamingTypesAnLdapTreeItsOwnToo) {
  std::vector<std::vector<LdapAva>> rdns;
  std::string why, name;
  // The parts come out in written order, the entry's own first, each as a list of its type and
  // value pairs because one part may hold several.
  ASSERT_TRUE(ParseLdapDn("uidNumber=7,uniqueMember=m,ou=Unit", &rdns, &why)) << why;
  EXPECT_FALSE(StoreDnOf(rdns, &name, &why));
  EXPECT_NE(why.find("uidNumber has no field"), std::string::npos) << why;
  // With kOwnNames a type missing from the table keeps its spelling, and uniqueMember stays
  // itself. Types the table does know are still translated, so ou becomes OU.
  ASSERT_TRUE(StoreDnOf(rdns, &name, &why, NamingTypes::kOwnNames)) << why;
  EXPECT_EQ(name, "uidNumber=7.uniqueMember=m.OU=Unit");
  // For the store uniqueMember joins Member, as ktr import maps it.
  ASSERT_TRUE(StoreDnOf("uniqueMember=m,ou=Unit", &name, &why)) << why;
  EXPECT_EQ(name, "Member=m.OU=Unit");

  // The way back follows the same rule: uidNumber is refused by default and passes with kOwnNames.
  EXPECT_FALSE(LdapDnOf("uidNumber=7.OU=Unit", &name, &why));
  ASSERT_TRUE(LdapDnOf("uidNumber=7.OU=Unit", &name, &why, NamingTypes::kOwnNames)) << why;
  EXPECT_EQ(name, "uidNumber=7,ou=Unit");

  // These lookups ignore case, and blanks where the client's name has them. A name without a table
  // entry, such as posixAccount, comes back as it was given.
  EXPECT_EQ(FieldNameOf("objectclass"), kObjectClassField);
  EXPECT_EQ(AttributeNameOf("given name"), "givenName");
  EXPECT_EQ(LayoutNameOf("INETORGPERSON"), "User");
  EXPECT_EQ(LayoutNameOf("groupOfUniqueNames"), "groupOfUniqueNames");
  EXPECT_EQ(ClassNameOf("Organizational Unit"), "organizationalUnit");
  EXPECT_EQ(ClassNameOf("posixAccount"), "posixAccount");
}

TEST(LdapMappingTest, KeysAreEqualForEveryWritingOfOneName) {
  const std::string key = LdapDnKey("cn=Pat Lee,ou=Unit\\,East,dc=example");
  // A malformed name gives the empty key, so without this check the comparisons below could pass
  // with both sides empty.
  ASSERT_FALSE(key.empty());
  // The writings differ in case, blanks after separators, ";" for ",", the hex escape \2C for a
  // comma, and quotes in place of escapes.
  for (const char* same :
       {"CN=pat lee, OU=unit\\,east, DC=EXAMPLE", "cn=Pat Lee;ou=Unit\\2CEast;dc=example",
        "cn=\"Pat Lee\",ou=\"Unit,East\",dc=example"}) {
    SCOPED_TRACE(same);
    EXPECT_EQ(LdapDnKey(same), key);
  }
  // sn and surname are two names of one attribute, and the pairs of a multi-valued part have no
  // order, so neither difference may reach the key.
  EXPECT_EQ(LdapDnKey("sn=Lee,dc=example"), LdapDnKey("surname=lee,dc=example"));
  EXPECT_EQ(LdapDnKey("cn=a+sn=b,dc=x"), LdapDnKey("sn=b+cn=a,dc=x"));
  // The parent's key is cut at the first unescaped comma.
  EXPECT_EQ(ParentKey(key), LdapDnKey("ou=Unit\\,East,dc=example"));
  // A name of one part has no parent, and its parent key is empty.
  EXPECT_EQ(ParentKey(LdapDnKey("dc=example")), "");
  EXPECT_EQ(LdapDnKey("cn=\"open"), "");
  // A backslash that ends a name escapes nothing: the name is malformed, not one part shorter.
  for (const char* cut : {"cn=abc\\", "cn=Pat,ou=Unit\\", "cn=x,n=DES\\"}) {
    std::vector<std::vector<LdapAva>> rdns;
    std::string why;
    EXPECT_FALSE(ParseLdapDn(cut, &rdns, &why)) << cut << " gave " << rdns.size() << " parts";
    EXPECT_EQ(LdapDnKey(cut), "") << cut;
  }
  // An escaped blank at the very end belongs to the value; unescaped ones are padding.
  std::vector<std::vector<LdapAva>> rdns;
  std::string why;
  ASSERT_TRUE(ParseLdapDn("cn=x,cn=Pat\\   ", &rdns, &why)) << why;
  ASSERT_EQ(rdns.size(), 2u);
  // Three blanks follow the backslash: the first is escaped and stays, the other two are dropped.
  EXPECT_EQ(rdns[1].front().value, "Pat ");
}

// The LDAP text of the record that canonical bytes stand for.
std::string LdapTextOf(uint32_t syntax, const std::string& bytes, const std::string_view* base) {
  // The extra byte keeps the block from being empty, so data() points at real storage even for a
  // size of 0.
  std::vector<unsigned char> block(RecordSize(syntax, bytes) + 1);
  // The checks here are EXPECT because gtest's ASSERT macros return without a value, which a
  // function returning a string cannot do.
  EXPECT_TRUE(DecodeRecord(syntax, bytes, block.data()).ok());
  std::string text, why;
  EXPECT_TRUE(LdapValueOf(syntax, block.data(), &text, &why, base)) << why;
  return text;
}

TEST(LdapMappingTest, ValuesGoBothWaysPerSyntax) {
  struct Case {
    uint32_t syntax;
    // A view with its own length, so the octet string that begins with a zero byte keeps all three
    // bytes.
    std::string_view ldap;
    std::string_view written;  // what the value is written back as
  };
  // Where the two texts differ, the value was normalised. 202401020304+0100 is 03:04 at one hour
  // ahead of UTC, so it is written as 02:04:00Z with the missing seconds as zero. Fractions of a
  // second, fax parameters and the bit string after a name are dropped.
  const Case cases[] = {
      {KR_SYN_CI_STRING, "Pat Lee", "Pat Lee"},
      {KR_SYN_BOOLEAN, "TRUE", "TRUE"},
      {KR_SYN_INTEGER, " 42 ", "42"},
      {KR_SYN_TIME, "20240102030405Z", "20240102030405Z"},
      {KR_SYN_TIME, "202401020304+0100", "20240102020400Z"},
      {KR_SYN_TIME, "20240102030405.25Z", "20240102030405Z"},
      {KR_SYN_PO_ADDRESS, "1 Main St $ Apt \\24 5 $ Springfield",
       "1 Main St $ Apt \\24 5 $ Springfield"},
      {KR_SYN_CI_LIST, "a $ b\\5Cc", "a $ b\\5Cc"},
      {KR_SYN_FAX_NUMBER, "+1 555 0100 $ twoDimensional", "+1 555 0100"},
      {KR_SYN_EMAIL_ADDRESS, " pat@example.test ", "pat@example.test"},
      {KR_SYN_OCTET_STRING, "\x00\x01\xff"sv, "\x00\x01\xff"sv},
      {KR_SYN_DIST_NAME, "cn=Pat,ou=Unit#'0101'B", "cn=Pat,ou=Unit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ldap);
    std::string bytes, why;
    ASSERT_TRUE(StoreValueOf(c.syntax, c.ldap, admin::EncodeRecordOrWhy, &bytes, &why)) << why;
    EXPECT_EQ(LdapTextOf(c.syntax, bytes, nullptr), c.written);
  }
  // On an LDAP tree names are counted from its base entry.
  const std::string_view base = "dc=riviz,dc=test";
  std::string bytes, why;
  ASSERT_TRUE(StoreValueOf(KR_SYN_DIST_NAME, "cn=Pat,dc=riviz,dc=test", admin::EncodeRecordOrWhy,
                           &bytes, &why, &base))
      << why;
  // The canonical bytes of a name may go on after its text, so the comparison stops at the first
  // zero byte.
  EXPECT_EQ(bytes.substr(0, bytes.find('\0')), "CN=Pat");
  EXPECT_EQ(LdapTextOf(KR_SYN_DIST_NAME, bytes, &base), "cn=Pat,dc=riviz,dc=test");
  // A name outside the base has no client form on this tree, so it is refused instead of being
  // stored whole.
  EXPECT_FALSE(StoreValueOf(KR_SYN_DIST_NAME, "cn=Pat,dc=other", admin::EncodeRecordOrWhy, &bytes,
                            &why, &base));

  // 4294967296 is 2^32, one more than 32 bits hold. The first time has no hour and the second has
  // month 13. An empty string is no value, and net addresses have no LDAP form whatever the text.
  for (auto [syntax, text] : {std::pair{KR_SYN_BOOLEAN, "yes"},
                              {KR_SYN_INTEGER, "4294967296"},
                              {KR_SYN_TIME, "20240102"},
                              {KR_SYN_TIME, "20241302030405Z"},
                              {KR_SYN_CI_STRING, ""},
                              {KR_SYN_NET_ADDRESS, "x"}}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(StoreValueOf(syntax, text, admin::EncodeRecordOrWhy, &bytes, &why));
    EXPECT_FALSE(why.empty());
  }
}

TEST(LdapMappingTest, ARecordLdapCannotHoldWholeIsRefusedAndEveryOtherComesBackEqual) {
  char item_a[] = "alpha", item_b[] = "b $ \\c", padded[] = " alpha";
  // The list is linked from its tail: list holds alpha and points to list_end, whose "$" and
  // backslash must be escaped to survive LDAP's own "$" separators.
  KrCaseIgnoreListRecord list_end{nullptr, item_b}, list{&list_end, item_a};
  KrCaseIgnoreListRecord padded_list{&list_end, padded};
  char line1[] = "1 Main St", line2[] = "Apt $5", empty[] = "";
  // An address has six lines, and the unused ones at the end must come back as empty lines.
  KrPostalAddressRecord address{{line1, line2, empty, empty, empty, empty}};
  KrPostalAddressRecord padded_address{{line1, padded, empty, empty, empty, empty}};
  char number[] = "+1 555 0100", odd_number[] = "555$0100 \\24", padded_number[] = "555 ";
  // Nine parameter bits take two bytes, and the ninth is the top bit of the second.
  uint8_t fax_bits[] = {0x00, 0x80};
  KrFaxNumberRecord fax{number, 0, nullptr}, odd_fax{odd_number, 0, nullptr};
  KrFaxNumberRecord fax_with_bits{number, 9, fax_bits}, padded_fax{padded_number, 0, nullptr};
  char mail[] = "pat@acme.example", padded_mail[] = " pat@acme.example";
  KrEMailAddressRecord plain_mail{0, mail}, typed_mail{2, mail}, spaced_mail{0, padded_mail};
  // 1577934245 is 2020-01-02 03:04:05 UTC. LDAP time has room for the seconds but not for an event
  // number, so a stamp with number 7 would lose it.
  KrTimeStampRecord stamp{1577934245, 0}, numbered_stamp{1577934245, 7};
  uint8_t octets[] = {0, '$', 0xff};
  KrOctetStringRecord octet{3, octets};
  uint8_t yes = 1;
  uint32_t big = 0xFFFFFFFBu, seconds = 1577934245;
  char dn[] = "CN=Pat.OU=Unit", text[] = "Pat \\ $ Lee", phone[] = "555-0100", digits[] = "123 456";
  KrNetAddressRecord net{0, 3, octets};
  KrTimeStampRecord stream{};

  struct Case {
    uint32_t syntax;
    // Points to a record of the type that the syntax calls for. The table does not own it; the
    // locals above do.
    const void* record;
    std::string_view lost;  // empty when the record comes back equal, else what the refusal says
  };
  const Case cases[] = {
      {KR_SYN_DIST_NAME, dn, ""},
      {KR_SYN_CE_STRING, text, ""},
      {KR_SYN_CI_STRING, text, ""},
      {KR_SYN_PR_STRING, text, ""},
      {KR_SYN_NU_STRING, digits, ""},
      {KR_SYN_TEL_NUMBER, phone, ""},
      {KR_SYN_CLASS_NAME, text, ""},
      {KR_SYN_CI_LIST, &list, ""},
      {KR_SYN_CI_LIST, &padded_list, "the blanks of ' alpha' cannot be kept"},
      {KR_SYN_BOOLEAN, &yes, ""},
      {KR_SYN_INTEGER, &big, ""},
      {KR_SYN_COUNTER, &big, ""},
      {KR_SYN_INTERVAL, &seconds, ""},
      {KR_SYN_TIME, &seconds, ""},
      {KR_SYN_OCTET_STRING, &octet, ""},
      {KR_SYN_FAX_NUMBER, &fax, ""},
      {KR_SYN_FAX_NUMBER, &odd_fax, ""},
      {KR_SYN_FAX_NUMBER, &fax_with_bits, "the 9 parameter bits of a fax number cannot be kept"},
      {KR_SYN_FAX_NUMBER, &padded_fax, "the blanks of '555 ' cannot be kept"},
      {KR_SYN_EMAIL_ADDRESS, &plain_mail, ""},
      {KR_SYN_EMAIL_ADDRESS, &typed_mail, "a bare address; an address of type 2 cannot be kept"},
      {KR_SYN_EMAIL_ADDRESS, &spaced_mail, "the blanks of ' pat@acme.example' cannot be kept"},
      {KR_SYN_PO_ADDRESS, &address, ""},
      {KR_SYN_PO_ADDRESS, &padded_address, "the blanks of ' alpha' cannot be kept"},
      {KR_SYN_TIMESTAMP, &stamp, ""},
      {KR_SYN_TIMESTAMP, &numbered_stamp, "the event number 7 of a time stamp cannot be kept"},
      {KR_SYN_NET_ADDRESS, &net, "no LDAP form"},
      {KR_SYN_STREAM, &stream, "no LDAP form"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("syntax " + std::to_string(c.syntax) + (c.lost.empty() ? "" : ": ") +
                 std::string(c.lost));
    std::string bytes, why, value;
    // Encoding comes first for the refused records too, which shows that they are valid and that
    // LDAP is what cannot hold them.
    ASSERT_TRUE(admin::EncodeRecordOrWhy(c.syntax, c.record, &bytes, &why)) << why;
    const bool written = LdapValueOf(c.syntax, c.record, &value, &why);
    if (!c.lost.empty()) {
      EXPECT_FALSE(written) << "written as " << value;
      EXPECT_NE(why.find(c.lost), std::string::npos) << why;
      // LostInLdap names what one value would lose in a syntax that LDAP can write. For a syntax
      // with no LDAP form at all it stays empty, so the refusal from LdapValueOf is the one that
      // tells.
      EXPECT_EQ(LostInLdap(c.syntax, c.record).empty(), c.lost == "no LDAP form");
      continue;
    }
    ASSERT_TRUE(written) << why;
    EXPECT_EQ(LostInLdap(c.syntax, c.record), "");
    std::string back;
    ASSERT_TRUE(StoreValueOf(c.syntax, value, admin::EncodeRecordOrWhy, &back, &why)) << why;
    // Canonical bytes are compared because records hold pointers, which would differ even between
    // equal values.
    EXPECT_EQ(back, bytes) << "written as " << value;
  }
  // Other readers of the server see the number itself: integers are signed, counters not.
  std::string value, why;
  // 0xFFFFFFFB is -5 as a signed 32-bit number and 4294967291 as an unsigned one. The loop above
  // showed that both texts read back to the same bits.
  ASSERT_TRUE(LdapValueOf(KR_SYN_INTEGER, &big, &value, &why)) << why;
  EXPECT_EQ(value, "-5");
  ASSERT_TRUE(LdapValueOf(KR_SYN_COUNTER, &big, &value, &why)) << why;
  EXPECT_EQ(value, "4294967291");
}

}  // namespace
}  // namespace dircli::ldap
