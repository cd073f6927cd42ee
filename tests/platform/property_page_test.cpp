// Property pages and the property sheet: exchange by property name, the changed mark, apply, OK and Cancel, on a small automation object.
#include "platform/property_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/class_registry.h"
#include "automation/dispatch_error.h"
#include "automation/dispatch_object.h"
#include "platform/check_box.h"
#include "platform/property_sheet.h"
#include "platform/wait_cursor.h"
#include "tests/support/live_objects.h"

namespace riviz {
namespace {

using testing::ObjectTest;

// A control with one text property; while locked, setting it raises 1234.
class Subject final : public DispatchObject {
 public:
  // The table is built on the first call and shared by all Subjects. Both entries use id 1, and
  // the member kind tells reading from writing.
  static const DispatchTable& Table() {
    using C = Subject;
    static const DispatchTable table(
        {"Subject",
         "ISubject",
         {0x11D4E0A8, 0x6E2B, 0x4C57, {0x9A, 0x01, 0x3B, 0x7E, 0x52, 0xC8, 0x14, 0x6F}}},
        {{1, "Label", MemberKind::kGet, VT_BSTR, Bind<&C::GetLabel>()},
         {1, "Label", MemberKind::kPut, VT_BSTR, Bind<&C::SetLabel>()}});
    return table;
  }
  std::string GetLabel() const { return label; }
  // Throws before touching anything, so a refused write changes neither label nor puts; puts
  // counts successful writes only.
  void SetLabel(const std::string& value) {
    if (locked) throw DispatchError(1234, "locked");
    label = value;
    ++puts;
  }

  std::string label;
  bool locked = false;
  int puts = 0;

  Subject() : DispatchObject(Table()) {}

 private:
  // Private, so code outside cannot delete a Subject or put one on the stack; its lifetime is left
  // to the reference count.
  ~Subject() override = default;
};

// Edits Label; a click on its box marks it changed and changes the text.
class LabelPage final : public PropertyPage {
 public:
  static Ref<IDispatch> Make() { return Ref<IDispatch>(MakeRef<LabelPage>()); }

  std::string text;
  int opened = 0;
  CheckBox box{220, "Shout"};

  // The box is registered by reference, which is why FindControl(220) later returns the address of
  // this very member. The callback may capture this because the box lives inside the page.
  LabelPage() : PropertyPage({"Label", 7, 250, 110}) {
    AddControl(box);
    box.on_clicked = [this] {
      text += "!";
      SetModifiedFlag();
    };
  }

