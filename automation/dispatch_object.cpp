// DispatchObject: the IDispatch entry points with their thread and interface checks, and events.
#include "automation/dispatch_object.h"

#include <new>

#include "automation/connection_point.h"
#include "automation/type_info.h"

namespace riviz {

// Puts the owner-thread and interface checks in front of a DispatchTable, which does the name
// lookup and the calls, and adds event support when the table names an event interface. In that
// case the constructor makes the connection point container, FindInterface exposes it, and
// FireEvent raises through its point; otherwise the container stays null and raising does nothing.
// The table is held by reference and must outlive the object.
DispatchObject::DispatchObject(const DispatchTable& table) : table_(table) {
  if (const DispatchTable* events = table.events()) {
    connections_ =
        std::make_unique<ConnectionPointContainer>(identity(), core(), events->identity().iid);
  }
}

// Defined here because the header only forward-declares ConnectionPointContainer, and the
// unique_ptr needs the complete type to delete it.
DispatchObject::~DispatchObject() = default;

void* DispatchObject::FindInterface(REFIID iid) noexcept {
  if (connections_ && iid == IID_IConnectionPointContainer) {
    // Cast to the interface before the conversion to void*: the caller will treat the pointer as
    // exactly that interface.
    return static_cast<IConnectionPointContainer*>(connections_.get());
  }
  return Object<IDispatch>::FindInterface(iid);
}

HRESULT DispatchObject::GetTypeInfoCount(std::uint32_t* count) {
  if (!OnOwnerThread()) return RPC_E_WRONG_THREAD;
  if (!count) return E_POINTER;
  *count = 1;
  return S_OK;
}

HRESULT DispatchObject::GetTypeInfo(std::uint32_t index, LCID, ITypeInfo** info) {
  if (!OnOwnerThread()) return RPC_E_WRONG_THREAD;
  if (!info) return E_POINTER;
  *info = nullptr;
  // GetTypeInfoCount reports one type description, so 0 is the only valid index.
  if (index != 0) return DISP_E_BADINDEX;
  try {
    *info = MakeTypeInfo(table_).Detach();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT DispatchObject::GetIDsOfNames(REFIID iid, const char* const* names, std::uint32_t count,
                                      LCID, DISPID* ids) {
  if (!OnOwnerThread()) return RPC_E_WRONG_THREAD;
  // The iid argument of IDispatch is reserved and must be IID_NULL; Invoke applies the same rule.
  if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  return table_.GetIDsOfNames(names, count, ids);
}

HRESULT DispatchObject::Invoke(DISPID id, REFIID iid, LCID, std::uint16_t flags, DISPPARAMS* params,
                               VARIANT* result, EXCEPINFO* excep, std::uint32_t* arg_err) {
  if (!OnOwnerThread()) return RPC_E_WRONG_THREAD;
  if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  return table_.Invoke(*this, id, flags, params, result, excep, arg_err);
}

HRESULT DispatchObject::FireEvent(DISPID id, std::span<const Variant> args) {
  if (!OnOwnerThread()) return RPC_E_WRONG_THREAD;
  // A class without an event interface can have no sinks, so raising on it succeeds and does
  // nothing.
  if (!connections_) return S_OK;
  Ref<DispatchObject> keep(this);  // a sink may release its last reference while it runs
  return connections_->point().Fire(id, args);
}

std::size_t DispatchObject::EventSinkCount() const noexcept {
  return connections_ ? connections_->point().sink_count() : 0;
}

}  // namespace riviz
