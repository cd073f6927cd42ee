// ControlTest: a fresh temporary tree, the module's classes registered, and helpers that drive controls as a host does.
//
// Controls are made by ProgID and driven through IDispatch by member name.
// Each test ends with the cache's nodes dropped and no automation object
// left alive.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>

#include "automation/class_registry.h"
#include "automation/connection_point.h"
#include "automation/object.h"
#include "control/riviz_app.h"
#include "control/riviz_ctrl.h"
#include "core/riviz_cache.h"
#include "tests/automation/dispatch_call.h"
#include "tests/automation/event_sink.h"
#include "tests/dircli/tree_fixture.h"

namespace riviz::testing {

class ControlTest : public dircli::testing::TreeFixture {
 protected:
  void SetUp() override {
    TreeFixture::SetUp();
    RegisterModuleClasses();
  }

  void TearDown() override {
    // Kept entries collections hold their control: let them go now.
    if (Ref<RiVizCache> cache = RiVizCache::Instance()) cache->Clear();
    TreeFixture::TearDown();
    EXPECT_EQ(LiveObjectCount(), 0) << "automation objects outlived the test";
  }

  // A control made by ProgID, on site when one is given.
  static Ref<IDispatch> NewControl(IControlSite* site = nullptr) {
    Ref<IDispatch> control;
    EXPECT_EQ(CreateObject(kRiVizCtrlProgId, control.Receive()), S_OK);
    if (site && control) Ctrl(control.get())->SetSite(site);
    return control;
  }

  static CRiVizCtrl* Ctrl(IDispatch* control) {
    return DispatchObject::Downcast<CRiVizCtrl>(control);
  }

  static DISPID IdOf(IDispatch* target, const char* name) {
    DISPID id = DISPID_UNKNOWN;
    EXPECT_EQ(target->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id), S_OK) << name;
    return id;
  }

  // Property get, put and method call by member name, as a script host sends them.
  static Outcome GetByName(IDispatch* target, const char* name) {
    return Get(target, IdOf(target, name));
  }
  static Outcome PutByName(IDispatch* target, const char* name, Variant value) {
    return Put(target, IdOf(target, name), std::move(value));
  }
  static Outcome CallByName(IDispatch* target, const char* name,
                            std::initializer_list<Variant> args = {}) {
    return Call(target, IdOf(target, name), DISPATCH_METHOD | DISPATCH_PROPERTYGET, args);
  }
  static std::string Text(const Outcome& out) {
    EXPECT_EQ(out.hr, S_OK) << out.description();
    return out.value.get().vt == VT_BSTR ? std::string(out.value.bstr_view()) : std::string();
  }

  // Connects sink to the control's events until the test disconnects or the control ends.
  static std::uint32_t Connect(IDispatch* control, RecordingSink* sink) {
    Ref<IConnectionPointContainer> container = QueryRef<IConnectionPointContainer>(control);
    Ref<IConnectionPoint> point;
    EXPECT_EQ(container->FindConnectionPoint(kIID_DRiVizEvents, point.Receive()), S_OK);
    std::uint32_t cookie = 0;
    EXPECT_EQ(point->Advise(sink, &cookie), S_OK);
    return cookie;
  }
};

}  // namespace riviz::testing