 private:
  ~LabelPage() override = default;
  // The same call reads Label into text when saving is false and writes text to the objects when
  // it is true.
  void DoDataExchange(bool saving) override { ExchangeText(saving, "Label", &text); }
  void OnInitDialog() override { ++opened; }
};

// An unchecked cast: pass only pages made by LabelPage. The result holds no reference, so the
// caller must keep the page alive.
LabelPage& PageOf(IPropertyPage* page) { return static_cast<LabelPage&>(*page); }

class PropertyPageTest : public ObjectTest {
 protected:
  Ref<Subject> first = MakeRef<Subject>();
  Ref<Subject> second = MakeRef<Subject>();
  // These pointers own nothing; the two Refs keep the objects alive. The member must stay declared
  // after them, since members are initialised in that order.
  std::vector<IDispatch*> objects{first.get(), second.get()};
};

TEST_F(PropertyPageTest, OpensFromTheFirstObjectAndAppliesToEvery) {
  first->label = "one";
  Ref<IDispatch> made = LabelPage::Make();
  Ref<IPropertyPage> page;
  ASSERT_EQ(made->QueryInterface(IID_IPropertyPage, reinterpret_cast<void**>(page.Receive())),
            S_OK);
  LabelPage& model = PageOf(page.get());
  ASSERT_EQ(page->SetObjects(objects), S_OK);
  // Activation reads the text, so the objects have to be set before it. Only the first object's
  // label shows; the second's is still empty.
  ASSERT_EQ(page->Activate(nullptr), S_OK);
  EXPECT_EQ(model.text, "one");
  EXPECT_EQ(model.opened, 1);
  // S_FALSE is a success code as well, so the result must be compared with S_OK; SUCCEEDED would
  // be true for a clean page too.
  EXPECT_EQ(page->IsPageDirty(), S_FALSE);
  EXPECT_EQ(page->Apply(nullptr), S_OK);
  EXPECT_EQ(first->puts + second->puts, 0);  // nothing changed, nothing written

  Widget* box = page->FindControl(220);
  ASSERT_EQ(box, &model.box);
  EXPECT_EQ(page->FindControl(221), nullptr);
  ASSERT_TRUE(model.box.Click());
  EXPECT_EQ(page->IsPageDirty(), S_OK);
  EXPECT_EQ(page->Apply(nullptr), S_OK);
  EXPECT_EQ(first->label, "one!");
  EXPECT_EQ(second->label, "one!");
  EXPECT_EQ(page->IsPageDirty(), S_FALSE);

  PropertyPageInfo info;
  ASSERT_EQ(page->GetPageInfo(&info), S_OK);
  EXPECT_EQ(info.caption, "Label");
  EXPECT_EQ(info.dialog_id, 7);
}

TEST_F(PropertyPageTest, ARefusedApplyRaisesAndKeepsTheChangedMark) {
  Ref<IDispatch> made = LabelPage::Make();
  Ref<IPropertyPage> page;
  ASSERT_EQ(made->QueryInterface(IID_IPropertyPage, reinterpret_cast<void**>(page.Receive())),
            S_OK);
  ASSERT_EQ(page->SetObjects(objects), S_OK);
  ASSERT_EQ(page->Activate(nullptr), S_OK);
  PageOf(page.get()).box.Click();
  // One refusing object out of two is enough to make Apply fail.
  second->locked = true;
  EXCEPINFO excep{};
  EXPECT_EQ(page->Apply(&excep), DISP_E_EXCEPTION);
  EXPECT_EQ(excep.scode, 1234);
  // The strings in a filled EXCEPINFO belong to the caller, who has to free them.
  ClearExcepInfo(&excep);
  EXPECT_EQ(page->IsPageDirty(), S_OK);
  second->locked = false;
  // The retry writes only because the mark survived the failure; Apply on an unchanged page writes
  // nothing.
  EXPECT_EQ(page->Apply(nullptr), S_OK);
  EXPECT_EQ(second->label, "!");
}

TEST_F(PropertyPageTest, SheetActivatesOnShowingAndAppliesOnlyOnOk) {
  PropertySheet sheet;
  // The Ref returned by Make ends with this statement, so the sheet has to hold its own reference
  // to the page.
  ASSERT_EQ(sheet.AddPage(LabelPage::Make().get()), S_OK);
  ASSERT_EQ(sheet.AddPage(LabelPage::Make().get()), S_OK);
  EXPECT_EQ(sheet.AddPage(first.get()), E_NOINTERFACE);
  ASSERT_EQ(sheet.page_count(), 2u);
  int notices = 0;
  sheet.on_status_change = [&] { ++notices; };
  ASSERT_EQ(sheet.Open(objects), S_OK);
  // Opening activates just the page that is shown; the second waits for ShowPage.
  EXPECT_EQ(PageOf(sheet.page(0)).opened, 1);
  EXPECT_EQ(PageOf(sheet.page(1)).opened, 0);
  EXPECT_FALSE(sheet.apply_enabled());

  PageOf(sheet.page(0)).box.Click();
  EXPECT_EQ(notices, 1);
  EXPECT_TRUE(sheet.apply_enabled());
  // Cancel drops the edit: the page's text was already "!", but no object was written.
  sheet.Cancel();
  EXPECT_FALSE(sheet.open());
  EXPECT_EQ(first->puts, 0);

  ASSERT_EQ(sheet.Open(objects), S_OK);  // opens afresh: the text is read again
  ASSERT_EQ(sheet.ShowPage(1), S_OK);
  EXPECT_EQ(sheet.ShowPage(2), E_INVALIDARG);
  PageOf(sheet.page(1)).box.Click();
  ASSERT_EQ(sheet.Ok(), S_OK);
  EXPECT_FALSE(sheet.open());
  EXPECT_EQ(first->label, "!");
  // Ok visits a sheet with two activated pages, and a write from the unchanged one would make this
  // 2.
  EXPECT_EQ(first->puts, 1);  // only the changed page wrote
}

TEST_F(PropertyPageTest, SheetMakesPagesByClassIdOrNoneAtAll) {
  constexpr CLSID kPage = {
      0x3E1F5B70, 0x9D2C, 0x4A8E, {0xB4, 0x6A, 0x0C, 0x51, 0xE7, 0x92, 0x3D, 0x18}};
  // Differs from kPage in the last digit of the first field and is not registered.
  constexpr CLSID kMissing = {
      0x3E1F5B71, 0x9D2C, 0x4A8E, {0xB4, 0x6A, 0x0C, 0x51, 0xE7, 0x92, 0x3D, 0x18}};
  ASSERT_EQ(ClassRegistry::Module().Add({"LabelPage", kPage, "Test.LabelPage", &LabelPage::Make}),
            S_OK);
  PropertySheet sheet;
  const CLSID bad[] = {kPage, kMissing};
  // The first id is valid, yet its page is not kept: the ids are added all together or not at all.
  EXPECT_TRUE(FAILED(sheet.AddPages(bad)));
  EXPECT_EQ(sheet.page_count(), 0u);
  // Repeating a class is allowed and gives two separate pages.
  const CLSID good[] = {kPage, kPage};
  EXPECT_EQ(sheet.AddPages(good), S_OK);
  EXPECT_EQ(sheet.page_count(), 2u);
  // The registry outlives this test, so the entry is taken out again for the tests that follow.
  ClassRegistry::Module().Remove(kPage);
}

TEST(WaitCursor, NestedScopesShowTheCursorOnce) {
  std::vector<bool> shown;
  WaitCursor::SetWaitCursorShown([&](bool on) { shown.push_back(on); });
  {
    // Depth goes 1, 2, then back to 1 and 0 as the scopes end. The callback runs only on leaving
    // and reaching 0, hence one true and one false.
    WaitCursor outer;
    WaitCursor inner;
    EXPECT_EQ(WaitCursor::Depth(), 2);
  }
  EXPECT_EQ(WaitCursor::Depth(), 0);
  // The callback refers to the local vector, so it must be removed before that vector goes away.
  WaitCursor::SetWaitCursorShown({});
  EXPECT_EQ(shown, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace riviz
