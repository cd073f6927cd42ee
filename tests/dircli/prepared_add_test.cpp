// Adds checked ahead of the loader's thread give what the loader's own checks give, and a
// schema changed since the checks makes them count for nothing.
#include <string>
#include <vector>

#include "dircli/admin.h"
#include "tests/dircli/tree_fixture.h"
#include "tests/store/raw_store.h"

namespace dircli::testing {
namespace {

admin::RequestPart Part(const std::string& field, uint32_t syntax,
                        std::vector<std::string> values) {
  admin::RequestPart part{0, field, {}};
  for (std::string& v : values) part.values.push_back({syntax, std::move(v)});
  return part;
}

admin::RequestPart Layout(const std::string& name) {
  return Part("Object Class", KR_SYN_CLASS_NAME, {name});
}

std::string Leaf(const std::string& dn) { return dn.substr(0, dn.find('.')); }

class PreparedAddTest : public TreeFixture {
 protected:
  // The stored rows of an entry, named by its relative name under its parent's relative name.
  std::string Rows(const std::string& rdn) {
    store_ = std::make_unique<RawStore>(store_path_);
    return store_->Lines(
        "SELECT v.field || ' ' || v.seq || ' [' || ifnull(CAST(v.data AS TEXT), 'NULL') || '] ' || "
        "quote(v.ref) || "
        "' [' || ifnull(CAST(v.key AS TEXT), 'NULL') || ']' "
        "FROM value v JOIN entry e ON e.id = v.entry WHERE e.rdn = '" +
        rdn + "' ORDER BY v.field, v.seq");
  }
  std::unique_ptr<RawStore> store_;
};

TEST_F(PreparedAddTest, PreparedAndPlainAddsAgree) {
  struct Case {
    const char* name;
    std::string parent;  // the entry goes in as "CN=<plain|ready>-<name>.<parent>"
    std::vector<admin::RequestPart> parts;
    bool prepares;  // whether the request's checks can be made without the tree
    KrResult result;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"user", "O=Acme",
       {Layout("User"), Part("Surname", KR_SYN_CI_STRING, {"Doe"}),
        Part("Telephone Number", KR_SYN_TEL_NUMBER, {"+1 555 1", "+1 555 2"}),
        Part("Given Name", KR_SYN_CI_STRING, {" Pat "})},
       true, KR_OK},
      {"refused value", "O=Acme",
       {Layout("User"), Part("Surname", KR_SYN_CI_STRING, {"Doe"}), Part("Title", KR_SYN_CI_STRING, {std::string(65, 'x')}),
        Part("Description", KR_SYN_INTEGER, {"1"})},
       true, KR_OK},
      {"no surname", "O=Acme", {Layout("User")}, false, KR_ERR_MISSING_MANDATORY},
      {"foreign field", "O=Acme", {Layout("User"), Part("Surname", KR_SYN_CI_STRING, {"Doe"}), Part("DC", KR_SYN_CI_STRING, {"x"})},
       false, KR_ERR_ILLEGAL_FIELD},
      {"value twice", "O=Acme", {Layout("User"), Part("Surname", KR_SYN_CI_STRING, {"Doe", "doe"})}, false,
       KR_ERR_VALUE_EXISTS},
      {"no layout", "O=Acme", {Layout("Shoe"), Part("Surname", KR_SYN_CI_STRING, {"Doe"})}, false,
       KR_ERR_LAYOUT_NOT_FOUND},
      // Known good from the request alone, refused by where it would stand.
      {"under a user", "CN=Admin.O=Acme", {Layout("User"), Part("Surname", KR_SYN_CI_STRING, {"Doe"})}, true,
       KR_ERR_ILLEGAL_CONTAINMENT},
      {"names an entry", "O=Acme",
       {Layout("User"), Part("Surname", KR_SYN_CI_STRING, {"Doe"}), Part("See Also", KR_SYN_DIST_NAME, {"CN=Admin.O=Acme"})},
       false, KR_OK},
  };
  // clang-format on
  auto load = OpenLoad();
  ASSERT_TRUE(load);
  const admin::Schema* schema = nullptr;
  ASSERT_TRUE(load->CurrentSchema(&schema).ok());
  const admin::Schema copy = *schema;  // as a thread beside the loader holds it
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string plain = "CN=plain-" + std::string(c.name) + "." + c.parent;
    const std::string ready = "CN=ready-" + std::string(c.name) + "." + c.parent;
    std::vector<admin::RequestPart> parts = c.parts;
    parts.push_back(Part("CN", KR_SYN_CI_STRING, {Leaf(ready).substr(3)}));
    admin::PreparedEntry prepared;
    ASSERT_EQ(copy.PrepareNewEntry(Leaf(ready), parts, true, &prepared), c.prepares);

