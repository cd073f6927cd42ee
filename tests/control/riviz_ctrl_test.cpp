// The control as a host drives it: full name and events, naming methods, login name, filters, sorting, objects handed out, site.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "automation/framework_errors.h"
#include "automation/type_info.h"
#include "control/about_dialog.h"
#include "tests/automation/sample_object.h"
#include "tests/control/control_fixture.h"

namespace riviz::testing {
namespace {

using ControlFullNameTest = ControlTest;

// A set is first normalised and then compared with the stored text. Only a difference stores it,
// fires RefreshViews, notifies the site and marks the control modified, and an invalid name counts
// as the empty text.
TEST_F(ControlFullNameTest, SetsNormaliseAndRaiseRefreshViewsOnlyOnChange) {
  RecordingControlSite site;
  Ref<IDispatch> control = NewControl(&site);
  Ref<RecordingSink> sink = MakeRef<RecordingSink>();
  Connect(control.get(), sink.get());

  // Applied in order to one control: what FullName reads back and whether
  // RefreshViews (with a bound-property note and a modified mark) follows.
  struct Step {
    const char* text;
    const char* reads_back;
    bool raises;
  };
  // The order matters, because each step is compared with what the one before left. The invalid
  // "KTR:\\ACME\" empties a stored name and so raises; the invalid "O=Acme.CN=x" after it finds
  // the name already empty and raises nothing.
  const Step steps[] = {
      {"KTR:\\\\ACME\\O=Acme", "KTR:\\\\ACME\\O=Acme", true},
      {"KTR:\\\\ACME\\O=Acme", "KTR:\\\\ACME\\O=Acme", false},     // the same text again
      {"  ktr:\\\\ACME\\O=Acme ", "KTR:\\\\ACME\\O=Acme", false},  // normalises to the same
      {"tree", "KTR:\\\\tree", true},
      {"TREE", "KTR:\\\\TREE", true},  // compared case-sensitively
      {"KTR:\\\\ACME\\", "", true},    // invalid: emptied
      {"O=Acme.CN=x", "", false},      // invalid while already empty
      {"", "", false},
      {"\\\\ACME\\O=Acme", "KTR:\\\\ACME\\O=Acme", true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.text);
    // The sink and the site keep adding to their records, so both are emptied to make the counts
    // below those of this step alone.
    sink->events.clear();
    site.Clear();
    // Even an invalid name is accepted with S_OK; the caller sees the rejection only in the empty
    // text read back.
    EXPECT_EQ(Put(control.get(), CRiVizCtrl::kFullName, Variant(step.text)).hr, S_OK);
    EXPECT_EQ(Text(Get(control.get(), CRiVizCtrl::kFullName)), step.reads_back);
    // Asserted because events[0] is read next when the step raises.
    ASSERT_EQ(sink->events.size(), step.raises ? 1u : 0u);
    if (step.raises) {
      EXPECT_EQ(sink->events[0].id, CRiVizCtrl::kRefreshViews);
      EXPECT_EQ(sink->events[0].arg_count, 0u);
    }
    EXPECT_EQ(site.changed(),
              step.raises ? std::vector<DISPID>{CRiVizCtrl::kFullName} : std::vector<DISPID>{});
    EXPECT_EQ(site.modified_count(), step.raises ? 1 : 0);
  }
  // The last step left KTR:\\ACME\O=Acme, and the short name is its last part.
  EXPECT_EQ(Text(GetByName(control.get(), "ShortName")), "O=Acme");
}

TEST_F(ControlTest, NamingMethodsSplitAndBuildFullNames) {
  Ref<IDispatch> control = NewControl();
  struct Row {
    const char* method;
    std::vector<const char*> args;
    const char* expected;
  };
  // Full names run from the root down and contexts from the leaf up, so O=Acme\OU=Unit turns into
  // OU=Unit.O=Acme and back. A tree alone has the context [Root], and dots around a context are
  // dropped. Bad input, such as a dot inside a tree name, gives an empty text and not an error, as
  // Text also checks for S_OK.
  const Row rows[] = {
      {"ContextFromFullName", {"KTR:\\\\ACME\\O=Acme\\OU=Unit"}, "OU=Unit.O=Acme"},
      {"ContextFromFullName", {"ACME"}, "[Root]"},
      {"ContextFromFullName", {"KTR:\\\\ACME\\O=Acme.x"}, ""},
      {"TreeFromFullName", {"KTR:\\\\ACME\\O=Acme\\OU=Unit"}, "ACME"},
      {"TreeFromFullName", {"KTR:\\\\\\O=Acme"}, ""},
      {"FullNameFromTreeAndContext", {"ACME", ".OU=Unit.O=Acme."}, "KTR:\\\\ACME\\O=Acme\\OU=Unit"},
      {"FullNameFromTreeAndContext", {"ACME", ""}, "KTR:\\\\ACME"},
      {"FullNameFromTreeAndContext", {"AC.ME", "O=Acme"}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.method) + "(" + row.args[0] + ")");
    // An initializer list has its length fixed when compiled and cannot be built from the row's
    // vector, so one and two arguments are written out separately.
    Outcome out =
        row.args.size() == 1
            ? CallByName(control.get(), row.method, {Variant(row.args[0])})
            : CallByName(control.get(), row.method, {Variant(row.args[0]), Variant(row.args[1])});
    EXPECT_EQ(Text(out), row.expected);
  }
}

TEST_F(ControlTest, LoginNameIsEmptyAtDesignTimeAndTheLoggedInUserAtRunTime) {
  // The site must outlive the control's use of it, and being declared first it is destroyed after
  // the control reference.
  RecordingControlSite site(/*user_mode=*/false);
  Ref<IDispatch> control = NewControl(&site);
  ASSERT_EQ(PutByName(control.get(), "FullName", Variant("KTR:\\\\ACME\\O=Acme")).hr, S_OK);
  EXPECT_EQ(Text(GetByName(control.get(), "LoginName")), "");

  // Only the site's mode changes here, with no new SetSite, so the control has to ask the site on
  // each read and not remember the first answer.
  site.set_user_mode(true);
  EXPECT_EQ(Text(GetByName(control.get(), "LoginName")), "KTR:\\\\ACME\\O=Acme\\CN=Admin");

  // A tree the client does not know is the client's error, passed on.
  ASSERT_EQ(PutByName(control.get(), "FullName", Variant("KTR:\\\\NOWHERE")).hr, S_OK);
  Outcome out = GetByName(control.get(), "LoginName");
  EXPECT_EQ(out.hr, DISP_E_EXCEPTION);
  // The outer result says only that an exception was raised; the client's own code travels in
  // scode.
  EXPECT_EQ(out.excep.scode, 805);
}

TEST_F(ControlTest, FiltersNotifiesBoundPropertyNineWithoutAnEvent) {
  RecordingControlSite site;
  Ref<IDispatch> control = NewControl(&site);
  Ref<RecordingSink> sink = MakeRef<RecordingSink>();
  Connect(control.get(), sink.get());

  // Unlike FullName, a changed filter notifies the site and marks the control modified but fires
  // nothing at the sink, which is checked at the end over all three sets.
  ASSERT_EQ(PutByName(control.get(), "Filters", Variant("User,Group")).hr, S_OK);
  EXPECT_EQ(Text(GetByName(control.get(), "Filters")), "User,Group");
  EXPECT_EQ(site.changed(), std::vector<DISPID>{CRiVizCtrl::kFilters});
  EXPECT_EQ(site.modified_count(), 1);

  site.Clear();
  ASSERT_EQ(PutByName(control.get(), "Filters", Variant("User,Group")).hr, S_OK);
  EXPECT_TRUE(site.changed().empty());
  // The comparison is case-sensitive: "user,group" differs from the stored "User,Group" and is a
  // change, while the identical text just before was not.
  ASSERT_EQ(PutByName(control.get(), "Filters", Variant("user,group")).hr, S_OK);
  EXPECT_EQ(site.changed(), std::vector<DISPID>{CRiVizCtrl::kFilters});
  EXPECT_TRUE(sink->events.empty());
}

TEST_F(ControlTest, TextPropertiesRefuseAZeroByteAndKeepTheirValue) {
  // Both reach the client as zero-terminated texts, which would end at the zero byte.
  RecordingControlSite site;
  Ref<IDispatch> control = NewControl(&site);
  ASSERT_EQ(PutByName(control.get(), "FullName", Variant("KTR:\\\\ACME\\O=Acme")).hr, S_OK);
  ASSERT_EQ(PutByName(control.get(), "Filters", Variant("User")).hr, S_OK);
  // The texts are joined from std::string pieces because a literal with a zero byte inside would
  // be cut there on conversion. Cut at that byte, the FullName case would equal the stored value
  // and look like a harmless repeat, so the error code is what tells refusal from truncation.
  struct Case {
    const char* property;
    std::string text;
    const char* kept;
  } cases[] = {
      {"FullName", std::string("KTR:\\\\ACME\\O=Acme") + '\0' + "\\OU=Sales",
       "KTR:\\\\ACME\\O=Acme"},
      {"Filters", std::string("Group") + '\0' + "User", "User"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.property);
    site.Clear();
    Outcome out = PutByName(control.get(), c.property, Variant(c.text));
    EXPECT_EQ(out.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(out.excep.scode, 831);
    EXPECT_EQ(out.description(), "Text may not contain a zero byte");
    // A refused text must leave no trace: the old value stays, no property is reported as changed
    // and the control is not marked modified.
    EXPECT_EQ(Text(GetByName(control.get(), c.property)), c.kept);
    EXPECT_TRUE(site.changed().empty());
    EXPECT_EQ(site.modified_count(), 0);
  }
}

TEST_F(ControlTest, SortSettingsValidateTheIndexAndReachTheCache) {
  RecordingControlSite site;
  Ref<IDispatch> control = NewControl(&site);
  // Sorting is kept in the cache that the controls share, so the test looks at both sides: what
  // the control reads back and what the cache uses.
  Ref<RiVizCache> cache = RiVizCache::Instance();
  ASSERT_TRUE(cache);
  EXPECT_EQ(Text(GetByName(control.get(), "SortBy")), "");
  EXPECT_EQ(GetByName(control.get(), "SortedEntries").value.get().boolVal, VARIANT_FALSE);

  struct Row {
    const char* index;
    bool valid;
  };
  // Names are case-sensitive, so "Surname" passes and "surname" does not. Spaces around the parts
  // are allowed, but the three-part index is refused, as is one with an empty part. An empty text
  // is refused as well, although SortBy reads empty while sorting is off.
  const Row rows[] = {
      {"Surname", true},  {" _BaseClass , _RDN", true}, {"Given Name", true},          {"CN", true},
      {"UniqueID", true}, {"surname", false},           {"_BaseClass,_RDN,CN", false}, {"", false},
      {",Surname", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.index);
    // A known start value makes a refused set visible, since SortBy must then still read "CN". The
    // site is cleared afterwards so that this set is not counted.
    ASSERT_EQ(PutByName(control.get(), "SortBy", Variant("CN")).hr, S_OK);
    site.Clear();
    Outcome out = PutByName(control.get(), "SortBy", Variant(row.index));
    if (row.valid) {
      EXPECT_EQ(out.hr, S_OK);
      // Kept as given, not in the form it was checked in.
      EXPECT_EQ(Text(GetByName(control.get(), "SortBy")), row.index);
      EXPECT_EQ(cache->sort_by(), row.index);
      // This holds for the "CN" row too, where the new text equals the old one: a valid SortBy
      // marks the control modified without comparing, unlike FullName and Filters.
      EXPECT_EQ(site.modified_count(), 1);
    } else {
      EXPECT_EQ(out.hr, DISP_E_EXCEPTION);
      EXPECT_EQ(out.excep.scode, 828);
      EXPECT_EQ(out.description(), "Invalid KTR 8 Index.");
      EXPECT_EQ(Text(GetByName(control.get(), "SortBy")), "CN");
      EXPECT_EQ(site.modified_count(), 0);
    }
  }

  // The last row was refused and left "CN" in place. Turning sorting on replaces it with the
  // default index "_BaseClass,_RDN", and turning it off empties SortBy, in the control and the
  // cache alike.
  ASSERT_EQ(PutByName(control.get(), "SortedEntries", Variant(true)).hr, S_OK);
  EXPECT_EQ(Text(GetByName(control.get(), "SortBy")), "_BaseClass,_RDN");
  EXPECT_TRUE(cache->sorted_entries());
  EXPECT_EQ(cache->sort_by(), "_BaseClass,_RDN");
  ASSERT_EQ(PutByName(control.get(), "SortedEntries", Variant(false)).hr, S_OK);
  EXPECT_EQ(Text(GetByName(control.get(), "SortBy")), "");
  EXPECT_FALSE(cache->sorted_entries());
  EXPECT_EQ(cache->sort_by(), "");
}

TEST_F(ControlTest, GetOnlyPropertiesRefuseASet) {
  Ref<IDispatch> control = NewControl();
  for (const char* name :
       {"Layouts", "Entry", "Entries", "Pictures", "ShortName", "LoginName", "FieldTypes"}) {
    SCOPED_TRACE(name);
    Outcome out = PutByName(control.get(), name, Variant("x"));
    EXPECT_EQ(out.hr, DISP_E_EXCEPTION);
    // The refusal arrives as an exception with this code in scode, not as the result of the call
    // itself.
    EXPECT_EQ(out.excep.scode, CTL_E_SETNOTSUPPORTED);
  }
}

TEST_F(ControlTest, MembersHaveTheirIdsAndShortNameAndLoginNameAreNotBrowsable) {
  Ref<IDispatch> control = NewControl();
  struct Row {
    const char* name;
    DISPID id;
  };
  // A host may keep these numbers and call by them without asking for names, so an id must not
  // change or be reused. Ids 1 to 20 are in sequence; AboutBox has a negative one of its own.
  const Row rows[] = {{"FullName", 1},
                      {"Layouts", 2},
                      {"Entry", 3},
                      {"Entries", 4},
                      {"Pictures", 5},
                      {"ShortName", 6},
                      {"LoginName", 7},
                      {"FieldTypes", 8},
                      {"Filters", 9},
                      {"SortBy", 10},
                      {"SortedEntries", 11},
                      {"ContextFromFullName", 12},
                      {"FullNameFromTreeAndContext", 13},
                      {"TreeFromFullName", 14},
                      {"Search", 15},
                      {"StopSearch", 16},
                      {"FindNextEntry", 17},
                      {"SearchLimited", 18},
                      {"FindEntry", 19},
                      {"FindPrevEntry", 20},
                      {"AboutBox", -552}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(IdOf(control.get(), row.name), row.id);
  }

  Ref<ITypeInfo> info;
  ASSERT_EQ(control->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.Receive()), S_OK);
  TypeAttr attr{};
  ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
  for (std::uint32_t i = 0; i < attr.func_count; ++i) {
    FuncDesc desc{};
    ASSERT_EQ(info->GetFuncDesc(i, &desc), S_OK);
    SCOPED_TRACE(desc.name);
    // The check runs both ways: these two must carry the hidden flag and every other member must
    // not, so a newly added hidden member fails here.
    bool hidden = desc.id == CRiVizCtrl::kShortName || desc.id == CRiVizCtrl::kLoginName;
    EXPECT_EQ((desc.flags & kMemberHidden) != 0, hidden);
  }
  Ref<ITypeInfo> events;
  ASSERT_EQ(info->GetEventTypeInfo(events.Receive()), S_OK);
  ASSERT_EQ(events->GetTypeAttr(&attr), S_OK);
  // Matches the four events this test file knows by id: RefreshViews, EntryAdded, EntryDeleted and
  // SearchCompleted.
  EXPECT_EQ(attr.func_count, 4);
}

TEST_F(ControlTest, EntryIsANewObjectForTheFullNameAndEntriesListsIt) {
  // The tree already has CN=Admin under O=Acme, so this second user makes the expected count 2.
  ASSERT_EQ(AddUser("CN=Pat.O=Acme"), KR_OK);
  Ref<IDispatch> control = NewControl();
  ASSERT_EQ(PutByName(control.get(), "FullName", Variant("KTR:\\\\ACME\\O=Acme")).hr, S_OK);

  Outcome first = GetByName(control.get(), "Entry");
  Outcome second = GetByName(control.get(), "Entry");
  ASSERT_EQ(first.hr, S_OK);
  ASSERT_EQ(first.value.get().vt, VT_DISPATCH);
  // Both outcomes still hold their objects here, so the addresses can be compared; a released
  // object's address could have been used again.
  EXPECT_NE(first.value.get().pdispVal, second.value.get().pdispVal);  // never cached
  EXPECT_EQ(Text(GetByName(first.value.get().pdispVal, "FullName")), "KTR:\\\\ACME\\O=Acme");

  Outcome entries = GetByName(control.get(), "Entries");
  ASSERT_EQ(entries.hr, S_OK) << entries.description();
  ASSERT_EQ(entries.value.get().vt, VT_DISPATCH);
  Outcome count = GetByName(entries.value.get().pdispVal, "Count");
  ASSERT_EQ(count.hr, S_OK);
  EXPECT_EQ(count.value.get().lVal, 2);  // CN=Admin and CN=Pat
}

TEST_F(ControlTest, EntryAndEntriesOfAMissingPlaceRaiseTheDirectoryError) {
  Ref<IDispatch> control = NewControl();
  struct Row {
    const char* full_name;
    SCODE code;
  };
  const Row rows[] = {{"", 601}, {"KTR:\\\\ACME\\O=Nobody", 601}};
  for (const Row& row : rows) {
    for (const char* property : {"Entry", "Entries"}) {
      SCOPED_TRACE(std::string(property) + " of " + row.full_name);
      // Setting the name succeeds even where nothing exists. The directory is asked only when
      // Entry or Entries is read, and the error appears there.
      ASSERT_EQ(PutByName(control.get(), "FullName", Variant(row.full_name)).hr, S_OK);
      Outcome out = GetByName(control.get(), property);
      EXPECT_EQ(out.hr, DISP_E_EXCEPTION);
      EXPECT_EQ(out.excep.scode, row.code);
      EXPECT_EQ(out.description(), "Directory entry not found");
    }
  }
}

// A schema or pictures collection stand-in that remembers the tree it was made for.
std::vector<std::string>& MadeFor() {
  // The factory is given nothing but the tree, so the record it writes has to live outside it.
  // Tests clear it before use.
  static std::vector<std::string> trees;
  return trees;
}
// Adds a line on every call, so the length of the record tells how often a collection was made as
// well as for which tree.
Ref<IDispatch> MakeCollection(const std::string& tree) {
  MadeFor().push_back(tree);
  return MakeRef<SampleObject>();
}
// Throws where a collection would be returned, to show that the code and text of the error reach
// the host unchanged.
Ref<IDispatch> FailToMake(const std::string&) {
  throw DispatchError(604, "Directory layout not found");
}

TEST_F(ControlTest, CollectionsComeFromTheCacheForTheTreeAndTheirErrorsPassOn) {
  struct Row {
    const char* property;
    CacheKind kind;
    const char* tree;  // what the collection is made for
  };
  // Layouts and field types belong to a tree and are made for "ACME"; pictures are made for an
  // empty tree name, whatever tree the control is on.
  const Row rows[] = {{"Layouts", CacheKind::kLayouts, "ACME"},
                      {"FieldTypes", CacheKind::kFieldTypes, "ACME"},
                      {"Pictures", CacheKind::kPictures, ""}};
  Ref<IDispatch> control = NewControl();
  ASSERT_EQ(PutByName(control.get(), "FullName", Variant("KTR:\\\\ACME\\O=Acme")).hr, S_OK);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.property);
    // SetFactory hands back the factory it replaces. It is kept so the end of the loop can restore
    // it, because the setting is made on the class and not on this control.
    RiVizCache::CollectionFactory before = RiVizCache::SetFactory(row.kind, &MakeCollection);
    MadeFor().clear();
    Outcome first = GetByName(control.get(), row.property);
    Outcome second = GetByName(control.get(), row.property);
    ASSERT_EQ(first.hr, S_OK);
    EXPECT_EQ(first.value.get().pdispVal, second.value.get().pdispVal);
    // Two reads made one collection, so the second came from the cache; the equal pointers above
    // say the same.
    EXPECT_EQ(MadeFor(), std::vector<std::string>{row.tree});

