// The store format in meta 'format': new stores carry it, one this client cannot read is refused and left as it is, a store without it opens as format 1.
#include <fstream>
#include <iterator>
#include <string>

#include "tests/dircli/tree_fixture.h"
#include "tests/store/raw_store.h"

namespace dircli::testing {
namespace {

class StoreFormatTest : public TreeFixture {
 protected:
  std::string FileBytes() const {
    std::ifstream in(store_path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::string Format() {
    return RawStore(store_path_).Lines("SELECT quote(value) FROM meta WHERE key = 'format'");
  }
};

TEST_F(StoreFormatTest, NewStoreCarriesTheFormatThisClientWrites) {
  EXPECT_EQ(Format(), std::to_string(store::kStoreFormat) + "\n");
}

TEST_F(StoreFormatTest, StoreOfAFormatThisClientCannotReadIsRefusedUnchanged) {
  const std::string newer = std::to_string(store::kStoreFormat + 1);
  struct Case {
    const char* what;
    std::string value;  // SQL
    std::string detail;
  } const kCases[] = {
      {"the next format", newer,
       "the store's format " + newer + " is newer than this client reads (" +
           std::to_string(store::kStoreFormat) + ")"},
      {"a far later one", "1000000", "the store's format 1000000 is newer than this client reads"},
      {"zero", "0", "the store's format '0' is not a format number"},
      {"a text", "'2'", "the store's format '2' is not a format number"},
      {"no value", "NULL", "the store's format '' is not a format number"},
  };
  // Opening would make this index again: it stays missing only if nothing is written.
  RawStore(store_path_).Exec("DROP INDEX entry_with_children");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    RawStore(store_path_).Exec("UPDATE meta SET value = " + c.value + " WHERE key = 'format'");
    const std::string format = Format(), before = FileBytes();

    auto opened = store::Store::Open(store_path_);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.status().code(), KR_ERR_CONNECTION);
    EXPECT_NE(opened.status().detail().find(c.detail), std::string::npos)
        << opened.status().detail();
    EXPECT_NE(opened.status().detail().find(store_path_), std::string::npos)
        << opened.status().detail();

    // Through the client: the first operation says so, and every later one again.
    for (int attempt = 0; attempt < 2; ++attempt) {
      EXPECT_EQ(KrDSReadEntryInfo(ctx(), "O=Acme", nullptr, nullptr), KR_ERR_CONNECTION);
      char detail[512];
      ASSERT_EQ(KrDSGetErrorDetail(ctx(), detail, sizeof detail), KR_OK);
      EXPECT_NE(std::string(detail).find(c.detail), std::string::npos) << detail;
    }
    EXPECT_EQ(AddUser("CN=Pat.O=Acme"), KR_ERR_CONNECTION);

    EXPECT_TRUE(FileBytes() == before) << "the store file changed";
    EXPECT_EQ(Format(), format);
    EXPECT_EQ(RawStore(store_path_).Indexes().count("entry_with_children"), 0u);
  }
  // The format this client writes opens it again, and the opening makes the missing index.
  RawStore(store_path_)
      .Exec("UPDATE meta SET value = " + std::to_string(store::kStoreFormat) +
            " WHERE key = 'format'");
  EXPECT_EQ(Info("O=Acme").subordinateCount, 1u);
  EXPECT_EQ(RawStore(store_path_).Indexes().count("entry_with_children"), 1u);
}

TEST_F(StoreFormatTest, StoreWithoutTheFormatOpensAsFormatOneAndKeepsWithoutIt) {
  RawStore(store_path_).Exec("DELETE FROM meta WHERE key = 'format'");
  ASSERT_EQ(AddUser("CN=Pat.O=Acme", "Lee"), KR_OK);
  EXPECT_EQ(Texts("CN=Pat.O=Acme", "Surname"), std::vector<std::string>{"Lee"});
  EXPECT_EQ(Info("O=Acme").subordinateCount, 2u);
  // Neither the opening nor a write adds the key.
  EXPECT_EQ(Format(), "");
}

}  // namespace
}  // namespace dircli::testing
