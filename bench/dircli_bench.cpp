// Benchmarks of the directory client over the embedded store: context cost, reads, listings, durable adds.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_tree.h"
#include "dircli/include/kr_dircli.h"
#include "dircli/value_codec.h"

namespace {

using riviz::bench::BenchTree;

using riviz::bench::FixedIterations;
using riviz::bench::OpenContext;

void BM_ContextOpenReadInfoFree(benchmark::State& state) {
  BenchTree tree;
  KrContextHandle warm =
      OpenContext();  // logs in once; the verdict stays with the pooled connection
  KrDSReadEntryInfo(warm, "CN=Admin.O=Acme", nullptr, nullptr);
  KrDSFreeContext(warm);
  for (auto _ : state) {
    KrContextHandle c = OpenContext();
    KrEntryInfo info;
    char name[KR_MAX_DN_BYTES];
    if (KrDSReadEntryInfo(c, "CN=Admin.O=Acme", name, &info) != KR_OK)
      state.SkipWithError("read failed");
    KrDSFreeContext(c);
  }
}
BENCHMARK(BM_ContextOpenReadInfoFree);

// The same with a different name each time, so no answer is given again: the cost of the
// read transaction itself.
void BM_ContextOpenReadInfoFreeEachNameOnce(benchmark::State& state) {
  BenchTree tree;
  constexpr int kUsers = 20000;
  tree.Unit("OU=Many", kUsers);
  KrContextHandle warm = OpenContext();
  KrDSReadEntryInfo(warm, "O=Acme", nullptr, nullptr);
  KrDSFreeContext(warm);
  std::vector<std::string> names;
  for (int i = 0; i < kUsers; ++i)
    names.push_back("CN=User" + std::to_string(i) + ".OU=Many.O=Acme");
  size_t next = 0;
  for (auto _ : state) {
    KrContextHandle c = OpenContext();
    KrEntryInfo info;
    char name[KR_MAX_DN_BYTES];
    if (KrDSReadEntryInfo(c, names[next].c_str(), name, &info) != KR_OK)
      state.SkipWithError("read failed");
    KrDSFreeContext(c);
    next = (next + 1) % names.size();
  }
}
BENCHMARK(BM_ContextOpenReadInfoFreeEachNameOnce);

// One field of an entry as the object model reads a field: a request naming it, the read,
// then its first value out of the result.
void ReadOneField(benchmark::State& state, KrContextHandle c, KrBufferHandle request,
                  KrBufferHandle result, const char* dn, const char* field_name) {
  KrDSInitBuffer(c, KR_OP_READ, request);
  KrDSPutFieldName(c, request, field_name);
  int32_t iteration = -1;
  if (KrDSReadEntry(c, dn, KR_INFO_NAMES_VALUES, 0, request, &iteration, result) != KR_OK)
    state.SkipWithError("read failed");
  char field[KR_MAX_SCHEMA_NAME_BYTES];
  uint32_t count = 0, values = 0, syntax = 0, size = 0;
  KrDSGetFieldCount(c, result, &count);
  KrDSGetFieldName(c, result, field, &values, &syntax);
  KrDSComputeValueSize(c, result, syntax, &size);
  char value[256];
  if (size > sizeof value || KrDSGetFieldValue(c, result, syntax, value) != KR_OK)
    state.SkipWithError("no value");
  benchmark::DoNotOptimize(value);
}

void BM_ReadEntryOneNamedField(benchmark::State& state) {
  BenchTree tree;
  KrContextHandle c = OpenContext();
  KrBufferHandle request = 0, result = 0;
  KrDSAllocBuffer(4096, &request);
  KrDSAllocBuffer(4096, &result);
  for (auto _ : state) ReadOneField(state, c, request, result, "CN=Admin.O=Acme", "Surname");
  KrDSFreeBuffer(request);
  KrDSFreeBuffer(result);
  KrDSFreeContext(c);
}
BENCHMARK(BM_ReadEntryOneNamedField);

// 100,000 users in one container, named by user id as many directories name them, each with
// a common name, surname, given name, mail address, telephone number and description. Built
// once per run straight into the store, then left with its WAL checkpointed, as a tree is
// after its import.
class UsersTree {
 public:
  static constexpr int kUsers = 100000;
  static const UsersTree& Get() {
    static const UsersTree tree;
    return tree;
  }
  const std::string& store() const { return tree_.store(); }
  // The next name of the random order for a cold read: one not read for kUsers reads.
  const std::string& NextCold() const { return names_[next_++ % names_.size()]; }