    // Without this the cached collection would answer the next read and the failing factory would
    // never be called.
    RiVizCache::Instance()->Clear();
    RiVizCache::SetFactory(row.kind, &FailToMake);
    Outcome failed = GetByName(control.get(), row.property);
    EXPECT_EQ(failed.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(failed.excep.scode, 604);
    EXPECT_EQ(failed.description(), "Directory layout not found");
    RiVizCache::SetFactory(row.kind, before);
  }
}

TEST_F(ControlTest, EventsFromObjectsReachTheHostWithTheirIds) {
  Ref<IDispatch> control = NewControl();
  Ref<RecordingSink> sink = MakeRef<RecordingSink>();
  Connect(control.get(), sink.get());
  // The sample object stands in for an entry, as the events only need some automation object to
  // pass along.
  Ref<SampleObject> entry = MakeRef<SampleObject>();
  CRiVizCtrl* ctrl = Ctrl(control.get());
  ctrl->FireEntryAdded(entry.get());
  ctrl->FireEntryDeleted(entry.get());
  // The temporary Variant lives until the whole statement ends, so its text is still there while
  // the event is being delivered.
  ctrl->FireSearchCompleted(Variant("KTR:\\\\ACME\\O=Acme").get());
  ASSERT_EQ(sink->events.size(), 3u);
  EXPECT_EQ(sink->events[0].id, CRiVizCtrl::kEntryAdded);
  EXPECT_EQ(sink->events[1].id, CRiVizCtrl::kEntryDeleted);
  EXPECT_EQ(sink->events[2].id, CRiVizCtrl::kSearchCompleted);
  EXPECT_EQ(sink->events[2].first_text, "KTR:\\\\ACME\\O=Acme");
}

