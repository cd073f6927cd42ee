// Ordered walks on an LDAP tree: the store's orders from the server's sort, reads both ways over small buffers, type-down, positions and skips, clones, thousands of entries positioned without reading them, many walks sharing the server's room, and a server without sorted views.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "dircli/ldap/ldap_connection.h"
#include "dircli/ldap/ldap_search.h"
#include "tests/dircli/ldap_tree_fixture.h"
#include "tests/dircli/walk_reads.h"

namespace dircli::testing {
namespace {

uint32_t CountOf(KrIteratorHandle it) {
  uint32_t n = 0;
  EXPECT_EQ(KrDSItrCount(it, &n), KR_OK);
  return n;
}

// A filter buffer of the tokens (token, value, syntax) given.
struct Token {
  uint32_t token;
  const char* value;
  uint32_t syntax;
};
void PutFilter(KrContextHandle c, KrBufferHandle buffer, const std::vector<Token>& tokens) {
  KrFilterHandle filter = 0;
  ASSERT_EQ(KrDSAllocFilter(&filter), KR_OK);
  for (const Token& t : tokens)
    ASSERT_EQ(KrDSAddFilterToken(filter, t.token, t.value, t.syntax), KR_OK);
  ASSERT_EQ(KrDSInitBuffer(c, KR_OP_SEARCH_FILTER, buffer), KR_OK);
  ASSERT_EQ(KrDSPutFilter(c, buffer, filter, 0), KR_OK);
  ASSERT_EQ(KrDSFreeFilter(filter, 0), KR_OK);
}

// OU=Staff holds five users with surnames (two "Jones" in other cases), a group and a unit
// without one; the unit OU=Team holds a user of its own. OU=Twins holds twenty users of one
// surname between two others. OU=Changing is for the tests that remove entries. OU=Big holds
// 2,000 organizational roles "CN=Room 0000" on.
class LdapWalkTest : public LdapTreeFixture<2000> {
 protected:
  static void SetUpTestSuite() {
    LdapTreeFixture<2000>::SetUpTestSuite();
    const std::string s = "," + server().suffix();
    std::string ldif = "dn: ou=Staff" + s + "\nobjectClass: organizationalUnit\nou: Staff\n\n";
    auto user = [&](const std::string& cn, const std::string& sn, const std::string& parent) {
      ldif += "dn: cn=" + cn + "," + parent + s + "\nobjectClass: inetOrgPerson\ncn: " + cn +
              "\nsn: " + sn + "\n\n";
    };
    for (auto [cn, sn] : {std::pair{"A1", "smith"},
                          {"A2", "Jones"},
                          {"A3", "adams"},
                          {"A4", "Smithers"},
                          {"A6", "jones"}})
      user(cn, sn, "ou=Staff");
    ldif += "dn: cn=Grp,ou=Staff" + s +
            "\nobjectClass: groupOfNames\ncn: Grp\nmember: cn=A1,ou=Staff" + s + "\n\n";
    ldif += "dn: ou=Team,ou=Staff" + s + "\nobjectClass: organizationalUnit\nou: Team\n\n";
    user("B1", "Baker", "ou=Team,ou=Staff");
    ldif += "dn: ou=Twins" + s + "\nobjectClass: organizationalUnit\nou: Twins\n\n";
    user("Adam", "Adams", "ou=Twins");
    for (int i = 0; i < 20; ++i) user("Twin" + std::to_string(i), "Twin", "ou=Twins");
    user("Zed", "Zorn", "ou=Twins");
    ldif += "dn: ou=Changing" + s + "\nobjectClass: organizationalUnit\nou: Changing\n\n";
    for (auto [cn, sn] :
         {std::pair{"C1", "Ames"}, {"C2", "Bell"}, {"C3", "Cole"}, {"C4", "Dunn"}, {"C5", "Eyre"}})
      user(cn, sn, "ou=Changing");
    server().Add(ldif);
    // The server's own counters (cn=Monitor) show how many entries it sent.
    server().Modify(
        "dn: olcDatabase=monitor,cn=config\nchangetype: add\nobjectClass: olcDatabaseConfig\n"
        "olcDatabase: monitor\nolcAccess: to * by * read\n");
  }

  KrIteratorHandle Walk(KrContextHandle c, const char* index = "Surname",
                        const char* base = "OU=Staff", KrBufferHandle filter = 0,
                        KrBufferHandle request = 0,
                        uint32_t directions = KR_ITR_FORWARD | KR_ITR_BACKWARD,
                        uint32_t scope = KR_SCOPE_SUBORDINATES, uint32_t limit = 0) {
    KrIteratorHandle it = 0;
    EXPECT_EQ(KrDSItrCreateSearch(c, base, scope, request ? KR_INFO_NAMES_VALUES : 0, filter,
                                  request, 0, limit, 0, index, index, directions, 0, &it),
              KR_OK)
        << Detail(c);
    return it;
  }

