// Benchmarks of "ktr import": 100,000 LDIF user entries loaded in-process into a fresh tree, one
// attribute with very many values, and the 100,000 entries only read, record by record.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dircli/admin.h"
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
    hash_ = dircli::admin::HashPassword("secret");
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
           << "uid: user" << n << "\ncn: User " << n << "\nsn: Surname" << n << "\ngivenName: Given"
           << n << "\nmail: user" << n << "@example.com\ntelephoneNumber: +1 555 " << n << "\n\n";
    }
  }
  ~BenchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // A fresh tree named name, added to the configuration.
  void NewTree(const std::string& name) {
    std::string store = dir_ + "/" + name + ".ktr", error;
    if (dircli::admin::CreateTree(dircli::admin::NewTree{name, store, "O=Acme", {}}, hash_,
                                  &error) != 0)
      abort();
    config_.trees.push_back({name, store, "CN=Admin.O=Acme", dir_ + "/admin.pw"});
    if (!dircli::admin::SaveClientConfig(dir_ + "/client.conf", config_, &error)) abort();
  }

  std::string ldif() const { return dir_ + "/users.ldif"; }

  // A file written once under name by write.
  template <typename F>
  std::string File(const std::string& name, F&& write) {
    const std::string path = dir_ + "/" + name;
    if (!std::filesystem::exists(path)) {
      std::ofstream out(path);
      write(out);
    }
    return path;
  }

 private:
  std::string dir_, hash_;
  dircli::admin::ClientConfig config_;
};

// One folder for every benchmark: the file is generated once.
BenchFolder& Folder() {
  static BenchFolder folder;
  return folder;
}

// Runs the import of file into a fresh tree once per iteration; false after a failure.
bool ImportIntoFreshTrees(benchmark::State& state, const std::string& file) {
  BenchFolder& folder = Folder();
  static int round = 0;  // trees stay configured across repetitions, so names never repeat
  for (auto _ : state) {
    state.PauseTiming();
    std::string tree = "Bench" + std::to_string(round++);
    folder.NewTree(tree);
    std::ostringstream out, err;
    state.ResumeTiming();
    std::vector<std::string> args{"--tree", tree, file};
    if (ktr::RunImport(args, out, err) != 0) {
      state.SkipWithError(err.str().c_str());
      return false;
    }
    benchmark::DoNotOptimize(out);
  }
  return true;
}

void BM_Import100kEntries(benchmark::State& state) {
  if (ImportIntoFreshTrees(state, Folder().ldif()))
    state.SetItemsProcessed(state.iterations() * kEntries);
}
// The import reads, maps and writes on threads of its own: the CPU time counts them all.
BENCHMARK(BM_Import100kEntries)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->MeasureProcessCPUTime();

// One entry with range(0) values of one text attribute: the time should grow as the count does.
void BM_ImportValuesOfOneAttribute(benchmark::State& state) {
  const int64_t n = state.range(0);
  const std::string file =
      Folder().File("described-" + std::to_string(n) + ".ldif", [n](std::ostream& out) {
        out << "dn: cn=Described,o=Acme\nobjectClass: person\ncn: Described\nsn: D\n";
        for (int64_t i = 0; i < n; ++i) out << "description: value " << i << "\n";
      });
  if (ImportIntoFreshTrees(state, file)) state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ImportValuesOfOneAttribute)
    ->Arg(20000)
    ->Arg(40000)
    ->Arg(80000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// A group of range(0) members listed before the users it names, so that every member value
// waits for the end of the file.
void BM_ImportMembersNamedAhead(benchmark::State& state) {
  const int64_t n = state.range(0);
  const std::string file =
      Folder().File("group-" + std::to_string(n) + ".ldif", [n](std::ostream& out) {
        out << "dn: ou=Staff,o=Acme\nobjectClass: organizationalUnit\nou: Staff\n\n"
               "dn: cn=Everyone,ou=Staff,o=Acme\nobjectClass: groupOfNames\ncn: Everyone\n";
        for (int64_t i = 0; i < n; ++i) out << "member: uid=u" << i << ",ou=Staff,o=Acme\n";
        for (int64_t i = 0; i < n; ++i) {
          out << "\ndn: uid=u" << i << ",ou=Staff,o=Acme\nobjectClass: inetOrgPerson\nuid: u" << i
              << "\ncn: U" << i << "\nsn: S\n";
        }
      });
  if (ImportIntoFreshTrees(state, file)) state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ImportMembersNamedAhead)
    ->Arg(20000)
    ->Arg(40000)
    ->Arg(80000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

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
