// Update of new entries (required fields, the add request, EntryAdded) and of edits the directory refuses, through KrEntry's dispatch interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/event_sink_base.h"
#include "tests/values/update_fixture.h"

namespace riviz::testing {
namespace {

using Texts = std::vector<std::string>;

// Records the control's EntryAdded events with their entry.
class EntrySink final : public EventSinkBase {
 public:
  struct Event {
    DISPID id;
    Ref<IDispatch> entry;
  };
  std::vector<Event> events;

  HRESULT Invoke(DISPID id, REFIID, LCID, std::uint16_t, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                 std::uint32_t*) override {
    // Other events are accepted and dropped, so the tests can compare the size of events with the
    // number of additions announced.
    if (id != CRiVizCtrl::kEntryAdded) return S_OK;
    Event e{id, nullptr};
    // An EntryAdded with other arguments is still recorded, but with a null entry: the count stays
    // right and the comparison with the expected entry fails.
    if (params->cArgs == 1 && params->rgvarg[0].vt == VT_DISPATCH) {
      e.entry = Ref<IDispatch>(params->rgvarg[0].pdispVal);
    }
    events.push_back(std::move(e));
    return S_OK;
  }

 private:
  // Private, so a sink can't be a local variable or be deleted from outside; its life is governed
  // by the references held on it.
  ~EntrySink() override = default;
};

class UpdateEntryTest : public UpdateTree {
 protected:
  void SetUp() override {
    UpdateTree::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so without this check the
    // layout would be defined on a tree that was not set up.
    if (HasFatalFailure()) return;
    // "Contact": named by CN, which with "Object Class" is left out of its
    // fields; "Surname" and "Title" are required, the others optional.
    KrBufferHandle request = 0;
    ASSERT_EQ(KrDSAllocBuffer(4096, &request), KR_OK);
    // The lists carry no labels, so their order gives them their meaning: the third names the
    // entry, the fourth holds the required fields and the fifth the optional ones. CN stands in
    // both the third and the fourth.
    const std::vector<std::vector<const char*>> lists = {{"Top"},
                                                         {"Organizational Unit"},
                                                         {"CN"},
                                                         {"CN", "Surname", "Title"},
                                                         {"Description", "See Also"}};
    ASSERT_EQ(KrDSInitBuffer(ctx(), KR_OP_DEFINE_LAYOUT, request), KR_OK);
    for (const auto& list : lists) {
      // Each list has to be begun before its items, since KrDSPutItem is not told which list an
      // item belongs to.
      ASSERT_EQ(KrDSBeginItemList(ctx(), request), KR_OK);
      for (const char* item : list) ASSERT_EQ(KrDSPutItem(ctx(), request, item), KR_OK);
    }
    KrLayoutDefRecord def{};
    def.flags = KR_LAYOUT_CREATABLE;
    ASSERT_EQ(KrDSDefineLayout(ctx(), "Contact", &def, request), KR_OK);
    KrDSFreeBuffer(request);
  }

  // Advises a recording sink on the control's events.
  Ref<EntrySink> Listen() {
    // Call this at most once in a test: point_ and cookie_ hold a single connection, and a second
    // call would overwrite the cookie TearDown needs to end the first.
    Ref<EntrySink> sink = MakeRef<EntrySink>();
    Ref<IConnectionPointContainer> container = QueryRef<IConnectionPointContainer>(control());
    EXPECT_TRUE(container);
    EXPECT_EQ(container->FindConnectionPoint(kIID_DRiVizEvents, point_.Receive()), S_OK);
    EXPECT_EQ(point_->Advise(sink->identity(), &cookie_), S_OK);
    return sink;
  }

  void TearDown() override {
    // The connection is ended and the point released before the base class takes the tree down.
    // point_ is null in tests that never called Listen.
    if (point_) point_->Unadvise(cookie_);
    point_.Reset();
    UpdateTree::TearDown();
  }

