// CEnumEntries over KrEntries._NewEnum: every entry exactly once, a clean end, Skip, Reset, Clone.
#include "entries/enum_entries.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "automation/hresult.h"
#include "tests/support/model_tree.h"

namespace riviz::testing {
namespace {

using CEnumEntriesTest = ModelTree;

// Drives the enumerator behind a For Each loop the way a late-bound host does. EnumeratorOf gets
// _NewEnum through the dispatch interface and asks the returned object for IEnumVARIANT; Drain
// then calls Next until the end and collects short names. The tests cover a large and an empty
// container, moving about with Skip and Reset, and an item that cannot be made.
Ref<IEnumVARIANT> EnumeratorOf(IDispatch* entries) {
  LateResult made = LateGet(entries, "_NewEnum");
  EXPECT_EQ(made.hr, S_OK) << made.description;
  EXPECT_EQ(made.value.vt(), VT_UNKNOWN);
  return made.value.vt() == VT_UNKNOWN ? QueryRef<IEnumVARIANT>(made.value.get().punkVal) : nullptr;
}

// Short names from Next in chunks of `chunk` until it reports the end.
std::vector<std::string> Drain(IEnumVARIANT* e, std::uint32_t chunk) {
  std::vector<std::string> names;
  std::vector<VARIANT> items(chunk);
  for (;;) {
    std::uint32_t fetched = 0;
    HRESULT hr = e->Next(chunk, items.data(), &fetched);
    EXPECT_TRUE(hr == S_OK || hr == S_FALSE) << hr;
    // A failure is neither S_OK nor S_FALSE, so without this the loop could go on calling Next for
    // good.
    if (FAILED(hr)) break;
    // S_OK promises a full chunk and S_FALSE a short one. With 5000 entries in chunks of 64, 78
    // calls return S_OK and the next returns S_FALSE with the last 8.
    EXPECT_EQ(hr == S_OK, fetched == chunk);
    for (std::uint32_t i = 0; i < fetched; ++i) {
      // Next hands its caller ownership of each item; adopting it releases the item at the end of
      // the pass, so the slots can be filled again.
      Variant item = Variant::Adopt(items[i]);
      EXPECT_EQ(item.vt(), VT_DISPATCH);
      names.push_back(LateGet(item.get().pdispVal, "ShortName").text());
    }
    // Tested after the items are read, because the call that reports the end may still bring some.
    if (hr == S_FALSE) break;
  }
  return names;
}

TEST_F(CEnumEntriesTest, EveryEntryOfALargeContainerComesExactlyOnce) {
  ASSERT_EQ(Add("OU=Big.O=Acme", "Organizational Unit"), KR_OK);
  constexpr int kEntries = 5000;
  std::set<std::string> expected;
  for (int i = 0; i < kEntries; ++i) {
    std::string rdn = "CN=U" + std::to_string(i);
    ASSERT_EQ(AddUser(rdn + ".OU=Big.O=Acme"), KR_OK);
    expected.insert(rdn);
  }
  Ref<IDispatch> big = EntriesOf("KTR:\\\\ACME\\O=Acme\\OU=Big");
  Ref<IEnumVARIANT> e = EnumeratorOf(big.get());
  ASSERT_TRUE(e);
  std::vector<std::string> names = Drain(e.get(), 64);
  // The set comparison below folds duplicates, so the count is what shows an entry handed out
  // twice.
  EXPECT_EQ(names.size(), expected.size());
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected);
  // Past the end the loop stays over.
  VARIANT item;
  std::uint32_t fetched = 7;
  // fetched starts at 7 to show that Next writes the 0 itself.
  EXPECT_EQ(e->Next(1, &item, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  // The collection's own list was not read for the enumerator.
  EXPECT_TRUE(DispatchObject::Downcast<KrEntries>(big.get())->stale());
}

TEST_F(CEnumEntriesTest, AnEmptyContainerEndsAtOnce) {
  Ref<IDispatch> empty = EntriesOf("KTR:\\\\ACME\\O=Acme\\OU=Empty");
  Ref<IEnumVARIANT> e = EnumeratorOf(empty.get());
  ASSERT_TRUE(e);
  EXPECT_TRUE(Drain(e.get(), 1).empty());
}

TEST_F(CEnumEntriesTest, SkipResetAndClone) {
  Ref<IDispatch> sales = EntriesOf("KTR:\\\\ACME\\O=Acme\\OU=Sales");
  Ref<IEnumVARIANT> e = EnumeratorOf(sales.get());
  ASSERT_TRUE(e);
  // Sales holds three entries, so skipping two leaves OU=East alone. Drain then reaches the end,
  // and skipping one more reports S_FALSE.
  EXPECT_EQ(e->Skip(2), S_OK);
  EXPECT_EQ(Drain(e.get(), 4), std::vector<std::string>{"OU=East"});
  EXPECT_EQ(e->Skip(1), S_FALSE);

  // Reset goes back to the start and lists again.
  ASSERT_EQ(AddUser("CN=Kim.OU=Sales.O=Acme"), KR_OK);
  EXPECT_EQ(e->Reset(), S_OK);
  // With CN=Kim there are four entries; a Skip of 5 runs off the end, which is why a second Reset
  // is needed before draining.
  EXPECT_EQ(e->Skip(5), S_FALSE);
  EXPECT_EQ(e->Reset(), S_OK);
  // Four entries in chunks of 2 fill two calls exactly, so the end comes as a third call that
  // fetches nothing.
  EXPECT_EQ(OrderedOnStore(Drain(e.get(), 2)),
            OrderedOnStore({"CN=Kim", "CN=Lee", "CN=Pat", "OU=East"}));

  Ref<IEnumVARIANT> copy;
  EXPECT_EQ(e->Clone(copy.Receive()), E_NOTIMPL);
  // A refused Clone must leave the receiver empty.
  EXPECT_FALSE(copy);
}

TEST_F(CEnumEntriesTest, AFailingItemEndsTheLoopWithOutOfMemory) {
  // An alias listed in the container whose target is gone: making its entry fails.
  ASSERT_EQ(AddUser("CN=Gone.O=Acme"), KR_OK);
  if (OnLdap()) {
    EXPECT_EQ(AddAlias("CN=ToGone.OU=Empty.O=Acme", "CN=Gone.O=Acme"), KR_ERR_ILLEGAL_NAME);
    GTEST_SKIP() << "an LDAP alias holds its target alone, so CN cannot name it";
  }
  ASSERT_EQ(AddAlias("CN=ToGone.OU=Empty.O=Acme", "CN=Gone.O=Acme"), KR_OK);
  Ref<IDispatch> empty = EntriesOf("KTR:\\\\ACME\\O=Acme\\OU=Empty");
  Ref<IEnumVARIANT> e = EnumeratorOf(empty.get());
  ASSERT_TRUE(e);
  // The target goes only after the alias and the enumerator exist, so the failure falls on Next
  // and not on the setup.
  ASSERT_EQ(KrDSRemoveEntry(ctx(), "CN=Gone.O=Acme"), KR_OK);
  VARIANT item;
  std::uint32_t fetched = 9;
  // The missing target shows up as E_OUTOFMEMORY, and fetched is set from 9 to 0 so that the
  // caller reads no item.
  EXPECT_EQ(e->Next(1, &item, &fetched), E_OUTOFMEMORY);
  EXPECT_EQ(fetched, 0u);
}

}  // namespace
}  // namespace riviz::testing
