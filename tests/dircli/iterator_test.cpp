// Ordered walks: order by index, reads in both directions, type-down, skips, positions, clones and handle checks.
#include <dlfcn.h>

#include <algorithm>
#include <optional>
#include <thread>
#include <tuple>

#include "dircli/names.h"
#include "tests/dircli/tree_fixture.h"
#include "tests/dircli/walk_reads.h"

namespace dircli::testing {
namespace {

class IteratorTest : public TreeFixture {
 protected:
  void SetUp() override {
    TreeFixture::SetUp();
    ASSERT_EQ(Add("OU=Staff.O=Acme", "Organizational Unit"), KR_OK);
    const std::pair<const char*, const char*> users[] = {{"CN=A1", "smith"},
                                                         {"CN=A2", "Jones"},
                                                         {"CN=A3", "adams"},
                                                         {"CN=A4", "Smithers"},
                                                         {"CN=A6", "jones"}};
    for (auto [cn, surname] : users)
      ASSERT_EQ(AddUser(std::string(cn) + ".OU=Staff.O=Acme", surname), KR_OK);
    ASSERT_EQ(Add("CN=Grp.OU=Staff.O=Acme", "Group"), KR_OK);  // no surname: sorts last
  }

  KrIteratorHandle Walk(const char* index = "Surname", KrBufferHandle filter = 0,
                        KrBufferHandle request = 0,
                        uint32_t directions = KR_ITR_FORWARD | KR_ITR_BACKWARD) {
    KrIteratorHandle it = 0;
    EXPECT_EQ(KrDSItrCreateSearch(ctx(), "OU=Staff.O=Acme", KR_SCOPE_SUBORDINATES,
                                  request ? KR_INFO_NAMES_VALUES : 0, filter, request, 0, 0, 0,
                                  index, index, directions, 0, &it),
              KR_OK);
    return it;
  }

  using Read = WalkRead;
  // The entries one read hands out, all parts of it when the buffer fills first.
  std::vector<std::string> Take(KrIteratorHandle it, Read read, uint32_t count = 1,
                                uint32_t size = 4096) {
    return TakeFromWalk(ctx(), it, read, count, size);
  }

