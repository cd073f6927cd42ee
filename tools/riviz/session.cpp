// The host side of the control: creation by ProgID, the stored-property load of a new control, the event connection and the orderly end.
#include "tools/riviz/session.h"

#include "automation/class_registry.h"
#include "automation/connection_point.h"
#include "control/riviz_app.h"
#include "control/riviz_ctrl.h"
#include "entries/riviz_cache.h"
#include "platform/property_bag.h"
#include "platform/property_exchange.h"
#include "tools/riviz/late_call.h"

namespace riviz::cli {
namespace {

// The connection point of the control's events, or null.
Ref<IConnectionPoint> EventPoint(IDispatch* control) {
  Ref<IConnectionPointContainer> container = QueryRef<IConnectionPointContainer>(control);
  Ref<IConnectionPoint> point;
  if (!container || FAILED(container->FindConnectionPoint(kIID_DRiVizEvents, point.Receive())))
    return nullptr;
  return point;
}

}  // namespace

Session::Session() : sink_(MakeRef<SearchSink>()) {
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
  HRESULT hr = CreateObject(kRiVizCtrlProgId, control_.Receive(), &excep);
  if (hr == DISP_E_EXCEPTION) {
    CallError error(excep.scode, std::string(BstrView(excep.bstrDescription)));
    ClearExcepInfo(&excep);
    throw error;
  }
  ClearExcepInfo(&excep);
  if (FAILED(hr)) ThrowCallError(hr);

  // A container starts a new control by loading an empty state of the
  // current version: the control then takes the client's default place.
  if (CRiVizCtrl* ctrl = DispatchObject::Downcast<CRiVizCtrl>(control_.get())) {
    PropertyBag bag;
    bag.set_version(kRiVizExchangeVersion);
    PropertyExchange exchange(bag, PropertyExchange::Direction::kLoading);
    ctrl->DoPropExchange(exchange);
  }
  default_place_ = TextOf(Get(control_.get(), "FullName"));

  Ref<IConnectionPoint> point = EventPoint(control_.get());
  if (!point) ThrowCallError(CONNECT_E_NOCONNECTION);
  hr = point->Advise(sink_->identity(), &cookie_);
  if (FAILED(hr)) ThrowCallError(hr);
}

void Session::Close() {
  // The control holds the sink while it is advised; unadvising ends that.
  if (cookie_ != 0) {
    if (Ref<IConnectionPoint> point = EventPoint(control_.get())) point->Unadvise(cookie_);
    cookie_ = 0;
  }
  control_.Reset();
  // The cache's collections hold the controls they were made for: dropping
  // them lets everything end before the process does.
  if (Ref<RiVizCache> cache = RiVizCache::Instance()) cache->Clear();
  CRiVizApp::Instance().Stop();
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