TEST_F(ControlTest, ExtentStaysTwentyEightSquare) {
  RecordingControlSite site;
  // The site turns down the extent request, and the control must still keep its fixed size.
  site.set_grant_extent(false);
  Ref<IDispatch> control = NewControl(&site);
  CRiVizCtrl* ctrl = Ctrl(control.get());
  // Giving the control a site makes it ask for its own extent, once.
  EXPECT_EQ(site.requested_extents(), std::vector<Extent>{kRiVizCtrlExtent});
  for (Extent asked : {Extent{100, 40}, Extent{0, 0}, Extent{28, 29}}) {
    SCOPED_TRACE(asked.width);
    // SetExtent returns the extent in force and not the one asked for, so even {28, 29} gives {28,
    // 28}. The extra parentheses stop the macro from splitting the braces at the comma.
    EXPECT_EQ(ctrl->SetExtent(asked), (Extent{28, 28}));
    EXPECT_EQ(ctrl->site().extent(), (Extent{28, 28}));
  }
}

TEST_F(ControlTest, AHostHoldingOnlyTheDispatchSitesTheControlOnItsThread) {
  Ref<IDispatch> control = NewControl();
  Ref<ISitedControl> sited = QueryRef<ISitedControl>(control.get());
  ASSERT_TRUE(sited);
  // Under COM's identity rule one object gives the same IUnknown whichever interface is asked, so
  // this proves that both references lead to the same control.
  EXPECT_EQ(QueryRef<IUnknown>(sited.get()), QueryRef<IUnknown>(control.get()));
  RecordingControlSite site;
  ASSERT_EQ(sited->SetSite(&site), S_OK);
  EXPECT_EQ(site.requested_extents(), std::vector<Extent>{kRiVizCtrlExtent});

  // Another thread is refused and the control keeps its site.
  RecordingControlSite other;
  // Joined at once, so the other thread has finished with the captured references before the
  // checks below.
  std::thread([&] { EXPECT_EQ(sited->SetSite(&other), RPC_E_WRONG_THREAD); }).join();
  // A change sent after the refused call shows which site is connected: the first one hears of it
  // and the other one hears nothing.
  ASSERT_EQ(PutByName(control.get(), "Filters", Variant("User")).hr, S_OK);
  EXPECT_EQ(site.changed(), std::vector<DISPID>{CRiVizCtrl::kFilters});
  EXPECT_TRUE(other.changed().empty() && other.requested_extents().empty());

  // A null site is the default one: the host hears nothing more.
  ASSERT_EQ(sited->SetSite(nullptr), S_OK);
  ASSERT_EQ(PutByName(control.get(), "Filters", Variant("Group")).hr, S_OK);
  // The single entry is the earlier change to "User"; the one to "Group" was made after the site
  // had been taken away.
  EXPECT_EQ(site.changed().size(), 1u);
}

