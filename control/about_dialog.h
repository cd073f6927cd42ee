// The about dialog of the control: dialog resource 1 with its title, the control's name and its version.
//
// Threading: constant data; any thread.
#pragma once

#include <cstdint>

#include "platform/control_site.h"

namespace riviz {

inline constexpr std::int32_t kAboutDialogId = 1;
// The item ids of the dialog, for hosts that draw it.
inline constexpr std::int32_t kAboutIconId = 101;
inline constexpr std::int32_t kAboutNameId = 102;
inline constexpr std::int32_t kAboutVersionId = 103;
inline constexpr std::int32_t kAboutOkId = 1;  // the button that closes the dialog

// "About RiViz": the toolbox picture, the control's name (string 1), "Version 2.0"
// (the type library's version) and an OK button.
const DialogTemplate& AboutDialog();

}  // namespace riviz
