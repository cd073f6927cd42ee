// The property pages' classes: their registration at module start and the pages of the control's property sheet.
//
// Threading: registration runs once, at module start; the lists are constant.
#pragma once

#include <span>

#include "automation/class_registry.h"
#include "automation/dispatch.h"

namespace riviz {

// Adds the four pages to classes (each creatable by its ProgID). Throws std::bad_alloc.
void RegisterPageClasses(ClassRegistry& classes);

// The pages of the control's property sheet, in tab order.
std::span<const CLSID> ControlPropertyPages();
// The page that edits a property of the control by name ("FullName", "Filters"); null for
// one without a page of its own.
const CLSID* PageOfControlProperty(const char* name);

}  // namespace riviz
