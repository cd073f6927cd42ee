// The records Values hold are the client library's own: each written with KrDSPutFieldValue and read back with KrDSGetFieldValue from a real tree.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dircli/include/kr_dircli.h"
#include "schema/kr_syntax_ids.h"
#include "tests/support/model_tree.h"
#include "tests/values/value_test_support.h"
#include "values/kr_net_address.h"
#include "values/value_factory.h"

namespace riviz::testing {
namespace {

class ValueDirectoryTest : public ModelTree {
 protected:
  static std::string Field(std::int32_t syntax) { return "F" + std::to_string(syntax); }

  // Syntaxes whose values have no LDAP form: an LDAP tree refuses field types of them.
  static bool RefusedOnLdap(std::int32_t syntax) {
    return OnLdap() && (syntax == SYN_NET_ADDRESS || syntax == SYN_PATH ||
                        syntax == SYN_OBJECT_ACL || syntax == SYN_TYPED_NAME);
  }

  // A field type "F<syntax>" for every syntax with a Value class, all optional
  // fields of the creatable layout "Gadget" (named by CN, under O=Acme).
  void DefineGadget() {
    std::vector<std::string> fields;
    for (std::int32_t syntax = 0; syntax < kSyntaxCount; ++syntax) {
      if (!HasValueClass(syntax)) continue;
      KrFieldTypeDefRecord def{};
      def.syntax = static_cast<std::uint32_t>(syntax);
      if (RefusedOnLdap(syntax)) {
        EXPECT_EQ(KrDSDefineFieldType(ctx(), Field(syntax).c_str(), &def),
                  KR_ERR_SYNTAX_VIOLATION)
            << syntax;
        continue;
      }
      ASSERT_EQ(KrDSDefineFieldType(ctx(), Field(syntax).c_str(), &def), KR_OK);
      fields.push_back(Field(syntax));
    }
    KrBufferHandle request = 0;
    ASSERT_EQ(KrDSAllocBuffer(65536, &request), KR_OK);
    ASSERT_EQ(KrDSInitBuffer(ctx(), KR_OP_DEFINE_LAYOUT, request), KR_OK);
    for (const std::vector<std::string>& list :
         {std::vector<std::string>{"Top"}, {"Organization"}, {"CN"}, {"CN"}, fields}) {
      ASSERT_EQ(KrDSBeginItemList(ctx(), request), KR_OK);
      for (const std::string& item : list)
        ASSERT_EQ(KrDSPutItem(ctx(), request, item.c_str()), KR_OK);
    }
    KrLayoutDefRecord def{};
    def.flags = KR_LAYOUT_CREATABLE;
    EXPECT_EQ(KrDSDefineLayout(ctx(), "Gadget", &def, request), KR_OK);
    KrDSFreeBuffer(request);
  }

  // Adds entry dn of layout Gadget holding value in its field of the value's syntax.
  KrResult AddWith(const std::string& dn, const Value& value, std::int32_t syntax) {
    KrBufferHandle request = 0;
    EXPECT_EQ(KrDSAllocBuffer(4096, &request), KR_OK);
    // Each step runs only while the earlier ones succeeded, so r ends as the first failure and the
    // buffer is freed on that path too. A field name must go in before its value.
    KrResult r = KrDSInitBuffer(ctx(), KR_OP_ADD_ENTRY, request);
    if (r == KR_OK) r = KrDSPutFieldName(ctx(), request, "Object Class");
    if (r == KR_OK) r = KrDSPutFieldValue(ctx(), request, KR_SYN_CLASS_NAME, "Gadget");
    if (r == KR_OK) r = KrDSPutFieldName(ctx(), request, Field(syntax).c_str());
    if (r == KR_OK) {
      // The block is passed unconverted: the client reads it as its own record for this syntax and
      // follows the pointers inside it.
      r = KrDSPutFieldValue(ctx(), request, static_cast<std::uint32_t>(syntax), value.buffer());
    }
    if (r == KR_OK) r = KrDSAddEntry(ctx(), dn.c_str(), nullptr, 0, request);
    KrDSFreeBuffer(request);
    return r;
  }

  std::string Detail() {
    char text[512] = "";
    EXPECT_EQ(KrDSGetErrorDetail(ctx(), text, sizeof text), KR_OK);
    return text;
  }

