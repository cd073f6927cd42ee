// The layouts browser page on a fresh tree: the tree's layouts, and the fields of the chosen one with All or Required.
#include "pages/riviz_layouts_ppg.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/pages/page_tree.h"

namespace riviz::testing {
namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;

class LayoutsPage : public PageTree {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(PageTree::SetUp());
    ASSERT_EQ(ClientDefineFieldType("Badge Number", KR_SYN_INTEGER), KR_OK);
    ASSERT_EQ(ClientDefineFieldType("Badge Photo", KR_SYN_OCTET_STRING), KR_OK);
    ASSERT_EQ(ClientDefineFieldType("Badge Issued", KR_SYN_TIME), KR_OK);
    ASSERT_EQ(
        ClientDefineLayout("Badge", KR_LAYOUT_CREATABLE,
                           {{{"Top"},
                             {"Organizational Unit"},
                             {"CN", "Badge Number"},
                             {"CN", "Object Class", "Badge Number", "Surname", "Badge Issued"},
                             {"Badge Photo", "Title"}}}),
        KR_OK);
  }

  CRiVizLayoutsPpg* OpenPage() {
    SetControl("FullName", "KTR:\\\\ACME\\O=Acme");
    return Open<CRiVizLayoutsPpg>("RiVizLib.CRiVizLayoutsPpg");
  }
  static Rows RowsOf(const ListView& list) {
    Rows rows;
    for (std::int32_t row = 0; row < list.row_count(); ++row) {
      rows.emplace_back(list.ItemText(row, 0), list.ItemText(row, 1));
    }
    return rows;
  }
  static bool Choose(CRiVizLayoutsPpg& model, std::string_view layout) {
    const std::vector<std::string>& items = model.layouts().items();
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (items[i] == layout) return model.layouts().UserSelect(static_cast<std::int32_t>(i));
    }
    return false;
  }
};

TEST_F(LayoutsPage, OpensOnTheFirstLayoutWithAllFieldsAndTheColumns) {
  CRiVizLayoutsPpg* model = OpenPage();
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->tree_name(), "ACME");
  EXPECT_EQ(model->layouts().items(), ClientLayoutNames());
  EXPECT_EQ(model->layouts().cur_sel(), 0);
  EXPECT_TRUE(model->which().IsChecked(213));
  const ListView& fields = model->fields();
  ASSERT_EQ(fields.columns().size(), 2u);
  EXPECT_EQ(fields.columns()[0].text, "Field Name");
  EXPECT_EQ(fields.columns()[0].width, 180);
  EXPECT_EQ(fields.columns()[1].text, "Field Type");
  EXPECT_EQ(fields.columns()[1].width, 150);
  EXPECT_FALSE(dirty());
}

TEST_F(LayoutsPage, AllAndRequiredListTheLayoutsOwnFieldsWithTheirTypes) {
  CRiVizLayoutsPpg* model = OpenPage();
  ASSERT_NE(model, nullptr);
  ASSERT_TRUE(Choose(*model, "Badge"));
  const Rows required = {{"Surname", "String"}, {"Badge Issued", "Date"}};
  Rows all = required;
  all.insert(all.end(), {{"Badge Photo", "KrOctetString"}, {"Title", "String"}});
  EXPECT_EQ(RowsOf(model->fields()), all);
  ASSERT_TRUE(model->which().Click(214));
  EXPECT_EQ(RowsOf(model->fields()), required);
  ASSERT_TRUE(model->which().Click(213));
  EXPECT_EQ(RowsOf(model->fields()), all);
  EXPECT_FALSE(dirty());
}

TEST_F(LayoutsPage, ADefinitionTooLargeForTheFirstBufferIsReadAgainAndListedWhole) {
  std::vector<std::string> optional;
  Rows expected = {{"Surname", "String"}};
  for (int i = 0; i < 60; ++i) {
    std::string name = "Wide Field " + std::to_string(100 + i) + " " + std::string(90, 'w');
    ASSERT_EQ(ClientDefineFieldType(name, KR_SYN_INTEGER), KR_OK) << name;
    optional.push_back(name);
    expected.emplace_back(name, "Long");
  }
  ASSERT_EQ(ClientDefineLayout("Wide", KR_LAYOUT_CREATABLE,
                               {{{"Top"},
                                 {"Organizational Unit"},
                                 {"CN"},
                                 {"CN", "Object Class", "Surname"},
                                 optional}}),
            KR_OK);
  // The fixture does what it is for: the definition does not fit the first buffer.
  KrBufferHandle request = 0;
  KrBufferHandle small = 0;
  ASSERT_EQ(KrDSAllocBuffer(4096, &request), KR_OK);
  ASSERT_EQ(KrDSAllocBuffer(4096, &small), KR_OK);
  ASSERT_EQ(KrDSInitBuffer(ctx(), KR_OP_READ_SCHEMA_DEFS, request), KR_OK);
  ASSERT_EQ(KrDSPutItem(ctx(), request, "Wide"), KR_OK);
  std::int32_t iteration = -1;
  EXPECT_EQ(KrDSReadLayoutDefs(ctx(), KR_SCHEMA_INFO_LISTS, 0, request, &iteration, small),
            KR_ERR_RESULT_TOO_SMALL);
  KrDSFreeBuffer(request);
  KrDSFreeBuffer(small);

  CRiVizLayoutsPpg* model = OpenPage();
  ASSERT_NE(model, nullptr);
  ASSERT_TRUE(Choose(*model, "Wide"));
  EXPECT_EQ(RowsOf(model->fields()), expected);
}

TEST_F(LayoutsPage, ATreeTheClientCannotReadLeavesBothListsEmpty) {
  SetControl("FullName", "KTR:\\\\NOWHERE");
  CRiVizLayoutsPpg* model = Open<CRiVizLayoutsPpg>("RiVizLib.CRiVizLayoutsPpg");
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->layouts().count(), 0);
  EXPECT_EQ(model->layouts().cur_sel(), -1);
  EXPECT_EQ(model->fields().row_count(), 0);
}

}  // namespace
}  // namespace riviz::testing
