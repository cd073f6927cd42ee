// RiVizCache: one cache per module, lookups by lowered key, ageing on the timer as the host pumps, factories per kind.
#include "core/riviz_cache.h"

#include <gtest/gtest.h>

#include <chrono>

#include "automation/hresult.h"
#include "entries/entry_lookup.h"
#include "entries/kr_entries.h"
#include "platform/message_queue.h"
#include "tests/entries/fake_collections.h"
#include "tests/support/model_tree.h"

namespace riviz::testing {
namespace {

using RiVizCacheTest = ModelTree;
using namespace std::chrono_literals;

// Runs the thread's messages until `ticks` timer ticks have been delivered.
// The cache's timer is the only one this thread has.
void PumpTicks(int ticks) {
  auto deadline = std::chrono::steady_clock::now() + 5s;
  for (int delivered = 0; delivered < ticks;) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the ageing timer did not tick";
    delivered += PumpMessages(200ms);
  }
}

TEST_F(RiVizCacheTest, TheProgIdGivesTheModulesOneCacheWithNoMembers) {
  Ref<IDispatch> made;
  ASSERT_EQ(CreateObject("RiVizLib.RiVizCache", made.Receive()), S_OK);
  Ref<RiVizCache> module = RiVizCache::Instance();
  ASSERT_TRUE(module);  // the control made it
  EXPECT_EQ(made.get(), static_cast<IDispatch*>(module.get()));
  EXPECT_EQ(LateGet(made.get(), "Count").hr, DISP_E_UNKNOWNNAME);
}

TEST_F(RiVizCacheTest, AKeptCollectionIsHandedOutAgainUntilItExpires) {
  FactoryScope pictures(CacheKind::kPictures, [](const std::string&) -> Ref<IDispatch> {
    return MakeRef<FakeLayouts>("pictures");
  });
  Ref<RiVizCache> cache = RiVizCache::Instance();
  Ref<IDispatch> first = cache->GetPictures();
  EXPECT_EQ(cache->GetPictures(), first);
  // Four ticks count the node down; the lookup sets it back to four.
  PumpTicks(4);
  EXPECT_EQ(cache->GetPictures(), first);
  PumpTicks(4);
  EXPECT_EQ(cache->node_count(), 1u);
  // The fifth tick finds it at zero: pictures always go when they expire.
  PumpTicks(1);
  EXPECT_EQ(cache->node_count(), 0u);
  Ref<IDispatch> second = cache->GetPictures();
  EXPECT_NE(second, first);
}

TEST_F(RiVizCacheTest, TheFirstTwoExpiredEntriesCollectionsStay) {
  const char* containers[] = {"KTR:\\\\ACME\\O=Acme", "KTR:\\\\ACME\\O=Acme\\OU=Sales",
                              "KTR:\\\\ACME\\O=Acme\\OU=Empty"};
  std::vector<Ref<IDispatch>> first;
  for (const char* full : containers) first.push_back(EntriesOf(full));
  Ref<RiVizCache> cache = RiVizCache::Instance();
  ASSERT_EQ(cache->node_count(), 3u);
  PumpTicks(5);
  EXPECT_EQ(cache->node_count(), 2u);
  PumpTicks(3);
  EXPECT_EQ(cache->node_count(), 2u);
  int renewed = 0;
  for (std::size_t i = 0; i < first.size(); ++i) {
    if (EntriesOf(containers[i]) != first[i]) ++renewed;
  }
  EXPECT_EQ(renewed, 1);
}

TEST_F(RiVizCacheTest, KeysIgnoreCaseAndEntriesKeysIncludeTheFilters) {
  Ref<IDispatch> sales = EntriesOf("KTR:\\\\ACME\\O=Acme\\OU=Sales");
  EXPECT_EQ(EntriesOf("KTR:\\\\acme\\o=ACME\\ou=sales"), sales);
  ASSERT_EQ(LatePut(control(), "Filters", Variant("User")).hr, S_OK);
  Ref<IDispatch> users = EntriesOf("KTR:\\\\ACME\\O=Acme\\OU=Sales");
  EXPECT_NE(users, sales);
  EXPECT_EQ(DispatchObject::Downcast<KrEntries>(users.get())->filters(), "User");
  ASSERT_EQ(LatePut(control(), "Filters", Variant("USER")).hr, S_OK);
  EXPECT_EQ(EntriesOf("KTR:\\\\ACME\\O=Acme\\OU=Sales"), users);

  FactoryScope layouts(CacheKind::kLayouts, &FakeLayouts::Make);
  FakeLayouts::made = 0;
  Ref<RiVizCache> cache = RiVizCache::Instance();
  Ref<IDispatch> upper = cache->GetLayouts("ACME");
  EXPECT_EQ(cache->GetLayouts("acme"), upper);
  EXPECT_EQ(FakeLayouts::made, 1);
  EXPECT_EQ(LateGet(upper.get(), "Tree").text(), "ACME");  // told the tree as written
}

TEST_F(RiVizCacheTest, MissingFactoriesAndFailingOnesStoreNothing) {
  // The module registers its own factories; this test is about their absence.
  FactoryScope no_layouts(CacheKind::kLayouts, nullptr);
  FactoryScope no_field_types(CacheKind::kFieldTypes, nullptr);
  FactoryScope no_pictures(CacheKind::kPictures, nullptr);
  Ref<RiVizCache> cache = RiVizCache::Instance();
  for (const char* name : {"Layouts", "FieldTypes", "Pictures"}) {
    SCOPED_TRACE(name);
    LateResult r = LateGet(control(), name);
    EXPECT_EQ(r.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(r.scode, kCollectionNotAvailable);
    EXPECT_NE(r.description.find("is not available"), std::string::npos) << r.description;
  }
  FactoryScope layouts(CacheKind::kLayouts, &FakeLayouts::Make);
  EXPECT_EQ(RiVizCache::SetFactory(CacheKind::kEntries, &FakeLayouts::Make), nullptr);
  try {
    static_cast<void>(cache->GetLayouts("BROKEN"));
    ADD_FAILURE() << "the failing factory's error was lost";
  } catch (const DispatchError& e) {
    EXPECT_EQ(e.code(), 605);
  }
  EXPECT_EQ(cache->node_count(), 0u);
  // Errors of the collection's Item pass on.
  try {
    static_cast<void>(cache->GetLayout("ACME", "Spaceship"));
    ADD_FAILURE() << "an unknown layout was found";
  } catch (const DispatchError& e) {
    EXPECT_EQ(e.code(), 604);
  }
}

TEST_F(RiVizCacheTest, RefreshingKeptEntriesMarksEveryKeptListStale) {
  Ref<IDispatch> sales = EntriesOf("KTR:\\\\ACME\\O=Acme\\OU=Sales");
  ASSERT_EQ(LateGet(sales.get(), "Count").integer(), 3);
  KrEntries* list = DispatchObject::Downcast<KrEntries>(sales.get());
  EXPECT_FALSE(list->stale());
  RefreshKeptEntries(*RiVizCache::Instance());
  EXPECT_TRUE(list->stale());
}

TEST_F(RiVizCacheTest, TheCacheEndsWithItsLastReference) {
  EXPECT_TRUE(RiVizCache::Instance());
  control_.Reset();
  EXPECT_FALSE(RiVizCache::Instance());
  EXPECT_EQ(LiveObjectCount(), 0);
}

}  // namespace
}  // namespace riviz::testing