 private:
  UsersTree() {
    using dircli::store::StoredValue;
    auto st = dircli::store::Store::Open(tree_.store());
    if (!st.ok() || !(*st)->Begin(true).ok()) abort();
    auto schema = (*st)->CurrentSchema();
    auto root = (*st)->Root();
    auto org = (*st)->Child(root->id, "O=Acme");
    auto ou =
        (*st)->InsertEntry(org->id, "OU=People", (*schema)->Layout("Organizational Unit")->id, 0);
    const int64_t user = (*schema)->Layout("User")->id;
    auto field = [&](const char* name) { return (*schema)->Field(name)->id; };
    const int64_t uid = field("UniqueID"), cn = field("CN"), sn = field("Surname"),
                  given = field("Given Name"), mail = field("EMail Address"),
                  phone = field("Telephone Number"), description = field("Description");
    static const char* const kGiven[] = {"Anna",  "Ben",  "Clara", "David", "Emma", "Felix",
                                         "Greta", "Hugo", "Ida",   "Jonas", "Karl", "Lena"};
    static const char* const kSyllables[] = {"ber",  "man", "son",   "ton",  "ley",   "ford",
                                             "wick", "ham", "ridge", "wood", "field", "stone"};
    std::mt19937 random(12345);
    for (int i = 0; i < kUsers; ++i) {
      char id[16];
      std::snprintf(id, sizeof id, "u%07d", i);
      const std::string surname = std::string("Mc") + kSyllables[random() % 12] +
                                  kSyllables[random() % 12] + kSyllables[random() % 12];
      const std::string first = kGiven[random() % 12];
      std::string address = first + "." + surname + "@acme.example";
      KrEMailAddressRecord record{0, address.data()};
      auto mail_bytes = dircli::EncodeRecord(KR_SYN_EMAIL_ADDRESS, &record);
      const std::vector<StoredValue> values[] = {
          {{uid, id, 0}},
          {{cn, first + " " + surname, 0}},
          {{sn, surname, 0}},
          {{given, first, 0}},
          {{mail, *mail_bytes, 0}},
          {{phone, "+1 555 " + std::to_string(1000000 + i), 0}},
          {{description, "Member of staff number " + std::to_string(i), 0}},
      };
      auto entry = (*st)->InsertEntryUncounted(*ou, std::string("UniqueID=") + id, user, 0);
      if (!entry.ok()) abort();
      std::vector<dircli::store::Store::FieldRows> rows;
      for (const auto& v : values) rows.push_back({v[0].field, v});
      if (!(*st)->InsertNewValues(*entry, rows).ok()) abort();
      names_.push_back(std::string("UniqueID=") + id + ".OU=People.O=Acme");
    }
    if (!(*st)->AddChildCount(*ou, kUsers).ok() || !(*st)->Commit().ok()) abort();
    std::shuffle(names_.begin(), names_.end(), random);
  }

