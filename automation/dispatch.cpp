// EXCEPINFO release.
#include "automation/dispatch.h"

namespace riviz {

// Frees the record's three strings and zeroes it, so a repeated call frees nothing.
void ClearExcepInfo(EXCEPINFO* info) {
  if (!info) return;
  SysFreeString(info->bstrSource);
  SysFreeString(info->bstrDescription);
  SysFreeString(info->bstrHelpFile);
  *info = EXCEPINFO{};
}

}  // namespace riviz