TEST_F(ControlTest, AboutBoxShowsTheAboutDialogThroughTheSite) {
  RecordingControlSite site;
  Ref<IDispatch> control = NewControl(&site);
  ASSERT_EQ(CallByName(control.get(), "AboutBox").hr, S_OK);
  // The dialog goes to the site, which records it and puts nothing on the screen. Asserted because
  // the next line takes element 0.
  ASSERT_EQ(site.shown_dialogs().size(), 1u);
  const DialogTemplate& dialog = site.shown_dialogs()[0];
  EXPECT_EQ(dialog.id, 1);
  EXPECT_EQ(dialog.title, "About RiViz");
  std::vector<std::string> texts;
  // The texts are searched as a set, so items can be moved around in the dialog without breaking
  // the test.
  for (const DialogItem& item : dialog.items) texts.push_back(item.text);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Talvane Directory Control"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Version 2.0"), texts.end());
}

TEST_F(ControlTest, ControlsShareTheCacheAndTheLastOneEndsIt) {
  Ref<IDispatch> first = NewControl();
  Ref<IDispatch> second = NewControl();
  Ref<RiVizCache> cache = RiVizCache::Instance();
  ASSERT_TRUE(cache);
  // The test gives up its own reference first, so that only the controls can be what keeps the
  // cache alive below.
  cache.Reset();
  first.Reset();
  // The second control still lives, so the cache must outlast the first; releasing the second then
  // ends it.
  EXPECT_TRUE(RiVizCache::Instance());
  second.Reset();
  EXPECT_FALSE(RiVizCache::Instance());
}

