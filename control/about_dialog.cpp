// The about dialog resource, built once from the string table and the type library's version.
#include "control/about_dialog.h"

#include <string>

#include "automation/type_library.h"
#include "resources/string_table.h"

namespace riviz {

// Builds the dialog template on the first call and hands every caller the same static object. The
// version text joins the library's major and minor numbers with a dot, so 2 and 0 give "Version
// 2.0".
const DialogTemplate& AboutDialog() {
  static const DialogTemplate dialog = [] {
    const LibraryIdentity& library = kRiVizLibIdentity;
    std::string version =
        "Version " + std::to_string(library.major) + "." + std::to_string(library.minor);
    // A missing name string leaves that item's text empty instead of failing the dialog.
    return DialogTemplate{kAboutDialogId,
                          "About RiViz",
                          {{DialogItem::Kind::kIcon, kAboutIconId, "1"},
                           {DialogItem::Kind::kText, kAboutNameId,
                            std::string(LoadString(IDS_CONTROL_NAME).value_or(""))},
                           {DialogItem::Kind::kText, kAboutVersionId, version},
                           {DialogItem::Kind::kButton, kAboutOkId, "OK"}}};
  }();
  return dialog;
}

}  // namespace riviz
