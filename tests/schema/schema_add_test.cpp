// The Add of KrLayouts, KrFields and KrFieldTypes given an object that is not of the class it takes: message 803, and nothing sent.
#include <gtest/gtest.h>

#include <string>

#include "tests/schema/schema_tree.h"

namespace riviz::testing {
namespace {

// Offers wrong objects to each collection's Add through late binding and expects every call to
// raise 803. The wrong objects are a host object with convincing members, the library's own
// objects of another class, and a null pointer. Layout and field type counts and the User
// definition are read through the client before and after the calls, so a refusal that still
// changed the directory would fail.
inline constexpr IID kIID_IHostLayout = {
    0x4D2C6B1E, 0x93A7, 0x4F55, {0x8E, 0x21, 0x6B, 0xD0, 0x3F, 0x9A, 0x14, 0xC7}};

// A host's own object with the members a layout, a field and a field type
// have, all filled in: only its class tells it apart.
class HostLookalike final : public DispatchObject {
 public:
  // The table is a function-local static: it is built on the first call and shared by every
  // instance, and the constructor passes it to the base class.
  static const DispatchTable& Table() {
    static const DispatchTable table(
        {"HostLookalike", "IHostLookalike", kIID_IHostLayout},
        {{1, "Syntax", MemberKind::kGet, VT_I2, Bind<&HostLookalike::Syntax>()},
         {3, "Optional", MemberKind::kGet, VT_BOOL, Bind<&HostLookalike::Optional>()},
         {4, "Name", MemberKind::kGet, VT_BSTR, Bind<&HostLookalike::Name>()},
         {5, "BasedOn", MemberKind::kGet, VT_BSTR, Bind<&HostLookalike::BasedOn>()},
         {8, "Containment", MemberKind::kGet, VT_BSTR, Bind<&HostLookalike::Containment>()}});
    return table;
  }
  HostLookalike() : DispatchObject(Table()) {}

  // The getters return plausible values, so an Add that only read members by name would find
  // nothing here to object to.
  std::int16_t Syntax() const { return KR_SYN_CI_STRING; }
  bool Optional() const { return true; }
  std::string Name() const { return "Lookalike"; }
  std::string BasedOn() const { return "Top"; }
  std::string Containment() const { return "Organizational Unit"; }

 private:
  // Private, so a lookalike cannot live on the stack or be deleted from outside; the test holds it
  // in a Ref.
  ~HostLookalike() override = default;
};

using SchemaAddTest = SchemaTree;

TEST_F(SchemaAddTest, EveryAddRefusesAnObjectOfAnotherClass) {
  ASSERT_EQ(LatePut(control(), "FullName", Variant(kFull)).hr, S_OK);
  Ref<IDispatch> layouts = Layouts();
  Ref<IDispatch> types = FieldTypes();
  LateResult user = LateGet(layouts.get(), "Item", Args(Variant("User")));
  ASSERT_EQ(user.hr, S_OK);
  Ref<IDispatch> user_fields(LateGet(user.dispatch(), "Fields").dispatch());
  ASSERT_TRUE(user_fields);
  // This layout is created by ProgID, not taken from the tree, so its Fields collection covers the
  // case of a layout not yet added.
  Ref<IDispatch> new_layout = New("RiVizLib.KrLayout");
  Ref<IDispatch> new_fields(LateGet(new_layout.get(), "Fields").dispatch());
  ASSERT_TRUE(new_fields);

  Ref<IDispatch> lookalike = MakeRef<HostLookalike>();
  Ref<IDispatch> field = New("RiVizLib.KrField");
  Ref<IDispatch> field_type = New("RiVizLib.KrFieldType");
  // The cases borrow raw pointers, so the Ref variables above must stay alive until the loop has
  // finished.
  struct Case {
    const char* row;
    IDispatch* collection;
    IDispatch* given;
  } cases[] = {
      {"layouts given a host object", layouts.get(), lookalike.get()},
      {"layouts given a field", layouts.get(), field.get()},
      {"layouts given the control", layouts.get(), control()},
      {"field types given a host object", types.get(), lookalike.get()},
      {"field types given a layout", types.get(), new_layout.get()},
      {"field types given a collection", types.get(), layouts.get()},
      {"fields of a layout given a host object", user_fields.get(), lookalike.get()},
      {"fields of a layout given a field type", user_fields.get(), field_type.get()},
      {"fields of a new layout given a host object", new_fields.get(), lookalike.get()},
      {"fields of a new layout given nothing", new_fields.get(), nullptr},
  };
  // Taken before the first Add, and through the client, so the comparison does not depend on what
  // the collections report about themselves.
  std::size_t layout_count = ClientLayoutNames().size();
  std::size_t type_count = ClientFieldTypeNames().size();
  ClientLayout user_before = ClientDefinition("User");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    // The null row passes through the same IDispatch pointer type as the others and must raise the
    // same error.
    ExpectRaised(LateCall(c.collection, "Add", Args(Variant(c.given))), 803, "Invalid object");
  }
  EXPECT_EQ(ClientLayoutNames().size(), layout_count);
  EXPECT_EQ(ClientFieldTypeNames().size(), type_count);
  // Compares all five item lists, so a field slipped into User's mandatory or optional list would
  // show even though the layout count stayed the same.
  EXPECT_EQ(ClientDefinition("User").lists, user_before.lists);
  // "Lookalike" is the name the host object reports, so a layout made from it would be found under
  // that name.
  EXPECT_EQ(ClientDefinition("Lookalike").result, KR_ERR_LAYOUT_NOT_FOUND);
}

TEST_F(SchemaAddTest, NamesOfNewSchemaObjectsRefuseAZeroByte) {
  // Add hands these to the client zero-terminated: "Kiosk\0Stall" would define "Kiosk".
  const std::string cut = std::string("Kiosk") + '\0' + "Stall";
  struct Case {
    const char* prog_id;
    const char* property;
  } cases[] = {{"RiVizLib.KrLayout", "Name"},
               {"RiVizLib.KrLayout", "BasedOn"},
               {"RiVizLib.KrLayout", "Containment"},
               {"RiVizLib.KrField", "Name"},
               {"RiVizLib.KrFieldType", "Name"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.prog_id) + "." + c.property);
    Ref<IDispatch> object = New(c.prog_id);
    ASSERT_EQ(LatePut(object.get(), c.property, Variant("Kept")).hr, S_OK);
    ExpectRaised(LatePut(object.get(), c.property, Variant(cut)), 831,
                 "Text may not contain a zero byte");
    EXPECT_EQ(LateGet(object.get(), c.property).text(), "Kept");
  }
}

}  // namespace
}  // namespace riviz::testing
