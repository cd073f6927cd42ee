// The late-bound call by member name: arguments in script order, named put, and failures as values.
#include "automation/late_call.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/automation/sample_object.h"
#include "tests/support/live_objects.h"

namespace riviz::testing {
namespace {

// Calls members by name through LateCall and checks what comes back. Each test lists its arguments
// in script order, makes the call, then looks at the returned HRESULT, the result Variant and the
// LateCallFailure. SampleObject supplies ordinary members and a raised error, while WideObject
// supplies a long parameter list. The failure repeats the HRESULT in either case, and its raised
// flag separates an exception thrown by the member from a bare error code.
constexpr std::uint16_t kScriptCall = DISPATCH_METHOD | DISPATCH_PROPERTYGET;

const IID kIID_IWide = {
    0x3C0F4E21, 0x8A52, 0x4D0B, {0x9E, 0x61, 0x27, 0xD4, 0x5A, 0x10, 0xC3, 0x7E}};

// A member of more parameters than a call lays out without the heap.
class WideObject final : public DispatchObject {
 public:
  // The static table is built on first use and outlives the objects, whose constructor hands it to
  // the base class.
  static const DispatchTable& Table() {
    // clang-format off
    static const DispatchTable table(
        {"WideObject", "IWide", kIID_IWide, "A member of ten parameters"},
        {{1, "Join", MemberKind::kMethod, VT_BSTR, Bind<&WideObject::Join>(),
          {{"A", VT_BSTR}, {"B", VT_BSTR}, {"C", VT_BSTR}, {"D", VT_BSTR}, {"E", VT_BSTR},
           {"F", VT_BSTR}, {"G", VT_BSTR}, {"H", VT_BSTR}, {"I", VT_BSTR}, {"J", VT_BSTR}}}});
    // clang-format on
    return table;
  }
  WideObject() : DispatchObject(Table()) {}

  // Joins the letters in parameter order, so any argument out of place shows up in the result.
  std::string Join(std::string_view a, std::string_view b, std::string_view c, std::string_view d,
                   std::string_view e, std::string_view f, std::string_view g, std::string_view h,
                   std::string_view i, std::string_view j) const {
    return std::string(a) + std::string(b) + std::string(c) + std::string(d) + std::string(e) +
           std::string(f) + std::string(g) + std::string(h) + std::string(i) + std::string(j);
  }

 private:
  ~WideObject() override = default;
};

class LateCallTest : public ObjectTest {
 protected:
  Ref<SampleObject> object_ = MakeRef<SampleObject>();
};

TEST_F(LateCallTest, ArgumentsArriveInScriptOrder) {
  std::vector<Variant> args;
  args.emplace_back("a*");
  args.emplace_back(5);
  args.emplace_back(2);
  Variant result;
  LateCallFailure failure;
  ASSERT_EQ(LateCall(object_.get(), "describe", kScriptCall, args, &result, &failure), S_OK);
  EXPECT_EQ(result.bstr_view(), "a*|5|2");
  EXPECT_EQ(failure.hresult, S_OK);
  // The callee only read them: the caller's Variants still hold their values.
  EXPECT_EQ(args[0].bstr_view(), "a*");
}

TEST_F(LateCallTest, ManyArgumentsArriveInScriptOrderToo) {
  Ref<WideObject> wide = MakeRef<WideObject>();
  std::vector<Variant> args;
  // The view points at the loop variable, which changes on the next pass, so each Variant has to
  // hold its own copy of the letter.
  for (char c = 'a'; c <= 'j'; ++c) args.emplace_back(std::string_view(&c, 1));
  Variant result;
  LateCallFailure failure;
  ASSERT_EQ(LateCall(wide.get(), "Join", kScriptCall, args, &result, &failure), S_OK);
  EXPECT_EQ(result.bstr_view(), "abcdefghij");

  // Too many for the member: refused by it, a bare result.
  args.emplace_back("k");
  // Eleven arguments now meet ten parameters.
  EXPECT_EQ(LateCall(wide.get(), "Join", kScriptCall, args, &result, &failure),
            DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(failure.hresult, DISP_E_BADPARAMCOUNT);
  EXPECT_FALSE(failure.raised);
}

TEST_F(LateCallTest, PutPassesTheLastArgumentAsTheValue) {
  std::vector<Variant> args;
  args.emplace_back("list");
  Variant result;
  LateCallFailure failure;
  // The single argument is the new value itself, so SetName receives "list". The check below reads
  // the object directly, not through a second late call.
  ASSERT_EQ(LateCall(object_.get(), "Name", DISPATCH_PROPERTYPUT, args, &result, &failure), S_OK);
  EXPECT_EQ(object_->Name(), "list");
}

TEST_F(LateCallTest, DispatchExceptionArrivesWithItsFields) {
  std::vector<Variant> args;
  // Fail uses this number twice, as the error code and inside the description, and adds the fixed
  // help context 7.
  args.emplace_back(601);
  Variant result;
  LateCallFailure failure;
  HRESULT hr = LateCall(object_.get(), "Fail", kScriptCall, args, &result, &failure);
  EXPECT_EQ(hr, DISP_E_EXCEPTION);
  EXPECT_TRUE(failure.raised);
  EXPECT_EQ(failure.hresult, DISP_E_EXCEPTION);
  EXPECT_EQ(failure.scode, 601);
  EXPECT_EQ(failure.description, "Sample failure 601");
  EXPECT_EQ(failure.help_context, 7u);
}

TEST_F(LateCallTest, UnknownMemberAndNullTargetAreBareResults) {
  Variant result;
  LateCallFailure failure;
  EXPECT_EQ(LateCall(object_.get(), "NoSuchMember", kScriptCall, {}, &result, &failure),
            DISP_E_UNKNOWNNAME);
  EXPECT_FALSE(failure.raised);
  EXPECT_EQ(failure.hresult, DISP_E_UNKNOWNNAME);
  EXPECT_TRUE(failure.description.empty());

  // A fresh failure, so E_POINTER cannot be mistaken for something the previous call left there.
  LateCallFailure null_failure;
  EXPECT_EQ(LateCall(nullptr, "Count", kScriptCall, {}, &result, &null_failure), E_POINTER);
  EXPECT_EQ(null_failure.hresult, E_POINTER);
}

TEST_F(LateCallTest, MemberIdsMarkTheUnknownParameters) {
  // The first name is the member and the others are its parameters: Describe has a Start but no
  // Nothing. One unknown name fails the whole lookup, yet the ids that were found are still filled
  // in.
  const std::vector<std::string> names{"Describe", "Start", "Nothing"};
  std::vector<DISPID> ids(names.size(), DISPID_UNKNOWN);
  EXPECT_EQ(LateMemberIds(object_.get(), names, ids.data()), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], SampleObject::kDescribe);
  EXPECT_NE(ids[1], DISPID_UNKNOWN);
  EXPECT_EQ(ids[2], DISPID_UNKNOWN);
}

TEST(LateCallFailureTest, BareResultWithoutExcepInfoIsNotRaised) {
  // With no EXCEPINFO there are no fields to report, so even DISP_E_EXCEPTION counts as a bare
  // result.
  LateCallFailure failure = LateCallFailure::Of(DISP_E_EXCEPTION, nullptr);
  EXPECT_FALSE(failure.raised);
  EXPECT_EQ(failure.hresult, DISP_E_EXCEPTION);
}

}  // namespace
}  // namespace riviz::testing
