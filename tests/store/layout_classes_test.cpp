// An entry's "Object Class" values come from its layout: entries added through the client store
// none of them, the tree's first entries hold them as rows and read the same, and neither reads
// them twice.
#include <string>
#include <vector>

#include "tests/dircli/tree_fixture.h"
#include "tests/store/raw_store.h"

namespace dircli::testing {
namespace {

class LayoutClassesTest : public TreeFixture {
 protected:
  int64_t StoredClassRows(const std::string& rdn) {
    RawStore raw(store_path_);
    return raw.Int(
        "SELECT count(*) FROM value v JOIN entry e ON e.id = v.entry JOIN field_type f ON f.id = "
        "v.field "
        "WHERE e.rdn = '" +
        rdn + "' AND f.name = 'Object Class'");
  }
};

TEST_F(LayoutClassesTest, AddedEntriesTakeTheirClassesFromTheLayoutAndReadAsStoredOnesDo) {
  ASSERT_EQ(Add("CN=Pat.O=Acme", "User", {{"Surname", {"Doe"}}, {"Description", {"one"}}}), KR_OK);
  ASSERT_EQ(Modify("CN=Pat.O=Acme", {{KR_CHANGE_ADD_VALUE, "Title", {"Chief"}}}), KR_OK);
  ASSERT_EQ(KrDSRenameEntry(ctx(), "CN=Pat.O=Acme", "CN=Lee", 1), KR_OK);
  EXPECT_EQ(StoredClassRows("CN=Lee"), 0);
  // The administrator came with the tree, which stores its first entries' classes as rows.
  EXPECT_EQ(StoredClassRows("CN=Admin"), 4);

  const std::vector<std::string> classes = {"User", "Organizational Person", "Person", "Top"};
  for (const char* dn : {"CN=Lee.O=Acme", "CN=Admin.O=Acme"}) {
    SCOPED_TRACE(dn);
    EXPECT_EQ(Texts(dn, "Object Class"), classes);
  }
  // In a read of every field the classes stand once, in the field's place.
  EXPECT_EQ(AllFields("CN=Lee.O=Acme"),
            (std::vector<std::pair<std::string, uint32_t>>{
                {"CN", 1}, {"Description", 1}, {"Object Class", 4}, {"Surname", 1}, {"Title", 1}}));
  EXPECT_EQ(AllFields("CN=Admin.O=Acme"), (std::vector<std::pair<std::string, uint32_t>>{
                                              {"CN", 1}, {"Object Class", 4}, {"Surname", 1}}));
  // Still not a field a request may change.
  EXPECT_EQ(Modify("CN=Lee.O=Acme",
                   {{KR_CHANGE_ADD_VALUE, "Object Class", {"Person"}, KR_SYN_CLASS_NAME}}),
            KR_ERR_ILLEGAL_FIELD);
  EXPECT_EQ(StoredClassRows("CN=Lee"), 0);
}

}  // namespace
}  // namespace dircli::testing
