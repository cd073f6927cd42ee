// PathValue: the path syntax (15), {name space type, volume distinguished name, path text}, as a new KrPath.
//
// Ownership and threading as Value.
#pragma once

#include "values/value.h"

namespace riviz {

class PathValue final : public Value {
 public:
  // The object rules (value.h) for KrPath. The volume name must be a full
  // name of an entry of the owner's tree (821, 822 as for distinguished
  // names); the record holds its distinguished name.
  void SetFromVariant(const VARIANT& value) override;
  // A new KrPath (its only reference in the VARIANT) whose VolumeName is the
  // full name of the volume in the owner's tree.
  Variant GetVariant() const override;
};

}  // namespace riviz
