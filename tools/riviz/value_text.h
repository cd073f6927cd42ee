// The text and JSON forms in which riviz shows field values read through GetFieldValue.
//
// Texts stay texts; numbers, dates and currency take the automation
// conversion to text; Booleans read "True" or "False"; structured value
// objects give their text form (_Value); byte arrays are hexadecimal.
// In JSON, whole numbers and Booleans are JSON numbers and Booleans and
// everything else is the text form as a JSON string.
// Threading: the control's thread (value objects are asked for their text).
#pragma once

#include <string>
#include <vector>

#include "automation/variant.h"

namespace riviz::cli {

std::string ValueText(const VARIANT& value);
std::string ValueJson(const VARIANT& value);

// The elements of a one-dimensional array of variants, in order; any other
// value is a list of itself.
std::vector<Variant> ElementsOf(const Variant& value);

}  // namespace riviz::cli
