// SQLite failures as result codes: another writer's lock past the store's wait, and a store that cannot grow.
#include <chrono>
#include <string>

#include "tests/dircli/rights_fixture.h"
#include "tests/store/raw_store.h"

namespace dircli::testing {
namespace {

class SqliteDbTest : public RightsFixture {
 protected:
  // Gives the tree root a description of bytes bytes in one transaction of st.
  static Status Grow(store::Store& st, size_t bytes) {
    KR_RETURN_IF_ERROR(st.Begin(true));
    KR_ASSIGN_OR_RETURN(const store::Schema* schema, st.CurrentSchema());
    KR_ASSIGN_OR_RETURN(store::EntryRow root, st.Root());
    const store::FieldTypeDef* description = schema->Field("Description");
    if (!description) return Status::Error(KR_ERR_FIELD_NOT_FOUND);
    KR_RETURN_IF_ERROR(
        st.ReplaceField(root.id, description->id, {{description->id, std::string(bytes, 'd'), 0}}));
    return st.Commit();
  }

  Change Describe() { return {KR_CHANGE_ADD_VALUE, "Description", {"busy?"}}; }
};

TEST_F(SqliteDbTest, AnotherWritersLockAnswersBusyOnceTheStoresWaitIsOver) {
  SetStoreSetting("busy_timeout_ms", 100);
  RawStore other(store_path_);
  other.Exec("BEGIN IMMEDIATE");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Modify("O=Acme", {Describe()}), KR_ERR_STORE_BUSY);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5))
      << "the setting was not used";
  // Reads go on meanwhile.
  EXPECT_TRUE(Texts("O=Acme", "Description").empty());
  other.Exec("ROLLBACK");
  EXPECT_EQ(Modify("O=Acme", {Describe()}), KR_OK);
}

TEST_F(SqliteDbTest, AStoreThatCannotGrowAnswersDiskFull) {
  RawStore raw(store_path_);
  const int64_t pages = raw.Int("PRAGMA page_count");
  {
    auto st = store::Store::Open(store_path_);
    ASSERT_TRUE(st.ok());
    ASSERT_TRUE(
        (*st)->db().Exec(("PRAGMA max_page_count = " + std::to_string(pages)).c_str()).ok());
    EXPECT_EQ(Grow(**st, 1 << 20).code(), KR_ERR_DISK_FULL);
  }
  EXPECT_EQ(raw.Int("SELECT count(*) FROM value WHERE length(data) > 1000"), 0);
}

}  // namespace
}  // namespace dircli::testing
