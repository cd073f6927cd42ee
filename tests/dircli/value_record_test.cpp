// Value records per syntax: what a caller puts comes back field for field, with every pointer inside the block.
#include <cstring>
#include <functional>

#include "tests/dircli/tree_fixture.h"

namespace dircli::testing {
namespace {

// Drives the client's value interface through one entry: the first test defines a field type per
// syntax and a layout holding them, adds an entry with one record in each field, then reads every
// field back alone and compares the members. Field derives the name used in all three stages, so
// the schema, the add and the read agree on it. Field types have to exist before the layout that
// lists them, and the layout before the entry. The second test stops at the put calls and expects
// each bad record to be refused there.
class ValueRecordTest : public TreeFixture {
 protected:
  // A field type "F<syntax>" per syntax, all optional fields of the layout "Gadget".
  void DefineGadget(const std::vector<uint32_t>& syntaxes) {
    // Run before the layout is built, because its last list refers to these field types by name. A
    // syntax given twice would define the same name twice.
    for (uint32_t syntax : syntaxes) {
      KrFieldTypeDefRecord def{};
      def.syntax = syntax;
      ASSERT_EQ(KrDSDefineFieldType(ctx(), Field(syntax).c_str(), &def), KR_OK);
    }
    Buf request(65536);
    ASSERT_EQ(KrDSInitBuffer(ctx(), KR_OP_DEFINE_LAYOUT, request), KR_OK);
    // Starts a new list and fills it. A list carries no label in these calls, so only its position
    // in the request tells it from the others. A failed assertion in here leaves the lambda, not
    // DefineGadget.
    auto list = [&](std::vector<std::string> items) {
      ASSERT_EQ(KrDSBeginItemList(ctx(), request), KR_OK);
      for (const std::string& i : items) ASSERT_EQ(KrDSPutItem(ctx(), request, i.c_str()), KR_OK);
    };
    std::vector<std::string> optional;
    for (uint32_t s : syntaxes) optional.push_back(Field(s));
    // Five lists in a fixed order, the optional fields last. "CN" is put twice because the third
    // and fourth lists are separate ones; dropping either would shift the optional fields into the
    // wrong place.
    list({"Top"});
    list({"Organization"});
    list({"CN"});
    list({"CN"});
    list(optional);
    KrLayoutDefRecord def{};
    def.flags = KR_LAYOUT_CREATABLE;
    ASSERT_EQ(KrDSDefineLayout(ctx(), "Gadget", &def, request), KR_OK);
  }
  static std::string Field(uint32_t syntax) { return "F" + std::to_string(syntax); }
};

// True when p points at one of the first size bytes of block. The end is excluded, and size is the
// announced size rather than the vector's longer storage, so a pointer into the spare bytes fails.
// Only the one address is tested; for the end of a run, pass the address of its last byte.
bool Inside(const void* p, const std::vector<uint64_t>& block, size_t size) {
  auto* b = reinterpret_cast<const uint8_t*>(block.data());
  auto* q = static_cast<const uint8_t*>(p);
  return q >= b && q < b + size;
}

TEST_F(ValueRecordTest, RecordsRoundTripPerSyntax) {
  uint8_t bytes[200];
  // Each byte equals its index, so a value read back shows which offset it came from: the octet
  // list's second node starts at bytes + 10 and must begin with 10.
  for (int i = 0; i < 200; ++i) bytes[i] = uint8_t(i);
  char a[] = "alpha", b[] = "beta", empty[] = "";
  // The tail is declared first so that the head can point at it.
  KrCaseIgnoreListRecord list2{nullptr, b}, list1{&list2, a};
  KrOctetStringRecord octets{5, bytes};
  // Nine bits need two bytes: the first is full and the second holds the one bit left over.
  uint8_t bits[2] = {0xA5, 0x01};
  KrFaxNumberRecord fax{a, 9, bits};
  KrNetAddressRecord net{7, 200, bytes};  // outgrows a 128-byte block
  KrOctetListRecord olist2{nullptr, 3, bytes + 10}, olist1{&olist2, 2, bytes};
  KrEMailAddressRecord mail{2, a};
  KrPathRecord path{1, a, b};
  KrReplicaPointerRecord replica{a, 1, 2, 3};
  KrObjectACLRecord acl{a, b, 31};
  // Empty lines are legal here, unlike an empty string value on its own, and must come back as ""
  // in their own positions.
  KrPostalAddressRecord postal{{a, b, empty, a, b, empty}};
  KrTimeStampRecord stamp{123456, 7};
  KrBackLinkRecord back{99, a};
  KrTypedNameRecord typed{b, 4, 60};
  KrHoldRecord hold{a, 500};
  uint8_t yes = 1;
  // Above 2147483647, so the value needs the full unsigned 32-bit range.
  uint32_t number = 4000000000u;

  struct Case {
    uint32_t syntax;
    const void* record;
    // Gets the record at the start of the block, the block itself and the announced size, for
    // checking where the inner pointers lead.
    std::function<void(const void*, const std::vector<uint64_t>&, size_t)> check;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {KR_SYN_CE_STRING, "Exact", [](const void* r, auto&, size_t n) {
         EXPECT_STREQ(static_cast<const char*>(r), "Exact");
         // Five letters and the terminating zero.
         EXPECT_EQ(n, 6u);
       }},
      {KR_SYN_CI_LIST, &list1, [&](const void* r, auto& blk, size_t n) {
         auto* first = static_cast<const KrCaseIgnoreListRecord*>(r);
         // Asserted before the members are followed, since a null next would crash the lines
         // below. A failure ends this check only, and the loop goes on to the next syntax.
         ASSERT_TRUE(first->next && Inside(first->next, blk, n) && Inside(first->item, blk, n));
         EXPECT_STREQ(first->item, "alpha");
         EXPECT_STREQ(first->next->item, "beta");
         EXPECT_EQ(first->next->next, nullptr);
       }},
      {KR_SYN_BOOLEAN, &yes, [](const void* r, auto&, size_t n) {
         EXPECT_EQ(*static_cast<const uint8_t*>(r), 1);
         EXPECT_EQ(n, 1u);
       }},
      {KR_SYN_INTEGER, &number, [](const void* r, auto&, size_t) { EXPECT_EQ(*static_cast<const uint32_t*>(r), 4000000000u); }},
      {KR_SYN_OCTET_STRING, &octets, [&](const void* r, auto& blk, size_t n) {
         auto* o = static_cast<const KrOctetStringRecord*>(r);
         ASSERT_EQ(o->length, 5u);
         EXPECT_TRUE(Inside(o->data, blk, n));
         EXPECT_EQ(std::memcmp(o->data, bytes, 5), 0);
       }},
      {KR_SYN_FAX_NUMBER, &fax, [&](const void* r, auto& blk, size_t n) {
         auto* f = static_cast<const KrFaxNumberRecord*>(r);
         EXPECT_STREQ(f->number, "alpha");
         ASSERT_EQ(f->bitCount, 9u);
         EXPECT_TRUE(Inside(f->bits, blk, n));
         EXPECT_EQ(f->bits[0], 0xA5);
         EXPECT_EQ(f->bits[1], 0x01);
       }},
      {KR_SYN_NET_ADDRESS, &net, [&](const void* r, auto& blk, size_t n) {
         auto* a2 = static_cast<const KrNetAddressRecord*>(r);
         EXPECT_EQ(a2->type, 7u);
         ASSERT_EQ(a2->length, 200u);
         // Data starts inside and its 200th byte does too only if the whole run fits, so the last
         // byte is the one tested.
         EXPECT_TRUE(Inside(a2->data + 199, blk, n));
         EXPECT_EQ(std::memcmp(a2->data, bytes, 200), 0);
       }},
      {KR_SYN_OCTET_LIST, &olist1, [&](const void* r, auto&, size_t) {
         auto* l = static_cast<const KrOctetListRecord*>(r);
         ASSERT_TRUE(l->next);
         EXPECT_EQ(l->length, 2u);
         EXPECT_EQ(l->next->length, 3u);
         EXPECT_EQ(l->next->data[0], 10);
       }},
      {KR_SYN_EMAIL_ADDRESS, &mail, [](const void* r, auto&, size_t) {
         auto* m = static_cast<const KrEMailAddressRecord*>(r);
         EXPECT_EQ(m->type, 2u);
         EXPECT_STREQ(m->address, "alpha");
       }},
      {KR_SYN_PATH, &path, [](const void* r, auto&, size_t) {
         auto* p = static_cast<const KrPathRecord*>(r);
         EXPECT_EQ(p->nameSpaceType, 1u);
         EXPECT_STREQ(p->volumeName, "alpha");
         EXPECT_STREQ(p->path, "beta");
       }},
      {KR_SYN_REPLICA_POINTER, &replica, [](const void* r, auto&, size_t) {
         auto* p = static_cast<const KrReplicaPointerRecord*>(r);
         EXPECT_STREQ(p->serverName, "alpha");
         EXPECT_EQ(p->replicaType + p->replicaNumber + p->count, 6u);
       }},
      {KR_SYN_OBJECT_ACL, &acl, [](const void* r, auto&, size_t) {
         auto* p = static_cast<const KrObjectACLRecord*>(r);
         EXPECT_STREQ(p->protectedFieldName, "alpha");
         EXPECT_STREQ(p->subjectName, "beta");
         EXPECT_EQ(p->privileges, 31u);
       }},
      {KR_SYN_PO_ADDRESS, &postal, [](const void* r, auto&, size_t) {
         auto* p = static_cast<const KrPostalAddressRecord*>(r);
         EXPECT_STREQ(p->lines[1], "beta");
         EXPECT_STREQ(p->lines[5], "");
       }},
      {KR_SYN_TIMESTAMP, &stamp, [](const void* r, auto&, size_t) {
         auto* p = static_cast<const KrTimeStampRecord*>(r);
         EXPECT_EQ(p->wholeSeconds, 123456u);
         EXPECT_EQ(p->eventID, 7u);
       }},
      {KR_SYN_BACK_LINK, &back, [](const void* r, auto&, size_t) {
         auto* p = static_cast<const KrBackLinkRecord*>(r);
         EXPECT_EQ(p->remoteID, 99u);
         EXPECT_STREQ(p->objectName, "alpha");
       }},
      {KR_SYN_TYPED_NAME, &typed, [](const void* r, auto&, size_t) {
         auto* p = static_cast<const KrTypedNameRecord*>(r);
         EXPECT_STREQ(p->objectName, "beta");
         EXPECT_EQ(p->level, 4u);
         EXPECT_EQ(p->interval, 60u);
       }},
      {KR_SYN_HOLD, &hold, [](const void* r, auto&, size_t) {
         auto* p = static_cast<const KrHoldRecord*>(r);
         EXPECT_STREQ(p->objectName, "alpha");
         EXPECT_EQ(p->amount, 500u);
       }},
  };
  // clang-format on
  std::vector<uint32_t> syntaxes;
  for (const Case& c : cases) syntaxes.push_back(c.syntax);
  DefineGadget(syntaxes);

  Buf request(65536);
  ASSERT_EQ(KrDSInitBuffer(ctx(), KR_OP_ADD_ENTRY, request), KR_OK);
  ASSERT_EQ(KrDSPutFieldName(ctx(), request, "Object Class"), KR_OK);
  ASSERT_EQ(KrDSPutFieldValue(ctx(), request, KR_SYN_CLASS_NAME, "Gadget"), KR_OK);
  // A value belongs to the field name put before it, so name and value alternate.
  for (const Case& c : cases) {
    ASSERT_EQ(KrDSPutFieldName(ctx(), request, Field(c.syntax).c_str()), KR_OK);
    ASSERT_EQ(KrDSPutFieldValue(ctx(), request, c.syntax, c.record), KR_OK) << c.syntax;
  }
  // The request holds no "CN" value although the layout lists that field; the add is expected to
  // succeed with the one in the entry's name.
  ASSERT_EQ(KrDSAddEntry(ctx(), "CN=G1.O=Acme", nullptr, 0, request), KR_OK);

  for (const Case& c : cases) {
    SCOPED_TRACE("syntax " + std::to_string(c.syntax));
    Buf read(4096), out(4096);
    ASSERT_EQ(KrDSInitBuffer(ctx(), KR_OP_READ, read), KR_OK);
    ASSERT_EQ(KrDSPutFieldName(ctx(), read, Field(c.syntax).c_str()), KR_OK);
    // -1 starts a new read. One small value fits the buffer, so a single call is enough.
    int32_t iteration = -1;
    ASSERT_EQ(KrDSReadEntry(ctx(), "CN=G1.O=Acme", KR_INFO_NAMES_VALUES, 0, read, &iteration, out),
              KR_OK);
    char name[KR_MAX_SCHEMA_NAME_BYTES];
    uint32_t values = 0, syntax = 0, size = 0;
    ASSERT_EQ(KrDSGetFieldName(ctx(), out, name, &values, &syntax), KR_OK);
    EXPECT_EQ(syntax, c.syntax);
    ASSERT_EQ(values, 1u);
    // Asking with another syntax than the stored one must fail without using up the value: the
    // next call still has to find it.
    EXPECT_EQ(KrDSComputeValueSize(ctx(), out, syntax + 1, &size), KR_ERR_SYNTAX_VIOLATION);
    ASSERT_EQ(KrDSComputeValueSize(ctx(), out, syntax, &size), KR_OK);
    // 64-bit words keep the block aligned for records that hold pointers. Rounding up and adding a
    // word leaves 8 to 15 spare bytes: a size of 6 gives two words, 16 bytes, so the byte at index
    // 6 exists and can be examined.
    std::vector<uint64_t> block((size + 7) / 8 + 1);
    // Fills the spare bytes with a known mark, so a write past the announced size shows.
    std::memset(block.data(), 0xEF, block.size() * 8);
    ASSERT_EQ(KrDSGetFieldValue(ctx(), out, syntax, block.data()), KR_OK);
    // The record stays within the size it announced.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(block.data())[size], 0xEF);
    c.check(block.data(), block, size);
  }
}

// Every put goes to the same request under the same field name, and no entry is added: the refusal
// has to come from the put itself.
TEST_F(ValueRecordTest, MalformedRecordsAreSyntaxViolations) {
  Buf request(4096);
  ASSERT_EQ(KrDSInitBuffer(ctx(), KR_OP_ADD_ENTRY, request), KR_OK);
  ASSERT_EQ(KrDSPutFieldName(ctx(), request, "Description"), KR_OK);
  EXPECT_EQ(KrDSPutFieldValue(ctx(), request, KR_SYN_CI_STRING, ""), KR_ERR_SYNTAX_VIOLATION);
  EXPECT_EQ(KrDSPutFieldValue(ctx(), request, KR_SYN_CI_STRING, nullptr), KR_ERR_SYNTAX_VIOLATION);
  // 0 and 28 are refused as syntax numbers, though the text is not empty.
  EXPECT_EQ(KrDSPutFieldValue(ctx(), request, 0, "x"), KR_ERR_SYNTAX_VIOLATION);
  EXPECT_EQ(KrDSPutFieldValue(ctx(), request, 28, "x"), KR_ERR_SYNTAX_VIOLATION);
  // Claims four bytes but has none to point at.
  KrOctetStringRecord missing{4, nullptr};
  EXPECT_EQ(KrDSPutFieldValue(ctx(), request, KR_SYN_OCTET_STRING, &missing),
            KR_ERR_SYNTAX_VIOLATION);
  // The record is its own successor, so following next never reaches null. The put has to return
  // an error instead of walking on forever.
  KrCaseIgnoreListRecord loop{nullptr, nullptr};
  loop.next = &loop;
  EXPECT_EQ(KrDSPutFieldValue(ctx(), request, KR_SYN_CI_LIST, &loop), KR_ERR_SYNTAX_VIOLATION);
}

}  // namespace
}  // namespace dircli::testing
