// IDispatch, late-bound calls by dispatch id, with DISPPARAMS and EXCEPINFO.
//
// Arguments in DISPPARAMS run right to left: rgvarg[0] is the last argument. An
// optional argument the caller leaves out is VT_ERROR with DISP_E_PARAMNOTFOUND.
// A property put passes its value as the one named argument DISPID_PROPERTYPUT.
// Ownership: arguments stay the caller's; *result is written by the callee and
// owned by the caller; an EXCEPINFO filled by the callee holds BSTRs the caller
// frees (ClearExcepInfo). Threading: see unknown.h.
#pragma once

#include <cstdint>

#include "automation/object.h"
#include "automation/unknown.h"
#include "automation/variant.h"

namespace riviz {

class ITypeInfo;

using DISPID = std::int32_t;

inline constexpr DISPID DISPID_VALUE = 0;
inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr DISPID DISPID_PROPERTYPUT = -3;
inline constexpr DISPID DISPID_NEWENUM = -4;
inline constexpr DISPID DISPID_ABOUTBOX = -552;

inline constexpr std::uint16_t DISPATCH_METHOD = 0x1;
inline constexpr std::uint16_t DISPATCH_PROPERTYGET = 0x2;
inline constexpr std::uint16_t DISPATCH_PROPERTYPUT = 0x4;
inline constexpr std::uint16_t DISPATCH_PROPERTYPUTREF = 0x8;

inline constexpr IID IID_IDispatch = {
    0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct DISPPARAMS {
  VARIANT* rgvarg;
  DISPID* rgdispidNamedArgs;
  std::uint32_t cArgs;
  std::uint32_t cNamedArgs;
};

struct EXCEPINFO {
  std::uint16_t wCode;
  std::uint16_t wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  std::uint32_t dwHelpContext;
  void* pvReserved;
  void* pfnDeferredFillIn;
  SCODE scode;
};

void ClearExcepInfo(EXCEPINFO* info);  // frees the BSTRs and zeroes the record

class IDispatch : public IUnknown {
 public:
  virtual HRESULT GetTypeInfoCount(std::uint32_t* count) = 0;
  virtual HRESULT GetTypeInfo(std::uint32_t index, LCID lcid, ITypeInfo** info) = 0;
  // names[0] is the member, names[1..] its parameters (named arguments).
  virtual HRESULT GetIDsOfNames(REFIID iid, const char* const* names, std::uint32_t count,
                                LCID lcid, DISPID* ids) = 0;
  virtual HRESULT Invoke(DISPID id, REFIID iid, LCID lcid, std::uint16_t flags, DISPPARAMS* params,
                         VARIANT* result, EXCEPINFO* excep, std::uint32_t* arg_err) = 0;
};

template <>
struct InterfaceTraits<IDispatch> {
  static constexpr const IID& iid = IID_IDispatch;
  using Parent = IUnknown;
};

}  // namespace riviz
