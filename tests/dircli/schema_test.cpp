// Schema reads and changes: the base schema's records and item lists, defining, extending and removing.
#include <set>

#include "dircli/store/base_schema.h"
#include "tests/dircli/schema_reads.h"
#include "tests/dircli/tree_fixture.h"

namespace dircli::testing {
namespace {

using SchemaTest = TreeFixture;

// Reads the base schema back and compares it with the built-in tables, then defines, extends and
// removes layouts and field types through the C API. A definition request is five item lists in a
// fixed order: base layouts, containers, naming fields, and two lists of fields, of which the last
// is the one that optional fields are added to. LayoutRead::lists uses the same order, so what a
// test puts in can be compared by index with what it reads out. Names are matched without regard
// to case, and a read returns the stored spelling.
TEST_F(SchemaTest, BaseSchemaReadsBackWithItsListsAndCoversEverySyntax) {
  std::vector<LayoutRead> layouts;
  ASSERT_EQ(ReadLayouts(ctx(), {}, 4096, &layouts), KR_OK);
  EXPECT_GE(layouts.size(), 36u);
  EXPECT_EQ(layouts.size(), dircli::store::BaseLayouts().size());
  std::vector<LayoutRead> user;
  ASSERT_EQ(ReadLayouts(ctx(), {"user"}, 64512, &user), KR_OK);
  ASSERT_EQ(user.size(), 1u);
  EXPECT_EQ(user[0].name, "User");
  EXPECT_EQ(user[0].flags, KR_LAYOUT_CREATABLE | KR_LAYOUT_NOT_REMOVABLE);
  EXPECT_EQ(user[0].lists[0], std::vector<std::string>{"Organizational Person"});
  EXPECT_EQ(user[0].lists[2], (std::vector<std::string>{"CN", "UniqueID"}));
  EXPECT_GT(user[0].lists[4].size(), 20u);

  // Names and records alone, as a list of every layout reads them: one 4096-byte part.
  Buf result(4096);
  int32_t iteration = -1;
  ASSERT_EQ(KrDSReadLayoutDefs(ctx(), KR_SCHEMA_INFO_NAMES_DEFS, 1, 0, &iteration, result), KR_OK);
  EXPECT_EQ(iteration, -1);
  uint32_t count = 0;
  ASSERT_EQ(KrDSGetLayoutCount(ctx(), result, &count), KR_OK);
  EXPECT_EQ(count, layouts.size());
  char layout_name[KR_MAX_SCHEMA_NAME_BYTES];
  KrLayoutDefRecord record{};
  for (uint32_t i = 0; i < count; ++i)
    ASSERT_EQ(KrDSGetLayoutDef(ctx(), result, layout_name, &record), KR_OK);
  // This kind of read carries no item lists, so nothing follows the last definition and the call
  // runs off the end of the data.
  EXPECT_EQ(KrDSGetItemCount(ctx(), result, &count), KR_ERR_NO_MORE_ENTRIES);

  auto types = ReadFieldTypes(ctx());
  EXPECT_EQ(types.size(), dircli::store::BaseFieldTypes().size());
  std::set<uint32_t> syntaxes;
  for (auto& [name, def] : types) {
    syntaxes.insert(def.syntax);
    EXPECT_TRUE(def.flags & KR_FIELD_NOT_REMOVABLE) << name;
    if (name == "Surname") {
      EXPECT_EQ(def.upperLimit, 64u);
    }
    if (name == "Login Script") {
      EXPECT_EQ(def.upperLimit, 0xFFFFFFFFu);
    }
  }
  // The base field types together use each syntax number from 1 to 27. The next number, 28, is the
  // one DefineExtendAndRemove expects to be refused.
  for (uint32_t s = 1; s <= 27; ++s) EXPECT_TRUE(syntaxes.count(s)) << "syntax " << s;
}

// A definition is never split between parts: User, with more than 20 names in its last list alone,
// does not fit in 256 bytes, so the read fails instead of returning a piece of it. An unknown name
// also fails the read, instead of giving an empty result.
TEST_F(SchemaTest, DefinitionThatDoesNotFitAnswers649) {
  std::vector<LayoutRead> user;
  EXPECT_EQ(ReadLayouts(ctx(), {"User"}, 256, &user), KR_ERR_RESULT_TOO_SMALL);
  EXPECT_EQ(ReadLayouts(ctx(), {"No Such Layout"}, 4096, &user), KR_ERR_LAYOUT_NOT_FOUND);
}

// The steps depend on each other: the field type must exist before the layout is extended with it,
// and the layout before an entry is made from it. Removal has to go the other way, entry, layout,
// field type, and the refusals in between show why.
TEST_F(SchemaTest, DefineExtendAndRemove) {
  KrFieldTypeDefRecord field{};
  field.syntax = KR_SYN_INTEGER;
  // The last removal of "Shoe Size" succeeds, which shows that the not-removable bit given here
  // was not kept.
  field.flags =
      KR_FIELD_SINGLE_VALUED | KR_FIELD_NOT_REMOVABLE;  // the second bit is not the caller's to set
  ASSERT_EQ(KrDSDefineFieldType(ctx(), "Shoe Size", &field), KR_OK);
  // Differs from the existing name only in case, which is enough to collide.
  EXPECT_EQ(KrDSDefineFieldType(ctx(), "shoe size", &field), KR_ERR_FIELD_EXISTS);
  field.syntax = 28;
  EXPECT_EQ(KrDSDefineFieldType(ctx(), "Bad", &field), KR_ERR_SYNTAX_VIOLATION);

  Buf request(4096);
  ASSERT_EQ(KrDSInitBuffer(ctx(), KR_OP_DEFINE_LAYOUT, request), KR_OK);
  // Only the first list spells out its type; the element type is deduced from it and the bare
  // braces convert to it. Organization in the second list is what lets CN=Left stand directly
  // under O=Acme later.
  for (auto list :
       {std::vector<const char*>{"Top"}, {"Organization"}, {"CN"}, {"CN"}, {"Description"}}) {
    ASSERT_EQ(KrDSBeginItemList(ctx(), request), KR_OK);
    for (const char* item : list) ASSERT_EQ(KrDSPutItem(ctx(), request, item), KR_OK);
  }
  KrLayoutDefRecord def{};
  def.flags = KR_LAYOUT_CREATABLE;
  ASSERT_EQ(KrDSDefineLayout(ctx(), "Shoe", &def, request), KR_OK);
  // The request is the one just accepted, so the name alone causes the refusal.
  EXPECT_EQ(KrDSDefineLayout(ctx(), "SHOE", &def, request), KR_ERR_LAYOUT_EXISTS);

  Buf optional(4096);
  ASSERT_EQ(KrDSInitBuffer(ctx(), KR_OP_ADD_OPTIONAL_FIELDS, optional), KR_OK);
  ASSERT_EQ(KrDSPutFieldName(ctx(), optional, "Shoe Size"), KR_OK);
  ASSERT_EQ(KrDSAddOptionalFields(ctx(), "Shoe", optional), KR_OK);
  // Adding a field the layout already has is an error, not a silent success.
  EXPECT_EQ(KrDSAddOptionalFields(ctx(), "Shoe", optional), KR_ERR_FIELD_EXISTS);
  EXPECT_EQ(KrDSAddOptionalFields(ctx(), "Boot", optional), KR_ERR_LAYOUT_NOT_FOUND);

  std::vector<LayoutRead> shoe;
  ASSERT_EQ(ReadLayouts(ctx(), {"Shoe"}, 4096, &shoe), KR_OK);
  EXPECT_EQ(shoe[0].flags, KR_LAYOUT_CREATABLE);
  // The added field comes after the one given at definition.
  EXPECT_EQ(shoe[0].lists[4], (std::vector<std::string>{"Description", "Shoe Size"}));

  uint32_t size = 42;
  Buf add(4096);
  ASSERT_EQ(KrDSInitBuffer(ctx(), KR_OP_ADD_ENTRY, add), KR_OK);
  ASSERT_EQ(KrDSPutFieldName(ctx(), add, "Object Class"), KR_OK);
  ASSERT_EQ(KrDSPutFieldValue(ctx(), add, KR_SYN_CLASS_NAME, "Shoe"), KR_OK);
  ASSERT_EQ(KrDSPutFieldName(ctx(), add, "Shoe Size"), KR_OK);
  // An integer value is passed by address, while the class name above is passed as its text.
  ASSERT_EQ(KrDSPutFieldValue(ctx(), add, KR_SYN_INTEGER, &size), KR_OK);
  ASSERT_EQ(KrDSAddEntry(ctx(), "CN=Left.O=Acme", nullptr, 0, add), KR_OK);

  // In use: a layout with entries, a field type a layout names or that holds values.
  EXPECT_EQ(KrDSRemoveLayout(ctx(), "Shoe"), KR_ERR_IN_USE);
  EXPECT_EQ(KrDSRemoveFieldType(ctx(), "Shoe Size"), KR_ERR_IN_USE);
  ASSERT_EQ(KrDSRemoveEntry(ctx(), "CN=Left.O=Acme"), KR_OK);
  // With the entry gone no value is left, so this refusal comes only from the layout, whose
  // optional list still names the field.
  EXPECT_EQ(KrDSRemoveFieldType(ctx(), "Shoe Size"), KR_ERR_IN_USE);
  // Removing the layout also drops its hold on the field type, so the field's removal below can
  // succeed.
  EXPECT_EQ(KrDSRemoveLayout(ctx(), "shoe"), KR_OK);
  EXPECT_EQ(KrDSRemoveLayout(ctx(), "Shoe"), KR_ERR_LAYOUT_NOT_FOUND);
  EXPECT_EQ(KrDSRemoveFieldType(ctx(), "Shoe Size"), KR_OK);
  EXPECT_EQ(KrDSRemoveFieldType(ctx(), "Shoe Size"), KR_ERR_FIELD_NOT_FOUND);
}

TEST_F(SchemaTest, LayoutWithoutNamingOrContainmentTakesAnyAllowedNameAndContainer) {
  // Defined with empty naming and containment lists, as a host's new layout often is.
  Buf request(64512);
  ASSERT_EQ(KrDSInitBuffer(ctx(), KR_OP_DEFINE_LAYOUT, request), KR_OK);
  // The second and third lists are begun but get no items. They still have to be begun, because a
  // list's meaning comes from its position.
  for (auto list : {std::vector<const char*>{"Top"}, {}, {}, {"CN"}, {"Description"}}) {
    ASSERT_EQ(KrDSBeginItemList(ctx(), request), KR_OK);
    for (const char* item : list) ASSERT_EQ(KrDSPutItem(ctx(), request, item), KR_OK);
  }
  KrLayoutDefRecord def{};
  def.flags = KR_LAYOUT_CREATABLE;
  ASSERT_EQ(KrDSDefineLayout(ctx(), "Note", &def, request), KR_OK);
  EXPECT_EQ(Add("CN=First.O=Acme", "Note"), KR_OK);
  // The naming value can be read back as a value of the CN field.
  EXPECT_EQ(Texts("CN=First.O=Acme", "CN"), std::vector<std::string>{"First"});
  EXPECT_EQ(Add("Surname=X.O=Acme", "Note"), KR_ERR_ILLEGAL_NAME);  // not a field of the layout
  // Not a container, so nothing stands under its entries.
  EXPECT_EQ(Add("CN=Second.CN=First.O=Acme", "Note"), KR_ERR_ILLEGAL_CONTAINMENT);
}

// User has entries and Top is a base of other layouts, yet the answer is not KR_ERR_IN_USE: the
// not-removable flag decides first.
TEST_F(SchemaTest, BaseSchemaIsNotRemovableWhetherInUseOrNot) {
  for (const char* layout : {"User", "Bindery Queue", "Top"}) {
    SCOPED_TRACE(layout);
    EXPECT_EQ(KrDSRemoveLayout(ctx(), layout), KR_ERR_NOT_REMOVABLE);
  }
  for (const char* field : {"Surname", "Bindery Type"}) {
    SCOPED_TRACE(field);
    EXPECT_EQ(KrDSRemoveFieldType(ctx(), field), KR_ERR_NOT_REMOVABLE);
  }
}

TEST_F(SchemaTest, LayoutDefinitionNamesWhatExists) {
  struct Case {
    const char* what;
    // In request order, so the position of "Nothing" decides whether it is looked up as a layout
    // or as a field.
    std::vector<std::vector<const char*>> lists;
    KrResult expected;
  } cases[] = {
      {"unknown base", {{"Nothing"}, {}, {"CN"}, {}, {}}, KR_ERR_LAYOUT_NOT_FOUND},
      {"unknown container", {{"Top"}, {"Nothing"}, {"CN"}, {}, {}}, KR_ERR_LAYOUT_NOT_FOUND},
      {"unknown field", {{"Top"}, {}, {"CN"}, {"Nothing"}, {}}, KR_ERR_FIELD_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Buf request(4096);
    ASSERT_EQ(KrDSInitBuffer(ctx(), KR_OP_DEFINE_LAYOUT, request), KR_OK);
    for (const auto& list : c.lists) {
      ASSERT_EQ(KrDSBeginItemList(ctx(), request), KR_OK);
      for (const char* item : list) ASSERT_EQ(KrDSPutItem(ctx(), request, item), KR_OK);
    }
    EXPECT_EQ(KrDSBeginItemList(ctx(), request), KR_ERR_INVALID_REQUEST);  // five lists at most
    KrLayoutDefRecord def{};
    // The refused sixth list does no harm to the request: the definition still gets as far as the
    // unknown name and answers for that.
    EXPECT_EQ(KrDSDefineLayout(ctx(), "Broken", &def, request), c.expected);
  }
}

}  // namespace
}  // namespace dircli::testing
