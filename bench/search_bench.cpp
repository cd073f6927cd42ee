// Benchmarks of searches and ordered walks over a unit of 100,000 users: name-prefix searches, walk creation, type-down.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "bench/bench_tree.h"
#include "bench/people_tree.h"
#include "dircli/include/kr_dircli.h"
#include "dircli/store/store.h"

namespace {

constexpr int kUsers = 100000;

// A name of random letters, capitalised.
std::string Word(std::mt19937& rng, int letters) {
  std::string w;
  for (int i = 0; i < letters; ++i) w += static_cast<char>((i ? 'a' : 'A') + rng() % 26);
  return w;
}

// One tree in a private folder holding OU=Big.O=Acme with kUsers users, each with its object
// classes, common name and surname, written straight into the store in one transaction.
class SearchTree {
 public:
  SearchTree() { Fill(); }
  void Select() const { tree_.Select(); }

 private:
  void Fill() {
    auto st = dircli::store::Store::Open(tree_.store());
    if (!st.ok() || !(*st)->Begin(true).ok()) abort();
    const dircli::store::Schema& schema = **(*st)->CurrentSchema();
    const dircli::store::LayoutDef* user = schema.Layout("User");
    int64_t oc = schema.Field("Object Class")->id, cn = schema.Field("CN")->id,
            sn = schema.Field("Surname")->id;
    auto root = (*st)->Root();
    auto org = (*st)->Child(root->id, "O=Acme");
    auto ou = (*st)->InsertEntry(org->id, "OU=Big", schema.Layout("Organizational Unit")->id, 0);
    std::vector<dircli::store::StoredValue> classes;
    for (const std::string& c : user->ancestry) classes.push_back({oc, c, 0});
    std::mt19937 rng(42);
    for (int i = 0; i < kUsers; ++i) {
      std::string name = Word(rng, 5) + std::to_string(i);
      auto id = (*st)->InsertEntry(*ou, "CN=" + name, user->id, 0);
      if (!id.ok() || !(*st)->ReplaceField(*id, oc, classes).ok() ||
          !(*st)->ReplaceField(*id, cn, {{cn, name, 0}}).ok() ||
          !(*st)->ReplaceField(*id, sn, {{sn, Word(rng, 7), 0}}).ok()) {
        abort();
      }
    }
    if (!(*st)->Commit().ok()) abort();
  }