  // Entries the server has sent since it started, read on a connection of the test's own.
  static uint64_t EntriesSent() {
    ldap::ServerConfig config;
    config.uris = {server().uri()};
    config.timeout_seconds = 5;
    auto conn = ldap::LdapConnection::Open(config, 0);
    EXPECT_TRUE(conn.ok()) << conn.status().detail();
    if (!conn.ok()) return 0;
    ldap::SearchRequest request;
    request.base = "cn=Entries,cn=Statistics,cn=Monitor";
    request.attributes = {"monitorCounter"};
    auto answer = ldap::SearchWhole(**conn, request, "reading the server's counters");
    EXPECT_TRUE(answer.ok()) << answer.status().detail();
    if (!answer.ok() || answer->entries.empty()) return 0;
    const ldap::LdapAttribute* a = answer->entries[0].Find("monitorCounter");
    return a && !a->values.empty() ? std::stoull(a->values[0]) : 0;
  }

  // Sets slapd's limits of sorted lists for the server and per connection.
  static void SetSortLimits(int limit) {
    const std::string n = std::to_string(limit);
    server().Modify(
        "dn: olcOverlay={0}sssvlv,olcDatabase={1}mdb,cn=config\nchangetype: modify\n"
        "replace: olcSssVlvMax\nolcSssVlvMax: " +
        n +
        "\n-\n"
        "replace: olcSssVlvMaxPerConn\nolcSssVlvMaxPerConn: " +
        n + "\n");
  }

  void Remove(const std::string& ldap_rdn, const std::string& parent) {
    server().Modify("dn: " + ldap_rdn + "," + parent + "," + server().suffix() +
                    "\nchangetype: delete\n");
  }
  void AddUser(const std::string& cn, const std::string& sn, const std::string& parent) {
    server().Add("dn: cn=" + cn + "," + parent + "," + server().suffix() +
                 "\nobjectClass: inetOrgPerson\ncn: " + cn + "\nsn: " + sn + "\n");
  }
};

TEST_F(LdapWalkTest, WalksInIndexOrderBothWaysOverSmallBuffers) {
  KrContextHandle c = Ctx();
  KrIteratorHandle it = Walk(c);
  EXPECT_EQ(CountOf(it), 7u);
  // Equal surnames in any case go by relative name; the entries without one come last, by
  // relative name as well.
  const WalkNames order = {"CN=A3", "CN=A2", "CN=A6", "CN=A1", "CN=A4", "CN=Grp", "OU=Team"};
  EXPECT_EQ(TakeFromWalk(c, it, kNext, 10), order);
  uint32_t flag = 0;
  ASSERT_EQ(KrDSItrAtEOF(it, &flag), KR_OK);
  EXPECT_EQ(flag, 1u);
  EXPECT_EQ(TakeFromWalk(c, it, kNext), WalkNames{});
  EXPECT_EQ(TakeFromWalk(c, it, kCurrent), WalkNames{});
  EXPECT_EQ(TakeFromWalk(c, it, kPrev, 2), (WalkNames{"OU=Team", "CN=Grp"}));
  EXPECT_EQ(TakeFromWalk(c, it, kCurrent), WalkNames{"CN=Grp"});
  EXPECT_EQ(WalkPosition(it), 5u);
  // A buffer that holds a few entries at a time hands each out once, in parts, both ways; a
  // read in between moves the walk by what it handed out.
  struct Case {
    const char* what;
    uint32_t size;
  } cases[] = {{"a few per part", 200}, {"one per part", 80}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_EQ(KrDSItrSetPosition(it, 0), KR_OK);
    int parts = 0;
    EXPECT_EQ(TakeFromWalk(c, it, kNext, 7, k.size, &parts), order);
    EXPECT_GT(parts, 1);
    WalkNames back(order.rbegin(), order.rend());
    EXPECT_EQ(TakeFromWalk(c, it, kPrev, 7, k.size), back);
    EXPECT_EQ(WalkPosition(it), 0u);
  }
  // A buffer too small for one entry: -649, and the walk stays.
  LdapBuf tiny(16);
  int32_t iteration = -1;
  ASSERT_EQ(KrDSItrSetPosition(it, 2), KR_OK);
  EXPECT_EQ(KrDSItrGetNext(it, 1, &iteration, tiny), KR_ERR_RESULT_TOO_SMALL);
  EXPECT_EQ(KrDSItrGetCurrent(it, &iteration, tiny), KR_ERR_RESULT_TOO_SMALL);
  EXPECT_EQ(iteration, -1);
  EXPECT_EQ(WalkPosition(it), 2u);
  EXPECT_EQ(KrDSItrDestroy(it), KR_OK);
}

TEST_F(LdapWalkTest, IndexesGiveTheStoresOrders) {
  KrContextHandle c = Ctx();
  struct Case {
    const char* index;
    uint32_t scope;
    uint32_t limit;
    WalkNames order;
  } cases[] = {
      // Base layouts in the order of their names, which is not the order of their classes
      // (groupOfNames, inetOrgPerson, organizationalUnit); then by relative name.
      {nullptr,
       KR_SCOPE_SUBORDINATES,
       0,
       {"CN=Grp", "OU=Team", "CN=A1", "CN=A2", "CN=A3", "CN=A4", "CN=A6"}},
      {" _BaseClass , _RDN ", KR_SCOPE_SUBORDINATES, 3, {"CN=Grp", "OU=Team", "CN=A1"}},
      {"cn",
       KR_SCOPE_SUBORDINATES,
       0,
       {"CN=A1", "CN=A2", "CN=A3", "CN=A4", "CN=A6", "CN=Grp", "OU=Team"}},
      // Nobody has one: all by relative name.
      {"UniqueID",
       KR_SCOPE_SUBORDINATES,
       0,
       {"CN=A1", "CN=A2", "CN=A3", "CN=A4", "CN=A6", "CN=Grp", "OU=Team"}},
      // The subtree's entries below the base, the base left out.
      {"Surname",
       KR_SCOPE_SUBTREE,
       0,
       {"CN=A3", "CN=B1", "CN=A2", "CN=A6", "CN=A1", "CN=A4", "CN=Grp", "OU=Team"}},
      {"Surname", KR_SCOPE_SUBTREE, 2, {"CN=A3", "CN=B1"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.index ? k.index : "(null)") + " " + std::to_string(k.scope) + " " +
                 std::to_string(k.limit));
    KrIteratorHandle it =
        Walk(c, k.index, "OU=Staff", 0, 0, KR_ITR_FORWARD | KR_ITR_BACKWARD, k.scope, k.limit);
    EXPECT_EQ(CountOf(it), k.order.size());
    EXPECT_EQ(TakeFromWalk(c, it, kNext, 100), k.order);
    // Back from the end the same entries, nearest first.
    WalkNames back(k.order.rbegin(), k.order.rend());
    EXPECT_EQ(TakeFromWalk(c, it, kPrev, 100), back);
    EXPECT_EQ(KrDSItrDestroy(it), KR_OK);
  }
  KrIteratorHandle it = 0;
  EXPECT_EQ(KrDSItrCreateSearch(c, "OU=Staff", KR_SCOPE_SUBORDINATES, 0, 0, 0, 0, 0, 0,
                                "Telephone Number", nullptr, KR_ITR_FORWARD, 0, &it),
            KR_ERR_FIELD_NOT_FOUND);
  EXPECT_EQ(KrDSItrCreateSearch(c, "OU=Nowhere", KR_SCOPE_SUBORDINATES, 0, 0, 0, 0, 0, 0, "Surname",
                                nullptr, KR_ITR_FORWARD, 0, &it),
            KR_ERR_ENTRY_NOT_FOUND);
}

TEST_F(LdapWalkTest, TypeDownFindsTheFirstEntryAtOrAfterAValue) {
  KrContextHandle c = Ctx();
  KrIteratorHandle it = Walk(c);
  struct Case {
    const char* value;
    uint32_t mode;
    KrResult result;
    uint32_t position;
  } cases[] = {
      {"SM", KR_TYPEDOWN_AT_OR_AFTER, KR_OK, 3},      // smith
      {"smithe", KR_TYPEDOWN_AT_OR_AFTER, KR_OK, 4},  // Smithers
      {"", KR_TYPEDOWN_AT_OR_AFTER, KR_OK, 0},
      {"zz", KR_TYPEDOWN_AT_OR_AFTER, KR_OK, 5},  // only the entries without a surname are after
      {"JONES", KR_TYPEDOWN_EXACT, KR_OK, 1},
      {"jone", KR_TYPEDOWN_EXACT, KR_ERR_ENTRY_NOT_FOUND, 1},  // a miss leaves the walk
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.value);
    EXPECT_EQ(KrDSItrTypeDown(it, "Surname", k.value, k.mode, 0), k.result) << Detail(c);
    EXPECT_EQ(WalkPosition(it), k.position);
  }
  EXPECT_EQ(KrDSItrTypeDown(it, "CN", "a", KR_TYPEDOWN_AT_OR_AFTER, 0), KR_ERR_INVALID_REQUEST);

