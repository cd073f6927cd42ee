// NetAddressValue: the network-address syntax (12), {address type, length, bytes}, as a new KrNetAddress.
//
// Ownership and threading as Value.
#pragma once

#include "values/value.h"

namespace riviz {

class NetAddressValue final : public Value {
 public:
  // Only a KrNetAddress of this module (else 803) is taken; VT_NULL raises
  // 802 and any other value DISP_E_TYPEMISMATCH, since its text form cannot
  // be parsed back. The record holds its type and a copy of its bytes.
  void SetFromVariant(const VARIANT& value) override;
  // A new KrNetAddress (its only reference in the VARIANT) with type and bytes.
  Variant GetVariant() const override;
};

}  // namespace riviz
