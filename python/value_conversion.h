// Conversions between Python values and VARIANTs, both ways, and the riviz.Null and riviz.Missing markers.
//
// Python to VARIANT (ToVariant):
//   None -> VT_EMPTY; riviz.Null -> VT_NULL; riviz.Missing -> VT_ERROR DISP_E_PARAMNOTFOUND;
//   bool -> VT_BOOL (tried before int); int -> VT_I4 (OverflowError outside 32 bits);
//   float -> VT_R8; str -> VT_BSTR (UTF-8; lone surrogates as the bytes they escape);
//   datetime.datetime -> VT_DATE (naive: local time; aware: turned into local time first;
//   to the millisecond; OverflowError outside the years 100 to 9999);
//   decimal.Decimal -> VT_CY (rounded to four places; DispatchError when out of range);
//   tuple, list -> one-dimensional VT_ARRAY|VT_VARIANT, lower bound 0, elements converted;
//   bytes, bytearray -> VT_ARRAY|VT_UI1; a riviz proxy -> VT_DISPATCH; riviz.Unknown ->
//   VT_UNKNOWN. Anything else raises TypeError.
// VARIANT to Python (FromVariant): the reverse, and VT_I2, VT_UI1 -> int; VT_R4 -> float;
//   VT_CY -> Decimal; a null VT_DISPATCH -> None; VT_UNKNOWN -> a proxy when it answers
//   IDispatch, an iterator when it answers IEnumVARIANT, else riviz.Unknown; VT_ERROR ->
//   riviz.Missing for DISP_E_PARAMNOTFOUND, else the code as int; arrays of any element type
//   -> tuple (nested, leftmost dimension outermost), VT_ARRAY|VT_UI1 -> bytes; BYREF values as
//   the value they point at.
//
// Threading: both need the GIL. Ownership: ToVariant's result is the caller's; FromVariant
// leaves its argument untouched.
#pragma once

#include <pybind11/pybind11.h>

#include "automation/variant.h"

namespace riviz::python {

namespace py = pybind11;

// Makes riviz.Null, riviz.Missing and riviz.Unknown in m; call once at import.
void InitValueConversion(py::module_& m);

Variant ToVariant(py::handle value);
py::object FromVariant(const VARIANT& value);

bool IsMissing(py::handle value);

}  // namespace riviz::python
