// SearchTree: the model-test tree with bulk-added entries, and SearchSink, which records the control's SearchCompleted events.
//
// SearchTree adds to ModelTree (tests/support/model_tree.h): AddEntries puts
// many entries into the tree's store in one transaction (twenty thousand
// users take a fraction of a second; on an LDAP tree they are added through
// the client), AddUsers a unit of users
// "CN=User<i>", and Connect a SearchSink to the control's events.
// PumpUntil runs the test thread's messages until a condition holds, with a
// generous cap so that a missing event fails the test instead of hanging it.
//
// Threading: the fixture and the sink belong to the test's thread; the sink
// records the thread each event arrived on.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "automation/connection_point.h"
#include "automation/dispatch.h"
#include "automation/object.h"
#include "automation/safe_array.h"
#include "automation/variant.h"
#include "control/riviz_ctrl.h"
#include "dircli/store/store.h"
#include "platform/message_queue.h"
#include "tests/support/event_sink_base.h"
#include "tests/support/model_tree.h"

namespace riviz::testing {

// One SearchCompleted as the host received it.
struct SearchDelivery {
  std::thread::id thread;
  bool shape_ok = false;           // VT_ARRAY|VT_VARIANT, one dimension, lower bound 0
  bool single_empty = false;       // exactly one element, VT_EMPTY
  std::vector<std::string> names;  // the VT_BSTR elements in order
  std::size_t other_elements = 0;  // elements neither VT_BSTR nor the one VT_EMPTY
};

class SearchSink final : public EventSinkBase {
 public:
  std::vector<SearchDelivery> deliveries;
  std::size_t other_events = 0;

  HRESULT Invoke(DISPID id, REFIID, LCID, std::uint16_t, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                 std::uint32_t*) override {
    if (id != CRiVizCtrl::kSearchCompleted || params->cArgs != 1) {
      ++other_events;
      return S_OK;
    }
    SearchDelivery d;
    d.thread = std::this_thread::get_id();
    const VARIANT& results = params->rgvarg[0];
    std::int32_t lower = -1;
    std::int32_t upper = -2;
    if (results.vt == (VT_ARRAY | VT_VARIANT) && SafeArrayGetDim(results.parray) == 1 &&
        SUCCEEDED(SafeArrayGetLBound(results.parray, 1, &lower)) &&
        SUCCEEDED(SafeArrayGetUBound(results.parray, 1, &upper))) {
      d.shape_ok = lower == 0;
      for (std::int32_t i = lower; i <= upper; ++i) {
        Variant element;
        SafeArrayGetElement(results.parray, &i, element.ptr());
        if (element.vt() == VT_BSTR) {
          d.names.emplace_back(element.bstr_view());
        } else if (element.vt() == VT_EMPTY && lower == upper) {
          d.single_empty = true;
        } else {
          ++d.other_elements;
        }
      }
    }
    deliveries.push_back(std::move(d));
    return S_OK;
  }

 private:
  ~SearchSink() override = default;
};

class SearchTree : public ModelTree {
 protected:
  static constexpr const char* kOrg = "KTR:\\\\ACME\\O=Acme";

  struct NewEntry {
    std::string dn;
    std::string layout;
    std::vector<TextField> fields;
  };

