// FindEntry, FindNextEntry and FindPrevEntry through the control's dispatch interface: keyed finds in index order, the ends of the walk, the optional arguments, the module-wide iteration and clients without the KTR 8 features.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/bstr.h"
#include "core/find_iteration.h"
#include "core/ktr8_detection.h"
#include "core/module_features.h"
#include "tests/support/features_restored.h"
#include "tests/support/model_tree.h"

namespace riviz::testing {
namespace {

// OU=Staff holds five users (AddStaff); by surname they run Bob, Kim, Eve, Max, Ann,
// by relative name Ann, Bob, Eve, Kim, Max.
class FindEntryTest : public ModelTree {
 protected:
  void SetUp() override {
    ModelTree::SetUp();
    ASSERT_EQ(AddStaff(), KR_OK);
  }

  LateResult Find(std::vector<Variant> args) {
    return LateCall(control(), "FindEntry", std::move(args));
  }
  LateResult Next() { return LateCall(control(), "FindNextEntry"); }
  LateResult Prev() { return LateCall(control(), "FindPrevEntry"); }
};

// The short name of the entry a call gave, or the message number it raised.
std::string Outcome(const LateResult& r) {
  if (r.hr == DISP_E_EXCEPTION) return std::to_string(r.scode);
  if (r.hr != S_OK) return "hr " + std::to_string(r.hr);
  if (!r.dispatch()) return "no entry";
  return LateGet(r.dispatch(), "ShortName").text();
}

// A text passed by reference, as some hosts pass their variables.
class ByRefText {
 public:
  explicit ByRefText(const char* text) : text_(text), raw_(text_.get()) {}
  Variant get() const {
    VARIANT v{};
    v.vt = VT_BYREF | VT_BSTR;
    v.pbstrVal = const_cast<BSTR*>(&raw_);
    return Variant::CopyOf(v);
  }

