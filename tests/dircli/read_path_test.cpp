// The read path: names of any depth looked up a few parts per statement, misses that say which part is missing, aliases on the way, the schema kept across failed reads.
#include <sqlite3.h>

#include <cstring>

#include "tests/dircli/tree_fixture.h"

namespace dircli::testing {
namespace {

// "OU=U<to>. ... .OU=U<from>.O=Acme": a chain of units, leaf first.
std::string Chain(int from, int to) {
  std::string dn;
  for (int i = to; i >= from; --i) dn += "OU=U" + std::to_string(i) + ".";
  return dn + "O=Acme";
}

class ReadPathTest : public TreeFixture {
 protected:
  std::string Detail(KrContextHandle c) {
    char text[512] = "";
    EXPECT_EQ(KrDSGetErrorDetail(c, text, sizeof text), KR_OK);
    return text;
  }

  // Puts an entry straight into the store, under a parent no client operation would give it.
  void InsertUnder(const std::vector<std::string>& parent_path, const std::string& rdn) {
    auto st = dircli::store::Store::Open(store_path_);
    ASSERT_TRUE(st.ok());
    ASSERT_TRUE((*st)->Begin(true).ok());
    int64_t parent = (*st)->RootId().value();
    for (const std::string& part : parent_path) parent = (*st)->Child(parent, part).value().id;
    int64_t user = (*(*st)->CurrentSchema())->Layout("User")->id;
    ASSERT_TRUE((*st)->InsertEntry(parent, rdn, user, 0).ok());
    ASSERT_TRUE((*st)->Commit().ok());
  }
};

TEST_F(ReadPathTest, NamesOfEveryDepthResolveAndMissesNameTheMissingPart) {
  // Twelve units deep with a user at the bottom: deeper than one statement looks up.
  for (int i = 1; i <= 12; ++i) ASSERT_EQ(Add(Chain(1, i), "Organizational Unit"), KR_OK) << i;
  ASSERT_EQ(AddUser("CN=Deep." + Chain(1, 12)), KR_OK);

  struct Case {
    const char* what;
    std::string name_context;
    std::string name;
    KrResult expected;
    std::string dn_or_missing;  // the name read back, or the part a miss names
  } cases[] = {
      {"one part", "[Root]", "O=Acme", KR_OK, "O=Acme"},
      {"other case", "[Root]", "ou=u3.Ou=U2.OU=u1.o=ACME", KR_OK, Chain(1, 3)},
      {"eight parts", "[Root]", Chain(1, 7), KR_OK, Chain(1, 7)},
      {"nine parts", "[Root]", Chain(1, 8), KR_OK, Chain(1, 8)},
      {"fourteen parts", "[Root]", "cn=deep." + Chain(1, 12), KR_OK, "CN=Deep." + Chain(1, 12)},
      {"name context", Chain(1, 5), "OU=U7.ou=u6", KR_OK, Chain(1, 7)},
      {"name context, deep", Chain(1, 3),
       "CN=Deep.OU=U12.OU=U11.OU=U10.OU=U9.OU=U8.OU=U7.OU=U6.OU=U5.OU=U4", KR_OK,
       "CN=Deep." + Chain(1, 12)},
      {"first part missing", "[Root]", "OU=U1.O=Nope", KR_ERR_ENTRY_NOT_FOUND, "O=Nope"},
      {"middle part missing", "[Root]", "OU=U3.OU=Nope.OU=U1.O=Acme", KR_ERR_ENTRY_NOT_FOUND,
       "OU=Nope"},
      {"leaf missing", "[Root]", "CN=Nope." + Chain(1, 4), KR_ERR_ENTRY_NOT_FOUND, "CN=Nope"},
      {"missing past eight parts", "[Root]", "CN=Deep.OU=Nope." + Chain(1, 9),
       KR_ERR_ENTRY_NOT_FOUND, "OU=Nope"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KrContextHandle context = Ctx();
    ASSERT_EQ(KrDSSetContextValue(context, KR_CTX_NAME_CONTEXT, c.name_context.c_str()), KR_OK);
    char dn[KR_MAX_DN_BYTES] = "";
    KrEntryInfo info{};
    ASSERT_EQ(KrDSReadEntryInfo(context, c.name.c_str(), dn, &info), c.expected);
    if (c.expected == KR_OK) {
      EXPECT_EQ(dn, c.dn_or_missing);
    } else {
      EXPECT_EQ(Detail(context), c.dn_or_missing + " not found");
    }
  }
}

TEST_F(ReadPathTest, AliasOnTheWayStandsForItsTargetWhenFollowed) {
  ASSERT_EQ(Add("OU=Sales.O=Acme", "Organizational Unit"), KR_OK);
  ASSERT_EQ(AddUser("CN=Pat.OU=Sales.O=Acme", "Smith"), KR_OK);
  ASSERT_EQ(Add("OU=Shop.O=Acme", "Alias",
                {{"Aliased Object Name", {"OU=Sales.O=Acme"}, KR_SYN_DIST_NAME}}),
            KR_OK);
  // An entry of the alias itself: followed, the alias's children are its target's.
  InsertUnder({"O=Acme", "OU=Shop"}, "CN=Ghost");

  struct Case {
    const char* what;
    uint32_t flags;
    const char* name;
    KrResult expected;
    const char* dn;
  } cases[] = {
      {"followed", KR_CTX_FLAG_DEREF_ALIASES, "cn=pat.OU=Shop.O=Acme", KR_OK,
       "CN=Pat.OU=Sales.O=Acme"},
      {"followed, own child", KR_CTX_FLAG_DEREF_ALIASES, "CN=Ghost.OU=Shop.O=Acme",
       KR_ERR_ENTRY_NOT_FOUND, ""},
      {"not followed", 0, "CN=Pat.OU=Shop.O=Acme", KR_ERR_ENTRY_NOT_FOUND, ""},
      {"not followed, own child", 0, "CN=Ghost.OU=Shop.O=Acme", KR_OK, "CN=Ghost.OU=Shop.O=Acme"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KrContextHandle context = Ctx(c.flags);
    char dn[KR_MAX_DN_BYTES] = "";
    KrEntryInfo info{};
    ASSERT_EQ(KrDSReadEntryInfo(context, c.name, dn, &info), c.expected);
    EXPECT_STREQ(dn, c.dn);
  }

  // The object model finds an entry without following aliases and reads its fields following
  // them: the read after the find answers for the entry the followed name stands for.
  ASSERT_EQ(Add("CN=Link.O=Acme", "Alias",
                {{"Aliased Object Name", {"CN=Pat.OU=Sales.O=Acme"}, KR_SYN_DIST_NAME}}),
            KR_OK);
  struct Read {
    const char* name;
    std::string surname_or_code;
  } reads[] = {
      {"CN=Pat.OU=Sales.O=Acme", "Smith"},
      {"CN=Link.O=Acme", "Smith"},
      {"CN=Ghost.OU=Shop.O=Acme", std::to_string(KR_ERR_ENTRY_NOT_FOUND)},
  };
  KrContextHandle finder = Ctx(0), reader = Ctx(KR_CTX_FLAG_DEREF_ALIASES);
  for (const Read& r : reads) {
    SCOPED_TRACE(r.name);
    char dn[KR_MAX_DN_BYTES] = "";
    KrEntryInfo info{};
    ASSERT_EQ(KrDSReadEntryInfo(finder, r.name, dn, &info), KR_OK);
    Buf request(4096), result(4096);
    ASSERT_EQ(KrDSInitBuffer(reader, KR_OP_READ, request), KR_OK);
    ASSERT_EQ(KrDSPutFieldName(reader, request, "Surname"), KR_OK);
    int32_t iteration = -1;
    const KrResult rc =
        KrDSReadEntry(reader, r.name, KR_INFO_NAMES_VALUES, 0, request, &iteration, result);
    std::string got = std::to_string(rc);
    uint32_t count = 0, values = 0, syntax = 0;
    if (rc == KR_OK && KrDSGetFieldCount(reader, result, &count) == KR_OK && count == 1) {
      char field[KR_MAX_SCHEMA_NAME_BYTES], value[256] = {};
      EXPECT_EQ(KrDSGetFieldName(reader, result, field, &values, &syntax), KR_OK);
      EXPECT_EQ(KrDSGetFieldValue(reader, result, syntax, value), KR_OK);
      got = value;
    }
    EXPECT_EQ(got, r.surname_or_code);
  }
}

// Counts the statements that load the schema (they read the layout table).
int CountSchemaLoads(unsigned, void* count, void* stmt, void*) {
  const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
  if (sql && std::strstr(sql, "FROM layout ")) ++*static_cast<int*>(count);
  return 0;
}

TEST_F(ReadPathTest, FailedReadKeepsTheSchemaAndRolledBackChangeDropsIt) {
  auto opened = dircli::store::Store::Open(store_path_);
  ASSERT_TRUE(opened.ok());
  dircli::store::Store& st = **opened;
  int loads = 0;
  sqlite3_trace_v2(st.db().raw(), SQLITE_TRACE_STMT, CountSchemaLoads, &loads);
  auto read_schema = [&] {
    ASSERT_TRUE(st.Begin(false).ok());
    ASSERT_TRUE(st.CurrentSchema().ok());
    ASSERT_TRUE(st.Commit().ok());
  };
  read_schema();
  EXPECT_EQ(loads, 1);

  // A read that fails (a missing entry) ends in a rollback.
  ASSERT_TRUE(st.Begin(false).ok());
  ASSERT_TRUE(st.CurrentSchema().ok());
  EXPECT_EQ(st.Child(st.RootId().value(), "O=Nope").status().code(), KR_ERR_ENTRY_NOT_FOUND);
  st.Rollback();
  read_schema();
  EXPECT_EQ(loads, 1);

  // A schema change rolled back must not stay in the cache.
  ASSERT_TRUE(st.Begin(true).ok());
  ASSERT_TRUE(st.SchemaChanged().ok());
  ASSERT_TRUE(st.CurrentSchema().ok());
  EXPECT_EQ(loads, 2);
  st.Rollback();
  read_schema();
  EXPECT_EQ(loads, 3);
}

}  // namespace
}  // namespace dircli::testing