  bool Exists(const std::string& dn) {
    KrResult found = KR_OK;
    Info(dn, &found);
    // Only "not found" counts as a plain no. Another error also returns false, but fails the test,
    // so it can't pass for a missing entry.
    EXPECT_TRUE(found == KR_OK || found == KR_ERR_ENTRY_NOT_FOUND) << found;
    return found == KR_OK;
  }

  Ref<IConnectionPoint> point_;
  // Meaningful only while point_ is set.
  std::uint32_t cookie_ = 0;
};

TEST_F(UpdateEntryTest, MissingRequiredFieldSendsNothingAndKeepsTheEdits) {
  Ref<IDispatch> ann = NewEntry("Contact", "CN=Ann");
  ASSERT_EQ(SetField(ann.get(), "Surname", Variant("Ames")).hr, S_OK);
  std::size_t mark = Mark();
  ExpectMessage(Update(ann.get()), 818, "Must supply value for required field 'Title'");
  // Both kinds of request are ruled out, so the missing field must be noticed before anything goes
  // to the directory.
  EXPECT_TRUE(Calls(mark, "KrDSAddEntry").empty());
  EXPECT_TRUE(Calls(mark, "KrDSModifyEntry").empty());
  EXPECT_FALSE(Exists("CN=Ann.OU=Sales.O=Acme"));

  // Supplying the field is enough: the surname set before is still pending.
  ASSERT_EQ(SetField(ann.get(), "Title", Variant("Buyer")).hr, S_OK);
  ASSERT_EQ(Update(ann.get()).hr, S_OK);
  EXPECT_EQ(StoredTexts("CN=Ann.OU=Sales.O=Acme", "Surname"), Texts{"Ames"});
  EXPECT_EQ(StoredTexts("CN=Ann.OU=Sales.O=Acme", "Title"), Texts{"Buyer"});
}

TEST_F(UpdateEntryTest, NewEntryIsAddedNamingItsLayoutAndAnnouncedOnce) {
  // Listening starts before NewEntry, so an event raised as early as Entries.Add would push the
  // count past one.
  Ref<EntrySink> sink = Listen();
  Ref<IDispatch> ann = NewEntry("Contact", "CN=Ann");
  // Set in another order than the layout's: required fields go first, in its order.
  ASSERT_EQ(SetField(ann.get(), "Description", Variant("met at the fair")).hr, S_OK);
  ASSERT_EQ(SetField(ann.get(), "Title", Variant("Buyer")).hr, S_OK);
  ASSERT_EQ(SetField(ann.get(), "Surname", Variant("Ames")).hr, S_OK);
  std::size_t mark = Mark();
  LateResult updated = Update(ann.get());
  ASSERT_EQ(updated.hr, S_OK) << updated.description;
  EXPECT_TRUE(updated.boolean());
  // Shape appends the code to a call that failed, so this exact match also shows that each of
  // these calls returned 0. CN is not among the fields, although the layout lists it as required.
  EXPECT_EQ(Shape(mark), (Texts{"init 7", "name Object Class", "value \"Contact\"", "name Surname",
                                "value \"Ames\"", "name Title", "value \"Buyer\"",
                                "name Description", "value \"met at the fair\"", "add"}));
  EXPECT_EQ(StoredTexts("CN=Ann.OU=Sales.O=Acme", "Description"), Texts{"met at the fair"});
  EXPECT_EQ(LateGet(ann.get(), "Layout").hr, S_OK);

  ASSERT_EQ(sink->events.size(), 1u);
  EXPECT_EQ(sink->events[0].id, CRiVizCtrl::kEntryAdded);
  // The pointers are compared, so the event must hand out the very object the caller updated, not
  // another one for the same entry.
  EXPECT_EQ(sink->events[0].entry.get(), ann.get());

  // Now an existing entry: a second Update modifies it and tells no one.
  ASSERT_EQ(SetField(ann.get(), "Title", Variant("Chief Buyer")).hr, S_OK);
  mark = Mark();
  ASSERT_EQ(Update(ann.get()).hr, S_OK);
  // Only Title is sent, since the first Update left nothing else pending. The field takes two
  // changes in this order, and the value belongs to the second.
  EXPECT_EQ(Shape(mark), (Texts{"init 9", "change 6 Title", "change 2 Title",
                                "value \"Chief Buyer\"", "modify"}));
  EXPECT_EQ(sink->events.size(), 1u);
}

TEST_F(UpdateEntryTest, TheAddCarriesTheBaseLayoutsMandatoryFieldsWhenTheRestOverflowsIt) {
  // A user's "Surname" is mandatory in its base layout "Person", not in "User"
  // itself; "Description" sorts before it and fills more than one part.
  Ref<IDispatch> ann = NewEntry("User", "CN=Ann");
  Texts descriptions;
  // Thirty texts of 3 + 297 = 300 characters, 9000 in all; the leading number, 100 to 129, keeps
  // them distinct.
  for (int i = 100; i < 130; ++i) descriptions.push_back(std::to_string(i) + std::string(297, 'd'));
  ASSERT_EQ(SetField(ann.get(), "Description", TextArray(descriptions)).hr, S_OK);
  ASSERT_EQ(SetField(ann.get(), "Surname", Variant("Ames")).hr, S_OK);
  std::size_t mark = Mark();
  LateResult updated = Update(ann.get());
  ASSERT_EQ(updated.hr, S_OK) << updated.description;

  Texts shape = Shape(mark);
  auto add = std::find(shape.begin(), shape.end(), "add");
  ASSERT_NE(add, shape.end());
  // With five items or more before "add", the range compared below exists and lies wholly within
  // the add request.
  ASSERT_GE(add - shape.begin(), 5);
  EXPECT_EQ(
      Texts(shape.begin(), shape.begin() + 5),
      (Texts{"init 7", "name Object Class", "value \"User\"", "name Surname", "value \"Ames\""}));
  // The rest follows as modify requests.
  EXPECT_NE(std::find(add, shape.end(), "modify"), shape.end());
  EXPECT_EQ(StoredTexts("CN=Ann.OU=Sales.O=Acme", "Surname"), Texts{"Ames"});
  // The whole list is compared, so a value lost, repeated or moved where one request ends and the
  // next begins would show.
  EXPECT_EQ(StoredTexts("CN=Ann.OU=Sales.O=Acme", "Description"), descriptions);
}

TEST_F(UpdateEntryTest, RefusedEditsStayPendingForTheNextUpdate) {
  RIVIZ_STORE_ONLY("the store refuses a name naming no entry; an LDAP server keeps it as given");
  const std::string nobody = "KTR:\\\\ACME\\O=Acme\\OU=Sales\\CN=Nobody";
  Ref<IDispatch> pat = EntryOf(kPat);
  ASSERT_EQ(SetField(pat.get(), "Surname", Variant("Parker")).hr, S_OK);
  // A name of an entry that does not exist: the directory refuses the request.
  ASSERT_EQ(SetField(pat.get(), "See Also", TextArray({nobody})).hr, S_OK);
  ExpectMessage(Update(pat.get()), 601, "Directory entry not found");
  // Surname was valid by itself, yet keeps its old value: both edits travel in one request, which
  // is applied as a whole or not at all.
  EXPECT_EQ(StoredTexts("CN=Pat.OU=Sales.O=Acme", "Surname"), Texts{"Doe"});

  // Once the cause is gone, Update alone stores both edits.
  ASSERT_EQ(AddUser("CN=Nobody.OU=Sales.O=Acme"), KR_OK);
  std::size_t mark = Mark();
  ASSERT_EQ(Update(pat.get()).hr, S_OK);
  EXPECT_EQ(Calls(mark, "KrDSModifyEntry").size(), 1u);
  EXPECT_EQ(StoredTexts("CN=Pat.OU=Sales.O=Acme", "Surname"), Texts{"Parker"});
  // The name was set as a path from the root down and is read back in the directory's form, which
  // starts at the entry and uses dots.
  EXPECT_EQ(StoredTexts("CN=Pat.OU=Sales.O=Acme", "See Also"), Texts{"CN=Nobody.OU=Sales.O=Acme"});
}

TEST_F(UpdateEntryTest, RefusedLaterPartLeavesTheSentPartApplied) {
  RIVIZ_STORE_ONLY("the store refuses a name naming no entry; an LDAP server keeps it as given");
  Texts descriptions;
  // Six texts of 1000 characters, from 'a' to 'f'.
  for (char c = 'a'; c < 'g'; ++c) descriptions.push_back(std::string(1000, c));
  Ref<IDispatch> pat = EntryOf(kPat);
  ASSERT_EQ(SetField(pat.get(), "Description", TextArray(descriptions)).hr, S_OK);
  ASSERT_EQ(
      SetField(pat.get(), "See Also", TextArray({"KTR:\\\\ACME\\O=Acme\\OU=Sales\\CN=Nobody"})).hr,
      S_OK);
  ExpectMessage(Update(pat.get()), 601);
  // The first part went through; the field spread over both parts is pending whole.
  Texts applied = StoredTexts("CN=Pat.OU=Sales.O=Acme", "Description");
  EXPECT_FALSE(applied.empty());
  // Some but not all six values are stored; the exact number is left open, as it depends on how
  // much fits in the first request.
  EXPECT_LT(applied.size(), descriptions.size());

  ASSERT_EQ(AddUser("CN=Nobody.OU=Sales.O=Acme"), KR_OK);
  ASSERT_EQ(Update(pat.get()).hr, S_OK);
  // Values stored by the failed Update must not appear twice, though the field is sent again in
  // full.
  EXPECT_EQ(StoredTexts("CN=Pat.OU=Sales.O=Acme", "Description"), descriptions);
  EXPECT_EQ(StoredTexts("CN=Pat.OU=Sales.O=Acme", "See Also"), Texts{"CN=Nobody.OU=Sales.O=Acme"});
}

TEST_F(UpdateEntryTest, NewEntryAddedBeforeAFailureIsFinishedByTheNextUpdate) {
  RIVIZ_STORE_ONLY("the store refuses a name naming no entry; an LDAP server keeps it as given");
  Ref<EntrySink> sink = Listen();
  Ref<IDispatch> ann = NewEntry("Contact", "CN=Ann");
  ASSERT_EQ(SetField(ann.get(), "Surname", Variant("Ames")).hr, S_OK);
  ASSERT_EQ(SetField(ann.get(), "Title", Variant("Buyer")).hr, S_OK);
  // Enough description to overflow the add request, then a refused name.
  Texts descriptions;
  for (char c = 'a'; c < 'g'; ++c) descriptions.push_back(std::string(1000, c));
  ASSERT_EQ(SetField(ann.get(), "Description", TextArray(descriptions)).hr, S_OK);
  ASSERT_EQ(
      SetField(ann.get(), "See Also", TextArray({"KTR:\\\\ACME\\O=Acme\\OU=Sales\\CN=Nobody"})).hr,
      S_OK);
  ExpectMessage(Update(ann.get()), 601);
  EXPECT_TRUE(Exists("CN=Ann.OU=Sales.O=Acme"));
  // The entry exists by now, but it is not announced while part of its fields is still unsaved.
  EXPECT_TRUE(sink->events.empty());

  ASSERT_EQ(AddUser("CN=Nobody.OU=Sales.O=Acme"), KR_OK);
  // Marked after AddUser, so that whatever it sends is not counted as an add made by Update.
  std::size_t mark = Mark();
  ASSERT_EQ(Update(ann.get()).hr, S_OK);
  EXPECT_TRUE(Calls(mark, "KrDSAddEntry").empty());
  EXPECT_EQ(StoredTexts("CN=Ann.OU=Sales.O=Acme", "Description"), descriptions);
  EXPECT_EQ(StoredTexts("CN=Ann.OU=Sales.O=Acme", "See Also"), Texts{"CN=Nobody.OU=Sales.O=Acme"});
  // The announcement comes from the Update that completes the entry, even though that one sends no
  // add request.
  ASSERT_EQ(sink->events.size(), 1u);
  EXPECT_EQ(sink->events[0].entry.get(), ann.get());
}

}  // namespace
}  // namespace riviz::testing
