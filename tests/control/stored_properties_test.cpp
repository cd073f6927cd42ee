// The control's stored properties: saved and loaded through a property bag, the default full name, another version dropped, the host's interface.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/property_bag.h"
#include "platform/property_exchange.h"
#include "tests/control/control_fixture.h"

namespace riviz::testing {
namespace {

class StoredPropertiesTest : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    // The context is set after the base set-up and then saved, because the client reads its
    // configuration from the file. It makes the default name "KTR:\\ACME\O=Acme".
    config_.default_context = "O=Acme";
    SaveConfig();
  }

  static void Exchange(IDispatch* control, PropertyBag& bag, PropertyExchange::Direction way) {
    PropertyExchange px(bag, way);
    Ctrl(control)->DoPropExchange(px);
  }

  // A missing value gets its own marker, so it can't be confused with one stored as an empty
  // string.
  static std::string Stored(const PropertyBag& bag, const char* name) {
    const Variant* value = bag.Find(name);
    return value ? std::string(value->bstr_view()) : std::string("<absent>");
  }
};

TEST_F(StoredPropertiesTest, SaveAndLoadRoundTripWithoutEvents) {
  Ref<IDispatch> saved = NewControl();
  // The lower-case prefix shows that the normalised name is what gets stored, while the case of
  // the tree name is kept.
  ASSERT_EQ(PutByName(saved.get(), "FullName", Variant("ktr:\\\\acme\\O=Acme")).hr, S_OK);
  ASSERT_EQ(PutByName(saved.get(), "Filters", Variant("User,Group")).hr, S_OK);
  PropertyBag bag;
  Exchange(saved.get(), bag, PropertyExchange::Direction::kSaving);
  EXPECT_EQ(bag.version(), kRiVizExchangeVersion);
  EXPECT_EQ(Stored(bag, "FullName"), "KTR:\\\\acme\\O=Acme");
  EXPECT_EQ(Stored(bag, "Filters"), "User,Group");
  // The two puts above changed the control, so a save has to leave it unmodified.
  EXPECT_FALSE(Ctrl(saved.get())->site().IsModified());

  PropertyBag reread;
  // The bag goes through its text form, so the version and both values must survive that as well.
  ASSERT_TRUE(reread.FromText(bag.ToText()));
  RecordingControlSite site;
  Ref<IDispatch> loaded = NewControl(&site);
  Ref<RecordingSink> sink = MakeRef<RecordingSink>();
  // The sink is connected before loading, so an event raised by the load would be caught.
  Connect(loaded.get(), sink.get());
  Exchange(loaded.get(), reread, PropertyExchange::Direction::kLoading);
  EXPECT_EQ(Text(GetByName(loaded.get(), "FullName")), "KTR:\\\\acme\\O=Acme");
  // Checking a parsed part shows that loading sets the name itself and not only its text.
  EXPECT_EQ(Ctrl(loaded.get())->full_name().Dn(), "O=Acme");
  EXPECT_EQ(Text(GetByName(loaded.get(), "Filters")), "User,Group");
  EXPECT_TRUE(sink->events.empty());
  EXPECT_TRUE(site.changed().empty());
}

TEST_F(StoredPropertiesTest, AHostHoldingOnlyTheDispatchSavesAndLoadsOnTheControlsThread) {
  Ref<IDispatch> saved = NewControl();
  ASSERT_EQ(PutByName(saved.get(), "Filters", Variant("User")).hr, S_OK);
  Ref<IStoredProperties> stored = QueryRef<IStoredProperties>(saved.get());
  ASSERT_TRUE(stored);
  PropertyBag bag;
  EXCEPINFO excep{};
  ASSERT_EQ(stored->SaveProperties(bag, &excep), S_OK);
  EXPECT_EQ(bag.version(), kRiVizExchangeVersion);
  EXPECT_EQ(Stored(bag, "Filters"), "User");

  Ref<IDispatch> loaded = NewControl();
  Ref<IStoredProperties> target = QueryRef<IStoredProperties>(loaded.get());
  ASSERT_TRUE(target);
  // Another thread is refused both ways, and neither the control nor the bag changes.
  std::thread([&] {
    PropertyBag untouched;
    EXPECT_EQ(stored->SaveProperties(untouched, &excep), RPC_E_WRONG_THREAD);
    EXPECT_EQ(untouched.size(), 0u);
    EXPECT_EQ(target->LoadProperties(bag, &excep), RPC_E_WRONG_THREAD);
  }).join();
  EXPECT_EQ(Text(GetByName(loaded.get(), "Filters")), "");
  ASSERT_EQ(target->LoadProperties(bag, &excep), S_OK);
  EXPECT_EQ(Text(GetByName(loaded.get(), "Filters")), "User");
}

TEST_F(StoredPropertiesTest, AnEmptyOrMissingFullNameLoadsAsTheClientsDefault) {
  EXPECT_EQ(CRiVizCtrl::DefaultFullName(), "KTR:\\\\ACME\\O=Acme");
  struct Row {
    const char* name;
    bool stored;
  };
  for (Row row : {Row{"stored empty", true}, Row{"not stored", false}}) {
    SCOPED_TRACE(row.name);
    PropertyBag bag;
    // The version has to be the current one, or Filters would be dropped and the last check of the
    // row would fail.
    bag.set_version(kRiVizExchangeVersion);
    if (row.stored) bag.Set("FullName", Variant(""));
    bag.Set("Filters", Variant("User"));
    Ref<IDispatch> control = NewControl();
    Exchange(control.get(), bag, PropertyExchange::Direction::kLoading);
    EXPECT_EQ(Text(GetByName(control.get(), "FullName")), "KTR:\\\\ACME\\O=Acme");
    EXPECT_EQ(Ctrl(control.get())->full_name().Tree(), "ACME");
    EXPECT_EQ(Text(GetByName(control.get(), "Filters")), "User");
  }

  // Without a configured name context the client names the root.
  config_.default_context.clear();
  // The default is worked out from the saved file on request, so rewriting the file is enough to
  // change the next answer.
  SaveConfig();
  EXPECT_EQ(CRiVizCtrl::DefaultFullName(), "KTR:\\\\ACME\\[Root]");
  // Without a configuration there is no default, and no error either.
  setenv("KTR_CLIENT_CONFIG", dir_.File("missing.conf").c_str(), 1);
  EXPECT_EQ(CRiVizCtrl::DefaultFullName(), "");
}

TEST_F(StoredPropertiesTest, AnotherVersionDropsBothStoredValues) {
  PropertyBag bag;
  bag.set_version(0x10000);
  bag.Set("FullName", Variant("KTR:\\\\OTHER\\O=Else"));
  bag.Set("Filters", Variant("Group"));
  Ref<IDispatch> control = NewControl();
  // This name is neither the default nor the stored one, so the result tells the cases apart: kept
  // would end in CN=Admin, loaded would name OTHER, and dropped gives the default.
  ASSERT_EQ(PutByName(control.get(), "FullName", Variant("KTR:\\\\ACME\\O=Acme\\CN=Admin")).hr,
            S_OK);
  ASSERT_EQ(PutByName(control.get(), "Filters", Variant("User")).hr, S_OK);
  Exchange(control.get(), bag, PropertyExchange::Direction::kLoading);
  // The full name is emptied and so replaced by the default; Filters keeps its value.
  EXPECT_EQ(Text(GetByName(control.get(), "FullName")), "KTR:\\\\ACME\\O=Acme");
  EXPECT_EQ(Text(GetByName(control.get(), "Filters")), "User");
}

}  // namespace
}  // namespace riviz::testing
