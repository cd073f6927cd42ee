// NewValue and CreateValue: the Value class of each syntax, made empty or from an automation value.
//
// The field record calls these for its values; the syntax is the owner's.
// Ownership: the caller owns the Value returned; the owner is borrowed and
// must outlive it. Errors: DispatchError. Threading: the host's thread.
#pragma once

#include <cstdint>
#include <memory>

#include "automation/variant.h"
#include "values/value.h"
#include "values/value_owner.h"

namespace riviz {

// True for the syntaxes that have a Value class: every id from 0 to 27
// except 0 (unknown), 13 (octet list), 16 (replica pointer), 21 (stream),
// 23 (back link) and 26 (hold).
bool HasValueClass(std::int32_t syntax) noexcept;

// A new Value of the owner's syntax with an empty block and owner set.
// Raises 800 "Cannot get or set this field" for a syntax without a class.
std::unique_ptr<Value> NewValue(const ValueOwner& owner);

// NewValue, then SetFromVariant; when that raises, the value is dropped and
// the error passes on unchanged.
std::unique_ptr<Value> CreateValue(const ValueOwner& owner, const VARIANT& value);

}  // namespace riviz
