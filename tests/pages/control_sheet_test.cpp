// The control's property browsing: its sheet of four pages made by class id, the page of FullName and of Filters, and the pages' registration.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/class_registry.h"
#include "pages/riviz_filters_ppg.h"
#include "pages/riviz_prop_page.h"
#include "platform/property_browsing.h"
#include "platform/property_sheet.h"
#include "tests/pages/page_tree.h"

namespace riviz::testing {
namespace {

using ControlSheet = PageTree;

TEST_F(ControlSheet, TheControlsSheetHoldsTheFourPagesInOrder) {
  SetControl("FullName", "KTR:\\\\ACME\\O=Acme");
  Ref<ISpecifyPropertyPages> specify = QueryRef<ISpecifyPropertyPages>(control());
  ASSERT_TRUE(specify);
  std::vector<CLSID> pages;
  // The control gives class ids and no page objects; the sheet makes the pages from them and keeps
  // their order.
  ASSERT_EQ(specify->GetPages(&pages), S_OK);
  PropertySheet sheet;
  ASSERT_EQ(sheet.AddPages(pages), S_OK);
  ASSERT_EQ(sheet.page_count(), 4u);
  IDispatch* objects[] = {control()};
  ASSERT_EQ(sheet.Open(objects), S_OK);
  // The order matters beyond the captions, because the filters page is later fetched by its index,
  // 3.
  const char* captions[] = {"Full Name", "Layouts Browser", "Field Types Browser", "Filters"};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(captions[i]);
    ASSERT_EQ(sheet.ShowPage(i), S_OK);
    PropertyPageInfo info;
    ASSERT_EQ(sheet.page(i)->GetPageInfo(&info), S_OK);
    EXPECT_EQ(info.caption, captions[i]);
    EXPECT_EQ(info.width, 250);
    EXPECT_EQ(info.height, 110);
  }
  // By now every page has been shown, so this also proves that opening a page does not count as a
  // change.
  EXPECT_FALSE(sheet.apply_enabled());

  // A change on the filters page is applied by OK; the other pages write nothing.
  auto* filters = dynamic_cast<CRiVizFiltersPpg*>(sheet.page(3));
  // The cast gives null if the page at index 3 is of another class.
  ASSERT_NE(filters, nullptr);
  // The box has to be clicked first: the list is disabled while the box is clear, and a disabled
  // list refuses a selection.
  ASSERT_TRUE(filters->check_box().Click());
  ASSERT_TRUE(filters->list().UserSetSelection({filters->list().FindStringExact("User")}));
  EXPECT_TRUE(sheet.apply_enabled());
  ASSERT_EQ(sheet.Ok(), S_OK);
  EXPECT_EQ(ControlText("Filters"), "User");
  // The full name page was shown as well, so OK must leave its property with the value set at the
  // start.
  EXPECT_EQ(ControlText("FullName"), "KTR:\\\\ACME\\O=Acme");
}

TEST_F(ControlSheet, FullNameAndFiltersHaveTheirOwnPages) {
  Ref<IPerPropertyBrowsing> browsing = QueryRef<IPerPropertyBrowsing>(control());
  ASSERT_TRUE(browsing);
  CLSID page{};
  // The pages are asked for by dispatch id: 1 is FullName and 9 is Filters.
  ASSERT_EQ(browsing->MapPropertyToPage(1, &page), S_OK);
  EXPECT_EQ(page, kCLSID_RiVizPropPage);
  ASSERT_EQ(browsing->MapPropertyToPage(9, &page), S_OK);
  EXPECT_EQ(page, kCLSID_RiVizFiltersPpg);
  // Properties without a page of their own and an id far outside the range get the same answer,
  // E_INVALIDARG.
  for (DISPID other : {2, 10, 12, 999}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(browsing->MapPropertyToPage(other, &page), E_INVALIDARG);
  }
}

TEST_F(ControlSheet, EachPageIsCreatableByItsProgIdAndRegisteredAsAPage) {
  struct Page {
    const char* prog_id;
    const char* name;
  } pages[] = {{"RiVizLib.RiVizPropPage.1", "RiViz Tree and Context Property Page"},
               {"RiVizLib.CRiVizLayoutsPpg", "RiViz Layouts Browser Property Page"},
               {"RiVizLib.CRiVizFieldTypesPpg", "RiViz Field Types Browser Property Page"},
               {"RiViz.CRiVizFiltersPpg", "RiViz Filters Property Page"}};
  // Kept in a local because info points into this vector and is read after the search loop.
  std::vector<ClassInfo> classes = ClassRegistry::Module().Classes();
  for (const Page& p : pages) {
    SCOPED_TRACE(p.prog_id);
    Ref<IDispatch> made;
    // A page must pass two separate checks: it can be created by its ProgID and offers
    // IPropertyPage, and its class entry marks it as a property page.
    ASSERT_EQ(CreateObject(p.prog_id, made.Receive()), S_OK);
    EXPECT_TRUE(QueryRef<IPropertyPage>(made.get()));
    const ClassInfo* info = nullptr;
    for (const ClassInfo& c : classes) {
      // Wrapping one side in std::string makes this a comparison of text and not of pointers.
      if (std::string(c.prog_id) == p.prog_id) info = &c;
    }
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->property_page);
    EXPECT_STREQ(info->user_type_name, p.name);
  }
}

}  // namespace
}  // namespace riviz::testing