  BenchTree tree_;
  std::vector<std::string> names_;
  mutable size_t next_ = 0;
};

// One user's telephone number as the object model reads it: the entry's information (the find
// that proves the entry and gives its layout), then a read of that one field.
void ReadInfoAndPhone(benchmark::State& state, KrContextHandle c, KrBufferHandle request,
                      KrBufferHandle result, const std::string& dn) {
  KrEntryInfo info;
  char name[KR_MAX_DN_BYTES];
  if (KrDSReadEntryInfo(c, dn.c_str(), name, &info) != KR_OK) state.SkipWithError("info failed");
  ReadOneField(state, c, request, result, dn.c_str(), "Telephone Number");
}

// Cold reads on the 100,000 users: each a user not read in the last 100,000 reads, so no kept
// answer serves it. The OS holds the whole file in its cache (it was just written); SQLite's
// page cache is as the reads before left it.
void BM_ColdInfoAndOneField(benchmark::State& state) {
  const UsersTree& tree = UsersTree::Get();
  KrContextHandle c = OpenContext();
  KrBufferHandle request = 0, result = 0;
  KrDSAllocBuffer(4096, &request);
  KrDSAllocBuffer(4096, &result);
  KrDSReadEntryInfo(c, "O=Acme", nullptr, nullptr);  // log in outside the timing
  for (auto _ : state) ReadInfoAndPhone(state, c, request, result, tree.NextCold());
  KrDSFreeBuffer(request);
  KrDSFreeBuffer(result);
  KrDSFreeContext(c);
}
BENCHMARK(BM_ColdInfoAndOneField)->Apply(FixedIterations);

// The same with a commit by another connection before each pair (outside the timing): the
// new WAL index header makes SQLite drop every page this connection had cached and its
// mapping of the file, and the pages the commit wrote are read from the WAL.
void BM_ColdInfoAndOneFieldAfterACommit(benchmark::State& state) {
  const UsersTree& tree = UsersTree::Get();
  sqlite3* other = nullptr;
  if (sqlite3_open(tree.store().c_str(), &other) != SQLITE_OK) abort();
  sqlite3_exec(other, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
  // As a modify of some other entry would: a new time stamp on the unit.
  sqlite3_stmt* touch = nullptr;
  if (sqlite3_prepare_v2(other,
                         "UPDATE entry SET mtime = mtime + 1 WHERE id = "
                         "(SELECT id FROM entry WHERE parent = (SELECT id FROM entry WHERE "
                         "parent = (SELECT id FROM entry WHERE parent IS NULL) AND rdn = "
                         "'O=Acme') AND rdn = 'OU=People')",
                         -1, &touch, nullptr) != SQLITE_OK)
    abort();
  KrContextHandle c = OpenContext();
  KrBufferHandle request = 0, result = 0;
  KrDSAllocBuffer(4096, &request);
  KrDSAllocBuffer(4096, &result);
  KrDSReadEntryInfo(c, "O=Acme", nullptr, nullptr);
  for (auto _ : state) {
    state.PauseTiming();
    if (sqlite3_step(touch) != SQLITE_DONE) state.SkipWithError("commit failed");
    sqlite3_reset(touch);
    state.ResumeTiming();
    ReadInfoAndPhone(state, c, request, result, tree.NextCold());
  }
  KrDSFreeBuffer(request);
  KrDSFreeBuffer(result);
  KrDSFreeContext(c);
  sqlite3_finalize(touch);
  sqlite3_close(other);
}
BENCHMARK(BM_ColdInfoAndOneFieldAfterACommit)->Apply(FixedIterations);

// Lists every child of a unit of state.range(0) users through 4096-byte buffers.
void BM_ListChildren(benchmark::State& state) {
  BenchTree tree;
  const int n = static_cast<int>(state.range(0));
  tree.Unit("OU=Big", n);
  KrContextHandle c = OpenContext();
  KrBufferHandle result = 0;
  KrDSAllocBuffer(4096, &result);
  for (auto _ : state) {
    int32_t iteration = -1;
    int64_t seen = 0;
    do {
      if (KrDSListChildren(c, "OU=Big.O=Acme", &iteration, result) != KR_OK)
        state.SkipWithError("list failed");
      uint32_t count = 0;
      KrDSGetEntryCount(c, result, &count);
      for (uint32_t i = 0; i < count; ++i) {
        char name[KR_MAX_DN_BYTES];
        KrEntryInfo info;
        KrDSGetEntryName(c, result, name, nullptr, &info);
      }
      seen += count;
    } while (iteration != -1);
    if (seen != n) state.SkipWithError("listing lost or repeated children");
  }
  state.counters["per_child"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
  KrDSFreeBuffer(result);
  KrDSFreeContext(c);
}
BENCHMARK(BM_ListChildren)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// 10,000 adds, each its own durable operation.
void BM_TenThousandDurableAdds(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto tree = std::make_unique<BenchTree>();
    KrContextHandle c = OpenContext();
    KrDSReadEntryInfo(c, "O=Acme", nullptr, nullptr);  // log in outside the timing
    KrBufferHandle request = 0;
    KrDSAllocBuffer(4096, &request);
    state.ResumeTiming();
    for (int i = 0; i < 10000; ++i) {
      KrDSInitBuffer(c, KR_OP_ADD_ENTRY, request);
      KrDSPutFieldName(c, request, "Object Class");
      KrDSPutFieldValue(c, request, KR_SYN_CLASS_NAME, "User");
      KrDSPutFieldName(c, request, "Surname");
      KrDSPutFieldValue(c, request, KR_SYN_CI_STRING, "Doe");
      std::string name = "CN=User" + std::to_string(i) + ".O=Acme";
      if (KrDSAddEntry(c, name.c_str(), nullptr, 0, request) != KR_OK)
        state.SkipWithError("add failed");
    }
    state.PauseTiming();
    KrDSFreeBuffer(request);
    KrDSFreeContext(c);
    tree.reset();
    state.ResumeTiming();
  }
  state.counters["per_add"] = benchmark::Counter(
      10000.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TenThousandDurableAdds)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
