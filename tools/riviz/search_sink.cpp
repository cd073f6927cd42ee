// The SearchCompleted sink: reads the results array of the event.
#include "tools/riviz/search_sink.h"

#include "automation/safe_array.h"

namespace riviz::cli {

// Receives the control's events through IDispatch. The type information and name lookups have
// nothing to offer, so the caller must already know the DISPID it passes to Invoke. Invoke acts on
// one event, replacing the stored names and raising the count that the accessors hand out.
HRESULT SearchSink::GetTypeInfoCount(std::uint32_t* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT SearchSink::GetTypeInfo(std::uint32_t, LCID, ITypeInfo**) { return DISP_E_BADINDEX; }

HRESULT SearchSink::GetIDsOfNames(REFIID, const char* const*, std::uint32_t, LCID, DISPID*) {
  return DISP_E_UNKNOWNNAME;
}

HRESULT SearchSink::Invoke(DISPID id, REFIID, LCID, std::uint16_t, DISPPARAMS* params, VARIANT*,
                           EXCEPINFO*, std::uint32_t*) {
  if (id != search_completed_) return S_OK;
  if (!params || params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
  names_.clear();
  ++completed_;
  const VARIANT& results = params->rgvarg[0];
  if (results.vt != (VT_ARRAY | VT_VARIANT) || SafeArrayGetDim(results.parray) != 1) return S_OK;
  std::int32_t lower = 0, upper = -1;
  if (FAILED(SafeArrayGetLBound(results.parray, 1, &lower)) ||
      FAILED(SafeArrayGetUBound(results.parray, 1, &upper))) {
    return S_OK;
  }
  for (std::int32_t i = lower; i <= upper; ++i) {
    Variant element;
    if (FAILED(SafeArrayGetElement(results.parray, &i, element.ptr()))) continue;
    // The one VT_EMPTY element of a search that found nothing is no name.
    if (element.vt() == VT_BSTR) names_.emplace_back(element.bstr_view());
  }
  return S_OK;
}

}  // namespace riviz::cli
