// The control made by ProgID, its state to and from the stored-properties file, and its sheet.
#include "tools/riviz-designer/designer_session.h"

#include <vector>

#include "automation/class_registry.h"
#include "automation/hresult.h"
#include "automation/late_call.h"
#include "control/riviz_module.h"
#include "platform/property_bag.h"
#include "platform/property_browsing.h"
#include "platform/property_exchange.h"

namespace riviz::designer {

// Carries the control from creation to teardown: Start makes it, Load or LoadEmpty gives it a
// state, OpenSheet shows its property pages and Save writes the state to file_. Start must succeed
// first, because the others query control_, and Load must precede Save, because it sets file_.
// Calls that return an HRESULT are judged by Failed, which words the error.
DesignerSession::~DesignerSession() {
  // The sheet holds its pages and the control; both go before the module's cache.
  sheet_.reset();
  control_.Reset();
  EndModule();
}

// Returns true on failure and leaves *error alone on success. The text is what, a colon and the
// exception's description, or the general text of the HRESULT when that is empty.
bool DesignerSession::Failed(HRESULT hr, EXCEPINFO* excep, const char* what,
                             std::string* error) const {
  if (SUCCEEDED(hr)) return false;
  const LateCallFailure failure = LateCallFailure::Of(hr, excep);
  *error = std::string(what) + ": " +
           (failure.description.empty() ? std::string(HResultDescription(hr)) : failure.description);
  return true;
}

bool DesignerSession::Start(std::string* error) {
  RegisterModuleClasses();
  EXCEPINFO excep{};
  // CreateObject runs while the arguments are evaluated, so excep is filled before Failed reads
  // it.
  return !Failed(CreateObject(kRiVizCtrlProgId, control_.Receive(), &excep), &excep,
                 "cannot make the control", error);
}

bool DesignerSession::Load(const std::string& file, bool create, std::string* error) {
  Ref<IStoredProperties> stored = QueryRef<IStoredProperties>(control_.get());
  if (!stored) {
    *error = "the control keeps no stored properties";
    return false;
  }
  PropertyBag bag;
  EXCEPINFO excep{};
  if (create) {
    bag.set_version(kRiVizExchangeVersion);
    if (Failed(stored->LoadProperties(bag, &excep), &excep, "cannot start a new state", error)) {
      return false;
    }
    // Must be set before Save, which writes to file_.
    file_ = file;
    return Save(error);
  }
  std::string why;
  if (!bag.LoadFromFile(file, &why)) {
    *error = file + ": " + why;
    return false;
  }
  if (Failed(stored->LoadProperties(bag, &excep), &excep, "cannot load the state", error)) {
    return false;
  }
  // Set only after the state has loaded, so a failed Load does not redirect a later Save.
  file_ = file;
  return true;
}

bool DesignerSession::LoadEmpty(std::string* error) {
  Ref<IStoredProperties> stored = QueryRef<IStoredProperties>(control_.get());
  // Unlike in Load, a control without stored properties is no error here: there is no state to
  // reset.
  if (!stored) return true;
  PropertyBag bag;
  bag.set_version(kRiVizExchangeVersion);
  EXCEPINFO excep{};
  return !Failed(stored->LoadProperties(bag, &excep), &excep, "cannot start a new state", error);
}

bool DesignerSession::Save(std::string* error) {
  Ref<IStoredProperties> stored = QueryRef<IStoredProperties>(control_.get());
  PropertyBag bag;
  EXCEPINFO excep{};
  if (!stored ||
      Failed(stored->SaveProperties(bag, &excep), &excep, "cannot save the state", error)) {
    // Failed was not reached in this case, so the message is still to be set.
    if (!stored) *error = "the control keeps no stored properties";
    return false;
  }
  std::string why;
  if (!bag.SaveToFile(file_, &why)) {
    *error = file_ + ": " + why;
    return false;
  }
  return true;
}

bool DesignerSession::OpenSheet(std::string* error) {
  Ref<ISpecifyPropertyPages> specify = QueryRef<ISpecifyPropertyPages>(control_.get());
  if (!specify) {
    *error = "the control names no property pages";
    return false;
  }
  std::vector<CLSID> pages;
  EXCEPINFO excep{};
  // The pages must be listed before they can be added; || stops at the first failure, whose
  // message stays in *error.
  if (Failed(specify->GetPages(&pages), nullptr, "cannot list the pages", error) ||
      Failed(sheet_->AddPages(pages), nullptr, "cannot make the pages", error)) {
    return false;
  }
  IDispatch* objects[] = {control_.get()};
  return !Failed(sheet_->Open(objects, &excep), &excep, "cannot open the sheet", error);
}

}  // namespace riviz::designer