  // Twenty entries with one surname: type-down goes to the first of them.
  KrIteratorHandle twins = Walk(c, "Surname", "OU=Twins");
  struct TwinCase {
    const char* value;
    uint32_t mode;
    uint32_t position;
  } twin_cases[] = {{"twin", KR_TYPEDOWN_EXACT, 1},
                    {"Twin", KR_TYPEDOWN_AT_OR_AFTER, 1},
                    {"twio", KR_TYPEDOWN_AT_OR_AFTER, 21},
                    {"adams", KR_TYPEDOWN_EXACT, 0}};
  for (const TwinCase& k : twin_cases) {
    SCOPED_TRACE(k.value);
    ASSERT_EQ(KrDSItrTypeDown(twins, nullptr, k.value, k.mode, 0), KR_OK) << Detail(c);
    EXPECT_EQ(WalkPosition(twins), k.position);
  }

  // Under the default index a value is a layout name, or a layout and a relative name.
  KrIteratorHandle by_layout = Walk(c, nullptr);
  struct LayoutCase {
    const char* value;
    uint32_t mode;
    KrResult result;
    WalkNames current;
  } layout_cases[] = {
      {"user", KR_TYPEDOWN_AT_OR_AFTER, KR_OK, {"CN=A1"}},
      {"User , cn=a4", KR_TYPEDOWN_EXACT, KR_OK, {"CN=A4"}},
      {"User,CN=A5", KR_TYPEDOWN_AT_OR_AFTER, KR_OK, {"CN=A6"}},
      {"User,CN=A5", KR_TYPEDOWN_EXACT, KR_ERR_ENTRY_NOT_FOUND, {"CN=A6"}},
      {"Organizational Unit", KR_TYPEDOWN_EXACT, KR_OK, {"OU=Team"}},
      {"Organizational Unit,OU=Zzz", KR_TYPEDOWN_AT_OR_AFTER, KR_OK, {"CN=A1"}},
      {"Group", KR_TYPEDOWN_EXACT, KR_OK, {"CN=Grp"}},
      {"Locality", KR_TYPEDOWN_EXACT, KR_ERR_ENTRY_NOT_FOUND, {"CN=Grp"}},
      {"Zebra", KR_TYPEDOWN_AT_OR_AFTER, KR_OK, {}},
  };
  for (const LayoutCase& k : layout_cases) {
    SCOPED_TRACE(k.value);
    EXPECT_EQ(KrDSItrTypeDown(by_layout, nullptr, k.value, k.mode, 0), k.result) << Detail(c);
    EXPECT_EQ(TakeFromWalk(c, by_layout, kCurrent), k.current);
  }
}

// Steps as a keyed find takes them: type-down and next, next, then back one and previous.
TEST_F(LdapWalkTest, FindSequenceChangesDirectionWithoutRepeating) {
  KrContextHandle c = Ctx();
  KrIteratorHandle it = Walk(c);
  ASSERT_EQ(KrDSItrTypeDown(it, "Surname", "jones", KR_TYPEDOWN_AT_OR_AFTER, 0), KR_OK);
  EXPECT_EQ(TakeFromWalk(c, it, kNext), WalkNames{"CN=A2"});
  EXPECT_EQ(TakeFromWalk(c, it, kNext), WalkNames{"CN=A6"});
  uint32_t moved = 0;
  ASSERT_EQ(KrDSItrSkip(it, -1, &moved), KR_OK);
  EXPECT_EQ(moved, 1u);
  EXPECT_EQ(TakeFromWalk(c, it, kPrev), WalkNames{"CN=A2"});
  EXPECT_EQ(TakeFromWalk(c, it, kPrev), WalkNames{"CN=A3"});
  EXPECT_EQ(TakeFromWalk(c, it, kPrev),
            WalkNames{});  // previous from the first entry: none, and no move
  EXPECT_EQ(WalkPosition(it), 0u);
}

TEST_F(LdapWalkTest, SkipsAndPositionsStayInsideTheWalk) {
  KrContextHandle c = Ctx();
  KrIteratorHandle it = Walk(c);
  struct Case {
    const char* what;
    uint32_t start;
    int32_t skip;
    uint32_t moved, position;
  } cases[] = {
      {"back from the first", 0, -1, 0, 0}, {"to the end", 0, 7, 1, 7},
      {"past the end", 4, 4, 0, 4},         {"on from the end", 7, 1, 0, 7},
      {"back to the first", 7, -7, 1, 0},   {"by nothing", 2, 0, 0, 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_EQ(KrDSItrSetPosition(it, k.start), KR_OK);
    uint32_t moved = 7;
    ASSERT_EQ(KrDSItrSkip(it, k.skip, &moved), KR_OK);
    EXPECT_EQ(moved, k.moved);
    EXPECT_EQ(WalkPosition(it), k.position);
  }
  EXPECT_EQ(KrDSItrSetPosition(it, 8), KR_ERR_NO_MORE_ENTRIES);
  EXPECT_EQ(WalkPosition(it), 2u);
  EXPECT_EQ(TakeFromWalk(c, it, kCurrent), WalkNames{"CN=A6"});
  ASSERT_EQ(KrDSItrSetPosition(it, 0), KR_OK);
  uint32_t first = 0, eof = 1;
  ASSERT_EQ(KrDSItrAtFirst(it, &first), KR_OK);
  ASSERT_EQ(KrDSItrAtEOF(it, &eof), KR_OK);
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(eof, 0u);

  // A walk made to go forward only refuses to go back.
  KrIteratorHandle forward = Walk(c, "Surname", "OU=Staff", 0, 0, KR_ITR_FORWARD);
  uint32_t moved = 0;
  EXPECT_EQ(KrDSItrSkip(forward, -1, &moved), KR_ERR_INVALID_REQUEST);
  LdapBuf out(4096);
  int32_t iteration = -1;
  EXPECT_EQ(KrDSItrGetPrev(forward, 1, &iteration, out), KR_ERR_INVALID_REQUEST);
  KrIteratorInfo info{};
  ASSERT_EQ(KrDSItrGetInfo(forward, &info), KR_OK);
  EXPECT_EQ(info.count, 7u);
  EXPECT_EQ(info.position, 0u);
  EXPECT_EQ(info.scope, uint32_t{KR_SCOPE_SUBORDINATES});
  EXPECT_EQ(info.directions, KR_ITR_FORWARD);
  EXPECT_STREQ(info.index, "Surname");
}

TEST_F(LdapWalkTest, ClonesMoveOnTheirOwnAndWalksFindEachOthersEntries) {
  KrContextHandle c = Ctx();
  KrIteratorHandle it = Walk(c), clone = 0;
  ASSERT_EQ(KrDSItrSetPosition(it, 2), KR_OK);
  ASSERT_EQ(KrDSItrClone(it, &clone), KR_OK);
  EXPECT_EQ(TakeFromWalk(c, it, kNext, 2), (WalkNames{"CN=A6", "CN=A1"}));
  EXPECT_EQ(WalkPosition(clone), 2u);
  EXPECT_EQ(TakeFromWalk(c, clone, kCurrent), WalkNames{"CN=A6"});
  // The clone keeps the server's list when the walk it came from ends.
  ASSERT_EQ(KrDSItrDestroy(it), KR_OK);
  EXPECT_EQ(TakeFromWalk(c, clone, kNext), WalkNames{"CN=A6"});
  EXPECT_EQ(CountOf(clone), 7u);

  // Another walk of the same index finds the entry current in the source, wherever its own
  // list holds it, and only when it holds it; a walk of another index refuses.
  auto surname = [](const char* pattern) {
    return std::vector<Token>{{KR_FTOK_FIELD, "Surname", KR_SYN_CI_STRING},
                              {KR_FTOK_EQUALS, nullptr, 0},
                              {KR_FTOK_VALUE, pattern, KR_SYN_CI_STRING},
                              {KR_FTOK_END, nullptr, 0}};
  };
  struct Case {
    const char* what;
    std::vector<Token> filter;
    KrResult result;
    uint32_t position;
  } cases[] = {
      {"the same entries", {}, KR_OK, 3},
      {"fewer entries", surname("smith*"), KR_OK, 0},
      {"without it", surname("jones"), KR_ERR_ENTRY_NOT_FOUND, 2},  // the walk stays
      // The server cannot say this filter: it sends every entry, and the client's check
      // turns CN=A1 away.
      {"turned away by the client",
       {{KR_FTOK_RDN, nullptr, 0},
        {KR_FTOK_FIELD, "*6", KR_SYN_CI_STRING},
        {KR_FTOK_END, nullptr, 0}},
       KR_ERR_ENTRY_NOT_FOUND,
       7},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    LdapBuf filter(4096);
    if (!k.filter.empty()) PutFilter(c, filter, k.filter);
    KrIteratorHandle other = Walk(c, "Surname", "OU=Staff", k.filter.empty() ? 0 : filter);
    ASSERT_EQ(KrDSItrSetPosition(other, CountOf(other)), KR_OK);
    EXPECT_EQ(KrDSItrSetPositionFromIterator(other, clone), k.result) << Detail(c);
    EXPECT_EQ(WalkPosition(other), k.position);
    if (k.result == KR_OK) {
      EXPECT_EQ(TakeFromWalk(c, other, kCurrent), WalkNames{"CN=A1"});
    }
  }
  KrIteratorHandle by_cn = Walk(c, "CN");
  EXPECT_EQ(KrDSItrSetPositionFromIterator(by_cn, clone), KR_ERR_INVALID_REQUEST);
  // The source at its end puts the walk at its own.
  ASSERT_EQ(KrDSItrSetPosition(clone, 7), KR_OK);
  KrIteratorHandle other = Walk(c);
  ASSERT_EQ(KrDSItrSetPositionFromIterator(other, clone), KR_OK);
  EXPECT_EQ(WalkPosition(other), 7u);
}

TEST_F(LdapWalkTest, FilterAndFieldsOfTheWalk) {
  KrContextHandle c = Ctx();
  // Users whose relative name is "cn=a" and one character, with an "s" in their surname.
  LdapBuf filter(4096);
  PutFilter(c, filter,
            {{KR_FTOK_RDN, nullptr, 0},
             {KR_FTOK_FIELD, "cn=a?", KR_SYN_CI_STRING},
             {KR_FTOK_AND, nullptr, 0},
             {KR_FTOK_FIELD, "Surname", KR_SYN_CI_STRING},
             {KR_FTOK_EQUALS, nullptr, 0},
             {KR_FTOK_VALUE, "*s*", KR_SYN_CI_STRING},
             {KR_FTOK_END, nullptr, 0}});
  KrIteratorHandle it = 0;
  {
    LdapBuf request(4096);  // copied by the walk: freed before the reads
    ASSERT_EQ(KrDSInitBuffer(c, KR_OP_SEARCH, request), KR_OK);
    ASSERT_EQ(KrDSPutFieldName(c, request, "Surname"), KR_OK);
    it = Walk(c, "Surname", "OU=Staff", filter, request);
  }
  EXPECT_EQ(TakeFromWalk(c, it, kNext, 10), (WalkNames{"CN=A3/adams", "CN=A2/Jones", "CN=A6/jones",
                                                       "CN=A1/smith", "CN=A4/Smithers"}));
  // The walks of a sorted collection: every relative name and one base layout.
  LdapBuf users(4096);
  PutFilter(c, users,
            {{KR_FTOK_RDN, nullptr, 0},
             {KR_FTOK_FIELD, "*", KR_SYN_DIST_NAME},
             {KR_FTOK_AND, nullptr, 0},
             {KR_FTOK_BASE_LAYOUT, nullptr, 0},
             {KR_FTOK_FIELD, "Organizational Unit", KR_SYN_CLASS_NAME},
             {KR_FTOK_END, nullptr, 0}});
  KrIteratorHandle units = Walk(c, nullptr, "OU=Staff", users);
  EXPECT_EQ(CountOf(units), 1u);
  EXPECT_EQ(TakeFromWalk(c, units, kNext, 10), WalkNames{"OU=Team"});
}

TEST_F(LdapWalkTest, RemovedEntriesArePassedOverAndKeepTheirPlace) {
  KrContextHandle c = Ctx();
  KrIteratorHandle it = Walk(c, "Surname", "OU=Changing");
  KrIteratorHandle back = Walk(c, "Surname", "OU=Changing");
  KrIteratorHandle by_layout = Walk(c, nullptr, "OU=Changing");
  ASSERT_EQ(CountOf(it), 5u);
  Remove("cn=C2", "ou=Changing");
  Remove("cn=C3", "ou=Changing");
  AddUser("C0", "Aaron", "ou=Changing");
  // The walks hold the entries that matched when they were made.
  EXPECT_EQ(CountOf(it), 5u);
  EXPECT_EQ(TakeFromWalk(c, it, kNext, 2), (WalkNames{"CN=C1", "CN=C4"}));
  EXPECT_EQ(WalkPosition(it), 4u);
  ASSERT_EQ(KrDSItrSetPosition(it, 2), KR_OK);
  EXPECT_EQ(TakeFromWalk(c, it, kCurrent), WalkNames{});  // C3 was there
  EXPECT_EQ(TakeFromWalk(c, it, kPrev, 1), WalkNames{"CN=C1"});
  EXPECT_EQ(WalkPosition(it), 0u);
  // Over a buffer that holds one entry at a time, each part leaves the walk just past what it
  // handed out, the removed entries' places counted.
  struct Part {
    KrIteratorHandle walk;
    WalkRead read;
    uint32_t from, after_first;
    WalkNames all;
  } parts[] = {{it, kNext, 0, 3, {"CN=C1", "CN=C4", "CN=C5"}},
               {back, kPrev, 5, 4, {"CN=C5", "CN=C4", "CN=C1"}}};
  for (const Part& p : parts) {
    SCOPED_TRACE(p.read == kNext ? "next" : "previous");
    ASSERT_EQ(KrDSItrSetPosition(p.walk, p.from), KR_OK);
    LdapBuf small(100);
    int32_t iteration = -1;
    ASSERT_EQ(p.read == kNext ? KrDSItrGetNext(p.walk, 5, &iteration, small)
                              : KrDSItrGetPrev(p.walk, 5, &iteration, small),
              KR_OK);
    EXPECT_NE(iteration, -1);
    EXPECT_EQ(LeavesOf(c, small), WalkNames{p.all.front()});
    EXPECT_EQ(WalkPosition(p.walk), p.after_first);
    ASSERT_EQ(KrDSItrSetPosition(p.walk, p.from), KR_OK);
    EXPECT_EQ(TakeFromWalk(c, p.walk, p.read, 5, 100), p.all);
  }
  ASSERT_EQ(KrDSItrTypeDown(by_layout, nullptr, "User,CN=C3", KR_TYPEDOWN_AT_OR_AFTER, 0), KR_OK);
  EXPECT_EQ(TakeFromWalk(c, by_layout, kNext), WalkNames{"CN=C4"});
  // A new walk sees the tree as it is.
  KrIteratorHandle fresh = Walk(c, "Surname", "OU=Changing");
  EXPECT_EQ(CountOf(fresh), 4u);
  EXPECT_EQ(TakeFromWalk(c, fresh, kNext, 10), (WalkNames{"CN=C0", "CN=C1", "CN=C4", "CN=C5"}));
  Remove("cn=C0", "ou=Changing");
  AddUser("C2", "Bell", "ou=Changing");
  AddUser("C3", "Cole", "ou=Changing");
}

// 2,000 entries: a place is reached by the server's offset or value, so only the entry read
// there is sent, however far in it is.
TEST_F(LdapWalkTest, ThousandsOfEntriesArePositionedWithoutReadingThem) {
  KrContextHandle c = Ctx();
  for (const char* index : {"CN", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(index ? index : "(null)");
    KrIteratorHandle it = Walk(c, index, "OU=Big");
    ASSERT_EQ(CountOf(it), 2000u);
    uint64_t before = EntriesSent();
    ASSERT_EQ(KrDSItrSetPosition(it, 1500), KR_OK);
    EXPECT_EQ(TakeFromWalk(c, it, kCurrent), WalkNames{"CN=Room 1500"});
    uint32_t moved = 0;
    ASSERT_EQ(KrDSItrSkip(it, 400, &moved), KR_OK);
    EXPECT_EQ(TakeFromWalk(c, it, kPrev), WalkNames{"CN=Room 1899"});
    const char* value = index ? "room 1234" : "Organizational Role,CN=Room 1234";
    ASSERT_EQ(KrDSItrTypeDown(it, nullptr, value, KR_TYPEDOWN_EXACT, 0), KR_OK);
    EXPECT_EQ(WalkPosition(it), 1234u);
    EXPECT_EQ(TakeFromWalk(c, it, kCurrent), WalkNames{"CN=Room 1234"});
    // The entries read, the window of a few dozen around the value's place (and the counter
    // read before); the search by relative name under the default index probes a dozen
    // places, a few entries each. Reading up to the place would send over a thousand.
    const uint64_t sent = EntriesSent() - before;
    EXPECT_LE(sent, index ? 40u : 100u);
    EXPECT_EQ(KrDSItrDestroy(it), KR_OK);
  }
  // Reading through them all, in parts, gives every one once in order.
  KrIteratorHandle it = Walk(c, "CN", "OU=Big");
  WalkNames all = TakeFromWalk(c, it, kNext, 2000, 8192);
  ASSERT_EQ(all.size(), 2000u);
  for (int i = 0; i < 2000; i += 333) {
    char room[32];
    std::snprintf(room, sizeof room, "CN=Room %04d", i);
    EXPECT_EQ(all[i], room);
  }
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
}

// slapd keeps each sorted list until its connection closes, and only so many at once: a
// walk's list goes when the walk and its clones end, and a thread's walks make room for each
// other; a walk whose list went makes a new one when next used.
TEST_F(LdapWalkTest, ManyWalksShareTheServersRoom) {
  SetSortLimits(2);
  struct Restore {
    ~Restore() { SetSortLimits(64); }
  } restore;
  KrContextHandle c = Ctx();
  KrIteratorHandle a = Walk(c, "Surname", "OU=Changing");
  KrIteratorHandle b = Walk(c, "CN", "OU=Changing");
  const uint32_t made = CountOf(b);
  ASSERT_EQ(KrDSItrSetPosition(b, 1), KR_OK);
  const WalkNames second = TakeFromWalk(c, b, kCurrent);
  AddUser("C9", "Zorn", "ou=Changing");
  // Ending a frees its list: the next walk takes its room, and b keeps its own.
  ASSERT_EQ(KrDSItrDestroy(a), KR_OK);
  KrIteratorHandle d = Walk(c, "Surname", "OU=Changing");
  EXPECT_EQ(CountOf(d), made + 1);
  EXPECT_EQ(TakeFromWalk(c, b, kCurrent), second);
  EXPECT_EQ(CountOf(b), made);
  // A third walk: the list least recently used (d's) makes room, and d makes its own again
  // at its next read, from the tree as it is then.
  KrIteratorHandle e = Walk(c, "Surname", "OU=Changing");
  EXPECT_EQ(CountOf(e), made + 1);
  ASSERT_EQ(KrDSItrSetPosition(d, made), KR_OK);
  EXPECT_EQ(TakeFromWalk(c, d, kCurrent), WalkNames{"CN=C9"});
  EXPECT_EQ(TakeFromWalk(c, b, kCurrent), second);
  // Another thread's walks cannot take this thread's room: a clear refusal there.
  KrResult other = KR_OK;
  std::string detail;
  std::thread([&] {
    KrContextHandle t = 0;
    ASSERT_EQ(KrDSCreateContext(&t), KR_OK);
    ASSERT_EQ(KrDSSetContextValue(t, KR_CTX_TREE, kTree), KR_OK);
    KrIteratorHandle w = 0;
    other = KrDSItrCreateSearch(t, "OU=Changing", KR_SCOPE_SUBORDINATES, 0, 0, 0, 0, 0, 0,
                                "Surname", nullptr, KR_ITR_FORWARD, 0, &w);
    detail = Detail(t);
    KrDSFreeContext(t);
  }).join();
  EXPECT_EQ(other, KR_ERR_STORE_BUSY);
  EXPECT_NE(detail.find("sorted views"), std::string::npos) << detail;
  Remove("cn=C9", "ou=Changing");
}

// Reads of the current entry one place after another are answered from the window the first
// of them asked for, until this process changes a tree: an entry removed through the client
// is not handed out from it.
TEST_F(LdapWalkTest, CurrentReadsInARowShareOneWindowUntilTheClientWrites) {
  KrContextHandle c = Ctx();
  KrIteratorHandle it = Walk(c, "CN", "OU=Big");
  ASSERT_EQ(CountOf(it), 2000u);
  auto searches = [] { return MonitorCounter("cn=Search,cn=Operations", "monitorOpCompleted"); };
  auto room = [](uint32_t at) {
    char name[32];
    std::snprintf(name, sizeof name, "CN=Room %04u", at);
    return std::string(name);
  };
  const uint64_t before = searches();
  for (uint32_t at = 700; at < 710; ++at) {
    ASSERT_EQ(KrDSItrSetPosition(it, at), KR_OK);
    EXPECT_EQ(TakeFromWalk(c, it, kCurrent), WalkNames{room(at)});
  }
  // Two requests for the ten (a few entries at a new place, more once the reads go on past
  // them), and the counter's own read before them.
  EXPECT_LE(searches() - before, 3u);
  // At the next place the window holds as many as the reads at the last one took: the ten
  // come in one window of ten (and the counter's own entry), not a few and then more.
  const uint64_t sent = EntriesSent();
  for (uint32_t at = 1300; at < 1310; ++at) {
    ASSERT_EQ(KrDSItrSetPosition(it, at), KR_OK);
    EXPECT_EQ(TakeFromWalk(c, it, kCurrent), WalkNames{room(at)});
  }
  EXPECT_EQ(EntriesSent() - sent - 1, 10u);
  ASSERT_EQ(KrDSRemoveEntry(c, (room(712) + ".OU=Big").c_str()), KR_OK) << Detail(c);
  ASSERT_EQ(KrDSItrSetPosition(it, 712), KR_OK);
  EXPECT_EQ(TakeFromWalk(c, it, kCurrent), WalkNames{});
  ASSERT_EQ(KrDSItrSetPosition(it, 713), KR_OK);
  EXPECT_EQ(TakeFromWalk(c, it, kCurrent), WalkNames{room(713)});
  EXPECT_EQ(KrDSItrDestroy(it), KR_OK);
  server().Add("dn: cn=Room 0712,ou=Big," + server().suffix() +
               "\nobjectClass: organizationalRole\ncn: Room 0712\n");
}

// With the suffix's change marker (the syncprov overlay), a new walk of the same query takes
// over the list of one that ended, on its connection, without a new sort; after a change to
// the tree by any client the next walk makes a new list and holds the change. Last of the
// suite's tests: the server keeps the overlay.
TEST_F(LdapWalkTest, ANewWalkTakesOverTheListOfAnEndedOneOnlyWhileNothingChanged) {
  server().Modify(
      "dn: olcOverlay=syncprov,olcDatabase={1}mdb,cn=config\nchangetype: add\n"
      "objectClass: olcOverlayConfig\nobjectClass: olcSyncProvConfig\nolcOverlay: syncprov\n");
  AddUser("C7", "Abel", "ou=Changing");  // the marker is there from the first change on
  KrContextHandle c = Ctx();
  KrIteratorHandle first = Walk(c, "Surname", "OU=Changing");
  const uint32_t made = CountOf(first);
  const WalkNames names = TakeFromWalk(c, first, kNext, 20);
  ASSERT_EQ(KrDSItrDestroy(first), KR_OK);
  // The binds since the last call (each a new connection), less the counter's own reads'.
  auto binds = [] { return MonitorCounter("cn=Bind,cn=Operations", "monitorOpCompleted"); };
  const uint64_t start = binds();
  const uint64_t own = binds() - start;
  uint64_t last = binds();
  auto new_binds = [&] {
    const uint64_t now = binds();
    const uint64_t opened = now - last - own;
    last = binds();
    return opened;
  };
  auto searches = [] { return MonitorCounter("cn=Search,cn=Operations", "monitorOpCompleted"); };
  last = binds();
  const uint64_t before = searches();
  KrIteratorHandle second = Walk(c, "Surname", "OU=Changing");
  // The marker's read alone (and the counter's own): the list keeps its ties, no sample.
  EXPECT_EQ(searches() - before - 1, 1u);
  EXPECT_EQ(new_binds() - 2 * own, 0u);  // the two counter reads' logins left out
  EXPECT_EQ(CountOf(second), made);
  EXPECT_EQ(TakeFromWalk(c, second, kNext, 20), names);
  EXPECT_EQ(new_binds(), 0u);
  ASSERT_EQ(KrDSItrDestroy(second), KR_OK);
  // A walk of another order over the same entries makes a list of its own.
  KrIteratorHandle by_cn = Walk(c, "CN", "OU=Changing");
  const WalkNames cns = TakeFromWalk(c, by_cn, kNext, 20);
  EXPECT_EQ(new_binds(), 1u);
  EXPECT_EQ(cns.size(), names.size());
  EXPECT_TRUE(std::is_sorted(cns.begin(), cns.end())) << ::testing::PrintToString(cns);
  EXPECT_NE(cns, names);
  ASSERT_EQ(KrDSItrDestroy(by_cn), KR_OK);
  AddUser("C8", "Hale", "ou=Changing");
  new_binds();  // the change's own login
  KrIteratorHandle third = Walk(c, "Surname", "OU=Changing");
  EXPECT_EQ(CountOf(third), made + 1);
  EXPECT_EQ(new_binds(), 1u);
  EXPECT_EQ(KrDSItrDestroy(third), KR_OK);
  Remove("cn=C7", "ou=Changing");
  Remove("cn=C8", "ou=Changing");
}

// A server without the sort and list view controls refuses walks with a clear reason; the
// tree's other operations go on.
TEST(LdapWalkRefusal, AServerWithoutSortedViewsRefusesWalks) {
  riviz::testing::TempDir dir;
  riviz::testing::SlapdOptions options;
  options.sorted_views = false;
  riviz::testing::SlapdServer server(options);
  server.Add("dn: ou=Staff," + server.suffix() + "\nobjectClass: organizationalUnit\nou: Staff\n");
  const std::string password = dir.File("root.pw");
  server.WriteRootPasswordFile(password);
  admin::ClientConfig config;
  admin::TreeConfig tree;
  tree.name = "BARE";
  tree.ldap_uris = {server.uri()};
  tree.ldap_base = server.suffix();
  tree.login_dn = server.root_dn();
  tree.password_file = password;
  config.trees.push_back(tree);
  config.default_tree = "BARE";
  std::string error;
  ASSERT_TRUE(admin::SaveClientConfig(dir.File("client.conf"), config, &error)) << error;
  setenv("KTR_CLIENT_CONFIG", dir.File("client.conf").c_str(), 1);
  KrContextHandle c = 0;
  ASSERT_EQ(KrDSCreateContext(&c), KR_OK);
  ASSERT_EQ(KrDSSetContextValue(c, KR_CTX_TREE, "BARE"), KR_OK);
  for (const char* index : {"Surname", "_BaseClass,_RDN"}) {
    SCOPED_TRACE(index);
    KrIteratorHandle it = 0;
    EXPECT_EQ(KrDSItrCreateSearch(c, "OU=Staff", KR_SCOPE_SUBORDINATES, 0, 0, 0, 0, 0, 0, index,
                                  nullptr, KR_ITR_FORWARD, 0, &it),
              KR_ERR_INVALID_REQUEST);
    char text[1024] = {};
    KrDSGetErrorDetail(c, text, sizeof text);
    EXPECT_NE(std::string(text).find("does not offer sorted views"), std::string::npos) << text;
  }
  KrEntryInfo info{};
  char name[KR_MAX_DN_BYTES];
  EXPECT_EQ(KrDSReadEntryInfo(c, "OU=Staff", name, &info), KR_OK);
  KrDSFreeContext(c);
  unsetenv("KTR_CLIENT_CONFIG");
}

}  // namespace
}  // namespace dircli::testing
