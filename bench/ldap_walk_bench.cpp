// Ordered walks on an LDAP tree of 100,000 users: a place reached by the server's offset or by value, against reading the walk up to it.
//
// One slapd of the run's own (tests/support/slapd_server.h: loopback, a password made for the
// run with only its hash written, ended by its pid) holds the users in ou=People, loaded
// offline with slapadd; the client binds as the root DN. Every benchmark walks the users by
// surname, the walk made once outside the timed loop (BM_MakeWalk times the making).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dircli/admin.h"
#include "dircli/include/kr_dircli.h"
#include "tests/support/slapd_server.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int kUsers = 100000;
constexpr const char* kTree = "BENCH";
constexpr const char* kPeople = "OU=People";

const char* const kSurnames[] = {"Smith",   "Jones",  "Taylor",   "Brown",  "Williams", "Wilson",
                                 "Johnson", "Davies", "Robinson", "Wright", "Thompson", "Evans",
                                 "Walker",  "White",  "Roberts",  "Green",  "Hall",     "Wood"};

// The server, its users and the client's configuration, made at the first use.
class LdapBench {
 public:
  static LdapBench& Get() {
    static LdapBench bench;
    return bench;
  }

  KrContextHandle Context() const {
    KrContextHandle c = 0;
    KrDSCreateContext(&c);
    KrDSSetContextValue(c, KR_CTX_TREE, kTree);
    return c;
  }

 private:
  LdapBench() {
    riviz::testing::SlapdOptions options;
    options.suffix = "dc=bench,dc=test";
    options.lifetime = std::chrono::seconds(3600);
    server_ = std::make_unique<riviz::testing::SlapdServer>(options);
    const std::string ldif = dir_.File("users.ldif");
    {
      std::ofstream out(ldif);
      const std::string s = "," + server_->suffix();
      out << "dn: ou=People" << s << "\nobjectClass: organizationalUnit\nou: People\n\n";
      std::mt19937 random(7);
      for (int i = 0; i < kUsers; ++i) {
        char cn[16];
        std::snprintf(cn, sizeof cn, "User%06d", i);
        const char* sn = kSurnames[random() % std::size(kSurnames)];
        out << "dn: cn=" << cn << ",ou=People" << s << "\nobjectClass: inetOrgPerson\ncn: " << cn
            << "\nsn: " << sn << "-" << random() % 1000 << "\n\n";
      }
    }
    server_->Stop();
    const std::string config = (server_->folder() / "config").string();
    const std::string command = "/usr/sbin/slapadd -q -F " + config + " -b " + server_->suffix() +
                                " -l " + ldif + " > " + dir_.File("slapadd.out") + " 2>&1";
    if (int status = std::system(command.c_str()); !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      throw std::runtime_error("slapadd refused the users");
    server_->Start();
    const std::string password = dir_.File("root.pw");
    server_->WriteRootPasswordFile(password);
    dircli::admin::ClientConfig client;
    dircli::admin::TreeConfig tree;
    tree.name = kTree;
    tree.ldap_uris = {server_->uri()};
    tree.ldap_base = server_->suffix();
    tree.login_dn = server_->root_dn();
    tree.password_file = password;
    tree.timeout_seconds = 60;
    client.trees.push_back(tree);
    client.default_tree = kTree;
    std::string error;
    if (!dircli::admin::SaveClientConfig(dir_.File("client.conf"), client, &error))
      throw std::runtime_error(error);
    setenv("KTR_CLIENT_CONFIG", dir_.File("client.conf").c_str(), 1);
  }

  riviz::testing::TempDir dir_;
  std::unique_ptr<riviz::testing::SlapdServer> server_;
};

// A context and a walk of the users by surname, freed at the end of the benchmark.
struct SurnameWalk {
  SurnameWalk() : context(LdapBench::Get().Context()) {
    KrDSAllocBuffer(65536, &out);
    made = KrDSItrCreateSearch(context, kPeople, KR_SCOPE_SUBORDINATES, 0, 0, 0, 0, 0, 0, "Surname",
                               "Surname", KR_ITR_FORWARD | KR_ITR_BACKWARD, 0, &walk);
    KrDSItrCount(walk, &count);
  }
  ~SurnameWalk() {
    KrDSItrDestroy(walk);
    KrDSFreeBuffer(out);
    KrDSFreeContext(context);
  }
  bool ok(benchmark::State& state) const {
    if (made == KR_OK && count == kUsers) return true;
    state.SkipWithError("the walk was not made");
    return false;
  }
  // Reads the current entry; false when there is none.
  bool Current() {
    int32_t iteration = -1;
    uint32_t entries = 0;
    return KrDSItrGetCurrent(walk, &iteration, out) == KR_OK &&
           KrDSGetEntryCount(context, out, &entries) == KR_OK && entries == 1;
  }

