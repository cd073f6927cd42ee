// "ktr import": maps each LDIF record to the tree, adds entries in batches, and gathers what it skipped into one report.
//
// Order of work. A first pass reads only which entries the file holds. Records are then applied
// as they are read. An entry whose parent is not there yet waits when the file holds that
// parent further on (files need not list parents first); when the file holds neither the
// parent nor any missing ancestor, the ancestors are created at once, so that a file standing on
// a missing "dc=com" keeps nothing waiting. A value naming an entry not yet there waits too. At
// the end the waiting entries go in, shallowest first, creating the ancestors a file stands on
// but does not hold; then the waiting values. An entry the tree holds already (a run that
// stopped before its end put it there) is given the values of the file it lacks, so that a run
// again ends with the tree the file describes. Deletes and renames go through the client API,
// after the open batch is committed. The summary counts what committed: the work of a batch
// that was rolled back is reported apart.
//
// Threads. The first pass runs on threads of its own, one per part of the file. Another thread
// reads the records and maps each entry (its name, layout and values, with the checks that need
// no store) in a copy of the schema; a third makes the add's own checks ahead of it
// (Schema::PrepareNewEntry), so that the calling thread, which applies what they left in the
// file's order, mostly only writes. The report is the one a single thread would write. The
// mapping thread knows only its own skips; where the importer's could change what it does (a
// name given twice), it asks the importer and waits for the answer. What the importer is done
// with is freed beside its work: applied records on the reading thread while it reads, and
// what comes after on the checking thread.
#include "tools/ktr/import_command.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "dircli/admin.h"
#include "tools/ktr/first_pass.h"
#include "tools/ktr/importer.h"
#include "tools/ktr/mapped_record.h"
#include "tools/ktr/mapping_stream.h"
#include "tools/ktr/options.h"
#include "tools/ktr/progress.h"

namespace ktr {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kKnown[] = {"tree", "config", "batch"};
constexpr size_t kDefaultBatch = 10000;

}  // namespace

const char kImportUsage[] =
    "usage: ktr import --tree NAME [--config PATH] [--batch N] FILE.ldif\n"
    "\n"
    "Loads the LDIF file into the tree NAME as its configured login, which must be a supervisor\n"
    "of the tree. LDAP names map to the tree's names (\"cn=Pat,ou=Unit,dc=example,dc=com\" to\n"
    "\"CN=Pat.OU=Unit.DC=example.DC=com\"), object classes to layouts and attributes to fields.\n"
    "An entry that exists keeps its values and gets those of the file it lacks; entries,\n"
    "attributes and values that cannot be mapped are skipped and reported; missing ancestors\n"
    "named by dc, o, ou, c or l are created. Change records (add, modify, delete, modrdn) are\n"
    "applied. userPassword values are never imported. Entries are committed in batches of N\n"
    "(default 10000). A malformed line (named by its number) or a failure stops the import,\n"
    "keeping what was committed before it; running it again brings in the rest.\n";

int RunImport(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  Options options;
  std::vector<std::string> files;
  std::string error;
  if (!ParseOptions(args, kKnown, &options, &files, 1, &error))
    return Fail(err, kExitUsage, error + " (see ktr import --help)");
  if (options.help) {
    out << kImportUsage;
    return kExitOk;
  }
  if (!options.Find("tree")) return Fail(err, kExitUsage, "missing --tree (see ktr import --help)");
  if (files.empty()) return Fail(err, kExitUsage, "missing the LDIF file (see ktr import --help)");
  size_t batch = kDefaultBatch;
  if (const std::string* b = options.Find("batch")) {
    char* end = nullptr;
    unsigned long n = std::strtoul(b->c_str(), &end, 10);
    if (*end || n == 0 || n > 1000000 || b->front() == '-')
      return Fail(err, kExitUsage, "--batch must be a number from 1 to 1000000");
    batch = n;
  }
  if (const std::string* config = options.Find("config"))
    ::setenv("KTR_CLIENT_CONFIG", config->c_str(), 1);
  const std::string& tree = *options.Find("tree");
  admin::ClientConfig config;
  if (!admin::LoadClientConfig(admin::ClientConfigPath(), &config, &error)) {
    return Fail(err, kExitFailure, error);
  }
  if (!config.FindTree(tree)) return Fail(err, kExitUsage, "tree '" + tree + "' is not configured");

  const std::string& file = files.front();
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return Fail(err, kExitUsage, "no LDIF file " + file);
  std::ifstream in(file, std::ios::binary);
  if (!in) return Fail(err, kExitUsage, "cannot read " + file);
  const uint64_t size = fs::file_size(file, ec);

  // The first pass: which entries the file holds, so that an entry whose parent is missing
  // knows whether the parent is still to come. It runs beside the reading of the records;
  // only their placing waits for it.
  auto first_pass =
      std::async(std::launch::async, [&file, size] { return EntryKeysOf(file, size); });
  MappingStream records(in);

  std::unique_ptr<admin::BulkLoad> load;
  if (admin::Outcome st = admin::BulkLoad::Open(tree, &load); !st.ok()) {
    return Fail(err, kExitFailure, "cannot load tree " + tree + ": " + Reason(st));
  }
  const admin::Schema* schema = nullptr;
  if (admin::Outcome st = load->CurrentSchema(&schema); !st.ok()) {
    return Fail(err, kExitFailure, "cannot read the schema of " + tree + ": " + Reason(st));
  }
  records.schemas().Post(*schema);
  FileKeys ahead = first_pass.get();
  if (admin::Outcome st = load->Expect(ahead.Count()); !st.ok()) {
    return Fail(err, kExitFailure, "cannot load tree " + tree + ": " + Reason(st));
  }

  Importer importer(*load, records.schemas(), std::move(ahead), tree, batch, out);
  Progress progress(err, size, ::isatty(STDERR_FILENO) == 1);
  bool applying = true;
  while (applying) {
    std::optional<MappingStream::Chunk> chunk = records.Next();
    if (!chunk) break;
    for (MappedRecord& mapped : *chunk) {
      if (mapped.kind == MappedRecord::Kind::kAsk) {
        importer.Settle(true);  // an add still unanswered may yet be skipped
        mapped.answer.set_value(importer.SkippedBefore(mapped.key));
        continue;
      }
      importer.Count();
      applying = importer.Apply(mapped);
      progress.Update(mapped.bytes_read, importer.records());
      if (!applying) break;
    }
    // A chunk left half applied goes here, with any question in it unanswered: the mapping
    // thread waiting on one then stops.
    if (applying) records.Recycle(std::move(*chunk));
  }
  records.Stop();
  progress.Done();
  // What was read before a failure stays: it is placed and committed like a whole file.
  // The sets of names go to the reading thread to be freed beside the work still to do.
  for (auto& part : importer.TakeAhead().parts) records.Dispose(std::move(part));
  bool finished = importer.Finish(
      [&](std::unordered_set<std::string> keys) { records.Dispose(std::move(keys)); });
  if (applying && !records.error().empty())
    return Fail(err, kExitFailure, file + ": " + records.error());
  if (!finished) {
    return Fail(err, kExitFailure,
                file + ": " + importer.fatal_where() + ": " + Reason(importer.fatal()));
  }
  return kExitOk;
}

}  // namespace ktr
