// The schema a connection keeps across its own writes is dropped when another connection changes the schema in between.
#include <string>

#include "tests/dircli/tree_fixture.h"
#include "tests/store/raw_store.h"

namespace dircli::testing {
namespace {

using SchemaCacheTest = TreeFixture;

TEST_F(SchemaCacheTest, SchemaChangedByAnotherConnectionAfterOwnWriteIsSeen) {
  ASSERT_EQ(AddUser("CN=Pat.O=Acme"), KR_OK);
  // Each round: a write of this connection, then a new field type made optional for users by
  // plain SQLite beside it, which the very next write must know.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const std::string badge = "Badge " + std::to_string(round);
    ASSERT_EQ(Modify("CN=Pat.O=Acme", {{KR_CHANGE_CLEAR_FIELD, "Description", {}},
                                       {KR_CHANGE_ADD_VALUE, "Description", {badge}}}),
              KR_OK);
    {
      RawStore raw(store_path_);
      raw.Exec("BEGIN IMMEDIATE");
      raw.Exec("INSERT INTO field_type(name, flags, syntax, lower_limit, upper_limit) VALUES('" +
               badge + "', 0, " + std::to_string(KR_SYN_CI_STRING) + ", 0, 0)");
      raw.Exec("INSERT INTO layout_item(layout, list, seq, name) SELECT id, 4, 1000 + " +
               std::to_string(round) + ", '" + badge + "' FROM layout WHERE name = 'User'");
      raw.Exec("UPDATE meta SET value = value + 1 WHERE key = 'schema_generation'");
      raw.Exec("COMMIT");
    }
    EXPECT_EQ(Modify("CN=Pat.O=Acme", {{KR_CHANGE_ADD_VALUE, badge, {"yes"}}}), KR_OK);
    EXPECT_EQ(Texts("CN=Pat.O=Acme", badge), std::vector<std::string>{"yes"});
  }
}

}  // namespace
}  // namespace dircli::testing
