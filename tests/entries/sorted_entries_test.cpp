// Sorted entries collections through the dispatch interface: listing in the order of the sort index, Item by absolute and relative position, the sort settings reaching kept collections, clients without the KTR 8 features.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/enum_variant.h"
#include "core/ktr8_detection.h"
#include "core/module_features.h"
#include "entries/kr_entries.h"
#include "tests/support/features_restored.h"
#include "tests/support/model_tree.h"

namespace riviz::testing {
namespace {

// OU=Staff holds five users (AddStaff) and the unit OU=Team. By surname the
// users run Bob, Kim, Eve, Max, Ann; the unit has no surname and comes last.
class SortedEntriesTest : public ModelTree {
 protected:
  void SetUp() override {
    ModelTree::SetUp();
    ASSERT_EQ(AddStaff(), KR_OK);
    ASSERT_EQ(Add("OU=Team.OU=Staff.O=Acme", "Organizational Unit"), KR_OK);
  }

  void Sort(bool sorted, const char* sort_by = nullptr) {
    ASSERT_EQ(LatePut(control(), "SortedEntries", Variant(sorted)).hr, S_OK);
    if (sort_by) {
      ASSERT_EQ(LatePut(control(), "SortBy", Variant(sort_by)).hr, S_OK);
    }
  }
};

// The short name of the entry Item gave, or the message number it raised.
std::string ItemName(IDispatch* entries, Variant index) {
  LateResult item = LateGet(entries, "Item", Args(std::move(index)));
  if (item.hr == DISP_E_EXCEPTION) return std::to_string(item.scode);
  if (item.hr != S_OK || !item.dispatch()) return "hr " + std::to_string(item.hr);
  return LateGet(item.dispatch(), "ShortName").text();
}

// Item(0) to Item(Count - 1).
std::vector<std::string> Listed(IDispatch* entries) {
  std::vector<std::string> names;
  std::int32_t count = LateGet(entries, "Count").integer();
  for (std::int32_t i = 0; i < count; ++i) names.push_back(ItemName(entries, Variant(i)));
  return names;
}

// What a for-each over the collection gives.
std::vector<std::string> Enumerated(IDispatch* entries) {
  std::vector<std::string> names;
  LateResult made = LateGet(entries, "_NewEnum");
  Ref<IEnumVARIANT> e =
      made.value.vt() == VT_UNKNOWN ? QueryRef<IEnumVARIANT>(made.value.get().punkVal) : nullptr;
  EXPECT_TRUE(e);
  if (!e) return names;
  VARIANT raw;
  std::uint32_t fetched = 0;
  HRESULT hr = S_OK;
  while ((hr = e->Next(1, &raw, &fetched)) == S_OK) {
    Variant item = Variant::Adopt(raw);
    names.push_back(LateGet(item.get().pdispVal, "ShortName").text());
  }
  EXPECT_EQ(hr, S_FALSE);
  return names;
}

using Names = std::vector<std::string>;

TEST_F(SortedEntriesTest, ACollectionListsInTheOrderOfTheSortIndex) {
  struct Row {
    const char* sort_by;
    const char* filters;
    Names names;
  } rows[] = {
      {"Surname", "", {"CN=Bob", "CN=Kim", "CN=Eve", "CN=Max", "CN=Ann", "OU=Team"}},
      {"_BaseClass,_RDN", "", {"OU=Team", "CN=Ann", "CN=Bob", "CN=Eve", "CN=Kim", "CN=Max"}},
      {"Surname", "User", {"CN=Bob", "CN=Kim", "CN=Eve", "CN=Max", "CN=Ann"}},
      {"CN",
       "Organizational Unit,User",
       {"CN=Ann", "CN=Bob", "CN=Eve", "CN=Kim", "CN=Max", "OU=Team"}},
      {"Surname", "Organizational Unit", {"OU=Team"}},
      // Layout names are taken as written, and an empty one names no layout.
      {"Surname", " User", {}},
      {"Surname", ",", {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.sort_by) + " / " + r.filters);
    Sort(true, r.sort_by);
    ASSERT_EQ(LatePut(control(), "Filters", Variant(r.filters)).hr, S_OK);
    Ref<IDispatch> entries = EntriesOf(kStaff);
    EXPECT_EQ(Listed(entries.get()), r.names);
    EXPECT_EQ(Enumerated(entries.get()), r.names);
    // Past the walk there is no entry; a name still finds its entry without the walk.
    auto count = static_cast<std::int32_t>(r.names.size());
    EXPECT_EQ(ItemName(entries.get(), Variant(count)), "601");
    EXPECT_EQ(ItemName(entries.get(), Variant(-1)), "601");
    EXPECT_EQ(ItemName(entries.get(), Variant("CN=Ann")), "CN=Ann");
  }
}

TEST_F(SortedEntriesTest, RelativeItemStepsFromTheWalksPlace) {
  Sort(true, "Surname");
  ASSERT_EQ(LatePut(control(), "Filters", Variant("User")).hr, S_OK);
  Ref<IDispatch> entries = EntriesOf(kStaff);
  ASSERT_EQ(LatePut(entries.get(), "RelativeIndex", Variant(true)).hr, S_OK);
  const struct Step {
    std::int32_t step;
    const char* entry;
  } steps[] = {{0, "CN=Bob"},
               {2, "CN=Eve"},
               {-1, "CN=Kim"},
               {0, "CN=Kim"},
               // A step out of the walk finds nothing and leaves the place as it was.
               {10, "601"},
               {-2, "601"},
               {0, "CN=Kim"},
               {3, "CN=Ann"},
               // One past the last entry is the end, where no entry is.
               {1, "601"},
               {-1, "CN=Ann"}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.step);
    EXPECT_EQ(ItemName(entries.get(), Variant(s.step)), s.entry);
  }
  ASSERT_EQ(LatePut(entries.get(), "RelativeIndex", Variant(false)).hr, S_OK);
  EXPECT_EQ(ItemName(entries.get(), Variant(1)), "CN=Kim");
  EXPECT_EQ(ItemName(entries.get(), Variant(1)), "CN=Kim");
}

TEST_F(SortedEntriesTest, SortSettingsReachACollectionTheHostHolds) {
  Ref<IDispatch> entries = EntriesOf(kStaff);
  const Names by_name = {"CN=Ann", "CN=Bob", "CN=Eve", "CN=Kim", "CN=Max", "OU=Team"};
  EXPECT_EQ(Listed(entries.get()), by_name);
  Sort(true);
  EXPECT_EQ(LateGet(control(), "SortBy").text(), "_BaseClass,_RDN");
  EXPECT_EQ(Listed(entries.get()),
            (Names{"OU=Team", "CN=Ann", "CN=Bob", "CN=Eve", "CN=Kim", "CN=Max"}));
  ASSERT_EQ(LatePut(control(), "SortBy", Variant("Surname")).hr, S_OK);
  EXPECT_EQ(Listed(entries.get()),
            (Names{"CN=Bob", "CN=Kim", "CN=Eve", "CN=Max", "CN=Ann", "OU=Team"}));
  // The walk holds what matched when it was made, until the next listing.
  ASSERT_EQ(AddUser("CN=Abe.OU=Staff.O=Acme", "Aaron"), KR_OK);
  EXPECT_EQ(LateGet(entries.get(), "Count").integer(), 6);
  ASSERT_EQ(LateCall(entries.get(), "Refresh").hr, S_OK);
  EXPECT_EQ(ItemName(entries.get(), Variant(0)), "CN=Abe");

  Sort(false);
  EXPECT_EQ(LateGet(control(), "SortBy").text(), "");
  EXPECT_EQ(OrderedOnStore(Listed(entries.get())),
            OrderedOnStore({"CN=Abe", "CN=Ann", "CN=Bob", "CN=Eve", "CN=Kim", "CN=Max", "OU=Team"}));
  EXPECT_EQ(LateGet(entries.get(), "Count").integer(), 7);
  EXPECT_EQ(LatePut(entries.get(), "RelativeIndex", Variant(true)).scode, 829);
}

TEST_F(SortedEntriesTest, WithoutTheKtr8FeaturesTheDirectoryOrderStays) {
  Sort(true, "Surname");
  Ref<IDispatch> entries = EntriesOf(kStaff);
  EXPECT_EQ(ItemName(entries.get(), Variant(0)), "CN=Bob");
  FeaturesRestored restore;
  ModuleFeatures::Instance().SetFeatures(Ktr8Detection{});
  const Names by_name = {"CN=Ann", "CN=Bob", "CN=Eve", "CN=Kim", "CN=Max", "OU=Team"};
  EXPECT_EQ(Listed(entries.get()), by_name);
  EXPECT_EQ(LatePut(entries.get(), "RelativeIndex", Variant(true)).scode, 829);
  EXPECT_EQ(LateGet(entries.get(), "Item", Args(Variant(6))).hr, DISP_E_BADINDEX);
  EXPECT_TRUE(ModuleFeatures::Instance().RunFeatureDetection());
  EXPECT_EQ(ItemName(entries.get(), Variant(0)), "CN=Bob");
}

}  // namespace
}  // namespace riviz::testing