  KrContextHandle context;
  KrBufferHandle out = 0;
  KrIteratorHandle walk = 0;
  KrResult made = KR_OK;
  uint32_t count = 0;
};

// Making the walk: the server sorts the 100,000 users.
void BM_MakeWalk(benchmark::State& state) {
  KrContextHandle c = LdapBench::Get().Context();
  for (auto _ : state) {
    KrIteratorHandle walk = 0;
    if (KrDSItrCreateSearch(c, kPeople, KR_SCOPE_SUBORDINATES, 0, 0, 0, 0, 0, 0, "Surname",
                            "Surname", KR_ITR_FORWARD, 0, &walk) != KR_OK) {
      state.SkipWithError("the walk was not made");
      break;
    }
    KrDSItrDestroy(walk);
  }
  KrDSFreeContext(c);
}
BENCHMARK(BM_MakeWalk)->Unit(benchmark::kMillisecond)->Iterations(5);

// A place anywhere in the walk by offset, and its entry read.
void BM_PositionByOffset(benchmark::State& state) {
  SurnameWalk w;
  if (!w.ok(state)) return;
  std::mt19937 random(11);
  for (auto _ : state) {
    if (KrDSItrSetPosition(w.walk, random() % kUsers) != KR_OK || !w.Current()) {
      state.SkipWithError("no entry at the place");
      break;
    }
  }
}
BENCHMARK(BM_PositionByOffset)->Unit(benchmark::kMicrosecond);

// A place by value (type-down), and its entry read.
void BM_PositionByValue(benchmark::State& state) {
  SurnameWalk w;
  if (!w.ok(state)) return;
  std::mt19937 random(13);
  for (auto _ : state) {
    std::string value = std::string(kSurnames[random() % std::size(kSurnames)]) + "-" +
                        std::to_string(random() % 1000);
    if (KrDSItrTypeDown(w.walk, "Surname", value.c_str(), KR_TYPEDOWN_AT_OR_AFTER, 0) != KR_OK ||
        !w.Current()) {
      state.SkipWithError("no entry at the value");
      break;
    }
  }
}
BENCHMARK(BM_PositionByValue)->Unit(benchmark::kMicrosecond);

// The same places reached by reading the walk from its start up to them, a full 64 KB buffer
// at a time: what positioning costs without the server's offsets.
void BM_ReadThroughToPosition(benchmark::State& state) {
  SurnameWalk w;
  if (!w.ok(state)) return;
  std::mt19937 random(11);
  uint64_t read = 0;
  for (auto _ : state) {
    const uint32_t target = random() % kUsers;
    KrDSItrSetPosition(w.walk, 0);
    uint32_t taken = 0;
    while (taken < target) {
      int32_t iteration = -1;
      uint32_t entries = 0;
      if (KrDSItrGetNext(w.walk, target - taken, &iteration, w.out) != KR_OK ||
          KrDSGetEntryCount(w.context, w.out, &entries) != KR_OK || entries == 0) {
        state.SkipWithError("the read stopped");
        return;
      }
      taken += entries;
    }
    read += taken;
    if (!w.Current()) {
      state.SkipWithError("no entry at the place");
      break;
    }
  }
  state.counters["entries_read"] =
      benchmark::Counter(static_cast<double>(read), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ReadThroughToPosition)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
