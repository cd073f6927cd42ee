// ObjectACLValue: the object ACL syntax (17), {protected field name, subject name, privileges}, as a new KrACL.
//
// Ownership and threading as Value.
#pragma once

#include "values/value.h"

namespace riviz {

class ObjectACLValue final : public Value {
 public:
  // The object rules (value.h) for KrACL. A subject in square brackets (the
  // directory's special subjects such as "[Public]") is stored as it is; any
  // other must be a full name of the owner's tree (821, 822) and is stored as
  // its distinguished name.
  void SetFromVariant(const VARIANT& value) override;
  // A new KrACL (its only reference in the VARIANT); a bracketed subject
  // comes back as it is, any other as a full name in the owner's tree.
  Variant GetVariant() const override;
};

}  // namespace riviz