TEST_F(ControlTest, AClientThatCannotStartFailsTheConstruction) {
  WriteFile(dir_.File("broken.conf"), "this is not a configuration\n", 0600);
  // Has to come before CreateObject, as the client reads its configuration while the control is
  // being constructed.
  setenv("KTR_CLIENT_CONFIG", dir_.File("broken.conf").c_str(), 1);
  Ref<IDispatch> control;
  EXCEPINFO excep{};
  // The constructor's error comes back through excep. Its strings then belong to the caller, which
  // is why ClearExcepInfo follows once they have been compared.
  EXPECT_EQ(CreateObject(kRiVizCtrlProgId, control.Receive(), &excep), DISP_E_EXCEPTION);
  EXPECT_EQ(excep.scode, 600);
  EXPECT_EQ(BstrView(excep.bstrDescription),
            "Directory Services API error: -319 Client configuration cannot be read");
  // The help context is unsigned, so the -1 is cast to compare as the same bits.
  EXPECT_EQ(excep.dwHelpContext, static_cast<std::uint32_t>(-1));
  ClearExcepInfo(&excep);
  // A failed construction must leave nothing half made: the caller gets no control and the shared
  // cache is gone too.
  EXPECT_FALSE(control);
  EXPECT_FALSE(RiVizCache::Instance());
}

}  // namespace
}  // namespace riviz::testing
