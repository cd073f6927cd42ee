// Value classes from and to automation values: the text and number rules, lists, names of the entry's tree, value objects, and the errors.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "dircli/include/kr_dircli.h"
#include "schema/kr_syntax_ids.h"
#include "tests/values/kr_object_fixture.h"
#include "tests/values/value_test_support.h"
#include "values/kr_acl.h"
#include "values/kr_email_address.h"
#include "values/kr_hold.h"
#include "values/kr_net_address.h"
#include "values/kr_octet_string.h"
#include "values/kr_path.h"
#include "values/kr_postal_address.h"
#include "values/kr_time_stamp.h"
#include "values/kr_typed_name.h"
#include "values/value_factory.h"

namespace riviz::testing {
namespace {

using ValueConversionTest = ObjectTest;

// The syntaxes whose values read back as VT_DISPATCH objects. The order matters:
// EveryReadMakesANewObjectHeldOnlyByTheResult pairs entry i with texts[i], so a syntax added or
// moved here needs the same change there.
constexpr std::int32_t kObjectSyntaxes[] = {SYN_OCTET_STRING, SYN_NET_ADDRESS, SYN_EMAIL_ADDRESS,
                                            SYN_PATH,         SYN_OBJECT_ACL,  SYN_PO_ADDRESS,
                                            SYN_TIMESTAMP,    SYN_TYPED_NAME};

// The range is half-open: the address just past the block counts as outside. A value without a
// block contains nothing, and a null pointer fails the comparison with the base. The bound is the
// capacity, not the bytes used so far.
bool Inside(const Value& v, const void* p) {
  auto* base = static_cast<const std::uint8_t*>(v.buffer());
  auto* q = static_cast<const std::uint8_t*>(p);
  return base && q >= base && q < base + v.capacity();
}

// The items of a case-ignore list record, each checked to lie inside the block.
std::vector<std::string> ItemsOf(const Value& v) {
  std::vector<std::string> items;
  for (auto* node = static_cast<const KrCaseIgnoreListRecord*>(v.buffer()); node;
       node = node->next) {
    EXPECT_TRUE(Inside(v, node) && Inside(v, node->item)) << "item " << items.size();
    if (!Inside(v, node) || !Inside(v, node->item)) break;
    items.emplace_back(node->item);
  }
  return items;
}

// Rows with an error stop at the raised code; the others compare type, text and block size. Three
// rows pin less obvious rules: 2.5 becomes 2 because halves go to the even number, True becomes -1
// because that is VARIANT_TRUE, and 2147483648 overflows because it is one above the largest
// signed 32-bit integer.
TEST_F(ValueConversionTest, ScalarsAndTextsBothWays) {
  struct Case {
    const char* name;
    std::int32_t syntax;
    Variant input;
    // Rows that expect an error end here and leave the later members at their defaults, which the
    // loop never reads for them.
    SCODE error = 0;             // 0: converts
    VARTYPE vt = VT_EMPTY;       // the type read back
    const char* shown = "";      // and its text
    // Scalars and plain texts get a block of exactly their size, a text counting its closing zero:
    // "42" takes 3 bytes and "MiXed" takes 6. The fax number is a structured record and takes a
    // 128-byte first block instead.
    std::uint32_t capacity = 0;  // the record's block
  } cases[] = {
      {"Boolean from True", SYN_BOOLEAN, Variant("True"), 0, VT_BOOL, "True", 1},
      {"Boolean from 0", SYN_BOOLEAN, Variant(std::int32_t{0}), 0, VT_BOOL, "False", 1},
      {"Boolean from a short 5", SYN_BOOLEAN, Variant(std::int16_t{5}), 0, VT_BOOL, "True", 1},
      {"Boolean from letters", SYN_BOOLEAN, Variant("maybe"), DISP_E_TYPEMISMATCH},
      {"integer from 12", SYN_INTEGER, Variant("12"), 0, VT_I4, "12", 4},
      {"integer from letters", SYN_INTEGER, Variant("twelve"), DISP_E_TYPEMISMATCH},
      {"integer past 32 bits", SYN_INTEGER, Variant("2147483648"), DISP_E_OVERFLOW},
      {"counter from a real rounds to even", SYN_COUNTER, Variant(2.5), 0, VT_I4, "2", 4},
      {"negative interval", SYN_INTERVAL, Variant(std::int32_t{-60}), 0, VT_I4, "-60", 4},
      {"Boolean into a counter", SYN_COUNTER, Variant(true), 0, VT_I4, "-1", 4},
      {"case exact from a number", SYN_CE_STRING, Variant(std::int32_t{42}), 0, VT_BSTR, "42", 3},
      {"case ignore keeps its case", SYN_CI_STRING, Variant("MiXed"), 0, VT_BSTR, "MiXed", 6},
      {"printable", SYN_PR_STRING, Variant("Printable"), 0, VT_BSTR, "Printable", 10},
      {"numeric", SYN_NU_STRING, Variant("123 456"), 0, VT_BSTR, "123 456", 8},
      {"telephone", SYN_TEL_NUMBER, Variant("555-0100"), 0, VT_BSTR, "555-0100", 9},
      {"class name", SYN_CLASS_NAME, Variant("User"), 0, VT_BSTR, "User", 5},
      {"empty text", SYN_CE_STRING, Variant(""), 802},
      {"empty variant as text", SYN_CI_STRING, Variant(), 802},
      {"fax number", SYN_FAX_NUMBER, Variant("+1 555 0199"), 0, VT_BSTR, "+1 555 0199", 128},
      {"empty fax number", SYN_FAX_NUMBER, Variant(""), 802},
      {"empty case-ignore list", SYN_CI_LIST, Variant(""), 802},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FieldOwner owner(c.syntax);
    std::unique_ptr<Value> value;
    // The conversion runs inside the lambda so that its error comes back as data. When CreateValue
    // raises, the assignment does not happen and value stays null, which the error branch checks.
    Raised raised = RaisedBy([&] { value = CreateValue(owner, c.input.get()); });
    if (c.error) {
      ExpectRaised(raised, c.error);
      EXPECT_EQ(value, nullptr);
      continue;
    }
    ASSERT_EQ(raised.code, 0) << raised.description;
    Variant back = value->GetVariant();
    EXPECT_EQ(back.vt(), c.vt);
    EXPECT_EQ(Shown(back), c.shown);
    EXPECT_EQ(value->capacity(), c.capacity);
    // A second read after the first would show a read that had altered or used up the record.
    EXPECT_EQ(Shown(value->GetVariant()), c.shown) << "reading changes nothing";
  }
}

TEST_F(ValueConversionTest, CaseIgnoreListsKeepEmptyItemsAndTrimBlanks) {
  std::string long_text;
  std::vector<std::string> long_items;
  for (int i = 0; i < 30; ++i) {
    long_items.push_back("item " + std::to_string(i) + " of a long case-ignore list");
    long_text += (i ? " , " : "") + long_items.back();
  }
  std::string long_shown;
  for (const std::string& item : long_items) long_shown += (long_shown.empty() ? "" : ", ") + item;

  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> items;
    std::string shown;
  } cases[] = {
      {"blanks around, empty third",
       "  alpha , beta ,, delta ",
       {"alpha", "beta", "", "delta"},
       "alpha, beta, , delta"},
      {"empty first item leaves no separator", ", beta", {"", "beta"}, "beta"},
      {"one item", "solo", {"solo"}, "solo"},
      {"empty last item", "alpha,", {"alpha", ""}, "alpha, "},
      {"blanks only", "   ", {""}, ""},
      {"only commas", ",,", {"", "", ""}, ""},
      {"a list that outgrows the first block", long_text, long_items, long_shown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FieldOwner owner(SYN_CI_LIST);
    std::unique_ptr<Value> value = CreateValue(owner, Variant(c.input).get());
    EXPECT_EQ(ItemsOf(*value), c.items);
    EXPECT_EQ(Shown(value->GetVariant()), c.shown);
  }
  FieldOwner owner(SYN_CI_LIST);
  EXPECT_GT(CreateValue(owner, Variant(long_text).get())->capacity(), 128u);
  EXPECT_EQ(Shown(NewValue(owner)->GetVariant()), "") << "a list without a record";
}

// The distinguished name a record keeps: the DN text, the path's volume or the ACL's subject.
std::string StoredName(const Value& v, std::int32_t syntax) {
  // A distinguished name's record is the text itself, so the buffer is cast directly; the other
  // three keep a pointer to the name inside a structure. Call this only for a value that has a
  // record, since the members are read without a null check.
  switch (syntax) {
    case SYN_DIST_NAME: return static_cast<const char*>(v.buffer());
    case SYN_PATH: return static_cast<const KrPathRecord*>(v.buffer())->volumeName;
    case SYN_OBJECT_ACL: return static_cast<const KrObjectACLRecord*>(v.buffer())->subjectName;
    case SYN_TYPED_NAME: return static_cast<const KrTypedNameRecord*>(v.buffer())->objectName;
    default: return "";
  }
}

TEST_F(ValueConversionTest, NamesStayWithinTheEntrysTree) {
  struct Case {
    std::int32_t syntax;
    const char* input;
    SCODE error = 0;
    const char* stored = "";
    const char* shown = "";
  } cases[] = {
      {SYN_DIST_NAME, "KTR:\\\\ACME\\O=Acme\\OU=Sales\\CN=Pat", 0, "CN=Pat.OU=Sales.O=Acme",
       "KTR:\\\\ACME\\O=Acme\\OU=Sales\\CN=Pat"},
      {SYN_DIST_NAME, "ktr:\\\\acme\\O=Acme\\OU=Sales", 0, "OU=Sales.O=Acme",
       "KTR:\\\\ACME\\O=Acme\\OU=Sales"},
      {SYN_DIST_NAME, "KTR:\\\\OTHER\\O=Acme", 822},
      {SYN_DIST_NAME, "KTR:\\\\other\\O=Acme", 822},
      {SYN_DIST_NAME, "KTR:\\\\ACMEX\\O=Acme", 822},
      {SYN_DIST_NAME, "O=Acme.Corp", 821},
      {SYN_DIST_NAME, "", 802},
      {SYN_PATH, "KTR:\\\\Acme\\O=Acme, /home/pat, 2", 0, "O=Acme",
       "KTR:\\\\ACME\\O=Acme, /home/pat, 2"},
      {SYN_PATH, "KTR:\\\\OTHER\\O=Acme, /home/pat", 822},
      {SYN_PATH, ", /home/pat", 821},
      {SYN_OBJECT_ACL, "[Public], [Entry Rights], 1", 0, "[Public]", "[Public], [Entry Rights], 1"},
      {SYN_OBJECT_ACL, "KTR:\\\\acme\\O=Acme\\CN=Admin, CN, 2", 0, "CN=Admin.O=Acme",
       "KTR:\\\\ACME\\O=Acme\\CN=Admin, CN, 2"},
      {SYN_OBJECT_ACL, "KTR:\\\\OTHER\\O=Acme\\CN=Admin, CN, 2", 822},
      {SYN_OBJECT_ACL, "KTR:\\\\Other\\O=Acme\\CN=Admin, CN, 2", 822},
      {SYN_OBJECT_ACL, ", CN, 2", 821},
      // A typed name is no entry name: it passes as it is.
      {SYN_TYPED_NAME, "KTR:\\\\OTHER\\O=X, 3, 60", 0, "KTR:\\\\OTHER\\O=X",
       "KTR:\\\\OTHER\\O=X, 3, 60"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    FieldOwner owner(c.syntax);
    std::unique_ptr<Value> value;
    Raised raised = RaisedBy([&] { value = CreateValue(owner, Variant(c.input).get()); });
    if (c.error) {
      ExpectRaised(raised, c.error);
      continue;
    }
    ASSERT_EQ(raised.code, 0) << raised.description;
    EXPECT_EQ(StoredName(*value, c.syntax), c.stored);
    EXPECT_EQ(Shown(value->GetVariant()), c.shown);
  }

  FieldOwner lower(SYN_DIST_NAME, "aCmE");
  std::unique_ptr<Value> dn = CreateValue(lower, Variant("KTR:\\\\ACME\\O=Acme").get());
  EXPECT_EQ(Shown(dn->GetVariant()), "KTR:\\\\aCmE\\O=Acme") << "read back in the owner's spelling";
}

// Missing and surplus parts differ by class. An e-mail address without a type shows none, while a
// typed name fills in zeros, so "Queue" reads "Queue, 0, 0". An ACL drops its fourth part. For
// octets, an odd count of digits gets a leading zero, so "abc" becomes 0A BC, and "12x34" keeps
// only the digits before the x.
TEST_F(ValueConversionTest, ValueObjectsFromTextAndBack) {
  struct Case {
    std::int32_t syntax;
    const char* input;
    SCODE error = 0;
    const char* shown = "";
  } cases[] = {
      {SYN_OCTET_STRING, "abc", 0, "0ABC"},
      {SYN_OCTET_STRING, "12x34", 0, "12"},
      {SYN_OCTET_STRING, "", 0, ""},
      {SYN_EMAIL_ADDRESS, "pat@acme.example, 2", 0, "pat@acme.example, 2"},
      {SYN_EMAIL_ADDRESS, "pat@acme.example", 0, "pat@acme.example"},
      {SYN_EMAIL_ADDRESS, "pat@acme.example, two", DISP_E_TYPEMISMATCH},
      {SYN_PO_ADDRESS, "1 Main St, , Springfield", 0, "1 Main St, , Springfield"},
      {SYN_PO_ADDRESS, "", 0, ""},
      {SYN_TIMESTAMP, "1/2/2020 3:04:05 AM, 7", 0, "1/2/2020 3:04:05 AM, 7"},
      {SYN_TIMESTAMP, "1/2/2020", 0, "1/2/2020"},
      {SYN_TIMESTAMP, "no date", DISP_E_TYPEMISMATCH},
      {SYN_TYPED_NAME, "Queue", 0, "Queue, 0, 0"},
      {SYN_TYPED_NAME, "Queue, 3, often", DISP_E_TYPEMISMATCH},
      {SYN_OBJECT_ACL, "[Public], CN, 3, 4", 0, "[Public], CN, 3"},
      {SYN_PATH, "KTR:\\\\ACME\\O=Acme, /p", 0, "KTR:\\\\ACME\\O=Acme, /p"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    FieldOwner owner(c.syntax);
    std::unique_ptr<Value> value;
    Raised raised = RaisedBy([&] { value = CreateValue(owner, Variant(c.input).get()); });
    if (c.error) {
      ExpectRaised(raised, c.error);
      continue;
    }
    ASSERT_EQ(raised.code, 0) << raised.description;
    EXPECT_EQ(Shown(value->GetVariant()), c.shown);
    // A time stamp is a fixed record of 8 bytes with nothing behind it. The other classes here
    // start from a 128-byte block, even for an empty octet string or postal address.
    EXPECT_EQ(value->capacity(), c.syntax == SYN_TIMESTAMP ? 8u : 128u)
        << "records built by Allocate take a 128-byte block";
  }
}

// A VT_BYREF|VT_VARIANT that refers to v (owning nothing).
VARIANT RefTo(const Variant& v) {
  // A plain VARIANT has no destructor, so returning it by value copies only the pointer. The
  // Variant passed in must outlive the result; a temporary would leave pvarVal dangling.
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_VARIANT;
  // pvarVal is not a pointer to const, hence the cast; the tests only read through it.
  ref.pvarVal = const_cast<VARIANT*>(&v.get());
  return ref;
}

// The cast selects the IDispatch constructor of Variant. Callers let their Ref go out of scope
// right after this, so the returned Variant has to hold a reference of its own.
template <class T>
Variant AsVariant(const Ref<T>& object) {
  return Variant(static_cast<IDispatch*>(object.get()));
}

TEST_F(ValueConversionTest, ValueObjectsGiveAllTheirParts) {
  std::vector<std::uint8_t> long_data(200);
  for (std::size_t i = 0; i < long_data.size(); ++i)
    long_data[i] = static_cast<std::uint8_t>(i * 7);
  DATE when = 0;
  ASSERT_TRUE(DateFromParts({2020, 1, 2, 3, 4, 5}, &when));

  auto net = [](std::int32_t type, std::vector<std::uint8_t> bytes) {
    Ref<KrNetAddress> a = KrNetAddress::Create();
    a->set_type(type);
    a->set_data(bytes);
    return AsVariant(a);
  };
  auto net_check = [](std::int32_t type, std::vector<std::uint8_t> bytes) {
    return [type, bytes](const Value& v, const Variant& back) {
      auto* r = static_cast<const KrNetAddressRecord*>(v.buffer());
      EXPECT_EQ(r->type, static_cast<std::uint32_t>(type));
      EXPECT_EQ(r->length, bytes.size());
      if (bytes.empty()) {
        EXPECT_EQ(r->data, nullptr);
      } else {
        EXPECT_TRUE(Inside(v, r->data) && Inside(v, r->data + bytes.size() - 1));
      }
      Ref<KrNetAddress> a = KrValueObject::FromDispatch<KrNetAddress>(back.get().pdispVal);
      ASSERT_TRUE(a);
      EXPECT_EQ(a->type(), type);
      EXPECT_EQ(a->data(), bytes);
    };
  };

  struct Case {
    const char* name;
    std::int32_t syntax;
    Variant input;
    std::function<void(const Value&, const Variant&)> check;
  } cases[] = {
      {"an IP address", SYN_NET_ADDRESS, net(AT_IP, {192, 168, 0, 1}),
       [&](const Value& v, const Variant& back) {
         net_check(AT_IP, {192, 168, 0, 1})(v, back);
         EXPECT_EQ(Shown(back), "TCP/IP: 192.168.0.1");
         EXPECT_EQ(v.capacity(), 128u);
       }},
      {"a network address of 200 bytes outgrows the first block", SYN_NET_ADDRESS,
       net(AT_TCP, long_data),
       [&](const Value& v, const Variant& back) {
         net_check(AT_TCP, long_data)(v, back);
         EXPECT_GT(v.capacity(), 128u);
       }},
      {"a network address without bytes", SYN_NET_ADDRESS, net(AT_IPX, {}), net_check(AT_IPX, {})},
      {"octets", SYN_OCTET_STRING,
       [] {
         Ref<KrOctetString> o = KrOctetString::Create();
         o->set_data(std::vector<std::uint8_t>{0, 0xFF, 0x10});
         return AsVariant(o);
       }(),
       [](const Value& v, const Variant& back) {
         auto* r = static_cast<const KrOctetStringRecord*>(v.buffer());
         ASSERT_EQ(r->length, 3u);
         EXPECT_TRUE(Inside(v, r->data));
         EXPECT_EQ(Shown(back), "00FF10");
       }},
      {"a time stamp", SYN_TIMESTAMP,
       [&] {
         Ref<KrTimeStamp> t = KrTimeStamp::Create();
         t->set_date(when);
         t->set_event_id(7);
         return AsVariant(t);
       }(),
       [&](const Value& v, const Variant& back) {
         EXPECT_EQ(static_cast<const KrTimeStampRecord*>(v.buffer())->eventID, 7u);
         Ref<KrTimeStamp> t = KrValueObject::FromDispatch<KrTimeStamp>(back.get().pdispVal);
         ASSERT_TRUE(t);
         EXPECT_DOUBLE_EQ(t->date(), when);
         EXPECT_EQ(t->event_id(), 7);
       }},
      {"a postal address keeps all six lines", SYN_PO_ADDRESS,
       [] {
         Ref<KrPostalAddress> p = KrPostalAddress::Create();
         for (std::size_t i = 0; i < KrPostalAddress::kLineCount; ++i) {
           p->set_line(i, i == 2 ? "" : std::string(40, static_cast<char>('a' + i)));
         }
         return AsVariant(p);
       }(),
       [](const Value& v, const Variant& back) {
         Ref<KrPostalAddress> p = KrValueObject::FromDispatch<KrPostalAddress>(back.get().pdispVal);
         ASSERT_TRUE(p);
         auto* r = static_cast<const KrPostalAddressRecord*>(v.buffer());
         for (std::size_t i = 0; i < KrPostalAddress::kLineCount; ++i) {
           std::string line = i == 2 ? "" : std::string(40, static_cast<char>('a' + i));
           EXPECT_TRUE(Inside(v, r->lines[i])) << i;
           EXPECT_EQ(p->line(i), line) << i;
         }
       }},
      {"an e-mail address", SYN_EMAIL_ADDRESS,
       [] {
         Ref<KrEMailAddress> m = KrEMailAddress::Create();
         m->set_address("lee@acme.example");
         m->set_type(-3);
         return AsVariant(m);
       }(),
       [](const Value&, const Variant& back) { EXPECT_EQ(Shown(back), "lee@acme.example, -3"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FieldOwner owner(c.syntax);
    for (bool by_reference : {false, true}) {
      SCOPED_TRACE(by_reference ? "by reference" : "by value");
      VARIANT ref = RefTo(c.input);
      std::unique_ptr<Value> value = CreateValue(owner, by_reference ? ref : c.input.get());
      Variant back = value->GetVariant();
      ASSERT_EQ(back.vt(), VT_DISPATCH);
      EXPECT_NE(back.get().pdispVal, c.input.get().pdispVal) << "a new object, not the one given";
      c.check(*value, back);
    }
  }
}

TEST_F(ValueConversionTest, EveryReadMakesANewObjectHeldOnlyByTheResult) {
  const char* texts[] = {"0A", "",         "a@b, 1", "KTR:\\\\ACME\\O=Acme, /p", "[Public], CN, 1",
                         "l1", "1/2/2020", "n, 1, 2"};
  for (std::size_t i = 0; i < std::size(kObjectSyntaxes); ++i) {
    std::int32_t syntax = kObjectSyntaxes[i];
    SCOPED_TRACE(SyntaxName(static_cast<std::int16_t>(syntax)));
    FieldOwner owner(syntax);
    std::unique_ptr<Value> value = syntax == SYN_NET_ADDRESS
                                       ? CreateValue(owner, AsVariant(KrNetAddress::Create()).get())
                                       : CreateValue(owner, Variant(texts[i]).get());
    Variant first = value->GetVariant();
    Variant second = value->GetVariant();
    ASSERT_EQ(first.vt(), VT_DISPATCH);
    EXPECT_NE(first.get().pdispVal, second.get().pdispVal);
    EXPECT_EQ(first.get().pdispVal->AddRef(), 2u);
    EXPECT_EQ(first.get().pdispVal->Release(), 1u);
    EXPECT_EQ(ClassOf(first), TypeName(static_cast<std::int16_t>(syntax)));
  }
}

TEST_F(ValueConversionTest, NullAndForeignObjectsAreRefused) {
  Variant null = Variant::Null();
  VARIANT null_ref = RefTo(null);
  for (std::int32_t syntax = 0; syntax < kSyntaxCount; ++syntax) {
    if (!HasValueClass(syntax)) continue;
    SCOPED_TRACE(SyntaxName(static_cast<std::int16_t>(syntax)));
    FieldOwner owner(syntax);
    for (const VARIANT* input : {&null.get(), static_cast<const VARIANT*>(&null_ref)}) {
      Raised r = RaisedBy([&] { (void)CreateValue(owner, *input); });
      ExpectRaised(r, 802);
      EXPECT_EQ(r.description, "Can't use a Null value for this field");
    }
  }

  Variant hold = AsVariant(KrHold::Create());
  Variant acl = AsVariant(KrACL::Create());
  Variant typed = AsVariant(KrTypedName::Create());
  Variant no_object(static_cast<IDispatch*>(nullptr));
  for (std::int32_t syntax : kObjectSyntaxes) {
    SCOPED_TRACE(SyntaxName(static_cast<std::int16_t>(syntax)));
    FieldOwner owner(syntax);
    const Variant& other_kind = syntax == SYN_TYPED_NAME ? acl : typed;
    const Variant* refused[] = {&hold, &other_kind, &no_object};
    for (const Variant* input : refused) {
      Raised r = RaisedBy([&] { (void)CreateValue(owner, input->get()); });
      ExpectRaised(r, 803);
      EXPECT_EQ(r.description, "Invalid object");
    }
  }

  FieldOwner net(SYN_NET_ADDRESS);
  Variant texts_and_numbers[] = {Variant("TCP/IP: 192.168.0.1"), Variant(std::int32_t{1}),
                                 Variant()};
  for (const Variant& input : texts_and_numbers) {
    SCOPED_TRACE(Shown(input));
    ExpectRaised(RaisedBy([&] { (void)CreateValue(net, input.get()); }), DISP_E_TYPEMISMATCH);
  }
}

// A sample input each class takes.
Variant SampleFor(std::int32_t syntax) {
  switch (syntax) {
    case SYN_DIST_NAME: return Variant("KTR:\\\\ACME\\O=Acme");
    case SYN_BOOLEAN: return Variant("True");
    case SYN_TIME:
    case SYN_TIMESTAMP: return Variant("1/2/2020");
    case SYN_NET_ADDRESS: return AsVariant(KrNetAddress::Create());
    case SYN_PATH: return Variant("KTR:\\\\ACME\\O=Acme, /p");
    case SYN_OBJECT_ACL: return Variant("[Public], CN, 1");
    default: return Variant("12");
  }
}

TEST_F(ValueConversionTest, EachSyntaxGetsTheClassTheCatalogueNames) {
  // The type a host sees, by the catalogue's type name.
  auto expected_vt = [](const std::string& type_name) -> VARTYPE {
    if (type_name == "String") return VT_BSTR;
    if (type_name == "Long") return VT_I4;
    if (type_name == "Boolean") return VT_BOOL;
    if (type_name == "Date") return VT_DATE;
    return VT_DISPATCH;
  };
  for (std::int32_t syntax : {-1, 0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,  14,
                              15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 255, 32767}) {
    SCOPED_TRACE(syntax);
    FieldOwner owner(syntax);
    std::string type_name = TypeName(static_cast<std::int16_t>(syntax));
    bool has_class = type_name != "(not supported)" && type_name != "KrStream";
    EXPECT_EQ(HasValueClass(syntax), has_class);
    if (!has_class) {
      Raised r = RaisedBy([&] { (void)NewValue(owner); });
      ExpectRaised(r, 800);
      EXPECT_EQ(r.description, "Cannot get or set this field");
      continue;
    }
    std::unique_ptr<Value> fresh = NewValue(owner);
    EXPECT_EQ(fresh->owner(), &owner);
    EXPECT_EQ(fresh->capacity(), 0u);
    EXPECT_EQ(fresh->buffer(), nullptr);

    std::unique_ptr<Value> value = CreateValue(owner, SampleFor(syntax).get());
    Variant back = value->GetVariant();
    EXPECT_EQ(back.vt(), expected_vt(type_name));
    if (back.vt() == VT_DISPATCH) {
      EXPECT_EQ(ClassOf(back), type_name);
    }
  }
}

}  // namespace
}  // namespace riviz::testing
