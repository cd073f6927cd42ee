// PageTree: the fixture of the property page tests: a fresh tree, the control, and a page made by ProgID and opened on the control as a sheet opens it.
#pragma once

#include <string>
#include <vector>

#include "automation/class_registry.h"
#include "automation/dispatch_object.h"
#include "platform/property_page.h"
#include "tests/schema/schema_tree.h"

namespace riviz::testing {

class PageTree : public SchemaTree {
 protected:
  void TearDown() override {
    page_.Reset();
    SchemaTree::TearDown();
  }

  // Makes the page of prog_id, gives it the control and activates it; the
  // page's model, or null (with a failure) when that did not work.
  template <class Page>
  Page* Open(const char* prog_id, HRESULT expected = S_OK) {
    Ref<IDispatch> made;
    EXPECT_EQ(CreateObject(prog_id, made.Receive()), S_OK) << prog_id;
    if (!made) return nullptr;
    page_.Reset();
    EXPECT_EQ(made->QueryInterface(IID_IPropertyPage, reinterpret_cast<void**>(page_.Receive())),
              S_OK);
    if (!page_) return nullptr;
    IDispatch* objects[] = {control()};
    EXPECT_EQ(page_->SetObjects(objects), S_OK);
    EXCEPINFO excep{};
    activated_ = page_->Activate(&excep);
    EXPECT_EQ(activated_, expected) << BstrView(excep.bstrDescription);
    raised_ = std::string(BstrView(excep.bstrDescription));
    ClearExcepInfo(&excep);
    return DispatchObject::Downcast<Page>(made.get());
  }

  void SetControl(const char* property, const std::string& text) {
    ASSERT_EQ(LatePut(control(), property, Variant(text)).hr, S_OK) << property;
  }
  std::string ControlText(const char* property) { return LateGet(control(), property).text(); }

  IPropertyPage* page() const { return page_.get(); }
  bool dirty() const { return page_->IsPageDirty() == S_OK; }
  HRESULT Apply() { return page_->Apply(nullptr); }

  Ref<IPropertyPage> page_;
  HRESULT activated_ = S_OK;
  std::string raised_;
};

}  // namespace riviz::testing
