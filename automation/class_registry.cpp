// The class registry, class factories and the module's unload rule.
#include "automation/class_registry.h"

#include <atomic>
#include <new>
#include <utility>

#include "automation/ascii.h"
#include "automation/dispatch_error.h"

namespace riviz {
namespace {

// Turns a ProgID or class id into a live object or a class factory, and answers whether the module
// may unload. A lookup copies the matching record under the mutex and lets go of it before the
// create function runs, so that function may itself use the registry. Direct creation and
// factories both end in Create, which turns exceptions into results and asks the new object for
// the wanted interface. The counter below is shared by the whole module: LockServer on any factory
// changes it and DllCanUnloadNow reads it.
std::atomic<long> g_server_locks{0};

// Makes an object and answers iid on it; the one place creation errors become results.
HRESULT Create(std::string_view name, CreateFunction create, REFIID iid, void** out,
               EXCEPINFO* excep) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Holds the creation reference until return: a successful QueryInterface gives the caller its
  // own, and when iid is refused the object goes away with this Ref.
  Ref<IDispatch> object;
  HRESULT hr = CallGuarded(name, excep, [&] { object = create(); });
  if (FAILED(hr)) return hr;
  if (!object) return E_UNEXPECTED;
  return object->QueryInterface(iid, out);
}

class ClassFactory final : public Object<IClassFactory> {
 public:
  ClassFactory(std::string name, CreateFunction create) : name_(std::move(name)), create_(create) {}

  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    // Cleared before the aggregation check, so a refused call also leaves the caller with null.
    if (out) *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    // This interface has no EXCEPINFO to fill, so the description of a DispatchError is dropped
    // and only the HRESULT reaches the caller.
    return Create(name_, create_, iid, out, nullptr);
  }

  // fetch_sub returns the count before the decrement: with one lock held it gives 1 and the unlock
  // stands; with none it gives 0, so the decrement is undone and the call fails.
  HRESULT LockServer(bool lock) override {
    if (lock) {
      g_server_locks.fetch_add(1, std::memory_order_relaxed);
    } else if (g_server_locks.fetch_sub(1, std::memory_order_relaxed) <= 0) {
      // An unlock without a lock must not leave the module locked for ever.
      g_server_locks.fetch_add(1, std::memory_order_relaxed);
      return E_UNEXPECTED;
    }
    return S_OK;
  }

 private:
  ~ClassFactory() override = default;
  // The name and the create function are the factory's own copies, so a factory already handed out
  // keeps working after its class is removed.
  std::string name_;
  CreateFunction create_;
};

}  // namespace

ClassRegistry& ClassRegistry::Module() {
  static ClassRegistry registry;
  return registry;
}

// The record's const char* members are stored as pointers, so their text must outlive the
// registration; string literals do.
HRESULT ClassRegistry::Add(ClassInfo info) {
  if (!info.name || !*info.name || !info.prog_id || !*info.prog_id || !info.create) {
    return E_INVALIDARG;
  }
  // One lock spans the duplicate scan and the insertion; otherwise two threads could both pass the
  // scan and add the same class.
  std::lock_guard lock(mutex_);
  for (const ClassInfo& c : classes_) {
    if (c.clsid == info.clsid || EqualsIgnoreCase(c.prog_id, info.prog_id)) return E_INVALIDARG;
  }
  try {
    classes_.push_back(std::move(info));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

bool ClassRegistry::Remove(const CLSID& clsid) {
  std::lock_guard lock(mutex_);
  for (auto it = classes_.begin(); it != classes_.end(); ++it) {
    if (it->clsid == clsid) {
      classes_.erase(it);
      return true;
    }
  }
  return false;
}

// Returns a copy made under the lock, so the caller can walk it while other threads add or remove
// classes.
std::vector<ClassInfo> ClassRegistry::Classes() const {
  std::lock_guard lock(mutex_);
  return classes_;
}

// Leaves *out alone when nothing matches. Copying the name may throw std::bad_alloc, which is why
// the callers look up inside a try block.
bool ClassRegistry::FindByProgId(std::string_view prog_id, Entry* out) const {
  std::lock_guard lock(mutex_);
  for (const ClassInfo& c : classes_) {
    if (EqualsIgnoreCase(c.prog_id, prog_id)) {
      *out = Entry{c.name, c.clsid, c.create};
      return true;
    }
  }
  return false;
}

bool ClassRegistry::FindByClsid(const CLSID& clsid, Entry* out) const {
  std::lock_guard lock(mutex_);
  for (const ClassInfo& c : classes_) {
    if (c.clsid == clsid) {
      *out = Entry{c.name, c.clsid, c.create};
      return true;
    }
  }
  return false;
}

HRESULT ClassRegistry::CreateObject(std::string_view prog_id, IDispatch** out,
                                    EXCEPINFO* excep) const {
  if (!out) return E_POINTER;
  *out = nullptr;
  try {
    Entry entry;
    if (FindByProgId(prog_id, &entry)) {
      void* p = nullptr;
      HRESULT hr = Create(entry.name, entry.create, IID_IDispatch, &p, excep);
      *out = static_cast<IDispatch*>(p);
      return hr;
    }
    // The text is read as a class id only after no ProgID matched. Text that is neither gives
    // CO_E_CLASSSTRING, while a well-formed id of an unregistered class gets REGDB_E_CLASSNOTREG
    // from CreateInstance.
    CLSID clsid;
    if (!GuidFromString(prog_id, &clsid)) return CO_E_CLASSSTRING;
    void* p = nullptr;
    HRESULT hr = CreateInstance(clsid, IID_IDispatch, &p, excep);
    *out = static_cast<IDispatch*>(p);
    return hr;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT ClassRegistry::CreateInstance(const CLSID& clsid, REFIID iid, void** out,
                                      EXCEPINFO* excep) const {
  if (!out) return E_POINTER;
  *out = nullptr;
  try {
    Entry entry;
    if (!FindByClsid(clsid, &entry)) return REGDB_E_CLASSNOTREG;
    return Create(entry.name, entry.create, iid, out, excep);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT ClassRegistry::GetClassObject(const CLSID& clsid, REFIID iid, void** out) const {
  if (!out) return E_POINTER;
  *out = nullptr;
  try {
    Entry entry;
    if (!FindByClsid(clsid, &entry)) return CLASS_E_CLASSNOTAVAILABLE;
    // Each call makes a new factory. The local Ref drops its reference on return, which leaves the
    // one QueryInterface gave the caller, or none if iid was refused.
    Ref<ClassFactory> factory = MakeRef<ClassFactory>(std::move(entry.name), entry.create);
    return factory->QueryInterface(iid, out);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CreateObject(std::string_view prog_id, IDispatch** out, EXCEPINFO* excep) {
  return ClassRegistry::Module().CreateObject(prog_id, out, excep);
}

HRESULT DllGetClassObject(const CLSID& clsid, REFIID iid, void** out) {
  return ClassRegistry::Module().GetClassObject(clsid, iid, out);
}

HRESULT DllCanUnloadNow() {
  bool idle = LiveObjectCount() == 0 && g_server_locks.load(std::memory_order_relaxed) == 0;
  return idle ? S_OK : S_FALSE;
}

}  // namespace riviz