  uint32_t Position(KrIteratorHandle it) { return WalkPosition(it); }
};

using Names = std::vector<std::string>;

TEST_F(IteratorTest, WalksInIndexOrderBothWays) {
  KrIteratorHandle it = Walk();
  uint32_t count = 0, flag = 0;
  ASSERT_EQ(KrDSItrCount(it, &count), KR_OK);
  EXPECT_EQ(count, 6u);
  // Equal surnames in any case go by relative name; the entry without one comes last.
  const Names order = {"CN=A3", "CN=A2", "CN=A6", "CN=A1", "CN=A4", "CN=Grp"};
  EXPECT_EQ(Take(it, kNext, 10), order);
  ASSERT_EQ(KrDSItrAtEOF(it, &flag), KR_OK);
  EXPECT_EQ(flag, 1u);
  EXPECT_EQ(Take(it, kNext), Names{});
  EXPECT_EQ(Take(it, kCurrent), Names{});
  EXPECT_EQ(Take(it, kPrev, 2), (Names{"CN=Grp", "CN=A4"}));
  EXPECT_EQ(Take(it, kCurrent), Names{"CN=A4"});
  EXPECT_EQ(Position(it), 4u);
  // A result buffer too small for the whole read hands it out in parts, each entry once.
  ASSERT_EQ(KrDSItrSetPosition(it, 0), KR_OK);
  EXPECT_EQ(Take(it, kNext, 6, 150), order);
  // An entry removed since the walk was made is passed over; the count stays.
  ASSERT_EQ(KrDSRemoveEntry(ctx(), "CN=A2.OU=Staff.O=Acme"), KR_OK);
  ASSERT_EQ(KrDSItrSetPosition(it, 0), KR_OK);
  EXPECT_EQ(Take(it, kNext, 2), (Names{"CN=A3", "CN=A6"}));
  ASSERT_EQ(KrDSItrCount(it, &count), KR_OK);
  EXPECT_EQ(count, 6u);
  EXPECT_EQ(KrDSItrDestroy(it), KR_OK);
}

TEST_F(IteratorTest, IndexesAndTheirNames) {
  struct Case {
    const char* index;
    KrResult result;
    Names first;
  } cases[] = {
      {nullptr, KR_OK, {"CN=Grp", "CN=A1"}},  // base layout, then relative name
      {" _BaseClass , _RDN ", KR_OK, {"CN=Grp", "CN=A1"}},
      {"cn", KR_OK, {"CN=A1", "CN=A2"}},
      {"UniqueID", KR_OK, {"CN=A1", "CN=A2"}},  // nobody has one: all by relative name
      {"Telephone Number", KR_ERR_FIELD_NOT_FOUND, {}},
      {"_RDN", KR_ERR_FIELD_NOT_FOUND, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index ? c.index : "(null)");
    KrIteratorHandle it = 0;
    ASSERT_EQ(KrDSItrCreateSearch(ctx(), "OU=Staff.O=Acme", KR_SCOPE_SUBORDINATES, 0, 0, 0, 0, 0, 0,
                                  c.index, nullptr, KR_ITR_FORWARD | KR_ITR_BACKWARD, 0, &it),
              c.result);
    if (c.result != KR_OK) continue;
    EXPECT_EQ(Take(it, kNext, 2), c.first);
    EXPECT_EQ(KrDSItrDestroy(it), KR_OK);
  }
}

TEST_F(IteratorTest, TypeDownFindsTheFirstEntryAtOrAfterAValue) {
  KrIteratorHandle it = Walk();
  struct Case {
    const char* value;
    uint32_t mode;
    KrResult result;
    uint32_t position;
  } cases[] = {
      {"SM", KR_TYPEDOWN_AT_OR_AFTER, KR_OK, 3},      // smith
      {"smithe", KR_TYPEDOWN_AT_OR_AFTER, KR_OK, 4},  // Smithers
      {"", KR_TYPEDOWN_AT_OR_AFTER, KR_OK, 0},
      {"zz", KR_TYPEDOWN_AT_OR_AFTER, KR_OK, 5},  // only the entry without a surname is after
      {"JONES", KR_TYPEDOWN_EXACT, KR_OK, 1},
      {"jone", KR_TYPEDOWN_EXACT, KR_ERR_ENTRY_NOT_FOUND,
       1},  // a miss leaves the walk where it was
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(KrDSItrTypeDown(it, "Surname", c.value, c.mode, 0), c.result);
    EXPECT_EQ(Position(it), c.position);
  }
  EXPECT_EQ(KrDSItrTypeDown(it, "CN", "a", KR_TYPEDOWN_AT_OR_AFTER, 0), KR_ERR_INVALID_REQUEST);
  EXPECT_EQ(KrDSItrTypeDown(it, "Nonsense", "a", KR_TYPEDOWN_AT_OR_AFTER, 0),
            KR_ERR_FIELD_NOT_FOUND);

  // Under the default index a value is a layout name, or a layout and a relative name.
  KrIteratorHandle by_layout = Walk(nullptr);
  ASSERT_EQ(KrDSItrTypeDown(by_layout, nullptr, "user", KR_TYPEDOWN_AT_OR_AFTER, 0), KR_OK);
  EXPECT_EQ(Take(by_layout, kCurrent), Names{"CN=A1"});
  ASSERT_EQ(KrDSItrTypeDown(by_layout, nullptr, "User , cn=a4", KR_TYPEDOWN_EXACT, 0), KR_OK);
  EXPECT_EQ(Take(by_layout, kCurrent), Names{"CN=A4"});
  ASSERT_EQ(KrDSItrTypeDown(by_layout, nullptr, "Group", KR_TYPEDOWN_EXACT, 0), KR_OK);
  EXPECT_EQ(Position(by_layout), 0u);
}

// Steps as a keyed find takes them: type-down and next, next, then back one and previous.
TEST_F(IteratorTest, FindSequenceChangesDirectionWithoutRepeating) {
  KrIteratorHandle it = Walk();
  ASSERT_EQ(KrDSItrTypeDown(it, "Surname", "jones", KR_TYPEDOWN_AT_OR_AFTER, 0), KR_OK);
  EXPECT_EQ(Take(it, kNext), Names{"CN=A2"});
  EXPECT_EQ(Take(it, kNext), Names{"CN=A6"});
  uint32_t moved = 0;
  ASSERT_EQ(KrDSItrSkip(it, -1, &moved), KR_OK);
  EXPECT_EQ(moved, 1u);
  EXPECT_EQ(Take(it, kPrev), Names{"CN=A2"});
  EXPECT_EQ(Take(it, kPrev), Names{"CN=A3"});
  EXPECT_EQ(Take(it, kPrev), Names{});  // previous from the first entry: none, and no move
  EXPECT_EQ(Position(it), 0u);
}

TEST_F(IteratorTest, SkipsAndPositionsStayInsideTheWalk) {
  KrIteratorHandle it = Walk();
  struct Case {
    const char* what;
    uint32_t start;
    int32_t skip;
    uint32_t moved, position;
  } cases[] = {
      {"back from the first", 0, -1, 0, 0}, {"to the end", 0, 6, 1, 6},
      {"past the end", 4, 3, 0, 4},         {"on from the end", 6, 1, 0, 6},
      {"back to the first", 6, -6, 1, 0},   {"by nothing", 2, 0, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(KrDSItrSetPosition(it, c.start), KR_OK);
    uint32_t moved = 7;
    ASSERT_EQ(KrDSItrSkip(it, c.skip, &moved), KR_OK);
    EXPECT_EQ(moved, c.moved);
    EXPECT_EQ(Position(it), c.position);
  }
  EXPECT_EQ(KrDSItrSetPosition(it, 7), KR_ERR_NO_MORE_ENTRIES);
  EXPECT_EQ(Position(it), 2u);
  ASSERT_EQ(KrDSItrSetPosition(it, 0), KR_OK);
  uint32_t first = 0, eof = 1;
  ASSERT_EQ(KrDSItrAtFirst(it, &first), KR_OK);
  ASSERT_EQ(KrDSItrAtEOF(it, &eof), KR_OK);
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(eof, 0u);

  // A walk made to go forward only refuses to go back.
  KrIteratorHandle forward = Walk("Surname", 0, 0, KR_ITR_FORWARD);
  uint32_t moved = 0;
  EXPECT_EQ(KrDSItrSkip(forward, -1, &moved), KR_ERR_INVALID_REQUEST);
  Buf out(4096);
  int32_t iteration = -1;
  EXPECT_EQ(KrDSItrGetPrev(forward, 1, &iteration, out), KR_ERR_INVALID_REQUEST);
  KrIteratorInfo info{};
  ASSERT_EQ(KrDSItrGetInfo(forward, &info), KR_OK);
  EXPECT_EQ(info.count, 6u);
  EXPECT_EQ(info.directions, KR_ITR_FORWARD);
  EXPECT_STREQ(info.index, "Surname");
}

TEST_F(IteratorTest, ClonesMoveOnTheirOwn) {
  KrIteratorHandle it = Walk(), clone = 0;
  ASSERT_EQ(KrDSItrSetPosition(it, 2), KR_OK);
  ASSERT_EQ(KrDSItrClone(it, &clone), KR_OK);
  EXPECT_EQ(Take(it, kNext, 2), (Names{"CN=A6", "CN=A1"}));
  EXPECT_EQ(Position(clone), 2u);
  EXPECT_EQ(Take(clone, kCurrent), Names{"CN=A6"});
  ASSERT_EQ(KrDSItrDestroy(it), KR_OK);
  EXPECT_EQ(Take(clone, kNext), Names{"CN=A6"});

  // Another walk of the same index finds the entry current in the source.
  KrIteratorHandle other = Walk();
  ASSERT_EQ(KrDSItrSetPositionFromIterator(other, clone), KR_OK);
  EXPECT_EQ(Position(other), 3u);
  KrIteratorHandle by_cn = Walk("CN");
  EXPECT_EQ(KrDSItrSetPositionFromIterator(by_cn, clone), KR_ERR_INVALID_REQUEST);
}

TEST_F(IteratorTest, FilterAndFieldsOfTheWalk) {
  // Users whose relative name starts "cn=a" but not A1, with their surnames.
  KrFilterHandle filter = 0;
  ASSERT_EQ(KrDSAllocFilter(&filter), KR_OK);
  ASSERT_EQ(KrDSAddFilterToken(filter, KR_FTOK_RDN, nullptr, 0), KR_OK);
  ASSERT_EQ(KrDSAddFilterToken(filter, KR_FTOK_FIELD, "cn=a?", KR_SYN_CI_STRING), KR_OK);
  ASSERT_EQ(KrDSAddFilterToken(filter, KR_FTOK_AND, nullptr, 0), KR_OK);
  ASSERT_EQ(KrDSAddFilterToken(filter, KR_FTOK_FIELD, "Surname", KR_SYN_CI_STRING), KR_OK);
  ASSERT_EQ(KrDSAddFilterToken(filter, KR_FTOK_EQUALS, nullptr, 0), KR_OK);
  ASSERT_EQ(KrDSAddFilterToken(filter, KR_FTOK_VALUE, "*s*", KR_SYN_CI_STRING), KR_OK);
  ASSERT_EQ(KrDSAddFilterToken(filter, KR_FTOK_END, nullptr, 0), KR_OK);
  Buf filter_buffer(4096);
  ASSERT_EQ(KrDSInitBuffer(ctx(), KR_OP_SEARCH_FILTER, filter_buffer), KR_OK);
  ASSERT_EQ(KrDSPutFilter(ctx(), filter_buffer, filter, 0), KR_OK);
  ASSERT_EQ(KrDSFreeFilter(filter, 0), KR_OK);
  KrIteratorHandle it = 0;
  {
    Buf request(4096);  // copied by the walk: freed before the reads
    ASSERT_EQ(KrDSInitBuffer(ctx(), KR_OP_SEARCH, request), KR_OK);
    ASSERT_EQ(KrDSPutFieldName(ctx(), request, "Surname"), KR_OK);
    it = Walk("Surname", filter_buffer, request);
  }
  EXPECT_EQ(Take(it, kNext, 10),
            (Names{"CN=A3/adams", "CN=A2/Jones", "CN=A6/jones", "CN=A1/smith", "CN=A4/Smithers"}));
}

// An entry written straight into the store for the walks over many entries.
struct Made {
  std::string container, rdn, layout;
  std::vector<std::string> surnames;
};

// Past a few dozen entries keys are sorted by radix, in runs of shared leading bytes, and
// values are matched to a container's children by their id range. Whatever the values look
// like and wherever the ids lie, the order is the documented one: entries with a value by
// their lowest value, then those without, ties by relative name, all without regard to case.
TEST_F(IteratorTest, ManyEntriesKeepTheDocumentedOrder) {
  ASSERT_EQ(Add("OU=Many.O=Acme", "Organizational Unit"), KR_OK);
  ASSERT_EQ(Add("OU=Other.O=Acme", "Organizational Unit"), KR_OK);
  ASSERT_EQ(Add("OU=Few.OU=Many.O=Acme", "Organizational Unit"), KR_OK);
  // Long shared starts, case and blank variants, a value that starts another.
  const char* pool[] = {"Vandermeerschbroeck-A",
                        "vandermeerschbroeck-b",
                        "VANDERMEERSCHBROECK-A",
                        "Vandermeerschbroeck",
                        "vandermeerschbroeckz",
                        "Smith",
                        "smith",
                        " li ",
                        "Lindqvist",
                        "Adams"};
  std::vector<Made> made;
  for (int i = 0; i < 200; ++i) {
    Made m{"OU=Many",
           std::string("CN=") + (i % 2 ? "Longsharedname" : "longsharedname") + std::to_string(i),
           "User",
           {}};
    if (i % 9 == 4) {
      m.layout = "Group";
    } else if (i % 7 != 3) {
      m.surnames.push_back(pool[i % 10]);
      if (i % 11 == 5) m.surnames.push_back(pool[(i + 3) % 10]);  // the lower of the two counts
    }
    made.push_back(m);
    // Ids of another container inside this one's range, and a container whose ids are far apart.
    if (i % 2 == 0) made.push_back({"OU=Other", "CN=Other" + std::to_string(i), "User", {"Aaron"}});
    if (i % 25 == 0)
      made.push_back({"OU=Few", "CN=Few" + std::to_string(i), "User", {pool[(i / 25) % 10]}});
  }
  {
    auto st = store::Store::Open(store_path_);
    ASSERT_TRUE(st.ok());
    ASSERT_TRUE((*st)->Begin(true).ok());
    const store::Schema& schema = **(*st)->CurrentSchema();
    int64_t surname = schema.Field("Surname")->id;
    auto acme = (*st)->Child((*st)->RootId().value(), "O=Acme");
    auto many = (*st)->Child(acme->id, "OU=Many");
    int64_t parents[] = {many->id, (*st)->Child(acme->id, "OU=Other")->id,
                         (*st)->Child(many->id, "OU=Few")->id};
    for (const Made& m : made) {
      int64_t parent = parents[m.container == "OU=Many" ? 0 : m.container == "OU=Other" ? 1 : 2];
      auto id = (*st)->InsertEntry(parent, m.rdn, schema.Layout(m.layout)->id, 0);
      ASSERT_TRUE(id.ok());
      std::vector<store::StoredValue> values;
      for (const std::string& v : m.surnames) values.push_back({surname, v, 0});
      if (!values.empty()) {
        ASSERT_TRUE((*st)->InsertValues(*id, surname, values).ok());
      }
    }
    ASSERT_TRUE((*st)->Commit().ok());
  }
  made.push_back({"OU=Many", "OU=Few", "Organizational Unit", {}});

  struct Case {
    const char* what;
    const char* base;
    uint32_t scope;
    const char* index;
    const char* layout;  // a filter of this base layout
    uint32_t limit;
  } cases[] = {
      {"by surname", "OU=Many.O=Acme", KR_SCOPE_SUBORDINATES, "Surname", nullptr, 0},
      {"by layout and name", "OU=Many.O=Acme", KR_SCOPE_SUBORDINATES, nullptr, nullptr, 0},
      {"ids far apart", "OU=Few.OU=Many.O=Acme", KR_SCOPE_SUBORDINATES, "Surname", nullptr, 0},
      {"subtree", "OU=Many.O=Acme", KR_SCOPE_SUBTREE, "Surname", nullptr, 0},
      {"filtered", "OU=Many.O=Acme", KR_SCOPE_SUBORDINATES, "Surname", "User", 0},
      {"first ten", "OU=Many.O=Acme", KR_SCOPE_SUBORDINATES, "Surname", nullptr, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    using Key = std::tuple<int, std::string, std::string>;
    std::vector<std::pair<Key, std::string>> expected;
    for (const Made& m : made) {
      bool below = std::string(c.base).starts_with("OU=Few")
                       ? m.container == "OU=Few"
                       : m.container == "OU=Many" ||
                             (m.container == "OU=Few" && c.scope == KR_SCOPE_SUBTREE);
      if (!below || (c.layout && m.layout != c.layout)) continue;
      Key key{1, "", Lower(m.rdn)};
      if (!c.index) {
        key = {0, Lower(m.layout), Lower(m.rdn)};
      } else if (!m.surnames.empty()) {
        std::get<0>(key) = 0;
        std::get<1>(key) = Lower(Trim(m.surnames[0]));
        for (const std::string& v : m.surnames)
          std::get<1>(key) = std::min(std::get<1>(key), Lower(Trim(v)));
      }
      expected.emplace_back(key, m.rdn);
    }
    std::sort(expected.begin(), expected.end());
    if (c.limit != 0) expected.resize(c.limit);
    Names order;
    for (const auto& e : expected) order.push_back(e.second);

    KrIteratorHandle it = 0;
    if (c.layout) {
      ASSERT_EQ(KrDSItrCreateList(ctx(), c.base, c.layout, c.index, &it), KR_OK);
    } else {
      ASSERT_EQ(KrDSItrCreateSearch(ctx(), c.base, c.scope, 0, 0, 0, 0, c.limit, 0, c.index,
                                    nullptr, KR_ITR_FORWARD | KR_ITR_BACKWARD, 0, &it),
                KR_OK);
    }
    EXPECT_EQ(Take(it, kNext, 1000), order);
    if (c.index && !c.layout && c.limit == 0) {
      // Type-down over the radix-sorted keys lands where the order says.
      const std::string value = "vandermeerschbroeck-";
      size_t at = static_cast<size_t>(std::find_if(expected.begin(), expected.end(),
                                                   [&](const auto& e) {
                                                     return std::get<0>(e.first) == 1 ||
                                                            std::get<1>(e.first) >= value;
                                                   }) -
                                      expected.begin());
      ASSERT_EQ(KrDSItrTypeDown(it, "Surname", value.c_str(), KR_TYPEDOWN_AT_OR_AFTER, 0), KR_OK);
      EXPECT_EQ(Position(it), at);
    }
    EXPECT_EQ(KrDSItrDestroy(it), KR_OK);
  }
}

TEST_F(IteratorTest, HandlesAreChecked) {
  KrIteratorHandle it = Walk();
  uint32_t count = 0;
  ASSERT_EQ(KrDSItrDestroy(it), KR_OK);
  EXPECT_EQ(KrDSItrCount(it, &count), KR_ERR_INVALID_HANDLE);
  EXPECT_EQ(KrDSItrDestroy(it), KR_ERR_INVALID_HANDLE);
  EXPECT_EQ(KrDSItrCount(0, &count), KR_ERR_INVALID_HANDLE);
  EXPECT_EQ(KrDSItrCount(0x7777777u, &count), KR_ERR_INVALID_HANDLE);

  KrIteratorHandle live = Walk();
  KrResult other_thread = KR_OK;
  std::thread([&] { other_thread = KrDSItrCount(live, &count); }).join();
  EXPECT_EQ(other_thread, KR_ERR_INVALID_HANDLE);

  // Freeing the context ends its walks.
  KrContextHandle c = Ctx();
  KrIteratorHandle owned = 0;
  ASSERT_EQ(KrDSItrCreateList(c, "OU=Staff.O=Acme", "User", "CN", &owned), KR_OK);
  ASSERT_EQ(KrDSItrCount(owned, &count), KR_OK);
  EXPECT_EQ(count, 5u);
  ASSERT_EQ(KrDSFreeContext(c), KR_OK);
  EXPECT_EQ(KrDSItrCount(owned, &count), KR_ERR_INVALID_HANDLE);
  EXPECT_EQ(KrDSItrDestroy(owned), KR_ERR_INVALID_HANDLE);
}

TEST(IteratorExports, TheSixteenNamesAreFoundByName) {
  Dl_info info{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&KrDSItrCount), &info), 0);
  void* library = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr) << info.dli_fname;
  for (const char* name :
       {"KrDSItrCreateList", "KrDSItrCreateSearch", "KrDSItrDestroy", "KrDSItrClone",
        "KrDSItrAtFirst", "KrDSItrAtEOF", "KrDSItrGetInfo", "KrDSItrGetPosition",
        "KrDSItrSetPosition", "KrDSItrSetPositionFromIterator", "KrDSItrTypeDown", "KrDSItrSkip",
        "KrDSItrGetNext", "KrDSItrGetPrev", "KrDSItrGetCurrent", "KrDSItrCount"}) {
    EXPECT_NE(dlsym(library, name), nullptr) << name;
  }
  EXPECT_NE(std::string(info.dli_fname).find("libdircli32.so"), std::string::npos)
      << info.dli_fname;
  dlclose(library);
}

}  // namespace
}  // namespace dircli::testing
