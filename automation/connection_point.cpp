// Connection points: advising, unadvising and raising events to sinks.
#include "automation/connection_point.h"

#include <algorithm>

namespace riviz {

// Keeps the list of sinks connected to one event interface and delivers raised events to them.
// Advise turns a sink into a cookie and a held IDispatch, Unadvise drops that pair, and Fire calls
// Invoke on the sinks in the order they connected. The point and its container are parts of the
// owner object and use its reference count, so neither frees itself. The list has no lock; the
// owner-thread checks in these three methods protect it.
ConnectionPoint::ConnectionPoint(IUnknown* owner, IConnectionPointContainer* container,
                                 const ObjectCore& core, const IID& events)
    : owner_(owner), container_(container), core_(core), events_(events) {}

ConnectionPoint::~ConnectionPoint() = default;

// Does not pass other ids on to the owner, unlike the container, whose QueryInterface is the
// owner's.
HRESULT ConnectionPoint::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  // A connection point is an object of its own, kept alive by its owner's count.
  if (iid == IID_IUnknown || iid == IID_IConnectionPoint) {
    *out = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT ConnectionPoint::GetConnectionInterface(IID* iid) {
  if (!iid) return E_POINTER;
  *iid = events_;
  return S_OK;
}

HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** out) {
  if (!out) return E_POINTER;
  *out = container_;
  container_->AddRef();
  return S_OK;
}

HRESULT ConnectionPoint::Advise(IUnknown* sink, std::uint32_t* cookie) {
  if (!core_.OnOwnerThread()) return RPC_E_WRONG_THREAD;
  if (!sink || !cookie) return E_POINTER;
  *cookie = 0;
  // An event interface is a dispatch interface, so either answer is an IDispatch.
  void* p = nullptr;
  if (FAILED(sink->QueryInterface(events_, &p)) &&
      FAILED(sink->QueryInterface(IID_IDispatch, &p))) {
    return CONNECT_E_CANNOTCONNECT;
  }
  // Takes over the reference QueryInterface added; if push_back throws, it is released on the way
  // out.
  Ref<IDispatch> dispatch = AdoptRef(static_cast<IDispatch*>(p));
  try {
    connections_.push_back(Connection{next_cookie_, std::move(dispatch)});
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  *cookie = next_cookie_++;
  if (next_cookie_ == 0) next_cookie_ = 1;  // 0 never names a connection
  return S_OK;
}

HRESULT ConnectionPoint::Unadvise(std::uint32_t cookie) {
  if (!core_.OnOwnerThread()) return RPC_E_WRONG_THREAD;
  auto it = std::find_if(connections_.begin(), connections_.end(),
                         [cookie](const Connection& c) { return c.cookie == cookie; });
  if (it == connections_.end()) return CONNECT_E_NOCONNECTION;
  // Released after the list is consistent: the sink's release may run host code.
  Ref<IDispatch> sink = std::move(it->sink);
  connections_.erase(it);
  return S_OK;
}

bool ConnectionPoint::Connected(std::uint32_t cookie) const noexcept {
  return std::any_of(connections_.begin(), connections_.end(),
                     [cookie](const Connection& c) { return c.cookie == cookie; });
}

HRESULT ConnectionPoint::Fire(DISPID id, std::span<const Variant> args) {
  if (!core_.OnOwnerThread()) return RPC_E_WRONG_THREAD;
  if (connections_.empty()) return S_OK;
  try {
    // A sink may advise or unadvise while it runs, so the raise walks a copy.
    std::vector<Connection> snapshot = connections_;
    std::vector<VARIANT> reversed(args.size());
    // Puts the arguments in DISPPARAMS order: of three, args[0] lands in reversed[2]. args stays
    // the owner of the values.
    for (std::size_t i = 0; i < args.size(); ++i) reversed[args.size() - 1 - i] = args[i].get();
    for (const Connection& c : snapshot) {
      // Skips a sink that an earlier one disconnected during this raise; one advised meanwhile is
      // not in the snapshot and waits for the next event.
      if (!Connected(c.cookie)) continue;
      DISPPARAMS params{reversed.data(), nullptr, static_cast<std::uint32_t>(reversed.size()), 0};
      Variant result;
      EXCEPINFO excep{};
      std::uint32_t arg_err = 0;
      // The HRESULT is dropped, so a failing sink does not keep the later ones from being called.
      c.sink->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, result.ptr(),
                     &excep, &arg_err);
      // A sink may have filled in error strings, which belong to the caller; they are freed before
      // the next call.
      ClearExcepInfo(&excep);
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// point_ receives this before construction ends, which works because its constructor only stores
// the pointer.
ConnectionPointContainer::ConnectionPointContainer(IUnknown* owner, const ObjectCore& core,
                                                   const IID& events)
    : owner_(owner), point_(owner, this, core, events) {}

ConnectionPointContainer::~ConnectionPointContainer() = default;

HRESULT ConnectionPointContainer::FindConnectionPoint(REFIID iid, IConnectionPoint** out) {
  if (!out) return E_POINTER;
  IID events;
  point_.GetConnectionInterface(&events);
  if (iid != events) {
    *out = nullptr;
    return CONNECT_E_NOCONNECTION;
  }
  *out = &point_;
  point_.AddRef();
  return S_OK;
}

}  // namespace riviz