  riviz::bench::BenchTree tree_;
};

SearchTree& Tree() {
  static SearchTree* tree = new SearchTree();  // built once for every benchmark of the run
  tree->Select();
  return *tree;
}

KrContextHandle OpenContext() {
  KrContextHandle c = 0;
  KrDSCreateContext(&c);
  KrDSSetContextValue(c, KR_CTX_TREE, "ACME");
  KrDSSetContextValue(c, KR_CTX_NAME_CONTEXT, "[Root]");
  return c;
}

using Token = std::tuple<uint32_t, const char*, uint32_t>;

KrBufferHandle FilterBuffer(KrContextHandle c, const std::vector<Token>& tokens) {
  KrFilterHandle filter = 0;
  KrBufferHandle buffer = 0;
  KrDSAllocFilter(&filter);
  for (auto [token, value, syntax] : tokens) KrDSAddFilterToken(filter, token, value, syntax);
  KrDSAllocBuffer(4096, &buffer);
  KrDSInitBuffer(c, KR_OP_SEARCH_FILTER, buffer);
  if (KrDSPutFilter(c, buffer, filter, 0) != KR_OK) abort();
  KrDSFreeFilter(filter, 0);
  return buffer;
}

// Subtree search from O=Acme for the users whose common name starts with two letters, each
// result with its "CN" values, through 4096-byte buffers.
void SearchPrefix(benchmark::State& state, const std::vector<Token>& tokens, bool people = false) {
  if (!people) Tree();
  KrContextHandle c = OpenContext();
  KrBufferHandle filter = FilterBuffer(c, tokens), request = 0, result = 0;
  KrDSAllocBuffer(4096, &request);
  KrDSAllocBuffer(4096, &result);
  KrDSInitBuffer(c, KR_OP_SEARCH, request);
  KrDSPutFieldName(c, request, "CN");
  int64_t found = 0;
  for (auto _ : state) {
    int32_t iteration = -1;
    found = 0;
    do {
      if (KrDSSearch(c, "O=Acme", KR_SCOPE_SUBTREE, KR_INFO_NAMES_VALUES, 0, request, filter,
                     &iteration, result) != KR_OK) {
        state.SkipWithError("search failed");
        break;
      }
      uint32_t count = 0;
      KrDSGetEntryCount(c, result, &count);
      found += count;
    } while (iteration != -1);
    if (found == 0) state.SkipWithError("the prefix found nobody");
  }
  state.counters["found"] = static_cast<double>(found);
  // Seconds per entry found, over the whole search.
  state.counters["per_hit"] =
      benchmark::Counter(static_cast<double>(found), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
  KrDSFreeBuffer(filter);
  KrDSFreeBuffer(request);
  KrDSFreeBuffer(result);
  KrDSFreeContext(c);
}

// The name as a relative-name pattern: a range of the (parent, rdn) index.
void BM_SubtreeSearchRdnPrefix(benchmark::State& state) {
  SearchPrefix(state, {{KR_FTOK_RDN, nullptr, 0},
                       {KR_FTOK_FIELD, "CN=Ab*", KR_SYN_CI_STRING},
                       {KR_FTOK_AND, nullptr, 0},
                       {KR_FTOK_BASE_LAYOUT, nullptr, 0},
                       {KR_FTOK_FIELD, "User", KR_SYN_CLASS_NAME},
                       {KR_FTOK_END, nullptr, 0}});
}
BENCHMARK(BM_SubtreeSearchRdnPrefix)->Unit(benchmark::kMillisecond);

// The name as a pattern on the "CN" field and the layout as "Object Class": every user's
// values are read.
void BM_SubtreeSearchCnFieldPrefix(benchmark::State& state) {
  SearchPrefix(state, {{KR_FTOK_FIELD, "Object Class", KR_SYN_CLASS_NAME},
                       {KR_FTOK_EQUALS, nullptr, 0},
                       {KR_FTOK_VALUE, "User", KR_SYN_CLASS_NAME},
                       {KR_FTOK_AND, nullptr, 0},
                       {KR_FTOK_FIELD, "CN", KR_SYN_CI_STRING},
                       {KR_FTOK_EQUALS, nullptr, 0},
                       {KR_FTOK_VALUE, "Ab*", KR_SYN_CI_STRING},
                       {KR_FTOK_END, nullptr, 0}});
}
BENCHMARK(BM_SubtreeSearchCnFieldPrefix)->Unit(benchmark::kMillisecond);

// 100,000 users named by UniqueID, as the object model's Search asks for them: (Object Class =
// User and CN = pattern), or the layout alone for "*". The patterns find about 4,300, 14,400 and
// every user.
const char* const kPeoplePatterns[] = {"Ma*", "J*", "*"};

void BM_PeopleSearchCnPrefix(benchmark::State& state) {
  static riviz::bench::PeopleTree* people = new riviz::bench::PeopleTree(kUsers);
  people->tree().Select();
  const char* pattern = kPeoplePatterns[state.range(0)];
  state.SetLabel(pattern);
  std::vector<Token> tokens = {{KR_FTOK_FIELD, "Object Class", KR_SYN_CLASS_NAME},
                               {KR_FTOK_EQUALS, nullptr, 0},
                               {KR_FTOK_VALUE, "User", KR_SYN_CLASS_NAME}};
  if (std::string_view(pattern) != "*") {
    tokens.insert(tokens.end(), {{KR_FTOK_AND, nullptr, 0},
                                 {KR_FTOK_FIELD, "CN", KR_SYN_CI_STRING},
                                 {KR_FTOK_EQUALS, nullptr, 0},
                                 {KR_FTOK_VALUE, pattern, KR_SYN_CI_STRING}});
  }
  tokens.push_back({KR_FTOK_END, nullptr, 0});
  SearchPrefix(state, tokens, true);
}
BENCHMARK(BM_PeopleSearchCnPrefix)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The walk a keyed find makes: every relative name and base layout, ordered by index.
KrIteratorHandle IndexWalk(KrContextHandle c, KrBufferHandle filter,
                           const char* index = "Surname") {
  KrIteratorHandle it = 0;
  if (KrDSItrCreateSearch(c, "OU=Big.O=Acme", KR_SCOPE_SUBORDINATES, 0, filter, 0, 0, 0, 0, index,
                          index, KR_ITR_FORWARD | KR_ITR_BACKWARD, 0, &it) != KR_OK) {
    return 0;
  }
  return it;
}

const std::vector<Token> kEverything = {{KR_FTOK_RDN, nullptr, 0},
                                        {KR_FTOK_FIELD, "*", KR_SYN_DIST_NAME},
                                        {KR_FTOK_AND, nullptr, 0},
                                        {KR_FTOK_BASE_LAYOUT, nullptr, 0},
                                        {KR_FTOK_FIELD, "*", KR_SYN_CLASS_NAME},
                                        {KR_FTOK_END, nullptr, 0}};

void WalkCreate(benchmark::State& state, const char* index) {
  Tree();
  KrContextHandle c = OpenContext();
  KrBufferHandle filter = FilterBuffer(c, kEverything);
  uint32_t count = 0;
  for (auto _ : state) {
    KrIteratorHandle it = IndexWalk(c, filter, index);
    if (!it) {
      state.SkipWithError("walk failed");
      break;
    }
    KrDSItrCount(it, &count);
    KrDSItrDestroy(it);
  }
  if (count != kUsers) state.SkipWithError("the walk lost entries");
  state.counters["entries"] = count;
  KrDSFreeBuffer(filter);
  KrDSFreeContext(c);
}

void BM_WalkCreateBySurname(benchmark::State& state) { WalkCreate(state, "Surname"); }
BENCHMARK(BM_WalkCreateBySurname)->Unit(benchmark::kMillisecond);

// The default order: every user shares its layout, so keys part only after their first bytes.
void BM_WalkCreateByLayoutAndName(benchmark::State& state) { WalkCreate(state, nullptr); }
BENCHMARK(BM_WalkCreateByLayoutAndName)->Unit(benchmark::kMillisecond);

// Type-down to two-letter prefixes; with read, also the entry there from the store.
void TypeDowns(benchmark::State& state, bool read) {
  Tree();
  KrContextHandle c = OpenContext();
  KrBufferHandle filter = FilterBuffer(c, kEverything), result = 0;
  KrDSAllocBuffer(4096, &result);
  KrIteratorHandle it = IndexWalk(c, filter);
  std::vector<std::string> prefixes;
  for (char a = 'a'; a <= 'z'; ++a) {
    for (char b = 'a'; b <= 'z'; b += 5) prefixes.push_back({a, b});
  }
  size_t next = 0;
  for (auto _ : state) {
    if (KrDSItrTypeDown(it, "Surname", prefixes[next++ % prefixes.size()].c_str(),
                        KR_TYPEDOWN_AT_OR_AFTER, 0) != KR_OK) {
      state.SkipWithError("type-down failed");
      break;
    }
    if (read) {
      int32_t iteration = -1;
      if (KrDSItrGetNext(it, 1, &iteration, result) != KR_OK) state.SkipWithError("read failed");
    }
  }
  KrDSItrDestroy(it);
  KrDSFreeBuffer(filter);
  KrDSFreeBuffer(result);
  KrDSFreeContext(c);
}

void BM_WalkTypeDown(benchmark::State& state) { TypeDowns(state, false); }
BENCHMARK(BM_WalkTypeDown)->Unit(benchmark::kMicrosecond);

void BM_WalkTypeDownAndRead(benchmark::State& state) { TypeDowns(state, true); }
BENCHMARK(BM_WalkTypeDownAndRead)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