    std::vector<admin::RefusedValue> refused_plain, refused_ready;
    std::vector<admin::RequestPart> plain_parts = c.parts;
    plain_parts.push_back(Part("CN", KR_SYN_CI_STRING, {Leaf(plain).substr(3)}));
    EXPECT_EQ(load->Add(plain, plain_parts, &refused_plain).code, c.result);
    EXPECT_EQ(load->Add(ready, parts, &refused_ready, c.prepares ? &prepared : nullptr).code,
              c.result);
    ASSERT_EQ(refused_ready.size(), refused_plain.size());
    for (size_t i = 0; i < refused_plain.size(); ++i) {
      EXPECT_EQ(refused_ready[i].field, refused_plain[i].field);
      EXPECT_EQ(refused_ready[i].why.code, refused_plain[i].why.code);
    }
    // The entry named the same as an existing one is refused as existing, on both paths.
    if (c.result == KR_OK) {
      EXPECT_EQ(load->Add(ready, parts, nullptr, nullptr).code, KR_ERR_ENTRY_EXISTS);
      if (c.prepares) {
        EXPECT_EQ(load->Add(ready, parts, &refused_ready, &prepared).code, KR_ERR_ENTRY_EXISTS);
      }
    }
  }
  ASSERT_TRUE(load->Commit().ok());
  for (const Case& c : cases) {
    if (c.result != KR_OK) continue;
    SCOPED_TRACE(c.name);
    std::string plain = Rows("CN=plain-" + std::string(c.name)),
                ready = Rows("CN=ready-" + std::string(c.name));
    ASSERT_FALSE(plain.empty());
    // The naming values differ in their prefix only.
    for (size_t at; (at = plain.find("plain-")) != std::string::npos;)
      plain.replace(at, 6, "ready-");
    EXPECT_EQ(ready, plain);
  }
  EXPECT_EQ(Texts("CN=ready-refused value.O=Acme", "Title").size(), 0u);
}

TEST_F(PreparedAddTest, SchemaChangedSinceTheChecksTakesTheAddThroughThemAgain) {
  auto define_shoe = [&](std::vector<const char*> optional) {
    Buf request(4096);
    ASSERT_EQ(KrDSInitBuffer(ctx(), KR_OP_DEFINE_LAYOUT, request), KR_OK);
    for (auto list :
         {std::vector<const char*>{"Top"}, {"Organization"}, {"CN"}, {"CN"}, optional}) {
      ASSERT_EQ(KrDSBeginItemList(ctx(), request), KR_OK);
      for (const char* item : list) ASSERT_EQ(KrDSPutItem(ctx(), request, item), KR_OK);
    }
    KrLayoutDefRecord def{};
    def.flags = KR_LAYOUT_CREATABLE;
    ASSERT_EQ(KrDSDefineLayout(ctx(), "Shoe", &def, request), KR_OK);
  };
  define_shoe({"Description"});
  auto load = OpenLoad();
  ASSERT_TRUE(load);
  const admin::Schema* schema = nullptr;
  ASSERT_TRUE(load->CurrentSchema(&schema).ok());
  const admin::Schema before = *schema;
  ASSERT_TRUE(load->Commit().ok());  // the tree is free for the changes below

  const std::vector<admin::RequestPart> parts = {Layout("Shoe"),
                                                 Part("CN", KR_SYN_CI_STRING, {"Left"}),
                                                 Part("Description", KR_SYN_CI_STRING, {"worn"})};
  admin::PreparedEntry prepared;
  ASSERT_TRUE(before.PrepareNewEntry("CN=Left", parts, true, &prepared));
  // The same layout again, without the field the request gives: its id may well be the old one.
  ASSERT_EQ(KrDSRemoveLayout(ctx(), "Shoe"), KR_OK);
  define_shoe({});

  std::vector<admin::RefusedValue> refused;
  EXPECT_EQ(load->Add("CN=Left.O=Acme", parts, &refused, &prepared).code, KR_ERR_ILLEGAL_FIELD);
  ASSERT_TRUE(load->Commit().ok());
  Info("CN=Left.O=Acme", KR_ERR_ENTRY_NOT_FOUND);
}

}  // namespace
}  // namespace dircli::testing
