// The modify requests Update sends for an existing entry, seen through the client's call trace, and what they leave in the store.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/values/update_fixture.h"

namespace riviz::testing {
namespace {

using Texts = std::vector<std::string>;

constexpr const char* kKimDn = "CN=Kim.OU=Sales.O=Acme";
constexpr const char* kKim = "KTR:\\\\ACME\\O=Acme\\OU=Sales\\CN=Kim";

class UpdateRequestTest : public UpdateTree {
 protected:
  void SetUp() override {
    UpdateTree::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(Add(kKimDn, "User",
                  {{"Surname", {"Kim"}},
                   {"Telephone Number", {"555-1", "555-2", "555-3"}, KR_SYN_TEL_NUMBER}}),
              KR_OK);
  }
};

TEST_F(UpdateRequestTest, ModifyRequestsOfEditedFields) {
  struct Case {
    const char* name;
    const char* field;  // empty: nothing edited
    Variant value;
    Texts shape;
    Texts stored;  // the field's values afterwards
  };
  Case cases[] = {
      {"nothing edited", "", Variant(), {"init 9", "modify"}, {}},
      {"one new value",
       "Surname",
       Variant("Smith"),
       {"init 9", "change 6 Surname", "change 2 Surname", "value \"Smith\"", "modify"},
       {"Smith"}},
      {"Null empties the field",
       "Telephone Number",
       Variant::Null(),
       {"init 9", "change 6 Telephone Number", "modify"},
       {}},
      {"a list replaces the values",
       "Telephone Number",
       TextArray({"555-9", "555-8"}),
       {"init 9", "change 6 Telephone Number", "change 2 Telephone Number", "value \"555-9\"",
        "value \"555-8\"", "modify"},
       {"555-9", "555-8"}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<IDispatch> kim = EntryOf(kKim);
    if (*c.field) {
      ASSERT_EQ(SetField(kim.get(), c.field, std::move(c.value)).hr, S_OK);
    }
    std::size_t mark = Mark();
    LateResult updated = Update(kim.get());
    ASSERT_EQ(updated.hr, S_OK) << updated.description;
    EXPECT_TRUE(updated.boolean());
    EXPECT_EQ(Shape(mark), c.shape);
    if (*c.field) {
      EXPECT_EQ(StoredTexts(kKimDn, c.field), c.stored);
    }
    // The edit was written: the next Update has nothing to send.
    mark = Mark();
    ASSERT_EQ(Update(kim.get()).hr, S_OK);
    EXPECT_EQ(Shape(mark), (Texts{"init 9", "modify"}));
  }
  EXPECT_EQ(StoredTexts(kKimDn, "Surname"), Texts{"Smith"});
}

TEST_F(UpdateRequestTest, DistinguishedNameFieldSendsItsDifference) {
  const std::string pat = "CN=Pat.OU=Sales.O=Acme";
  const std::string lee = "CN=Lee.OU=Sales.O=Acme";
  const std::string east = "OU=East.OU=Sales.O=Acme";
  struct Case {
    const char* name;
    Texts present;  // "See Also" before
    Variant value;
    Texts shape;
    Texts stored;
  };
  Case cases[] = {
      {"A,B to B,C: C added beside, A removed; B in other case is the same",
       {pat, lee},
       TextArray(
           {"KTR:\\\\ACME\\O=ACME\\OU=SALES\\CN=LEE", "KTR:\\\\ACME\\O=Acme\\OU=Sales\\OU=East"}),
       {"init 9", "change 4 See Also", "value \"" + east + "\"", "change 3 See Also",
        "value \"" + pat + "\"", "modify"},
       {lee, east}},
      {"no present values: every name added",
       {},
       TextArray({"KTR:\\\\ACME\\O=Acme\\OU=Sales\\CN=Pat"}),
       {"init 9", "change 2 See Also", "value \"" + pat + "\"", "modify"},
       {pat}},
      {"Null removes each present name",
       {pat, lee},
       Variant::Null(),
       {"init 9", "change 3 See Also", "value \"" + pat + "\"", "value \"" + lee + "\"", "modify"},
       {}},
      {"the same names in other case send nothing",
       {pat},
       TextArray({"KTR:\\\\ACME\\o=acme\\ou=sales\\cn=pat"}),
       {"init 9", "modify"},
       {pat}},
  };
  int n = 0;
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dn = "CN=Dn" + std::to_string(++n) + ".OU=Sales.O=Acme";
    std::vector<TextField> fields = {{"Surname", {"Doe"}}};
    if (!c.present.empty()) fields.push_back({"See Also", c.present, KR_SYN_DIST_NAME});
    ASSERT_EQ(Add(dn, "User", fields), KR_OK);
    Ref<IDispatch> entry = EntryOf("KTR:\\\\ACME\\O=Acme\\OU=Sales\\CN=Dn" + std::to_string(n));
    ASSERT_EQ(SetField(entry.get(), "See Also", std::move(c.value)).hr, S_OK);
    std::size_t mark = Mark();
    LateResult updated = Update(entry.get());
    ASSERT_EQ(updated.hr, S_OK) << updated.description;
    EXPECT_EQ(Shape(mark), c.shape);
    EXPECT_EQ(StoredTexts(dn, "See Also"), c.stored);
  }
}

TEST_F(UpdateRequestTest, ValuesBeyondOneBufferAreSentInParts) {
  // Six values of 1000 bytes: more than one 4096-byte request holds.
  Texts descriptions;
  for (char c = 'a'; c < 'g'; ++c) descriptions.push_back(std::string(1000, c));
  Ref<IDispatch> kim = EntryOf(kKim);
  ASSERT_EQ(SetField(kim.get(), "Description", TextArray(descriptions)).hr, S_OK);
  ASSERT_EQ(SetField(kim.get(), "Surname", Variant("Smith")).hr, S_OK);
  std::size_t mark = Mark();
  LateResult updated = Update(kim.get());
  ASSERT_EQ(updated.hr, S_OK) << updated.description;

  Texts shape = Shape(mark);
  std::vector<std::size_t> sends;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    if (shape[i] == "modify") sends.push_back(i);
  }
  ASSERT_EQ(sends.size(), 2u);
  // The value that did not fit ends the first part; the second part goes on
  // adding to the field (no second clear) and holds the rest.
  EXPECT_EQ(shape[0], "init 9");
  EXPECT_EQ(shape[1], "change 6 Description");
  EXPECT_EQ(shape[2], "change 2 Description");
  EXPECT_EQ(shape[sends[0] - 1].substr(shape[sends[0] - 1].size() - 7), " = -304");
  EXPECT_EQ(shape[sends[0] + 1], "init 9");
  EXPECT_EQ(shape[sends[0] + 2], "change 2 Description");
  EXPECT_EQ(shape[sends[1] - 1], "value \"Smith\"");
  EXPECT_EQ(StoredTexts(kKimDn, "Description"), descriptions);
  EXPECT_EQ(StoredTexts(kKimDn, "Surname"), Texts{"Smith"});
}

TEST_F(UpdateRequestTest, SingleLargeValueGetsALargerBuffer) {
  // A field without an upper limit, so the value reaches the directory.
  KrFieldTypeDefRecord def{};
  def.flags = KR_FIELD_SINGLE_VALUED;
  def.syntax = KR_SYN_CI_STRING;
  def.upperLimit = 0;
  ASSERT_EQ(KrDSDefineFieldType(ctx(), "Notes", &def), KR_OK);
  KrBufferHandle request = 0;
  ASSERT_EQ(KrDSAllocBuffer(4096, &request), KR_OK);
  ASSERT_EQ(KrDSInitBuffer(ctx(), KR_OP_ADD_OPTIONAL_FIELDS, request), KR_OK);
  ASSERT_EQ(KrDSPutFieldName(ctx(), request, "Notes"), KR_OK);
  if (OnLdap()) {
    EXPECT_EQ(KrDSAddOptionalFields(ctx(), "User", request), KR_ERR_INVALID_REQUEST);
    KrDSFreeBuffer(request);
    GTEST_SKIP() << "an LDAP server's classes take no new fields through the client";
  }
  ASSERT_EQ(KrDSAddOptionalFields(ctx(), "User", request), KR_OK);
  KrDSFreeBuffer(request);

  const std::string notes(60 * 1024, 'n');
  Ref<IDispatch> kim = EntryOf(kKim);
  ASSERT_EQ(SetField(kim.get(), "Notes", Variant(notes)).hr, S_OK);
  std::size_t mark = Mark();
  LateResult updated = Update(kim.get());
  ASSERT_EQ(updated.hr, S_OK) << updated.description;

  // The request grew 8192, 16384, 32768, 65536 bytes until the value fitted.
  Texts sizes;
  for (const std::string& line : Calls(mark, "KrDSAllocBuffer")) {
    sizes.push_back(line.substr(line.find("size=") + 5, line.find(',') - line.find("size=") - 5));
  }
  EXPECT_EQ(sizes, (Texts{"4096", "8192", "16384", "32768", "65536"}));
  EXPECT_EQ(StoredTexts(kKimDn, "Notes"), Texts{notes});
  LateResult read = LateCall(kim.get(), "GetFieldValue", Args(Variant("Notes")));
  ASSERT_EQ(read.hr, S_OK) << read.description;
  EXPECT_EQ(read.text(), notes);
}

}  // namespace
}  // namespace riviz::testing
