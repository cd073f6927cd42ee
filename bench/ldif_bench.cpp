// Benchmarks of "ktr import": 100,000 LDIF user entries loaded in-process into a fresh tree, and
// the same file only read, record by record.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dircli/client_config.h"
#include "dircli/password_hash.h"
#include "dircli/store/tree_init.h"
#include "tools/ktr/import_command.h"
#include "tools/ktr/ldif_reader.h"

namespace {

constexpr int kEntries = 100000;

// A private folder with a password file, a configuration and the generated LDIF.
class BenchFolder {
 public:
  BenchFolder() {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/riviz-ldif-bench-XXXXXX";
    dir_ = mkdtemp(pattern.data());
    std::ofstream(dir_ + "/admin.pw") << "secret\n";
    chmod((dir_ + "/admin.pw").c_str(), 0600);
    hash_ = dircli::HashPassword("secret");
    setenv("KTR_CLIENT_CONFIG", (dir_ + "/client.conf").c_str(), 1);
    std::ofstream ldif(dir_ + "/users.ldif");
    ldif << "version: 1\n\n"
            "dn: dc=example,dc=com\nobjectClass: domain\ndc: example\n\n"
            "dn: ou=People,dc=example,dc=com\nobjectClass: organizationalUnit\nou: People\n\n";
    for (int i = 0; i < kEntries; ++i) {
      std::string n = std::to_string(i);
      ldif << "dn: uid=user" << n << ",ou=People,dc=example,dc=com\n"
           << "objectClass: top\nobjectClass: person\nobjectClass: organizationalPerson\n"
           << "objectClass: inetOrgPerson\n"
           << "uid: user" << n << "\ncn: User " << n << "\nsn: Surname" << n << "\ngivenName: Given" << n
           << "\nmail: user" << n << "@example.com\ntelephoneNumber: +1 555 " << n << "\n\n";
    }
  }
  ~BenchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // A fresh tree named name, added to the configuration.
  void NewTree(const std::string& name) {
    std::string store = dir_ + "/" + name + ".ktr", error;
    dircli::store::TreeInitOptions options{store, name, "O=Acme", hash_};
    if (dircli::store::InitializeTree(options, &error) != 0) abort();
    config_.trees.push_back({name, store, "CN=Admin.O=Acme", dir_ + "/admin.pw"});
    if (!dircli::SaveClientConfig(dir_ + "/client.conf", config_, &error)) abort();
  }

  std::string ldif() const { return dir_ + "/users.ldif"; }

 private:
  std::string dir_, hash_;
  dircli::ClientConfig config_;
};

// One folder for every benchmark: the file is generated once.
BenchFolder& Folder() {
  static BenchFolder folder;
  return folder;
}

void BM_Import100kEntries(benchmark::State& state) {
  BenchFolder& folder = Folder();
  static int round = 0;  // trees stay configured across repetitions, so names never repeat
  for (auto _ : state) {
    state.PauseTiming();
    std::string tree = "Bench" + std::to_string(round++);
    folder.NewTree(tree);
    std::ostringstream out, err;
    state.ResumeTiming();
    std::vector<std::string> args{"--tree", tree, folder.ldif()};
    if (ktr::RunImport(args, out, err) != 0) {
      state.SkipWithError(err.str().c_str());
      break;
    }
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}
// The import reads, maps and writes on threads of its own: the CPU time counts them all.
BENCHMARK(BM_Import100kEntries)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();

// The reader alone, as the mapping thread drives it: one record passed again and again.
void BM_ReadLdif100k(benchmark::State& state) {
  const std::string path = Folder().ldif();
  int64_t records = 0;
  for (auto _ : state) {
    std::ifstream in(path, std::ios::binary);
    ktr::LdifReader reader(in);
    ktr::LdifRecord record;
    while (reader.Next(&record)) {
      benchmark::DoNotOptimize(record.values.data());
      ++records;
    }
    if (!reader.error().empty()) {
      state.SkipWithError(reader.error().c_str());
      break;
    }
  }
  state.SetItemsProcessed(records);
}
BENCHMARK(BM_ReadLdif100k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
