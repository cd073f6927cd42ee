// Type information derived from dispatch tables, coclasses and enumerations, the library description, and a host's lookup of events.
#include "automation/type_info.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "automation/type_library.h"
#include "tests/automation/counting_object.h"
#include "tests/automation/sample_object.h"
#include "tests/support/live_objects.h"

namespace riviz::testing {
namespace {

// The one guid is used three times in the library test: to add the enumeration, to have a second
// one under the same guid refused, and to look the first one up again.
constexpr GUID kScopeGuid = {
    0x1305C9BC, 0xE4C1, 0x4600, {0x86, 0xC4, 0x0F, 0xE0, 0x8B, 0x59, 0xE6, 0x8A}};

class TypeInfoTest : public ObjectTest {
 protected:
  // A property that can be read and written has two descriptions under one name, so the name alone
  // does not pick one and the kind must match too. Names compare case-sensitively. The result
  // points into funcs, which must outlive it and not grow meanwhile; null means no such member.
  static const FuncDesc* Find(const std::vector<FuncDesc>& funcs, const char* name,
                              MemberKind kind) {
    for (const FuncDesc& f : funcs) {
      if (std::string_view(f.name) == name && f.kind == kind) return &f;
    }
    return nullptr;
  }
  // Reads every description by index, 0 up to func_count - 1, so the returned order is the type
  // information's own. The checks are EXPECTs because a function that returns a value cannot use
  // ASSERT.
  static std::vector<FuncDesc> Functions(ITypeInfo* info) {
    TypeAttr attr{};
    EXPECT_EQ(info->GetTypeAttr(&attr), S_OK);
    std::vector<FuncDesc> funcs(attr.func_count);
    for (std::uint32_t i = 0; i < attr.func_count; ++i) {
      EXPECT_EQ(info->GetFuncDesc(i, &funcs[i]), S_OK);
    }
    // Indexes start at 0, so func_count itself is the first one past the end and has to be refused
    // rather than answered with an empty description.
    FuncDesc past{};
    EXPECT_EQ(info->GetFuncDesc(attr.func_count, &past), TYPE_E_ELEMENTNOTFOUND);
    return funcs;
  }
};

TEST_F(TypeInfoTest, AnObjectDescribesItsMembersParametersAndEvents) {
  Ref<SampleObject> object = MakeRef<SampleObject>();
  std::uint32_t count = 0;
  ASSERT_EQ(object->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  Ref<ITypeInfo> info;
  ASSERT_EQ(object->GetTypeInfo(0, 0, info.Receive()), S_OK);
  TypeAttr attr{};
  ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr.kind, TypeKind::kDispatch);
  EXPECT_EQ(attr.guid, kIID_ISample);

  std::vector<FuncDesc> funcs = Functions(info.get());
  // Each row of the dispatch table gives one description, so a readable and writable property such
  // as Name counts twice.
  EXPECT_EQ(funcs.size(), SampleObject::Table().rows().size());
  // Asserted, not expected, because the lines below dereference what Find returns for Name.
  ASSERT_TRUE(Find(funcs, "Name", MemberKind::kGet) && Find(funcs, "Name", MemberKind::kPut));
  EXPECT_EQ(Find(funcs, "Name", MemberKind::kPut)->type, VT_BSTR);
  EXPECT_EQ(Find(funcs, "Count", MemberKind::kGet)->type, VT_I4);
  // Count can only be read, so the table gives it no put row and Find comes back with null.
  EXPECT_EQ(Find(funcs, "Count", MemberKind::kPut), nullptr);
  EXPECT_TRUE(Find(funcs, "Serial", MemberKind::kGet)->flags & kMemberHidden);
  EXPECT_TRUE(Find(funcs, "Item", MemberKind::kGet)->flags & kMemberDefault);
  EXPECT_EQ(Find(funcs, "_NewEnum", MemberKind::kGet)->id, DISPID_NEWENUM);

  const FuncDesc* describe = Find(funcs, "Describe", MemberKind::kMethod);
  ASSERT_TRUE(describe);
  EXPECT_EQ(describe->type, VT_BSTR);
  // Of the three parameters Limit and Start are optional and Pattern is required, which makes 2.
  EXPECT_EQ(describe->optional_count, 2);
  struct Param {
    const char* name;
    VARTYPE type;
    bool optional;
  };
  const Param expected[] = {
      {"Pattern", VT_BSTR, false}, {"Limit", VT_VARIANT, true}, {"Start", VT_I4, true}};
  ASSERT_EQ(describe->params.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_STREQ(describe->params[i].name, expected[i].name);
    EXPECT_EQ(describe->params[i].type, expected[i].type);
    EXPECT_EQ(describe->params[i].optional, expected[i].optional);
  }
  // Start is the last parameter, index 2; leaving it out of a call stands for 10.
  EXPECT_EQ(describe->params[2].default_value.integer, 10);

  // Four slots hold the member's own name and its three parameter names, in that order. The
  // strings belong to the caller, so the loop below frees each one after copying it.
  BSTR names[4] = {};
  std::uint32_t written = 0;
  ASSERT_EQ(info->GetNames(SampleObject::kDescribe, names, 4, &written), S_OK);
  ASSERT_EQ(written, 4u);
  std::string joined;
  for (BSTR n : names) {
    joined += std::string(BstrView(n)) + " ";
    SysFreeString(n);
  }
  // The loop puts a space after each name, the last included, hence the one at the end.
  EXPECT_EQ(joined, "Describe Pattern Limit Start ");

  Bstr doc, name;
  // kMemberIdNil asks about the type itself instead of one of its members. The two null arguments
  // are results the caller does not want, and the call must accept them.
  ASSERT_EQ(info->GetDocumentation(kMemberIdNil, name.Receive(), doc.Receive(), nullptr, nullptr),
            S_OK);
  EXPECT_EQ(name.view(), "ISample");
  EXPECT_EQ(doc.view(), "A named list of texts");

  Ref<ITypeInfo> events;
  ASSERT_EQ(info->GetEventTypeInfo(events.Receive()), S_OK);
  // Functions also checks the event interface's end index, so events follow the same indexing
  // rules as the members.
  std::vector<FuncDesc> raised = Functions(events.get());
  ASSERT_EQ(raised.size(), 2u);
  const FuncDesc* renamed = Find(raised, "Renamed", MemberKind::kMethod);
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->id, SampleObject::kRenamed);
  ASSERT_EQ(renamed->params.size(), 1u);
  EXPECT_STREQ(renamed->params[0].name, "NewName");
  EXPECT_EQ(renamed->params[0].type, VT_BSTR);
}

TEST_F(TypeInfoTest, AHostFindsAnObjectsEventsThroughItsTypeInformation) {
  Ref<SampleObject> object = MakeRef<SampleObject>();
  Ref<ITypeInfo> events = EventTypeInfoOf(object.get());
  ASSERT_TRUE(events);
  TypeAttr attr{};
  ASSERT_EQ(events->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr.guid, kIID_ISampleEvents);
  // The event is described as "Renamed"; finding it by "renamed" shows that name lookup ignores
  // case.
  const char* name[] = {"renamed"};
  DISPID id = DISPID_UNKNOWN;
  ASSERT_EQ(events->GetIDsOfNames(name, 1, &id), S_OK);
  EXPECT_EQ(id, SampleObject::kRenamed);

  // No type information, no object, or a thread the object refuses: no events.
  CountingObject plain;
  EXPECT_FALSE(EventTypeInfoOf(&plain));
  EXPECT_FALSE(EventTypeInfoOf(nullptr));
  // The object was made on the test's thread and refuses others. Joining in the same statement
  // keeps the captured references valid while the thread runs.
  std::thread([&] { EXPECT_FALSE(EventTypeInfoOf(object.get())); }).join();
}

TEST_F(TypeInfoTest, ALibraryDescribesCoclassesWithTheirEventsAndEnumerations) {
  TypeLibrary library(kRiVizLibIdentity);
  ASSERT_TRUE(library.AddCoclass({"Sample", kCLSID_Sample, &SampleObject::Table(), "A sample"}));
  ASSERT_TRUE(library.AddEnum({"KrSearchScope",
                               kScopeGuid,
                               "Search scopes",
                               5,
                               {{"SEARCH_SUBORDINATES", 1}, {"SEARCH_SUBTREE", 2}}}));
  // A guid may stand for one type in the library, so a different name does not help.
  EXPECT_FALSE(library.AddEnum({"Again", kScopeGuid}));
  // kIID_ISample was never added by name here, but it is already taken: it is the interface that
  // came in with Sample's dispatch table.
  EXPECT_FALSE(library.AddCoclass({"Clash", kIID_ISample, nullptr}));
  // The coclass brought its interface and the interface its events.
  EXPECT_EQ(library.interfaces().size(), 2u);

  Ref<ITypeInfo> coclass;
  ASSERT_EQ(library.GetTypeInfoOfGuid(kCLSID_Sample, coclass.Receive()), S_OK);
  TypeAttr attr{};
  ASSERT_EQ(coclass->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr.kind, TypeKind::kCoclass);
  // Index 0 and index 1 are the two implemented types; index 1 is the event interface, marked as a
  // source because the object calls it and the host implements it. Index 2 is past the end.
  EXPECT_EQ(attr.impl_count, 2);
  std::int32_t flags = 0;
  Ref<ITypeInfo> source;
  ASSERT_EQ(coclass->GetImplType(1, &flags, source.Receive()), S_OK);
  EXPECT_TRUE(flags & kImplTypeSource);
  ASSERT_EQ(source->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr.guid, kIID_ISampleEvents);
  Ref<ITypeInfo> none;
  EXPECT_EQ(coclass->GetImplType(2, &flags, none.Receive()), TYPE_E_ELEMENTNOTFOUND);

  Ref<ITypeInfo> scope;
  ASSERT_EQ(library.GetTypeInfoOfGuid(kScopeGuid, scope.Receive()), S_OK);
  ASSERT_EQ(scope->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr.kind, TypeKind::kEnum);
  ASSERT_EQ(attr.var_count, 2);
  VarDesc subtree{};
  // Values keep the order they were added in, so index 1 is the second one, SEARCH_SUBTREE with
  // value 2.
  ASSERT_EQ(scope->GetVarDesc(1, &subtree), S_OK);
  EXPECT_STREQ(subtree.name, "SEARCH_SUBTREE");
  EXPECT_EQ(subtree.value, 2);
  std::uint32_t context = 0;
  // Only the help context is asked for; it is the 5 given to AddEnum.
  ASSERT_EQ(scope->GetDocumentation(kMemberIdNil, nullptr, nullptr, &context, nullptr), S_OK);
  EXPECT_EQ(context, 5u);

  const GUID nothing = {7, 7, 7, {7, 7, 7, 7, 7, 7, 7, 7}};
  Ref<ITypeInfo> missing;
  EXPECT_EQ(library.GetTypeInfoOfGuid(nothing, missing.Receive()), TYPE_E_ELEMENTNOTFOUND);
}

}  // namespace
}  // namespace riviz::testing
