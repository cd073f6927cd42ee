// The reference-counting core of every automation object: counts, Ref<T>, MakeRef, interface tables.
//
// Lifetime. An object is created by MakeRef<T>(args...), which returns the one
// reference the object starts with inside a Ref<T>. Objects end only through
// Release: destructors are protected, so an object cannot live on the stack or
// be deleted by hand. Ref<T> adds and adopts apart:
//   Ref<T>(p)       adds a reference to p (p stays valid for whoever lent it);
//   AdoptRef(p)     takes over a reference the caller already owns, e.g. one
//                   returned through an [out] parameter;
//   ref.Detach()    hands the reference on, e.g. into an [out] parameter.
// Take a Ref<T> (by value, or store one) when you keep the object beyond the
// call; take a raw T* when you only use it during the call: the caller's
// reference keeps it alive until you return.
//
// Threading. AddRef and Release are atomic and may be called from any thread;
// the destructor runs on whichever thread drops the last reference, so a
// destructor must not touch state that belongs to one thread. Everything else
// belongs to the thread that created the object (its owner thread): IDispatch
// calls (Invoke, GetIDsOfNames, GetTypeInfo, GetTypeInfoCount), enumerator
// calls and Advise / Unadvise from another thread return RPC_E_WRONG_THREAD
// (0x8001010E) and leave the object untouched. Work done on other threads
// comes back to the owner through posted messages (platform/). QueryInterface
// answers from a fixed table and may be called from any thread.
//
// Live objects. Every object counts itself in LiveObjectCount() from its
// construction to its destruction, in every build; tests assert that no
// object outlives them.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>

#include "automation/unknown.h"

namespace riviz {

// Objects constructed and not yet destroyed, over the whole process.
long LiveObjectCount() noexcept;

// The interface id of I and the interface it derives from. Each interface
// header specialises this next to the interface:
//   template <> struct InterfaceTraits<IFoo> {
//     static constexpr const IID& iid = IID_IFoo;
//     using Parent = IUnknown;
//   };
template <class I>
struct InterfaceTraits;

template <>
struct InterfaceTraits<IUnknown> {
  static constexpr const IID& iid = IID_IUnknown;
  using Parent = void;
};

// An atomic reference count that starts at one. Debug builds check that no
// reference is added to an object that has already dropped its last one.
class AtomicRefCount {
 public:
  AtomicRefCount() noexcept = default;
  AtomicRefCount(const AtomicRefCount&) = delete;
  AtomicRefCount& operator=(const AtomicRefCount&) = delete;

  std::uint32_t Increment() noexcept;
  // Returns the count left; zero means the caller must destroy the object.
  std::uint32_t Decrement() noexcept;

 private:
  std::atomic<std::uint32_t> count_{1};
};

// What every object carries besides its interfaces: the count, the owner
// thread and its place in the live-object count.
class ObjectCore {
 public:
  ObjectCore() noexcept;
  ~ObjectCore();
  ObjectCore(const ObjectCore&) = delete;
  ObjectCore& operator=(const ObjectCore&) = delete;

  std::uint32_t AddRef() noexcept { return count_.Increment(); }
  std::uint32_t Release() noexcept { return count_.Decrement(); }
  bool OnOwnerThread() const noexcept { return std::this_thread::get_id() == owner_; }
  std::thread::id owner() const noexcept { return owner_; }

 private:
  AtomicRefCount count_;
  std::thread::id owner_;
};

namespace object_internal {

template <class I>
void* MatchInterface(I* self, REFIID iid) noexcept {
  if (iid == InterfaceTraits<I>::iid) return self;
  using Parent = typename InterfaceTraits<I>::Parent;
  if constexpr (!std::is_void_v<Parent> && !std::is_same_v<Parent, IUnknown>) {
    return MatchInterface<Parent>(static_cast<Parent*>(self), iid);
  } else {
    return nullptr;
  }
}

}  // namespace object_internal

// The IUnknown of an object implementing Interfaces... (each derived from
// IUnknown, with InterfaceTraits). QueryInterface answers IUnknown (the
// first interface is the object's identity), each listed interface and the
// interfaces they derive from; a class adds more by overriding FindInterface.
template <class... Interfaces>
class Object : public Interfaces... {
  static_assert(sizeof...(Interfaces) > 0, "an object implements at least one interface");
  using First = std::tuple_element_t<0, std::tuple<Interfaces...>>;

