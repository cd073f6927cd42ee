// Invoke and GetIDsOfNames from a dispatch table: properties, methods, arguments, errors and threads.
#include "automation/dispatch_object.h"

#include <gtest/gtest.h>

#include <thread>

#include "automation/enum_variant.h"
#include "automation/framework_errors.h"
#include "tests/automation/dispatch_call.h"
#include "tests/automation/event_sink.h"
#include "tests/automation/sample_object.h"
#include "tests/support/live_objects.h"

namespace riviz::testing {
namespace {

// Calls a dispatch object as a scripting host would and checks the result, the exception record
// and the argument error index that come back. Plain calls go through the Call, Get and Put
// helpers, which gather these in an Outcome; where named arguments, references or null out
// pointers matter, the tests build DISPPARAMS and call Invoke themselves. Arguments sit in rgvarg
// in reverse, so an error index counts from the last argument written. The fixture supplies a
// fresh object, and the thread test gives that reference away. The closing death test builds
// tables whose rows are inconsistent.
constexpr std::uint16_t kScriptCall = DISPATCH_METHOD | DISPATCH_PROPERTYGET;

class DispatchObjectTest : public ObjectTest {
 protected:
  // gtest builds a new fixture for each test, so a name put in one test is not seen by another.
  Ref<SampleObject> object_ = MakeRef<SampleObject>();
};

TEST_F(DispatchObjectTest, PropertiesReadAndWriteThroughInvoke) {
  Outcome count = Get(object_.get(), SampleObject::kCount);
  ASSERT_EQ(count.hr, S_OK);
  EXPECT_EQ(count.value.vt(), VT_I4);
  EXPECT_EQ(count.value.get().lVal, 3);

  ASSERT_EQ(Put(object_.get(), SampleObject::kName, Variant("list")).hr, S_OK);
  EXPECT_EQ(object_->Name(), "list");
  // Both bits together are what a script engine sends when it cannot tell a method call from a
  // property read; the getter must still be found.
  Outcome name = Call(object_.get(), SampleObject::kName, kScriptCall);
  ASSERT_EQ(name.hr, S_OK);
  EXPECT_EQ(name.value.bstr_view(), "list");

  // A null result pointer is allowed: the value is dropped, not leaked.
  EXPECT_EQ(object_->Invoke(SampleObject::kName, IID_NULL, 0, DISPATCH_PROPERTYGET, nullptr,
                            nullptr, nullptr, nullptr),
            S_OK);
}

TEST_F(DispatchObjectTest, WrongFlagsForAMemberAreRefused) {
  Outcome read_only = Put(object_.get(), SampleObject::kCount, Variant(std::int32_t{5}));
  // Writing a read-only property is a raised error: the HRESULT says only DISP_E_EXCEPTION, and
  // the actual code is in scode.
  EXPECT_EQ(read_only.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(read_only.excep.scode, CTL_E_SETNOTSUPPORTED);
  EXPECT_EQ(read_only.source(), "SampleObject");

  // kFail is a method, so neither a put nor a plain get matches it, and 999 matches no member.
  // Here the HRESULT itself carries the code.
  EXPECT_EQ(Put(object_.get(), SampleObject::kFail, Variant(std::int32_t{1})).hr,
            DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(Get(object_.get(), SampleObject::kFail, {Variant(std::int32_t{1})}).hr,
            DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(Get(object_.get(), 999).hr, DISP_E_MEMBERNOTFOUND);

  // A put must name its value DISPID_PROPERTYPUT.
  EXPECT_EQ(Call(object_.get(), SampleObject::kName, DISPATCH_PROPERTYPUT, {Variant("x")}).hr,
            DISP_E_PARAMNOTFOUND);
  // The refused put must not have reached the setter.
  EXPECT_EQ(object_->Name(), "");
}

TEST_F(DispatchObjectTest, MethodArgumentsPositionalNamedOptionalAndDefault) {
  struct Case {
    const char* label;
    std::vector<const char*> positional;  // texts; "?" sends the missing marker
    // The id of a named argument is the zero-based position of its parameter.
    std::vector<std::pair<DISPID, std::int32_t>> named;
    HRESULT hr;
    const char* text;
    // Index in rgvarg of the argument at fault; 0xFFFFFFFF in the rows where no single argument is
    // to blame.
    std::uint32_t arg_err;
  };
  // In "named twice" rgvarg is {1, "abc"} with ids {0}: both values claim position 0, and the
  // index reported is 1, the positional one. In "start not a number" it is {"x", "1", "abc"}, so
  // the third argument is reported as index 0.
  const Case cases[] = {
      {"required only", {"abc"}, {}, S_OK, "abc|missing|10", 0xFFFFFFFF},
      {"optional given", {"abc", "5"}, {}, S_OK, "abc|5|10", 0xFFFFFFFF},
      {"all given", {"abc", "5", "2"}, {}, S_OK, "abc|5|2", 0xFFFFFFFF},
      {"optional sent as missing", {"abc", "?", "?"}, {}, S_OK, "abc|missing|10", 0xFFFFFFFF},
      {"named skips an optional", {"abc"}, {{2, 3}}, S_OK, "abc|missing|3", 0xFFFFFFFF},
      {"named required", {}, {{0, 7}}, S_OK, "7|missing|10", 0xFFFFFFFF},
      {"too many", {"a", "b", "c", "d"}, {}, DISP_E_BADPARAMCOUNT, nullptr, 0xFFFFFFFF},
      {"none", {}, {}, DISP_E_BADPARAMCOUNT, nullptr, 0xFFFFFFFF},
      {"required sent as missing", {"?"}, {}, DISP_E_PARAMNOTOPTIONAL, nullptr, 0},
      {"unknown named position", {"abc"}, {{5, 1}}, DISP_E_PARAMNOTFOUND, nullptr, 0},
      {"named twice", {"abc"}, {{0, 1}}, DISP_E_PARAMNOTFOUND, nullptr, 1},
      {"start not a number", {"abc", "1", "x"}, {}, DISP_E_TYPEMISMATCH, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<Variant> values;
    std::vector<DISPID> ids;
    // Named values must come first in rgvarg, in the same order as their ids, because
    // rgdispidNamedArgs[i] names rgvarg[i].
    for (const auto& [id, value] : c.named) {
      values.emplace_back(value);
      ids.push_back(id);
    }
    // Positional arguments follow in reverse, so the first one written ends up last.
    for (auto it = c.positional.rbegin(); it != c.positional.rend(); ++it) {
      values.push_back(std::string_view(*it) == "?" ? Variant::Missing() : Variant(*it));
    }
    std::vector<VARIANT> args;
    // These are plain copies that borrow their strings from values, which must therefore outlive
    // the Invoke call.
    for (const Variant& v : values) args.push_back(v.get());
    DISPPARAMS params{args.data(), ids.data(), static_cast<std::uint32_t>(args.size()),
                      static_cast<std::uint32_t>(ids.size())};
    Outcome out;
    out.hr = object_->Invoke(SampleObject::kDescribe, IID_NULL, 0, DISPATCH_METHOD, &params,
                             out.value.ptr(), &out.excep, &out.arg_err);
    EXPECT_EQ(out.hr, c.hr);
    EXPECT_EQ(out.arg_err, c.arg_err);
    if (c.text) {
      EXPECT_EQ(out.value.bstr_view(), c.text);
    }
  }
}

TEST_F(DispatchObjectTest, ArgumentsAreConvertedToTheirDeclaredTypesThroughReferences) {
  Outcome scaled =
      Call(object_.get(), SampleObject::kScale, DISPATCH_METHOD, {Variant("2.5"), Variant("True")});
  ASSERT_EQ(scaled.hr, S_OK);
  EXPECT_EQ(scaled.value.vt(), VT_R8);
  EXPECT_DOUBLE_EQ(scaled.value.get().dblVal, 8.0);  // 2.5 * 3 = 7.5, rounded

  double factor = 0.5;
  VARIANT_BOOL round = VARIANT_FALSE;
  VARIANT args[2];
  args[1].vt = VT_R8 | VT_BYREF;
  args[1].pdblVal = &factor;
  args[0].vt = VT_BOOL | VT_BYREF;
  args[0].pboolVal = &round;
  DISPPARAMS params{args, nullptr, 2, 0};
  Outcome by_ref;
  by_ref.hr = object_->Invoke(SampleObject::kScale, IID_NULL, 0, DISPATCH_METHOD, &params,
                              by_ref.value.ptr(), nullptr, nullptr);
  ASSERT_EQ(by_ref.hr, S_OK);
  EXPECT_DOUBLE_EQ(by_ref.value.get().dblVal, 1.5);

  // A VARIANT by reference holding text reaches a VT_VARIANT parameter as sent.
  Variant name("beta");
  VARIANT ref;
  ref.vt = VT_VARIANT | VT_BYREF;
  ref.pvarVal = const_cast<VARIANT*>(&name.get());
  DISPPARAMS item_params{&ref, nullptr, 1, 0};
  Outcome item;
  item.hr = object_->Invoke(SampleObject::kItem, IID_NULL, 0, DISPATCH_PROPERTYGET, &item_params,
                            item.value.ptr(), nullptr, nullptr);
  ASSERT_EQ(item.hr, S_OK);
  EXPECT_EQ(item.value.bstr_view(), "beta");

  Outcome mismatch =
      Call(object_.get(), SampleObject::kScale, DISPATCH_METHOD, {Variant("many"), Variant(true)});
  EXPECT_EQ(mismatch.hr, DISP_E_TYPEMISMATCH);
  EXPECT_EQ(mismatch.arg_err, 1u);  // rgvarg runs right to left: Factor is index 1
}

TEST_F(DispatchObjectTest, DefaultMemberAndBadIndex) {
  // DISPID_VALUE leads to the same lookup as kItem. Indexes start at 0, so 2 is the third item,
  // and a 16-bit integer is accepted as well.
  Outcome by_value = Call(object_.get(), DISPID_VALUE, kScriptCall, {Variant(std::int16_t{2})});
  ASSERT_EQ(by_value.hr, S_OK);
  EXPECT_EQ(by_value.value.bstr_view(), "gamma");

  // A text argument looks an item up by its text instead of its position.
  Outcome by_name = Get(object_.get(), SampleObject::kItem, {Variant("alpha")});
  ASSERT_EQ(by_name.hr, S_OK);
  EXPECT_EQ(by_name.value.bstr_view(), "alpha");

  // A bad index stays the platform's bare code, with no exception record.
  for (std::int32_t index : {-1, 3}) {
    SCOPED_TRACE(index);
    Outcome out = Get(object_.get(), DISPID_VALUE, {Variant(index)});
    // The object holds three items, so -1 and 3 lie just outside the valid range 0 to 2.
    EXPECT_EQ(out.hr, DISP_E_BADINDEX);
    EXPECT_EQ(out.excep.bstrDescription, nullptr);
    EXPECT_EQ(out.excep.scode, 0);
  }
  // Text that matches no item is a raised error, unlike a number out of range.
  EXPECT_EQ(Get(object_.get(), DISPID_VALUE, {Variant("delta")}).hr, DISP_E_EXCEPTION);
}

TEST_F(DispatchObjectTest, NewEnumEnumeratesTheItems) {
  Outcome out = Get(object_.get(), DISPID_NEWENUM);
  ASSERT_EQ(out.hr, S_OK);
  ASSERT_EQ(out.value.vt(), VT_UNKNOWN);
  // QueryRef holds a reference of its own; the one in out.value is released separately.
  Ref<IEnumVARIANT> items = QueryRef<IEnumVARIANT>(out.value.get().punkVal);
  ASSERT_TRUE(items);

  VARIANT got[4];
  std::uint32_t fetched = 0;
  // Asking for four of three items still delivers the three; S_FALSE only says that fewer came
  // than were asked for.
  EXPECT_EQ(items->Next(4, got, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 3u);
  const char* expected[] = {"alpha", "beta", "gamma"};
  for (std::uint32_t i = 0; i < fetched; ++i) {
    // Adopt takes over the string Next handed out, so it is freed at the end of the pass. Slots
    // from fetched onwards were not filled and must not be adopted.
    Variant item = Variant::Adopt(got[i]);
    EXPECT_EQ(item.bstr_view(), expected[i]);
  }
}

TEST_F(DispatchObjectTest, DispatchErrorReachesTheCallerInTheExceptionRecord) {
  Outcome out =
      Call(object_.get(), SampleObject::kFail, DISPATCH_METHOD, {Variant(std::int32_t{601})});
  ASSERT_EQ(out.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(out.excep.scode, 601);
  EXPECT_EQ(out.excep.wCode, 0);
  EXPECT_EQ(out.description(), "Sample failure 601");
  EXPECT_EQ(out.excep.dwHelpContext, 7u);
  EXPECT_EQ(out.source(), "SampleObject");

  // Without an EXCEPINFO the caller still learns that an exception happened.
  Variant code(std::int32_t{602});
  VARIANT arg = code.get();
  DISPPARAMS params{&arg, nullptr, 1, 0};
  EXPECT_EQ(object_->Invoke(SampleObject::kFail, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr,
                            nullptr, nullptr),
            DISP_E_EXCEPTION);
}

TEST_F(DispatchObjectTest, SetOnAnObjectThatRefusesChangesRaises61837) {
  // The second constructor argument makes the object refuse changes.
  Ref<SampleObject> fixed = MakeRef<SampleObject>(std::vector<std::string>{}, true);
  Outcome out = Put(fixed.get(), SampleObject::kName, Variant("other"));
  ASSERT_EQ(out.hr, DISP_E_EXCEPTION);
  // This is the code the framework error table holds for kSetNotAllowed.
  EXPECT_EQ(out.excep.scode, 61837);
  EXPECT_EQ(out.excep.dwHelpContext, 0u);
  EXPECT_FALSE(out.description().empty());
}

TEST_F(DispatchObjectTest, NamesResolveWithoutRegardToCase) {
  // The first name is the member; those after it are its parameters, and they resolve to
  // positions. "start" is the third parameter and gives 2, "PATTERN" the first and gives 0.
  const char* names[] = {"dEsCrIbE", "start", "PATTERN"};
  DISPID ids[3];
  ASSERT_EQ(object_->GetIDsOfNames(IID_NULL, names, 3, 0, ids), S_OK);
  EXPECT_EQ(ids[0], SampleObject::kDescribe);
  EXPECT_EQ(ids[1], 2);
  EXPECT_EQ(ids[2], 0);

  const char* item[] = {"_newenum"};
  ASSERT_EQ(object_->GetIDsOfNames(IID_NULL, item, 1, 0, ids), S_OK);
  EXPECT_EQ(ids[0], DISPID_NEWENUM);

  // One unknown name fails the whole call, yet the ids array is still filled: names that were
  // found keep their id and the others get DISPID_UNKNOWN.
  const char* unknown[] = {"Describe", "Nope"};
  EXPECT_EQ(object_->GetIDsOfNames(IID_NULL, unknown, 2, 0, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], SampleObject::kDescribe);
  EXPECT_EQ(ids[1], DISPID_UNKNOWN);
  const char* missing[] = {"Missing"};
  EXPECT_EQ(object_->GetIDsOfNames(IID_NULL, missing, 1, 0, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], DISPID_UNKNOWN);

  // The interface id is a reserved argument that must be IID_NULL, so another id is refused even
  // though the name and the member exist.
  EXPECT_EQ(object_->GetIDsOfNames(kIID_ISample, names, 1, 0, ids), DISP_E_UNKNOWNINTERFACE);
  EXPECT_EQ(object_->Invoke(SampleObject::kCount, kIID_ISample, 0, DISPATCH_PROPERTYGET, nullptr,
                            nullptr, nullptr, nullptr),
            DISP_E_UNKNOWNINTERFACE);
}

TEST_F(DispatchObjectTest, CallsFromAnotherThreadAreRefusedButReferencesAreNot) {
  // These start as S_OK so that a call that was not refused, or not made, fails the checks below.
  HRESULT invoke = S_OK, names = S_OK, type_info = S_OK;
  std::thread other([&] {
    Outcome out = Get(object_.get(), SampleObject::kCount);
    invoke = out.hr;
    const char* name[] = {"Count"};
    DISPID id;
    names = object_->GetIDsOfNames(IID_NULL, name, 1, 0, &id);
    ITypeInfo* info = nullptr;
    type_info = object_->GetTypeInfo(0, 0, &info);
    // Taking and dropping references is safe anywhere.
    Ref<SampleObject> extra(object_.get());
  });
  // join also makes the results written by the other thread visible here, so they may be read only
  // after it.
  other.join();
  EXPECT_EQ(invoke, RPC_E_WRONG_THREAD);
  EXPECT_EQ(names, RPC_E_WRONG_THREAD);
  EXPECT_EQ(type_info, RPC_E_WRONG_THREAD);
  // The refused calls must leave the object usable on the thread that owns it.
  EXPECT_EQ(Get(object_.get(), SampleObject::kCount).hr, S_OK);

  // The last reference may go on another thread; the object ends there.
  std::thread last([moved = std::move(object_)]() mutable { moved.Reset(); });
  // The capture took the fixture's reference, so object_ is empty from here on and Reset dropped
  // the last one.
  last.join();
  EXPECT_EQ(LiveObjectCount(), 0);
}

TEST_F(DispatchObjectTest, DowncastFindsOnlyOurOwnClass) {
  EXPECT_EQ(DispatchObject::Downcast<SampleObject>(object_.get()), object_.get());
  // A sink is an object of another class, so the answer must be null and not a pointer of the
  // wrong type.
  Ref<RecordingSink> foreign = MakeRef<RecordingSink>();
  EXPECT_EQ(DispatchObject::Downcast<SampleObject>(foreign.get()), nullptr);
  EXPECT_EQ(DispatchObject::Downcast<SampleObject>(nullptr), nullptr);
}

class BadSignature final : public DispatchObject {
 public:
  // No instance is made; only the signature matters, a string result and no parameters.
  std::string Text() const { return {}; }
};

TEST(DispatchTableDeathTest, AHandlerThatDisagreesWithItsRowStopsTheProgram) {
  EXPECT_DEATH(DispatchTable({"Bad", "IBad", IID_NULL},
                             {{1, "Text", MemberKind::kGet, VT_I4, Bind<&BadSignature::Text>()}}),
               "returns a different type");
  EXPECT_DEATH(DispatchTable({"Bad", "IBad", IID_NULL},
                             {{1, "A", MemberKind::kGet, VT_BSTR, Bind<&BadSignature::Text>()},
                              {2, "a", MemberKind::kGet, VT_BSTR, Bind<&BadSignature::Text>()}}),
               "two dispatch ids with one name");
  EXPECT_DEATH(DispatchTable({"Bad", "IBad", IID_NULL}, {{1,
                                                          "A",
                                                          MemberKind::kMethod,
                                                          VT_BSTR,
                                                          Bind<&BadSignature::Text>(),
                                                          {{"X", VT_I4, true}}}}),
               "must be VT_VARIANT");
}

}  // namespace
}  // namespace riviz::testing
