// Events: IConnectionPointContainer and IConnectionPoint, and their implementation for event sources.
//
// A host finds an object's events by asking it for IConnectionPointContainer,
// then FindConnectionPoint(event interface id), and connects a sink with
// Advise; the sink is an IDispatch whose Invoke receives each event's dispid
// and arguments (DISPATCH_METHOD, arguments right to left, owned by the
// source). Unadvise(cookie) disconnects it; a cookie that names no connection
// gives CONNECT_E_NOCONNECTION.
//
// The implementation lives inside its object (DispatchObject makes it when the
// class has an event interface): the container and the point add and drop
// references on that object, so a host's pointer to either keeps the object
// alive. Ownership: a connection holds one reference on its sink. Threading:
// Advise, Unadvise and raising belong to the object's owner thread; other
// threads get RPC_E_WRONG_THREAD.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "automation/dispatch.h"
#include "automation/object.h"

namespace riviz {

inline constexpr IID IID_IConnectionPointContainer = {
    0xA377F0C6, 0x792D, 0x4145, {0x8B, 0x0D, 0xEA, 0x35, 0x78, 0x35, 0xE7, 0x1A}};
inline constexpr IID IID_IConnectionPoint = {
    0xA4052107, 0x9E2C, 0x47EF, {0x87, 0x6A, 0xCE, 0x52, 0x5A, 0x9E, 0x4C, 0xD5}};

class IConnectionPoint;

class IConnectionPointContainer : public IUnknown {
 public:
  // CONNECT_E_NOCONNECTION when the object raises no events of interface iid.
  virtual HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** out) = 0;
};

class IConnectionPoint : public IUnknown {
 public:
  virtual HRESULT GetConnectionInterface(IID* iid) = 0;
  virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** out) = 0;
  // sink must answer the event interface or IDispatch (CONNECT_E_CANNOTCONNECT
  // otherwise); *cookie names the connection for Unadvise.
  virtual HRESULT Advise(IUnknown* sink, std::uint32_t* cookie) = 0;
  virtual HRESULT Unadvise(std::uint32_t cookie) = 0;
};

template <>
struct InterfaceTraits<IConnectionPointContainer> {
  static constexpr const IID& iid = IID_IConnectionPointContainer;
  using Parent = IUnknown;
};

template <>
struct InterfaceTraits<IConnectionPoint> {
  static constexpr const IID& iid = IID_IConnectionPoint;
  using Parent = IUnknown;
};

// The connection point of one event interface, part of its owner object.
class ConnectionPoint final : public IConnectionPoint {
 public:
  ConnectionPoint(IUnknown* owner, IConnectionPointContainer* container, const ObjectCore& core,
                  const IID& events);
  ~ConnectionPoint() override;
  ConnectionPoint(const ConnectionPoint&) = delete;
  ConnectionPoint& operator=(const ConnectionPoint&) = delete;

  HRESULT QueryInterface(REFIID iid, void** out) override;
  std::uint32_t AddRef() override { return owner_->AddRef(); }
  std::uint32_t Release() override { return owner_->Release(); }
  HRESULT GetConnectionInterface(IID* iid) override;
  HRESULT GetConnectionPointContainer(IConnectionPointContainer** out) override;
  HRESULT Advise(IUnknown* sink, std::uint32_t* cookie) override;
  HRESULT Unadvise(std::uint32_t cookie) override;

  // Calls every sink advised when the raise starts and still advised when
  // its turn comes; args in declared order. S_OK or RPC_E_WRONG_THREAD.
  HRESULT Fire(DISPID id, std::span<const Variant> args);
  std::size_t sink_count() const noexcept { return connections_.size(); }

 private:
  struct Connection {
    std::uint32_t cookie;
    Ref<IDispatch> sink;
  };
  bool Connected(std::uint32_t cookie) const noexcept;

  IUnknown* owner_;
  IConnectionPointContainer* container_;
  const ObjectCore& core_;
  IID events_;
  std::vector<Connection> connections_;
  std::uint32_t next_cookie_ = 1;
};

// The container of an object's connection points (one per event interface it
// raises; our classes raise one).
class ConnectionPointContainer final : public IConnectionPointContainer {
 public:
  ConnectionPointContainer(IUnknown* owner, const ObjectCore& core, const IID& events);
  ~ConnectionPointContainer() override;
  ConnectionPointContainer(const ConnectionPointContainer&) = delete;
  ConnectionPointContainer& operator=(const ConnectionPointContainer&) = delete;

  // One object: QueryInterface, AddRef and Release are the owner's.
  HRESULT QueryInterface(REFIID iid, void** out) override {
    return owner_->QueryInterface(iid, out);
  }
  std::uint32_t AddRef() override { return owner_->AddRef(); }
  std::uint32_t Release() override { return owner_->Release(); }
  HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** out) override;

  ConnectionPoint& point() noexcept { return point_; }
  const ConnectionPoint& point() const noexcept { return point_; }

 private:
  IUnknown* owner_;
  ConnectionPoint point_;
};

}  // namespace riviz
