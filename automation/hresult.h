// HRESULT codes of the automation layer: one list gives the constants, their names and texts.
//
// Every code the object model, the framework layer and the hosts use is a row of
// RIVIZ_HRESULTS; HResultName/HResultDescription read the same rows, so a code
// added here is known everywhere at once. Thread-safe: pure functions over constants.
#pragma once

#include <cstdint>
#include <string_view>

namespace riviz {

using HRESULT = std::int32_t;
using SCODE = std::int32_t;

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// X(name, value, description)
#define RIVIZ_HRESULTS(X)                                                             \
  X(S_OK, 0x00000000, "Success")                                                      \
  X(S_FALSE, 0x00000001, "Success, with a negative answer")                           \
  X(E_NOTIMPL, 0x80004001, "Not implemented")                                         \
  X(E_NOINTERFACE, 0x80004002, "No such interface supported")                         \
  X(E_POINTER, 0x80004003, "Invalid pointer")                                         \
  X(E_ABORT, 0x80004004, "Operation aborted")                                         \
  X(E_FAIL, 0x80004005, "Unspecified error")                                          \
  X(E_UNEXPECTED, 0x8000FFFF, "Catastrophic failure")                                 \
  X(E_ACCESSDENIED, 0x80070005, "Access is denied")                                   \
  X(E_OUTOFMEMORY, 0x8007000E, "Out of memory")                                       \
  X(E_INVALIDARG, 0x80070057, "The parameter is incorrect")                           \
  X(DISP_E_UNKNOWNINTERFACE, 0x80020001, "Unknown interface")                         \
  X(DISP_E_MEMBERNOTFOUND, 0x80020003, "Member not found")                            \
  X(DISP_E_PARAMNOTFOUND, 0x80020004, "Parameter not found")                          \
  X(DISP_E_TYPEMISMATCH, 0x80020005, "Type mismatch")                                 \
  X(DISP_E_UNKNOWNNAME, 0x80020006, "Unknown name")                                   \
  X(DISP_E_NONAMEDARGS, 0x80020007, "No named arguments")                             \
  X(DISP_E_BADVARTYPE, 0x80020008, "Bad variable type")                               \
  X(DISP_E_EXCEPTION, 0x80020009, "Exception occurred")                               \
  X(DISP_E_OVERFLOW, 0x8002000A, "Out of present range")                              \
  X(DISP_E_BADINDEX, 0x8002000B, "Invalid index")                                     \
  X(DISP_E_ARRAYISLOCKED, 0x8002000D, "Memory is locked")                             \
  X(DISP_E_BADPARAMCOUNT, 0x8002000E, "Invalid number of parameters")                 \
  X(DISP_E_PARAMNOTOPTIONAL, 0x8002000F, "Parameter not optional")                    \
  X(TYPE_E_ELEMENTNOTFOUND, 0x8002802B, "Element not found")                          \
  X(RPC_E_WRONG_THREAD, 0x8001010E,                                                   \
    "The application called an interface that was marshalled for a different thread") \
  X(CLASS_E_NOAGGREGATION, 0x80040110, "Class does not support aggregation")          \
  X(CLASS_E_CLASSNOTAVAILABLE, 0x80040111, "Class not available")                     \
  X(REGDB_E_CLASSNOTREG, 0x80040154, "Class not registered")                          \
  X(CO_E_CLASSSTRING, 0x800401F3, "Invalid class string")                             \
  X(CONNECT_E_NOCONNECTION, 0x80040200, "No such connection")                         \
  X(CONNECT_E_ADVISELIMIT, 0x80040201, "Advise limit reached")                        \
  X(CONNECT_E_CANNOTCONNECT, 0x80040202, "The sink cannot be connected")              \
  X(CTL_E_INVALIDPROPERTYVALUE, 0x800A017C, "Invalid property value")                 \
  X(CTL_E_SETNOTSUPPORTED, 0x800A017F, "Property is read-only")                       \
  X(CTL_E_GETNOTSUPPORTED, 0x800A018A, "Property is write-only")

#define RIVIZ_DECLARE_HRESULT(name, value, text) \
  inline constexpr HRESULT name = static_cast<HRESULT>(static_cast<std::uint32_t>(value));
RIVIZ_HRESULTS(RIVIZ_DECLARE_HRESULT)
#undef RIVIZ_DECLARE_HRESULT

// Self-registration results share their numbers with the connection errors above.
inline constexpr HRESULT SELFREG_E_TYPELIB = static_cast<HRESULT>(0x80040200u);
inline constexpr HRESULT SELFREG_E_CLASS = static_cast<HRESULT>(0x80040201u);

// "S_OK", "DISP_E_BADINDEX", ...; empty for a code that is not in the list.
std::string_view HResultName(HRESULT hr);
// The row's text; for an unknown code a generic text that names no row.
std::string_view HResultDescription(HRESULT hr);

}  // namespace riviz