  // Writes the entries straight into the tree's store in one transaction,
  // parents first: each with its layout's object classes, its naming value
  // and the given fields. No client call is involved, so the fixture links
  // the client's store without a second copy of the C API.
  void AddEntries(const std::vector<NewEntry>& entries) {
    if (OnLdap()) {
      // A server has no way around its protocol: the entries go through the client one by one.
      for (const NewEntry& e : entries) ASSERT_EQ(Add(e.dn, e.layout, e.fields), KR_OK) << e.dn;
      return;
    }
    namespace store = dircli::store;
    auto opened = store::Store::Open(dir_.File("acme.ktr"));
    ASSERT_TRUE(opened.ok()) << opened.status().code();
    store::Store& st = **opened;
    ASSERT_TRUE(st.Begin(true).ok());
    auto schema = st.CurrentSchema();
    ASSERT_TRUE(schema.ok());
    std::map<std::string, std::int64_t> ids;  // by distinguished name as written
    auto id_of = [&](const std::string& dn) -> std::int64_t {
      if (auto it = ids.find(dn); it != ids.end()) return it->second;
      auto row = st.Root();
      std::string rest = dn;
      std::vector<std::string> parts;
      for (std::size_t dot; (dot = rest.rfind('.')) != std::string::npos; rest.resize(dot)) {
        parts.push_back(rest.substr(dot + 1));
      }
      parts.push_back(rest);
      for (const std::string& rdn : parts) {
        if (row.ok()) row = st.Child(row->id, rdn);
      }
      return ids[dn] = row.ok() ? row->id : 0;
    };
    for (const NewEntry& e : entries) {
      std::size_t dot = e.dn.find('.');
      std::string rdn = e.dn.substr(0, dot);
      std::int64_t parent = id_of(e.dn.substr(dot + 1));
      const store::LayoutDef* layout = (*schema)->Layout(e.layout);
      ASSERT_TRUE(parent != 0 && layout) << e.dn;
      auto id = st.InsertEntry(parent, rdn, layout->id, 0);
      ASSERT_TRUE(id.ok()) << e.dn << ": " << id.status().code();
      ids[e.dn] = *id;
      std::vector<TextField> fields = e.fields;
      fields.push_back({"Object Class", layout->ancestry, KR_SYN_CLASS_NAME});
      std::size_t equals = rdn.find('=');
      std::string naming = rdn.substr(0, equals);
      bool named = false;
      for (TextField& f : fields) {
        if (f.name != naming) continue;
        named = true;
        std::string value = rdn.substr(equals + 1);
        if (std::find(f.values.begin(), f.values.end(), value) == f.values.end()) {
          f.values.push_back(value);
        }
      }
      if (!named) fields.push_back({naming, {rdn.substr(equals + 1)}});
      for (const TextField& f : fields) {
        const store::FieldTypeDef* def = (*schema)->Field(f.name);
        ASSERT_TRUE(def) << f.name;
        std::vector<store::StoredValue> values;
        for (const std::string& v : f.values) values.push_back({def->id, v, 0});
        ASSERT_TRUE(st.ReplaceField(*id, def->id, values).ok()) << e.dn << " " << f.name;
      }
    }
    ASSERT_TRUE(st.Commit().ok());
  }

  // A new unit below O=Acme with count users "CN=User<i>" (i from 0), whose
  // surnames come from surname(i).
  void AddUsers(const std::string& unit, int count,
                const std::function<std::string(int)>& surname) {
    std::vector<NewEntry> entries = {{unit + ".O=Acme", "Organizational Unit", {}}};
    for (int i = 0; i < count; ++i) {
      entries.push_back({"CN=User" + std::to_string(i) + "." + unit + ".O=Acme",
                         "User",
                         {{"Surname", {surname(i)}}}});
    }
    AddEntries(entries);
  }

  // Advises sink on control's events; the control holds it until it ends.
  static void Connect(IDispatch* control, SearchSink* sink) {
    Ref<IConnectionPointContainer> container = QueryRef<IConnectionPointContainer>(control);
    ASSERT_TRUE(container);
    Ref<IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(kIID_DRiVizEvents, point.Receive()), S_OK);
    std::uint32_t cookie = 0;
    ASSERT_EQ(point->Advise(sink->identity(), &cookie), S_OK);
  }

  // Search or SearchLimited by name, arguments in script order.
  static LateResult Search(IDispatch* control, std::vector<Variant> args,
                           std::string_view member = "Search") {
    return LateCall(control, member, std::move(args));
  }

  // Pumps the test thread's messages until done() holds; false when it still
  // does not after a minute.
  static bool PumpUntil(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      PumpMessages(std::chrono::milliseconds(20));
    }
    return true;
  }
};

}  // namespace riviz::testing
