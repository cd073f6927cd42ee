// KrValueObject: the base of the structured value objects: they answer their own interface id, and share the number rule of their Value texts.
//
// Each value object (kr_acl.h, kr_net_address.h, ...) is a DispatchObject
// with one table. QueryInterface also answers the table's interface id
// (IID_IKrACL, ...) with the object's IDispatch, so code handed a dispatch
// pointer can ask for "an IKrACL" as a host's object could answer it, and
// FromDispatch then tells this module's objects apart from everyone else's.
//
// The objects have no link to the directory: their parts are plain copies,
// read and written without checks through the C++ accessors of each class.
//
// Ownership: reference counted (object.h); create with each class's
// Create(). Threading: an object belongs to the thread that created it.
#pragma once

#include <cstdint>
#include <string_view>

#include "automation/dispatch_object.h"
#include "automation/object.h"

namespace riviz {

class KrValueObject : public DispatchObject {
 public:
  // The object of class T behind d when d answers T's interface id and is
  // this module's object of class T; null for anything else (a host's
  // object, another class, null). The result holds its own reference.
  template <class T>
  static Ref<T> FromDispatch(IDispatch* d) noexcept {
    if (!d) return nullptr;
    void* out = nullptr;
    if (FAILED(d->QueryInterface(T::Table().identity().iid, &out)) || !out) return nullptr;
    // The interface asked for is a dispatch interface, whoever implements it.
    Ref<IDispatch> answered = AdoptRef(static_cast<IDispatch*>(out));
    return Ref<T>(Downcast<T>(answered.get()));
  }

 protected:
  explicit KrValueObject(const DispatchTable& table) : DispatchObject(table) {}
  ~KrValueObject() override = default;

  void* FindInterface(REFIID iid) noexcept override;

  // A number part of a Value text: 0 when the part is empty, else the text
  // converted to a 32-bit integer by the automation conversion rules. A
  // text that does not convert throws that conversion error bare
  // (DISP_E_TYPEMISMATCH, DISP_E_OVERFLOW).
  static std::int32_t NumberPart(std::string_view part);
};

}  // namespace riviz
