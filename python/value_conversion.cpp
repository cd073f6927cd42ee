// Python values to VARIANTs and back: scalars, texts, dates, currency, arrays, bytes and objects.
#include "python/value_conversion.h"

// datetime.h keeps its API table in a static of each translation unit: every date
// conversion lives in this file, which imports the table once.
#include <datetime.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "automation/dispatch.h"
#include "automation/enum_variant.h"
#include "automation/safe_array.h"
#include "automation/variant_date.h"
#include "python/dispatch_proxy.h"
#include "python/enum_iterator.h"
#include "python/host_error.h"

namespace riviz::python {
namespace {

constexpr long long kMillisecondsPerDay = 86'400'000;

// Empty marker types. What counts is the identity of the single instance InitValueConversion makes
// of each; neither class gets a constructor, so Python code cannot make a second one.
struct NullType {};
struct MissingType {};

// An interface that is neither a dispatch object nor an enumerator, passed on as it came.
struct UnknownObject {
  // Keeps the interface alive while Python holds the object; ToVariant passes the same pointer
  // back.
  Ref<IUnknown> unknown;
};

// Kept for the life of the process, so no conversion races the interpreter's teardown.
PyObject* g_null = nullptr;
PyObject* g_missing = nullptr;
// The decimal.Decimal class itself, used both for the instance check in ToVariant and to construct
// results in DecimalFromCurrency.
PyObject* g_decimal = nullptr;

[[noreturn]] void RaiseOverflow(const char* what) {
  PyErr_SetString(PyExc_OverflowError, what);
  throw py::error_already_set();
}

// Takes over the array: callers detach it from their SafeArray first, so that exactly one owner,
// the returned Variant, is left to free it. vt must include VT_ARRAY and match the element type of
// the array.
Variant FromRaw(VARTYPE vt, SAFEARRAY* array) {
  VARIANT raw;
  VariantInit(&raw);
  raw.vt = vt;
  raw.parray = array;
  return Variant::Adopt(raw);
}

Variant TextToVariant(py::handle value) {
  Py_ssize_t size = 0;
  if (const char* utf8 = PyUnicode_AsUTF8AndSize(value.ptr(), &size)) {
    return Variant(std::string_view(utf8, static_cast<std::size_t>(size)));
  }
  // Lone surrogates stand for the undecodable bytes of a text read from the directory.
  PyErr_Clear();
  // Example: U+DCFF becomes the single byte 0xFF. The handler covers only U+DC80 to U+DCFF; any
  // other lone surrogate, such as U+D800, raises UnicodeEncodeError.
  py::bytes bytes = py::reinterpret_steal<py::bytes>(
      PyUnicode_AsEncodedString(value.ptr(), "utf-8", "surrogateescape"));
  if (!bytes) throw py::error_already_set();
  return Variant(std::string_view(bytes));
}

// Decodes with the same error handler that TextToVariant encodes with, so bytes that are not UTF-8
// survive a round trip: 0xFF becomes U+DCFF and then 0xFF again.
py::object TextFromBstr(BSTR text) {
  std::string_view view = BstrView(text);
  PyObject* str =
      PyUnicode_DecodeUTF8(view.data(), static_cast<Py_ssize_t>(view.size()), "surrogateescape");
  if (!str) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(str);
}

Variant DateToVariant(py::handle value) {
  py::object local = py::reinterpret_borrow<py::object>(value);
  // After astimezone() the fields read below are local time, and the zone itself is dropped. The
  // variable local owns the new datetime while dt merely borrows it, so it must live until the
  // last field is read.
  if (!local.attr("tzinfo").is_none()) local = local.attr("astimezone")();
  PyObject* dt = local.ptr();
  DateParts parts;
  parts.year = PyDateTime_GET_YEAR(dt);
  parts.month = PyDateTime_GET_MONTH(dt);
  parts.day = PyDateTime_GET_DAY(dt);
  parts.hour = PyDateTime_DATE_GET_HOUR(dt);
  parts.minute = PyDateTime_DATE_GET_MINUTE(dt);
  // Rounds to the nearest millisecond: 1500 microseconds give 2 ms. From 999500 microseconds on
  // the result is 1000 ms, so second 59 is handed to DateFromParts as 60.0.
  long milliseconds = std::lround(PyDateTime_DATE_GET_MICROSECOND(dt) / 1000.0);
  parts.second = PyDateTime_DATE_GET_SECOND(dt) + milliseconds / 1000.0;
  DATE date = 0;
  // Python's datetime starts at year 1, so a valid datetime can still fail here.
  if (!DateFromParts(parts, &date))
    RaiseOverflow("datetime outside the automation date range (years 100 to 9999)");
  return Variant::Date(date);
}

py::object DateFromVariant(DATE date) {
  if (!IsValidDate(date)) RaiseOverflow("automation date outside the years 100 to 9999");
  // The integer part is the day; the fraction counts forward from its midnight, also
  // for days before 1899-12-30.
  double day = std::trunc(date);
  // Example: -1.25 splits into day -1, which is 1899-12-29, and a fraction of 0.25, which is
  // 21,600,000 ms or 06:00 on that day. The fabs is what makes the time run forward for negative
  // dates.
  long long ms = std::llround(std::fabs(date - day) * kMillisecondsPerDay);
  // Rounding can reach a full day: a fraction of 0.999999999 gives 86,400,000 ms, which would be
  // hour 24. It is carried to midnight of the next day instead.
  if (ms >= kMillisecondsPerDay) {
    ms -= kMillisecondsPerDay;
    day += 1;
  }
  DateParts parts;
  // The carry above may have moved past the last valid day, so the day is checked again although
  // date itself passed IsValidDate.
  if (!PartsFromDate(day, &parts)) RaiseOverflow("automation date outside the years 100 to 9999");
  // Splits the milliseconds into clock fields: 45,296,789 gives 12, 34, 56 and 789. Python wants
  // microseconds last, hence the factor of 1000.
  PyObject* dt = PyDateTime_FromDateAndTime(
      parts.year, parts.month, parts.day, static_cast<int>(ms / 3'600'000),
      static_cast<int>(ms / 60'000 % 60), static_cast<int>(ms / 1000 % 60),
      static_cast<int>(ms % 1000) * 1000);
  if (!dt) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(dt);
}

Variant DecimalToVariant(py::handle value) {
  // The text carries every digit, so the automation rules round it exactly.
  Variant text(std::string_view(py::str(value).cast<std::string>()));
  Variant currency;
  CheckResult(text.ChangeType(VT_CY, &currency));
  return currency;
}

py::object DecimalFromCurrency(CY cy) {
  // A CY counts ten-thousandths in a 64-bit integer, so 12345 becomes Decimal 1.2345. Shifting the
  // exponent avoids binary floating point, and at most 19 digits fit the default decimal precision
  // of 28.
  return py::reinterpret_borrow<py::object>(g_decimal)(cy.int64).attr("scaleb")(-4);
}

Variant SequenceToVariant(py::handle value) {
  py::sequence items = py::reinterpret_borrow<py::sequence>(value);
  std::size_t count = items.size();
  // Checked before the cast to 32 bits, which would otherwise turn a length of 4,294,967,296 into
  // 0 while the loop still wrote every item.
  if (count > std::numeric_limits<std::uint32_t>::max())
    RaiseOverflow("sequence too long for an automation array");
  SafeArray array = SafeArray::Vector(VT_VARIANT, static_cast<std::uint32_t>(count));
  // Zeroed elements are empty VARIANTs: each converted item is moved into its slot.
  auto* slots = static_cast<VARIANT*>(array.get()->pvData);
  // Detach gives the item's contents to the slot, so the temporary frees nothing. A nested list or
  // tuple comes back through ToVariant and becomes an array inside its element. If an item throws,
  // the slots after it are still empty VARIANTs.
  for (std::size_t i = 0; i < count; ++i) slots[i] = ToVariant(items[i]).Detach();
  return FromRaw(VT_ARRAY | VT_VARIANT, array.Detach());
}

Variant BytesToVariant(std::string_view bytes) {
  if (bytes.size() > std::numeric_limits<std::uint32_t>::max())
    RaiseOverflow("bytes too long for an automation array");
  SafeArray array = SafeArray::Vector(VT_UI1, static_cast<std::uint32_t>(bytes.size()));
  // An empty view may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!bytes.empty()) std::memcpy(array.get()->pvData, bytes.data(), bytes.size());
  return FromRaw(VT_ARRAY | VT_UI1, array.Detach());
}

// Converts dimension dim, counted from 1, and recurses for the ones to its right. indices is
// shared by all levels: each level sets its own entry, and the last one reads the element. A 2 by
// 3 array becomes a tuple of two tuples of three. Lower bounds are not kept: indices 1 and 2 land
// at positions 0 and 1.
py::object ArrayDimension(SAFEARRAY* array, std::vector<std::int32_t>& indices, std::uint32_t dim) {
  std::int32_t lower = 0, upper = -1;
  CheckResult(SafeArrayGetLBound(array, dim, &lower));
  CheckResult(SafeArrayGetUBound(array, dim, &upper));
  // Computed in 64 bits, since the span of two 32-bit bounds can exceed 32 bits. An upper bound
  // one below the lower bound gives 0 and an empty tuple.
  std::int64_t count = std::int64_t{upper} - lower + 1;
  py::tuple out(count > 0 ? static_cast<std::size_t>(count) : 0);
  for (std::int64_t i = 0; i < count; ++i) {
    indices[dim - 1] = static_cast<std::int32_t>(lower + i);
    if (dim == indices.size()) {
      VARIANT raw;
      CheckResult(SafeArrayGetElementVariant(array, indices.data(), &raw));
      // The element is adopted only after the call has succeeded; from then on it is freed even if
      // FromVariant throws.
      Variant element = Variant::Adopt(raw);
      out[static_cast<std::size_t>(i)] = FromVariant(element.get());
    } else {
      out[static_cast<std::size_t>(i)] = ArrayDimension(array, indices, dim + 1);
    }
  }
  return out;
}

py::object ArrayFromVariant(const VARIANT& value) {
  SAFEARRAY* array = value.parray;
  // A null array gives an empty tuple whatever its element type, bytes included.
  if (!array) return py::tuple();
  std::uint32_t dims = SafeArrayGetDim(array);
  // Only a one-dimensional byte array becomes bytes; with more dimensions it becomes nested tuples
  // of ints. One dimension lies contiguously in pvData, so it can be copied in one step.
  if (dims == 1 && (value.vt & VT_TYPEMASK) == VT_UI1) {
    std::int32_t lower = 0, upper = -1;
    CheckResult(SafeArrayGetLBound(array, 1, &lower));
    CheckResult(SafeArrayGetUBound(array, 1, &upper));
    std::int64_t count = std::int64_t{upper} - lower + 1;
    if (count <= 0) return py::bytes();
    return py::bytes(static_cast<const char*>(array->pvData), static_cast<std::size_t>(count));
  }
  std::vector<std::int32_t> indices(dims, 0);
  return ArrayDimension(array, indices, 1);
}

py::object UnknownFromVariant(IUnknown* unknown) {
  if (!unknown) return py::none();
  // IDispatch is asked first, so an object that answers both interfaces becomes a proxy and not an
  // iterator.
  if (Ref<IDispatch> dispatch = QueryRef<IDispatch>(unknown))
    return WrapDispatch(std::move(dispatch));
  if (Ref<IEnumVARIANT> items = QueryRef<IEnumVARIANT>(unknown))
    return WrapEnumerator(std::move(items));
  return py::cast(UnknownObject{Ref<IUnknown>(unknown)});
}

}  // namespace

void InitValueConversion(py::module_& m) {
  PyDateTime_IMPORT;
  // PyDateTime_IMPORT reports failure only by leaving this pointer null. The datetime checks and
  // constructors used in this file read through it.
  if (!PyDateTimeAPI) throw py::error_already_set();
  // release() gives up the reference without dropping it, so the class is never freed, not even
  // while the interpreter shuts down. The markers below are kept the same way.
  g_decimal = py::object(py::module_::import("decimal").attr("Decimal")).release().ptr();

  py::class_<NullType>(m, "NullType", "The type of riviz.Null, the automation VT_NULL.")
      .def("__repr__", [](const NullType&) { return "riviz.Null"; })
      .def("__bool__", [](const NullType&) { return false; });
  py::class_<MissingType>(m, "MissingType",
                          "The type of riviz.Missing, an optional argument left out.")
      .def("__repr__", [](const MissingType&) { return "riviz.Missing"; });
  py::class_<UnknownObject>(m, "Unknown", "An automation interface that is not a dispatch object.")
      .def("__repr__", [](const UnknownObject&) { return "<riviz.Unknown>"; });
  // Must follow the class registrations above, because py::cast needs the Python type to exist.
  g_null = py::cast(NullType{}).release().ptr();
  g_missing = py::cast(MissingType{}).release().ptr();
  m.attr("Null") = py::reinterpret_borrow<py::object>(g_null);
  m.attr("Missing") = py::reinterpret_borrow<py::object>(g_missing);
}

bool IsMissing(py::handle value) { return value.ptr() == g_missing; }

// The order of the checks matters. Exact str comes first as a shortcut, with str subclasses caught
// further down; bool comes before int because Python's bool is a subclass of int, and True would
// otherwise arrive as VT_I4 1.
Variant ToVariant(py::handle value) {
  PyObject* p = value.ptr();
  if (PyUnicode_CheckExact(p)) return TextToVariant(value);
  if (p == Py_None) return Variant();
  if (PyBool_Check(p)) return Variant(p == Py_True);
  if (PyLong_Check(p)) {
    int overflow = 0;
    long long n = PyLong_AsLongLongAndOverflow(p, &overflow);
    // -1 is also an ordinary value, so only a pending exception marks a failure. A number too
    // large for long long sets overflow instead and raises no exception by itself.
    if (n == -1 && PyErr_Occurred()) throw py::error_already_set();
    if (overflow != 0 || n < std::numeric_limits<std::int32_t>::min() ||
        n > std::numeric_limits<std::int32_t>::max()) {
      RaiseOverflow("int outside the 32-bit range of an automation integer");
    }
    return Variant(static_cast<std::int32_t>(n));
  }
  if (PyFloat_Check(p)) return Variant(PyFloat_AS_DOUBLE(p));
  if (PyUnicode_Check(p)) return TextToVariant(value);
  if (IDispatch* dispatch = UnwrapDispatch(value)) return Variant(dispatch);
  if (p == g_null) return Variant::Null();
  if (p == g_missing) return Variant::Missing();
  if (PyTuple_Check(p) || PyList_Check(p)) return SequenceToVariant(value);
  if (PyBytes_Check(p))
    return BytesToVariant(std::string_view(py::reinterpret_borrow<py::bytes>(value)));
  if (PyByteArray_Check(p)) {
    return BytesToVariant(std::string_view(PyByteArray_AS_STRING(p),
                                           static_cast<std::size_t>(PyByteArray_GET_SIZE(p))));
  }
  // Accepts datetime and its subclasses. A plain datetime.date is not one and ends in the
  // TypeError below.
  if (PyDateTime_Check(p)) return DateToVariant(value);
  // The instance check can run Python code and fail, which is reported as -1.
  int is_decimal = PyObject_IsInstance(p, g_decimal);
  if (is_decimal < 0) throw py::error_already_set();
  if (is_decimal == 1) return DecimalToVariant(value);
  if (py::isinstance<UnknownObject>(value)) {
    return Variant(value.cast<const UnknownObject&>().unknown.get());
  }
  throw py::type_error("cannot pass a " + std::string(Py_TYPE(p)->tp_name) +
                       " as an automation value");
}

py::object FromVariant(const VARIANT& value) {
  switch (value.vt) {
    case VT_BSTR: return TextFromBstr(value.bstrVal);
    case VT_DISPATCH:
      if (!value.pdispVal) return py::none();
      return WrapDispatch(Ref<IDispatch>(value.pdispVal));
    case VT_I4: return py::int_(value.lVal);
    // Any nonzero value counts as true, so 1 is accepted as well as the usual VARIANT_TRUE, -1.
    case VT_BOOL: return py::bool_(value.boolVal != VARIANT_FALSE);
    case VT_EMPTY: return py::none();
    case VT_NULL: return py::reinterpret_borrow<py::object>(g_null);
    case VT_I2: return py::int_(value.iVal);
    case VT_UI1: return py::int_(value.bVal);
    case VT_R4: return py::float_(value.fltVal);
    case VT_R8: return py::float_(value.dblVal);
    case VT_CY: return DecimalFromCurrency(value.cyVal);
    case VT_DATE: return DateFromVariant(value.date);
    case VT_ERROR:
      if (value.scode == DISP_E_PARAMNOTFOUND) return py::reinterpret_borrow<py::object>(g_missing);
      return py::int_(value.scode);
    case VT_UNKNOWN: return UnknownFromVariant(value.punkVal);
    default: break;
  }
  // Tested before VT_ARRAY because a by-reference array carries both flags, and its field then
  // holds a pointer to the array pointer. The copy has the indirection removed, so the recursive
  // call takes another branch; target frees it afterwards.
  if (value.vt & VT_BYREF) {
    Variant target;
    CheckResult(VariantCopyInd(target.ptr(), &value));
    return FromVariant(target.get());
  }
  if (value.vt & VT_ARRAY) return ArrayFromVariant(value);
  // Reached by types without a case above, such as VT_UI4 or VT_I8.
  throw HostError::FromResult(DISP_E_BADVARTYPE, nullptr);
}

}  // namespace riviz::python