 private:
  Bstr text_;
  BSTR raw_;
};

TEST_F(FindEntryTest, NextAndPrevStepFromTheFoundEntryInIndexOrder) {
  EXPECT_EQ(Outcome(Find(Args(Variant(kStaff), Variant("Surname"), Variant("c")))), "CN=Eve");
  const struct Step {
    bool next;
    const char* entry;
  } steps[] = {{true, "CN=Max"},
               // Turning round gives the entry before the one given last.
               {false, "CN=Eve"},
               {false, "CN=Kim"},
               {true, "CN=Eve"},
               {true, "CN=Max"}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.entry);
    EXPECT_EQ(Outcome(s.next ? Next() : Prev()), s.entry);
  }
  // A find by name alone leaves the iteration where it was.
  EXPECT_EQ(Outcome(Find(Args(Variant(kStaff)))), "OU=Staff");
  EXPECT_EQ(Outcome(Next()), "CN=Ann");
  // The entry reads its own information and belongs to the container.
  LateResult prev = Prev();
  ASSERT_EQ(prev.hr, S_OK);
  EXPECT_EQ(LateGet(prev.dispatch(), "FullName").text(), std::string(kStaff) + "\\CN=Max");
}

TEST_F(FindEntryTest, TheKeyNamesTheIndexAndTheValueIsTypedDownTo) {
  ByRefText surname("Surname");
  struct Row {
    const char* what;
    Variant key;
    Variant value;
    const char* entry;
  } rows[] = {
      {"surname at or after", Variant("Surname"), Variant("Bz"), "CN=Eve"},
      {"default index, blanks around its comma", Variant(" _BaseClass , _RDN "),
       Variant("User,CN=C"), "CN=Eve"},
      {"common name", Variant("CN"), Variant("f"), "CN=Kim"},
      {"key by reference", surname.get(), Variant("D"), "CN=Max"},
      {"numeric value as text", Variant("UniqueID"), Variant(25), "CN=Max"},
      {"numeric key", Variant(5), Variant("C"), "828"},
      {"numeric key without value", Variant(5), Variant::Missing(), "828"},
      {"index names are exact", Variant("surname"), Variant("C"), "828"},
      {"unknown index without value", Variant("Full Name"), Variant::Null(), "828"},
      {"no key: the entry of the name", Variant::Missing(), Variant("C"), "OU=Staff"},
      {"null key", Variant::Null(), Variant("C"), "OU=Staff"},
      {"no value", Variant("Surname"), Variant::Missing(), "OU=Staff"},
      {"null value", Variant("Surname"), Variant::Null(), "OU=Staff"},
      {"empty value", Variant("Surname"), Variant(""), "OU=Staff"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(Outcome(Find(Args(Variant(kStaff), r.key.Copy(), r.value.Copy()))), r.entry);
  }
  LateResult bad = Find(Args(Variant(kStaff), Variant(5)));
  EXPECT_EQ(bad.description, "Invalid KTR 8 Index.");
  // An empty name is refused for the plain and the keyed find alike; the key is looked at first.
  EXPECT_EQ(Outcome(Find(Args(Variant("")))), "601");
  EXPECT_EQ(Outcome(Find(Args(Variant(""), Variant("Surname"), Variant("C")))), "601");
  EXPECT_EQ(Outcome(Find(Args(Variant(""), Variant(5), Variant("C")))), "828");
}

TEST_F(FindEntryTest, ReadingPastEitherEndRaises825ThenTheIterationIsGone) {
  LateResult before = Next();
  EXPECT_EQ(Outcome(before), "826");
  EXPECT_EQ(before.description, "FindEntry is not called.");
  EXPECT_EQ(Outcome(Prev()), "826");

  struct Row {
    const char* value;
    const char* found;  // what FindEntry gives
    bool next;          // the direction read afterwards
  } rows[] = {{"Young", "CN=Ann", true}, {"Adams", "CN=Bob", false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.value);
    EXPECT_EQ(Outcome(Find(Args(Variant(kStaff), Variant("Surname"), Variant(r.value)))), r.found);
    LateResult end = r.next ? Next() : Prev();
    EXPECT_EQ(Outcome(end), "825");
    EXPECT_EQ(end.description, "No more entries.");
    EXPECT_EQ(Outcome(Next()), "826");
    EXPECT_EQ(Outcome(Prev()), "826");
  }
  // A value after every entry finds nothing at all.
  EXPECT_EQ(Outcome(Find(Args(Variant(kStaff), Variant("Surname"), Variant("Zz")))), "825");
  EXPECT_EQ(Outcome(Next()), "826");
  // A container the tree does not hold is the client's error, and leaves no iteration.
  EXPECT_EQ(Outcome(Find(Args(Variant(std::string(kStaff) + "\\OU=None"), Variant("Surname"),
                              Variant("C")))),
            "601");
  EXPECT_EQ(Outcome(Next()), "826");
}

TEST_F(FindEntryTest, TheIterationIsTheModulesAndEndsWithAnyControl) {
  Ref<IDispatch> other;
  ASSERT_EQ(CreateObject("RiVizLib.RiVizCtrl.1", other.Receive()), S_OK);
  EXPECT_EQ(Outcome(Find(Args(Variant(kStaff), Variant("Surname"), Variant("C")))), "CN=Eve");
  // The other control reads the same walk.
  EXPECT_EQ(Outcome(LateCall(other.get(), "FindNextEntry")), "CN=Max");
  other.Reset();
  EXPECT_EQ(Outcome(Next()), "826");
}

TEST_F(FindEntryTest, WithoutTheKtr8FeaturesFindsRaise827) {
  FeaturesRestored restore;
  Ktr8Detection none;
  Ktr8Detection without_entry_points;  // a client whose iterator names were not found
  without_entry_points.features = true;
  struct Row {
    const char* what;
    Ktr8Detection* detection;
  } rows[] = {{"features absent", &none}, {"entry points missing", &without_entry_points}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ModuleFeatures::Instance().RunFeatureDetection();
    ASSERT_EQ(Outcome(Find(Args(Variant(kStaff), Variant("Surname"), Variant("C")))), "CN=Eve");
    ModuleFeatures::Instance().SetFeatures(std::move(*r.detection));
    EXPECT_EQ(Outcome(Next()), "827");
    EXPECT_EQ(Outcome(Prev()), "827");
    LateResult keyed = Find(Args(Variant(kStaff), Variant("Surname"), Variant("C")));
    EXPECT_EQ(Outcome(keyed), "827");
    EXPECT_EQ(keyed.description, "Requires a Korvel client with KTR 8 features.");
    // The key is still checked, and a find by name needs no features.
    EXPECT_EQ(Outcome(Find(Args(Variant(kStaff), Variant("Nothing"), Variant("C")))), "828");
    EXPECT_EQ(Outcome(Find(Args(Variant(kStaff)))), "OU=Staff");
  }
}

}  // namespace
}  // namespace riviz::testing