  // The one value of the field read back into a new Value, as the field reader does.
  std::unique_ptr<Value> ReadBack(const std::string& dn, const FieldOwner& owner) {
    KrBufferHandle request = 0, result = 0;
    EXPECT_EQ(KrDSAllocBuffer(4096, &request), KR_OK);
    EXPECT_EQ(KrDSAllocBuffer(4096, &result), KR_OK);
    EXPECT_EQ(KrDSInitBuffer(ctx(), KR_OP_READ, request), KR_OK);
    EXPECT_EQ(KrDSPutFieldName(ctx(), request, Field(owner.syntax()).c_str()), KR_OK);
    // -1 starts a new read. The client sets it back to -1 when nothing is left, which the check
    // near the end relies on: the single value must fit in one 4096-byte result.
    std::int32_t iteration = -1;
    std::unique_ptr<Value> value;
    // A failed read leaves value null, which the caller must test before using it.
    if (KrDSReadEntry(ctx(), dn.c_str(), KR_INFO_NAMES_VALUES, 0, request, &iteration, result) ==
        KR_OK) {
      char name[KR_MAX_SCHEMA_NAME_BYTES];
      std::uint32_t count = 0, syntax = 0, size = 0;
      // The result is read front to back: the name with its count and syntax comes first, then the
      // value. Taking the value first would misread the buffer.
      EXPECT_EQ(KrDSGetFieldName(ctx(), result, name, &count, &syntax), KR_OK);
      EXPECT_EQ(count, 1u);
      EXPECT_EQ(syntax, static_cast<std::uint32_t>(owner.syntax()));
      // The size covers the whole record with the texts and bytes it points to, so it must be
      // known before the block is made. ResetBuffer then gives exactly that many bytes, and the
      // client builds the record in that one block.
      EXPECT_EQ(KrDSComputeValueSize(ctx(), result, syntax, &size), KR_OK);
      value = NewValue(owner);
      EXPECT_EQ(KrDSGetFieldValue(ctx(), result, syntax, value->ResetBuffer(size)), KR_OK);
      EXPECT_EQ(value->capacity(), size);
    }
    EXPECT_EQ(iteration, -1);
    KrDSFreeBuffer(request);
    KrDSFreeBuffer(result);
    return value;
  }
};

// Bytes count up from 0, so the expected text is easy to derive: length 4 with AT_IP shows as
// 0.1.2.3.
Variant NetAddress(std::int32_t type, std::size_t length) {
  Ref<KrNetAddress> a = KrNetAddress::Create();
  std::vector<std::uint8_t> bytes(length);
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(i);
  a->set_type(type);
  a->set_data(bytes);
  return Variant(static_cast<IDispatch*>(a.get()));
}

TEST_F(ValueDirectoryTest, EverySyntaxWithAClassRoundTripsThroughTheClient) {
  DefineGadget();
  std::string long_list, long_shown;
  for (int i = 0; i < 20; ++i) {
    std::string item = "long item number " + std::to_string(i);
    long_list += (i ? "," : "") + item;
    long_shown += (i ? ", " : "") + item;
  }
  std::string ip200 = "9: ";
  for (int i = 0; i < 200; ++i) {
    static const char digits[] = "0123456789ABCDEF";
    ip200 += digits[i / 16];
    ip200 += digits[i % 16];
  }

  struct Case {
    std::int32_t syntax;
    Variant input;
    std::string shown;
    // On an LDAP tree: what the refusal of a value its LDAP form cannot hold whole says.
    const char* lost_on_ldap = nullptr;
  } cases[] = {
      {SYN_DIST_NAME, Variant("KTR:\\\\ACME\\O=Acme\\OU=Sales\\CN=Pat"),
       "KTR:\\\\ACME\\O=Acme\\OU=Sales\\CN=Pat"},
      {SYN_CE_STRING, Variant("Exact Text"), "Exact Text"},
      {SYN_CI_STRING, Variant("Ignore Case"), "Ignore Case"},
      {SYN_PR_STRING, Variant("Printable"), "Printable"},
      {SYN_NU_STRING, Variant("123 456"), "123 456"},
      {SYN_CI_LIST, Variant(" alpha , beta ,, delta"), "alpha, beta, , delta"},
      {SYN_CI_LIST, Variant(long_list), long_shown},
      {SYN_BOOLEAN, Variant("True"), "True"},
      {SYN_BOOLEAN, Variant(false), "False"},
      {SYN_INTEGER, Variant("12"), "12"},
      {SYN_OCTET_STRING, Variant("abc"), "0ABC"},
      {SYN_TEL_NUMBER, Variant("555-0100"), "555-0100"},
      {SYN_FAX_NUMBER, Variant("555-0199"), "555-0199"},
      {SYN_NET_ADDRESS, NetAddress(AT_IP, 4), "TCP/IP: 0.1.2.3"},
      {SYN_NET_ADDRESS, NetAddress(AT_TCP, 200), ip200},
      {SYN_EMAIL_ADDRESS, Variant("pat@acme.example, 2"), "pat@acme.example, 2",
       "holds a bare address; an address of type 2 cannot be kept"},
      {SYN_EMAIL_ADDRESS, Variant("pat@acme.example, 0"), "pat@acme.example"},
      {SYN_PATH, Variant("KTR:\\\\ACME\\O=Acme, /home/pat, 2"),
       "KTR:\\\\ACME\\O=Acme, /home/pat, 2"},
      {SYN_OBJECT_ACL, Variant("[Public], [Entry Rights], 1"), "[Public], [Entry Rights], 1"},
      {SYN_OBJECT_ACL, Variant("KTR:\\\\ACME\\O=Acme\\CN=Admin, CN, 2"),
       "KTR:\\\\ACME\\O=Acme\\CN=Admin, CN, 2"},
      {SYN_PO_ADDRESS, Variant("1 Main St, , Springfield"), "1 Main St, , Springfield"},
      {SYN_TIMESTAMP, Variant("1/2/2020 3:04:05 AM, 7"), "1/2/2020 3:04:05 AM, 7",
       "the event number 7 of a time stamp cannot be kept"},
      {SYN_TIMESTAMP, Variant("1/2/2020 3:04:05 AM, 0"), "1/2/2020 3:04:05 AM"},
      {SYN_CLASS_NAME, Variant("User"), "User"},
      {SYN_COUNTER, Variant(std::int32_t{-7}), "-7"},
      {SYN_TIME, Variant("1/2/2020 3:04:05 AM"), "1/2/2020 3:04:05 AM"},
      {SYN_TYPED_NAME, Variant("KTR:\\\\OTHER\\O=X, 3, 60"), "KTR:\\\\OTHER\\O=X, 3, 60"},
      {SYN_INTERVAL, Variant("3600"), "3600"},
  };
  std::vector<bool> covered(kSyntaxCount, false);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(SyntaxName(static_cast<std::int16_t>(c.syntax))) + ": " + c.shown);
    covered[static_cast<std::size_t>(c.syntax)] = true;
    if (RefusedOnLdap(c.syntax)) continue;
    FieldOwner owner(c.syntax);
    std::unique_ptr<Value> written = CreateValue(owner, c.input.get());
    ASSERT_EQ(Shown(written->GetVariant()), c.shown);
    std::string dn = "CN=G" + std::to_string(n++) + ".O=Acme";
    if (OnLdap() && c.lost_on_ldap) {
      // Refused before anything is sent, with the reason; the entry is not made.
      EXPECT_EQ(AddWith(dn, *written, c.syntax), KR_ERR_SYNTAX_VIOLATION);
      EXPECT_NE(Detail().find(c.lost_on_ldap), std::string::npos) << Detail();
      KrResult read = KR_OK;
      Info(dn, &read);
      EXPECT_EQ(read, KR_ERR_ENTRY_NOT_FOUND);
      continue;
    }
    ASSERT_EQ(AddWith(dn, *written, c.syntax), KR_OK);
    std::unique_ptr<Value> read = ReadBack(dn, owner);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(Shown(read->GetVariant()), c.shown);
  }
  for (std::int32_t syntax = 0; syntax < kSyntaxCount; ++syntax) {
    EXPECT_EQ(covered[static_cast<std::size_t>(syntax)], HasValueClass(syntax))
        << "syntax " << syntax << " has a class but no row";
  }
}

}  // namespace
}  // namespace riviz::testing
