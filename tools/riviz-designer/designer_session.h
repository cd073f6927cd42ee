// DesignerSession: the one control a run of riviz-designer makes by its ProgID, its stored-properties file, and the property sheet of the pages the control names.
//
// Failures come back as false with a message for the user, changing nothing
// (a malformed file loads nothing). The session ends the module's cache when
// it goes, after the sheet and the control.
// Threading: the GUI thread, which is the control's.
#pragma once

#include <memory>
#include <string>

#include "automation/dispatch.h"
#include "automation/object.h"
#include "platform/property_sheet.h"

namespace riviz::designer {

class DesignerSession {
 public:
  DesignerSession() = default;
  ~DesignerSession();
  DesignerSession(const DesignerSession&) = delete;
  DesignerSession& operator=(const DesignerSession&) = delete;

  // Makes the control. False, with *error, when the module cannot.
  bool Start(std::string* error);
  IDispatch* control() const { return control_.get(); }

  // Loads the control's state from file; with create, gives it a new state
  // (the client's default place) and writes that to file first.
  bool Load(const std::string& file, bool create, std::string* error);
  // A new control's empty state, for the browser.
  bool LoadEmpty(std::string* error);
  // Writes the control's state to the file it was loaded from.
  bool Save(std::string* error);

  // Opens the sheet of the pages the control names (ISpecifyPropertyPages) on the control.
  bool OpenSheet(std::string* error);
  PropertySheet& sheet() { return *sheet_; }

 private:
  bool Failed(HRESULT hr, EXCEPINFO* excep, const char* what, std::string* error) const;

  Ref<IDispatch> control_;
  std::string file_;
  std::unique_ptr<PropertySheet> sheet_ = std::make_unique<PropertySheet>();
};

}  // namespace riviz::designer
