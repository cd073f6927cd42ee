// The field types browser page on a fresh tree: one row per field type, in name order, with its type and syntax names.
#include "pages/riviz_field_types_ppg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "automation/ascii.h"
#include "tests/pages/page_tree.h"

namespace riviz::testing {
namespace {

class FieldTypesPage : public PageTree {
 protected:
  // FullName has to be set before the page is opened, because activation reads the field types of
  // the tree it names.
  CRiVizFieldTypesPpg* OpenOn(const std::string& full_name) {
    SetControl("FullName", full_name);
    return Open<CRiVizFieldTypesPpg>("RiVizLib.CRiVizFieldTypesPpg");
  }
  // Gives the first row whose first column equals name exactly, or -1. Callers must rule out -1
  // before they pass the row to ItemText.
  static std::int32_t RowOf(const ListView& list, std::string_view name) {
    for (std::int32_t row = 0; row < list.row_count(); ++row) {
      if (list.ItemText(row, 0) == name) return row;
    }
    return -1;
  }
};

TEST_F(FieldTypesPage, RowsComeInNameOrderWhateverTheDirectorysOrder) {
  // Byte order puts "Zeta" before "aaa"; the list goes by name without regard to case.
  ASSERT_EQ(ClientDefineFieldType("Zeta Note", KR_SYN_CI_STRING), KR_OK);
  // Defined second but expected first, so neither the order of definition nor byte order, where
  // 'Z' (0x5A) comes before 'a' (0x61), can pass.
  ASSERT_EQ(ClientDefineFieldType("aaa Count", KR_SYN_INTEGER), KR_OK);
  CRiVizFieldTypesPpg* model = OpenOn(kFull);
  ASSERT_NE(model, nullptr);
  const ListView& list = model->list();
  // Read from the client after both definitions, so the test needs no list of the schema's own
  // field types.
  std::vector<std::string> expected = ClientFieldTypeNames();
  std::sort(expected.begin(), expected.end(),
            [](const std::string& a, const std::string& b) { return CompareIgnoreCase(a, b) < 0; });
  EXPECT_EQ(list.ColumnTexts(0), expected);
  EXPECT_EQ(list.ColumnTexts(0).front(), "aaa Count");

  ASSERT_EQ(list.columns().size(), 3u);
  const std::pair<const char*, std::int32_t> columns[] = {
      {"Field Name", 130}, {"Field Type Name", 100}, {"Syntax Name", 100}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(list.columns()[i].text, columns[i].first);
    EXPECT_EQ(list.columns()[i].width, columns[i].second);
    EXPECT_EQ(list.columns()[i].align, ListView::Align::kLeft);
  }
  EXPECT_TRUE(list.style().single_selection);
}

TEST_F(FieldTypesPage, EachRowShowsItsTypeAndSyntaxNames) {
  struct Case {
    const char* field_type;
    const char* type_name;
    const char* syntax_name;
  };
  // Surname and Object Class share the type name String and differ only in syntax, so a mix-up of
  // the two columns or a syntax name derived from the type would show.
  std::vector<Case> cases = {
      {"Surname", "String", "Case Ignore String"},
      {"Object Class", "String", "Class Name"},
      {"Badge Issued", "Date", "Time"},
  };
  // New types must be defined before OpenOn, since the rows are filled when the page is activated.
  ASSERT_EQ(ClientDefineFieldType("Badge Issued", KR_SYN_TIME), KR_OK);
  // The LDAP mapping has no Hold syntax to define.
  if (!OnLdap()) {
    ASSERT_EQ(ClientDefineFieldType("Zeta Hold", KR_SYN_HOLD), KR_OK);
    // A syntax with no supported field type still gets its row and its syntax name; only the type
    // column says so.
    cases.push_back({"Zeta Hold", "(not supported)", "Hold"});
  }
  CRiVizFieldTypesPpg* model = OpenOn(kFull);
  ASSERT_NE(model, nullptr);
  const ListView& list = model->list();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field_type);
    std::int32_t row = RowOf(list, c.field_type);
    ASSERT_GE(row, 0);
    EXPECT_EQ(list.ItemText(row, 1), c.type_name);
    EXPECT_EQ(list.ItemText(row, 2), c.syntax_name);
  }
}

TEST_F(FieldTypesPage, OpeningAgainListsAfreshUnderTheSameColumns) {
  CRiVizFieldTypesPpg* model = OpenOn(kFull);
  ASSERT_NE(model, nullptr);
  // Copied as a number, because model->list() is the live list and changes with the next
  // activation.
  std::int32_t rows = model->list().row_count();
  ASSERT_EQ(ClientDefineFieldType("Added Later", KR_SYN_CI_STRING), KR_OK);
  EXCEPINFO excep{};
  // Activates the same page again, where Open would make a new one. If rows were added to the old
  // ones, a list of n would grow to 2n + 1 and not n + 1, and the columns would double to 6.
  ASSERT_EQ(page()->Activate(&excep), S_OK);
  EXPECT_EQ(model->list().row_count(), rows + 1);
  EXPECT_EQ(model->list().columns().size(), 3u);
}

TEST_F(FieldTypesPage, ADirectoryFailureIsRaisedWithItsMessage) {
  CRiVizFieldTypesPpg* model = nullptr;
  SetControl("FullName", "KTR:\\\\NOWHERE");
  // Open returns the model even when activation fails as expected, which makes it possible to
  // check that the list stayed empty.
  model = Open<CRiVizFieldTypesPpg>("RiVizLib.CRiVizFieldTypesPpg", DISP_E_EXCEPTION);
  ASSERT_NE(model, nullptr);
  // raised_ is the description Open took from the exception; the test asks for some text without
  // fixing its wording.
  EXPECT_FALSE(raised_.empty());
  EXPECT_EQ(model->list().row_count(), 0);
}

}  // namespace
}  // namespace riviz::testing