 public:
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = FindInterface(iid);
    if (!*out) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  std::uint32_t AddRef() override { return core_.AddRef(); }
  std::uint32_t Release() override {
    std::uint32_t left = core_.Release();
    if (left == 0) delete this;
    return left;
  }

  bool OnOwnerThread() const noexcept { return core_.OnOwnerThread(); }
  // The identity pointer: what QueryInterface(IID_IUnknown) gives.
  IUnknown* identity() noexcept { return static_cast<IUnknown*>(static_cast<First*>(this)); }

 protected:
  Object() = default;
  ~Object() override = default;

  // The interface pointer for iid without adding a reference, or null.
  virtual void* FindInterface(REFIID iid) noexcept {
    if (iid == IID_IUnknown) return identity();
    void* found = nullptr;
    ((found =
          found ? found
                : object_internal::MatchInterface<Interfaces>(static_cast<Interfaces*>(this), iid)),
     ...);
    return found;
  }

  const ObjectCore& core() const noexcept { return core_; }

 private:
  ObjectCore core_;
};

// An owning pointer to anything with AddRef/Release (objects and interfaces).
template <class T>
class [[nodiscard]] Ref {
 public:
  Ref() noexcept = default;
  Ref(std::nullptr_t) noexcept {}  // NOLINT: a null Ref reads as nullptr
  // Adds a reference; whoever lent p keeps theirs.
  explicit Ref(T* p) noexcept : p_(p) {
    if (p_) p_->AddRef();
  }
  // Takes over a reference the caller owns.
  static Ref Adopt(T* p) noexcept {
    Ref r;
    r.p_ = p;
    return r;
  }

  Ref(const Ref& other) noexcept : Ref(other.p_) {}
  Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  // The formatter of this toolchain breaks a constructor behind a requires clause.
  // clang-format off
  template <class U>
    requires std::is_convertible_v<U*, T*>
  Ref(const Ref<U>& other) noexcept : Ref(static_cast<T*>(other.get())) {}  // NOLINT
  template <class U>
    requires std::is_convertible_v<U*, T*>
  Ref(Ref<U>&& other) noexcept : p_(static_cast<T*>(other.Detach())) {}  // NOLINT
  // clang-format on
  Ref& operator=(Ref other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~Ref() { Reset(); }

  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

  // Hands the reference to the caller, leaving this Ref empty.
  [[nodiscard]] T* Detach() noexcept { return std::exchange(p_, nullptr); }
  // Drops the current reference and gives the slot for an [out] parameter
  // that returns a reference, which this Ref then owns.
  T** Receive() noexcept {
    Reset();
    return &p_;
  }
  void Reset() noexcept {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }

  friend bool operator==(const Ref& a, const Ref& b) noexcept { return a.p_ == b.p_; }
  friend bool operator==(const Ref& a, std::nullptr_t) noexcept { return a.p_ == nullptr; }

 private:
  T* p_ = nullptr;
};

template <class T>
Ref<T> AdoptRef(T* p) noexcept {
  return Ref<T>::Adopt(p);
}

// Creates an object with its first reference. Throws std::bad_alloc.
template <class T, class... Args>
Ref<T> MakeRef(Args&&... args) {
  return Ref<T>::Adopt(new T(std::forward<Args>(args)...));
}

// QueryInterface for I (with InterfaceTraits) on p; null when p is null or
// does not implement I.
template <class I, class From>
Ref<I> QueryRef(From* p) noexcept {
  if (!p) return nullptr;
  void* out = nullptr;
  if (FAILED(p->QueryInterface(InterfaceTraits<I>::iid, &out))) return nullptr;
  return Ref<I>::Adopt(static_cast<I*>(out));
}

}  // namespace riviz
