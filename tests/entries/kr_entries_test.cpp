// KrEntries through its dispatch interface: listing with and without Filters, Item by name and position, Add, Remove, Refresh.
#include "entries/kr_entries.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "automation/connection_point.h"
#include "automation/hresult.h"
#include "control/riviz_ctrl.h"
#include "entries/kr_entry.h"
#include "tests/automation/event_sink.h"
#include "tests/entries/fake_collections.h"
#include "tests/support/model_tree.h"

namespace riviz::testing {
namespace {

using KrEntriesTest = ModelTree;

// Exercises the entries collection through late-bound calls, as a script would use it, against the
// tree that the fixture sets up. The collection keeps the list it has read until Refresh, while
// lookups by name, Add and Remove work without reading it again; many checks turn on that
// difference. ShortNames reads a whole list by position, and ExpectMessage checks a raised
// catalogue message. Where a call should change the store, or leave it alone, Info asks the store
// directly instead of trusting the collection.
constexpr const char* kSales = "KTR:\\\\ACME\\O=Acme\\OU=Sales";

std::vector<std::string> ShortNames(IDispatch* entries) {
  std::vector<std::string> names;
  std::int32_t count = LateGet(entries, "Count").integer();
  for (std::int32_t i = 0; i < count; ++i) {
    // An integer argument selects by position, counted from 0, where a string selects by name.
    LateResult item = LateGet(entries, "Item", Args(Variant(i)));
    EXPECT_EQ(item.hr, S_OK) << item.description;
    // An item that failed has no object to ask. It is left out, so the returned list also comes
    // out short.
    if (item.dispatch()) names.push_back(LateGet(item.dispatch(), "ShortName").text());
  }
  return names;
}

// A raised message arrives as DISP_E_EXCEPTION, with the catalogue number in scode. The text is
// compared only when the caller gives one.
void ExpectMessage(const LateResult& r, SCODE code, std::string_view text = {}) {
  EXPECT_EQ(r.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(r.scode, code) << r.description;
  if (!text.empty()) {
    EXPECT_EQ(r.description, text);
  }
}

// The order of the layouts in Filters decides the order of the list: "Organizational Unit,User"
// puts OU=East first and "User,Organizational Unit" puts it last. A layout with no entries here,
// such as Computer, gives an empty list, unlike an empty filter, which lists all three.
TEST_F(KrEntriesTest, FiltersListEachLayoutInTurn) {
  struct Case {
    const char* filters;
    std::vector<std::string> names;
  } cases[] = {
      {"", {"CN=Lee", "CN=Pat", "OU=East"}},
      {"Organizational Unit,User", {"OU=East", "CN=Lee", "CN=Pat"}},
      {"User,Organizational Unit", {"CN=Lee", "CN=Pat", "OU=East"}},
      {"Organizational Unit", {"OU=East"}},
      {"Computer", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filters);
    // Filters belongs to the control and is set before the collection is asked for, so the list is
    // read under the case's filter.
    ASSERT_EQ(LatePut(control(), "Filters", Variant(c.filters)).hr, S_OK);
    Ref<IDispatch> entries = EntriesOf(kSales);
    EXPECT_EQ(ShortNames(entries.get()), c.names);
  }
}

TEST_F(KrEntriesTest, ItemByNameMakesTheEntryWithoutListing) {
  Ref<IDispatch> entries = EntriesOf(kSales);
  // stale() is not reached by late binding, so the object behind the interface is needed.
  KrEntries* list = DispatchObject::Downcast<KrEntries>(entries.get());
  LateResult pat = LateGet(entries.get(), "Item", Args(Variant("CN=Pat")));
  ASSERT_EQ(pat.hr, S_OK);
  EXPECT_EQ(LateGet(pat.dispatch(), "FullName").text(), std::string(kSales) + "\\CN=Pat");
  // The default member, with the name passed by reference as some hosts do.
  Bstr name("CN=Lee");
  // A by-reference variant points at a variable holding the string, not at the string, so raw must
  // outlive the call. The Bstr still owns the text.
  BSTR raw = name.get();
  VARIANT by_ref{};
  by_ref.vt = VT_BYREF | VT_BSTR;
  by_ref.pbstrVal = &raw;
  LateResult lee = Late(entries.get(), "Item", DISPATCH_PROPERTYGET, Args(Variant::CopyOf(by_ref)));
  ASSERT_EQ(lee.hr, S_OK) << lee.description;
  EXPECT_EQ(LateGet(lee.dispatch(), "ShortName").text(), "CN=Lee");
  // Still stale after two successful lookups: neither of them read the list.
  EXPECT_TRUE(list->stale());

  // An empty name is an entry that is not found, not a position or a bad argument.
  ExpectMessage(LateGet(entries.get(), "Item", Args(Variant(""))), 601,
                "Directory entry not found");
  ExpectMessage(LateGet(entries.get(), "Item", Args(Variant("CN=Nobody"))), 601);
  // Failed lookups do not fall back on reading the list either.
  EXPECT_TRUE(list->stale());
}

TEST_F(KrEntriesTest, PositionsOutsideTheListRaiseBadIndex) {
  Ref<IDispatch> empty = EntriesOf("KTR:\\\\ACME\\O=Acme\\OU=Empty");
  EXPECT_EQ(LateGet(empty.get(), "Count").integer(), 0);
  // In an empty list even position 0 is outside.
  EXPECT_EQ(LateGet(empty.get(), "Item", Args(Variant(0))).hr, DISP_E_BADINDEX);
  Ref<IDispatch> sales = EntriesOf(kSales);
  // Sales has three entries, so 0 to 2 are valid and 3 is the first position past the end.
  for (std::int32_t position : {-1, 3, 1000}) {
    SCOPED_TRACE(position);
    EXPECT_EQ(LateGet(sales.get(), "Item", Args(Variant(position))).hr, DISP_E_BADINDEX);
  }
  // Positions convert from other types; what does not convert fails the conversion.
  LateResult two = LateGet(sales.get(), "Item", Args(Variant(2.0)));
  ASSERT_EQ(two.hr, S_OK);
  EXPECT_EQ(LateGet(two.dispatch(), "ShortName").text(), "OU=East");
  // Null converts to no position, so the error is a type mismatch and not a bad index.
  EXPECT_EQ(LateGet(sales.get(), "Item", Args(Variant::Null())).hr, DISP_E_TYPEMISMATCH);
}

TEST_F(KrEntriesTest, RefreshListsAgain) {
  Ref<IDispatch> sales = EntriesOf(kSales);
  EXPECT_EQ(LateGet(sales.get(), "Count").integer(), 3);
  ASSERT_EQ(AddUser("CN=Kim.OU=Sales.O=Acme"), KR_OK);
  // The first Count read the list, so the entry added since does not show until Refresh.
  EXPECT_EQ(LateGet(sales.get(), "Count").integer(), 3);
  EXPECT_EQ(LateCall(sales.get(), "Refresh").hr, S_OK);
  EXPECT_EQ(LateGet(sales.get(), "Count").integer(), 4);
}

TEST_F(KrEntriesTest, AddStartsANewEntryWithoutWritingIt) {
  // First the client's own answer, without the module's layouts collection.
  std::optional<FactoryScope> client_only(std::in_place, CacheKind::kLayouts, nullptr);
  Ref<IDispatch> sales = EntriesOf(kSales);
  LateResult added = LateCall(sales.get(), "Add", Args(Variant("User"), Variant("CN=New")));
  ASSERT_EQ(added.hr, S_OK) << added.description;
  EXPECT_EQ(LateGet(added.dispatch(), "FullName").text(), std::string(kSales) + "\\CN=New");
  EXPECT_FALSE(LateGet(added.dispatch(), "Alias").boolean());
  // The entry has its full name already but is still marked as new.
  EXPECT_TRUE(DispatchObject::Downcast<KrEntry>(added.dispatch())->is_new());
  KrResult found = KR_OK;
  // found starts as KR_OK, so the not-found result below must come from the lookup itself.
  Info("CN=New.OU=Sales.O=Acme", &found);
  EXPECT_EQ(found, KR_ERR_ENTRY_NOT_FOUND);

  // "alias" in lower case is accepted as a layout and makes an entry whose Alias is true, where
  // "User" gave false.
  LateResult alias = LateCall(sales.get(), "Add", Args(Variant("alias"), Variant("CN=A")));
  ASSERT_EQ(alias.hr, S_OK) << alias.description;
  EXPECT_TRUE(LateGet(alias.dispatch(), "Alias").boolean());

  struct Case {
    const char* layout;
    const char* name;
    SCODE code;
    const char* text;
  } refused[] = {
      {"User", "CN=Pat", 606, "Directory entry already exists"},
      {"Person", "CN=X", 811, "Layout 'Person' is not creatable"},
      {"Spaceship", "CN=X", 604, "Directory layout not found"},
  };
  // Each refusal comes from Add itself, before anything is written: a name already taken, a layout
  // that makes no entries, and an unknown layout.
  for (const Case& c : refused) {
    SCOPED_TRACE(c.layout);
    // An LDAP server's person is a structural class, which makes entries.
    if (OnLdap() && std::string_view(c.layout) == "Person") continue;
    ExpectMessage(LateCall(sales.get(), "Add", Args(Variant(c.layout), Variant(c.name))), c.code,
                  c.text);
  }
  // With a layouts collection in the cache, its Createable decides.
  client_only.reset();
  // client_only has ended by now and put the earlier factory back, so this scope saves that one
  // and restores it when the test ends.
  FactoryScope layouts(CacheKind::kLayouts, &FakeLayouts::Make);
  // FakeLayout answers false to Createable for "Computer", which Add turns into 811; "User"
  // answers true and goes through.
  ExpectMessage(LateCall(sales.get(), "Add", Args(Variant("Computer"), Variant("CN=X"))), 811,
                "Layout 'Computer' is not creatable");
  EXPECT_EQ(LateCall(sales.get(), "Add", Args(Variant("User"), Variant("CN=X"))).hr, S_OK);
}

TEST_F(KrEntriesTest, NamesHoldingAZeroByteAreRefused) {
  // The client takes names zero-terminated: each would reach it cut at the zero byte.
  const std::string lee("CN=Lee\0x", 8);
  // The length is given because a plain C string would end at the zero byte: 4 characters, the
  // zero and 5 more make 10.
  const std::string user("User\0Group", 10);
  struct Case {
    const char* name;
    const char* member;
    std::vector<Variant> args;
  } cases[] = {
      {"a new entry's name", "Add", Args(Variant("User"), Variant(std::string("CN=New\0x", 8)))},
      {"a new entry's layout", "Add", Args(Variant(user), Variant("CN=New"))},
      {"an entry to remove", "Remove", Args(Variant(lee))},
  };
  Ref<IDispatch> sales = EntriesOf(kSales);
  // The cases are taken by non-const reference so that their arguments can be moved into the call.
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectMessage(LateCall(sales.get(), c.member, std::move(c.args)), 831,
                  "Text may not contain a zero byte");
  }
  // Cut at the zero byte this would be CN=Lee, which exists, so a lookup that let it through would
  // return that entry.
  ExpectMessage(LateGet(sales.get(), "Item", Args(Variant(lee))), 831);
  ASSERT_EQ(LateCall(sales.get(), "Refresh").hr, S_OK);
  // Read afresh from the store, the list shows that CN=New was not added and CN=Lee was not
  // removed.
  EXPECT_EQ(ShortNames(sales.get()), (std::vector<std::string>{"CN=Lee", "CN=Pat", "OU=East"}));
}

TEST_F(KrEntriesTest, RemoveDeletesAndRaisesEntryDeletedOnce) {
  Ref<IDispatch> sales =
      EntriesOf(kSales);  // before the sink: setting FullName raises RefreshViews
  Ref<RecordingSink> sink = MakeRef<RecordingSink>();
  Ref<IConnectionPointContainer> container = QueryRef<IConnectionPointContainer>(control());
  ASSERT_TRUE(container);
  Ref<IConnectionPoint> point;
  ASSERT_EQ(container->FindConnectionPoint(kIID_DRiVizEvents, point.Receive()), S_OK);
  std::uint32_t cookie = 0;
  // The cookie identifies this connection and is what Unadvise needs at the end of the test.
  ASSERT_EQ(point->Advise(sink->identity(), &cookie), S_OK);

  // Reads the list before the removal, so that the later Count of 3 shows it was kept.
  EXPECT_EQ(LateGet(sales.get(), "Count").integer(), 3);
  LateResult removed = LateCall(sales.get(), "Remove", Args(Variant("CN=Lee")));
  ASSERT_EQ(removed.hr, S_OK) << removed.description;
  EXPECT_TRUE(removed.boolean());
  // Must stop the test when no event came, because the lines below read events[0].
  ASSERT_EQ(sink->events.size(), 1u);
  EXPECT_EQ(sink->events[0].id, CRiVizCtrl::kEntryDeleted);
  EXPECT_EQ(sink->events[0].arg_count, 1u);
  KrResult found = KR_OK;
  // Asks the store itself, since the collection's list still counts the removed entry.
  Info("CN=Lee.OU=Sales.O=Acme", &found);
  EXPECT_EQ(found, KR_ERR_ENTRY_NOT_FOUND);
  // The list is not read again until Refresh.
  EXPECT_EQ(LateGet(sales.get(), "Count").integer(), 3);

  // Failures raise and tell no one: a missing entry, a container with subordinates.
  ExpectMessage(LateCall(sales.get(), "Remove", Args(Variant("CN=Lee"))), 601);
  // A subordinate below OU=East makes the client refuse the removal with -627, which has no
  // message of its own and so arrives as 600 with the client's text.
  ASSERT_EQ(AddUser("CN=Sub.OU=East.OU=Sales.O=Acme"), KR_OK);
  ExpectMessage(LateCall(sales.get(), "Remove", Args(Variant("OU=East"))), 600,
                "Directory Services API error: -627 Entry has subordinates");
  // Still the one event from the successful removal.
  EXPECT_EQ(sink->events.size(), 1u);
  EXPECT_EQ(point->Unadvise(cookie), S_OK);
}

TEST_F(KrEntriesTest, RelativeIndexNeedsSortedEntries) {
  Ref<IDispatch> sales = EntriesOf(kSales);
  // Turning RelativeIndex on is refused for an unsorted collection; turning it off needs no
  // sorting and succeeds.
  ExpectMessage(LatePut(sales.get(), "RelativeIndex", Variant(true)), 829,
                "The entries are not sorted.");
  EXPECT_EQ(LatePut(sales.get(), "RelativeIndex", Variant(false)).hr, S_OK);
  EXPECT_FALSE(LateGet(sales.get(), "RelativeIndex").boolean());
}

}  // namespace
}  // namespace riviz::testing
