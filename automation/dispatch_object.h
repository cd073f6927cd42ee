// DispatchObject: the base of every automation class: IDispatch from a DispatchTable, type information and events.
//
// A class derives from DispatchObject, passes its table to the constructor
// and writes its members as plain methods bound by the table
// (dispatch_table.h). When the table names an event interface, the object
// is also an IConnectionPointContainer with one connection point for it, and
// FireEvent raises an event to every advised sink.
//
// Threading: the object belongs to the thread that created it (object.h).
// Invoke, GetIDsOfNames, GetTypeInfo and GetTypeInfoCount from another thread
// return RPC_E_WRONG_THREAD; FireEvent from another thread raises nothing and
// returns RPC_E_WRONG_THREAD. Ownership: as IDispatch (dispatch.h); the
// object holds a reference on each advised sink until it is unadvised or the
// object ends, so a sink that holds the object must unadvise to break the
// cycle.
#pragma once

#include <initializer_list>
#include <memory>
#include <span>

#include "automation/dispatch.h"
#include "automation/dispatch_table.h"
#include "automation/object.h"

namespace riviz {

class ConnectionPointContainer;

class DispatchObject : public Object<IDispatch> {
 public:
  HRESULT GetTypeInfoCount(std::uint32_t* count) override;
  HRESULT GetTypeInfo(std::uint32_t index, LCID lcid, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID iid, const char* const* names, std::uint32_t count, LCID lcid,
                        DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID iid, LCID lcid, std::uint16_t flags, DISPPARAMS* params,
                 VARIANT* result, EXCEPINFO* excep, std::uint32_t* arg_err) override;

  const DispatchTable& dispatch_table() const noexcept { return table_; }

  // Raises event id of the table's event interface with args in their
  // declared order (they stay the caller's). Sinks advised during the raise
  // are not called this time; sinks unadvised during it are not called
  // after that. Sinks' errors are ignored: one failing host must not keep
  // the event from the others. S_OK, or RPC_E_WRONG_THREAD.
  HRESULT FireEvent(DISPID id, std::span<const Variant> args = {});
  HRESULT FireEvent(DISPID id, std::initializer_list<Variant> args) {
    return FireEvent(id, std::span<const Variant>(args.begin(), args.size()));
  }
  // Sinks advised on the event interface.
  std::size_t EventSinkCount() const noexcept;

  // The object of class T behind a dispatch pointer when it is one of ours;
  // null for anything else (another class, a host's object, null).
  template <class T>
  static T* Downcast(IDispatch* d) noexcept {
    return dynamic_cast<T*>(d);
  }

 protected:
  // table must outlive the object (a function-local static does).
  explicit DispatchObject(const DispatchTable& table);
  ~DispatchObject() override;

  void* FindInterface(REFIID iid) noexcept override;

 private:
  const DispatchTable& table_;
  std::unique_ptr<ConnectionPointContainer> connections_;  // only with an event interface
};

}  // namespace riviz
