// The host side of the control: creation by ProgID, the stored-property load of a new control, the event connection and the orderly end.
#include "tools/riviz/session.h"

#include "automation/class_registry.h"
#include "automation/connection_point.h"
#include "automation/type_info.h"
#include "control/riviz_module.h"
#include "platform/property_bag.h"
#include "platform/property_exchange.h"
#include "tools/riviz/late_call.h"

namespace riviz::cli {
namespace {

// The control's event interface and the dispid of its SearchCompleted, found as a script
// host finds them: in the control's type information.
struct EventIds {
  IID events = IID_NULL;
  DISPID search_completed = DISPID_UNKNOWN;
};

EventIds EventIdsOf(IDispatch* control) {
  Ref<ITypeInfo> events = EventTypeInfoOf(control);
  if (!events) ThrowCallError(CONNECT_E_NOCONNECTION);
  EventIds ids;
  TypeAttr attr{};
  const char* names[] = {"SearchCompleted"};
  HRESULT hr = events->GetTypeAttr(&attr);
  if (SUCCEEDED(hr)) hr = events->GetIDsOfNames(names, 1, &ids.search_completed);
  if (FAILED(hr)) ThrowCallError(hr);
  ids.events = attr.guid;
  return ids;
}

// The connection point of the control's events, or null.
Ref<IConnectionPoint> EventPoint(IDispatch* control, REFIID events) {
  Ref<IConnectionPointContainer> container = QueryRef<IConnectionPointContainer>(control);
  Ref<IConnectionPoint> point;
  if (!container || FAILED(container->FindConnectionPoint(events, point.Receive()))) return nullptr;
  return point;
}

}  // namespace

Session::Session() {
  try {
    Open();
  } catch (...) {
    Close();
    throw;
  }
}

Session::~Session() { Close(); }

void Session::Open() {
  RegisterModuleClasses();
  EXCEPINFO excep{};
  CheckCall(CreateObject(kRiVizCtrlProgId, control_.Receive(), &excep), &excep);

  // A container starts a new control by loading an empty state of the
  // current version: the control then takes the client's default place.
  if (Ref<IStoredProperties> stored = QueryRef<IStoredProperties>(control_.get())) {
    PropertyBag bag;
    bag.set_version(kRiVizExchangeVersion);
    CheckCall(stored->LoadProperties(bag, &excep), &excep);
  }
  default_place_ = TextOf(Get(control_.get(), "FullName"));

  const EventIds ids = EventIdsOf(control_.get());
  sink_ = MakeRef<SearchSink>(ids.search_completed);
  Ref<IConnectionPoint> point = EventPoint(control_.get(), ids.events);
  if (!point) ThrowCallError(CONNECT_E_NOCONNECTION);
  HRESULT hr = point->Advise(sink_->identity(), &cookie_);
  if (FAILED(hr)) ThrowCallError(hr);
  events_ = ids.events;
}

void Session::Close() {
  // The control holds the sink while it is advised; unadvising ends that.
  if (cookie_ != 0) {
    if (Ref<IConnectionPoint> point = EventPoint(control_.get(), events_)) point->Unadvise(cookie_);
    cookie_ = 0;
  }
  control_.Reset();
  // The cache's collections hold the controls they were made for: dropping
  // them lets everything end before the process does.
  EndModule();
}

std::string Session::Place(std::string_view text) {
  const std::string wanted = text.empty() ? default_place_ : std::string(text);
  Put(control_.get(), "FullName", Variant(wanted));
  std::string place = TextOf(Get(control_.get(), "FullName"));
  if (place.empty() && !wanted.empty()) {
    throw UsageError("'" + wanted + "' is not a full name (KTR:\\\\TREE\\NAME\\...)");
  }
  return place;
}

Ref<IDispatch> Session::Entry(std::string_view text) {
  Place(text);
  return ObjectOf(Get(control_.get(), "Entry"));
}

}  // namespace riviz::cli
