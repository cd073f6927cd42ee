// The browser's SearchCompleted sink: the results array read into names.
#include "tools/riviz-designer/search_events.h"

#include "tools/riviz-designer/late_values.h"

namespace riviz::designer {

HRESULT SearchEvents::GetTypeInfoCount(std::uint32_t* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT SearchEvents::GetTypeInfo(std::uint32_t, LCID, ITypeInfo**) { return DISP_E_BADINDEX; }

HRESULT SearchEvents::GetIDsOfNames(REFIID, const char* const*, std::uint32_t, LCID, DISPID*) {
  return DISP_E_UNKNOWNNAME;
}

HRESULT SearchEvents::Invoke(DISPID id, REFIID, LCID, std::uint16_t, DISPPARAMS* params, VARIANT*,
                             EXCEPINFO*, std::uint32_t*) {
  if (id != search_completed_) return S_OK;
  if (!params || params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
  std::vector<std::string> names;
  for (const Variant& element : ElementsOf(Variant::CopyOf(params->rgvarg[0]))) {
    // The one VT_EMPTY element of a search that found nothing is no name.
    if (element.vt() == VT_BSTR) names.emplace_back(element.bstr_view());
  }
  if (on_completed) on_completed(std::move(names));
  return S_OK;
}

}  // namespace riviz::designer
