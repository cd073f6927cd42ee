// The soak's importer: LDIF files made from its model, loaded by ktr import in a child process, their reports checked.
#include "tests/soak/importer.h"

#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "tests/soak/child_process.h"
#include "tests/tools/ktr_runner.h"

namespace soak {

using riviz::testing::ReadWholeFile;

namespace {

// Makes LDIF files from a model of the importer's own part, has ktr load them one at a time, and
// brings the model up to date from what was loaded. Run alternates Make and Load; Load sorts the
// child's end into three outcomes, and these decide whether Run makes the next file, loads the
// same one again or stops. The model is the shared state: Make reads it to choose changes and
// removals, and Load applies a file's lines to it only after success, so the two must not be
// reordered.
constexpr size_t kFirstFile = 1200;  // more than the tree holds when it starts
constexpr int kLargeAgain = 15;      // the file that is larger than the tree again
constexpr int kMoreAttempts = 5;     // for a file that failed as the time ran out
constexpr auto kLoadTimeout = std::chrono::seconds(240);

std::string Plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "CN=i0e1.OU=Import.O=Acme" as LDAP writes it.
std::string LdapName(std::string dn) {
  // Every dot is taken for a separator, so no name within dn may contain one.
  std::ranges::replace(dn, '.', ',');
  return dn;
}

}  // namespace

// The part, the faults, the counts and the log are held by reference and must outlive the
// importer.
Importer::Importer(const Part& part, std::string folder, std::string ktr, std::string tree,
                   FaultList& faults, OpCounts& counts, SharedLog& log, uint64_t seed)
    : part_(part),
      folder_(std::move(folder)),
      ktr_(std::move(ktr)),
      tree_(std::move(tree)),
      faults_(faults),
      counts_(counts),
      log_(log),
      model_(part.dn, part.subs),
      random_(seed) {}

// Builds file k and, beside each LDIF record, the log line that Load applies once the file is in.
// An ordinary file adds 10 to 49 entries. The later large one counts removed entries too: with
// 1500 in the model it adds 2 * 1500 + 1000 = 4000.
Importer::File Importer::Make(int k) {
  File file;
  file.path = folder_ + "/import-" + std::to_string(k) + ".ldif";
  std::ostringstream ldif;
  ldif << "version: 1\n";
  // Once more a file larger than the tree (the writers add far fewer than the importer), loaded
  // while the rest goes on.
  const size_t adds = k == 0             ? kFirstFile
                      : k == kLargeAgain ? 2 * model_.entries().size() + 1000
                                         : 10 + random_() % 40;
  static constexpr size_t kBatches[] = {5, 50, 10000};
  file.batch = kBatches[random_() % 3];
  for (size_t n = 0; n < adds; ++n) {
    // File number and position make the identity, so no two adds share one: i3e7 is the eighth add
    // of file 3.
    const std::string id = "i" + std::to_string(k) + "e" + std::to_string(n);
    ldif << "\ndn: " << LdapName(Rdn(id, 0) + "." + part_.dn) << "\nobjectClass: person\ncn: " << id
         << "\nsn: " << SurnameOf(id, 0) << "\ndescription: " << DescriptionOf(id, 0) << "\n";
    file.lines.push_back("add " + id + " -");
  }
  std::vector<std::string> live;
  // This file's own adds are not in the model yet, so only entries of earlier files are changed or
  // removed, and the first file does neither.
  for (const auto& [id, state] : model_.entries()) {
    if (state.live) live.push_back(id);
  }
  std::shuffle(live.begin(), live.end(), random_);
  const size_t changed = std::min<size_t>(live.size(), random_() % 5);
  for (size_t i = 0; i < changed; ++i) {
    const EntryState& state = *model_.Find(live[i]);
    ldif << "\ndn: " << LdapName(model_.DnOf(live[i], state))
         << "\nchangetype: modify\nreplace: sn\nsn: " << SurnameOf(live[i], state.seq + 1)
         << "\n-\n";
    file.lines.push_back("sur " + live[i] + " " + std::to_string(state.seq + 1));
  }
  // Removals keep the part at a few hundred entries or more once the first file is in.
  const size_t removed =
      live.size() > 300 ? std::min<size_t>(live.size() - changed, random_() % 4) : 0;
  // Takes the shuffled entries after the changed ones, so none is both changed and removed in one
  // file: with 3 changed and 2 removed, these are places 3 and 4.
  for (size_t i = changed; i < changed + removed; ++i) {
    ldif << "\ndn: " << LdapName(model_.Dn(live[i])) << "\nchangetype: delete\n";
    file.lines.push_back("del " + live[i]);
  }
  file.adds = adds;
  file.changes = changed + removed;
  std::ofstream(file.path, std::ios::binary) << ldif.str();
  return file;
}

void Importer::CheckReport(const File& file, const std::string& out) {
  if (file.attempts == 1) {
    const std::string want = "imported " + Plural(file.adds, "entry", "entries") +
                             ", skipped 0, left 0 unchanged, created 0 ancestors, applied " +
                             Plural(file.changes, "change", "changes") + "\n";
    if (out != want)
      faults_.Add("ktr import " + file.path + " reported \"" + out + "\", not \"" + want + "\"");
    return;
  }
  // Loaded again after a failure: what the failed load placed is left unchanged now. The
  // closing line: "imported N entries, skipped 0, left U unchanged, created 0 ancestors, ...".
  const size_t at = out.rfind("imported ");
  std::istringstream closing(at == std::string::npos ? std::string() : out.substr(at));
  std::string imported, entries, skipped, none, left, unchanged, created, no_ancestors;
  size_t placed = 0, kept = 0;
  // If a number cannot be read, the words after it stay empty, and the comparison below reports
  // the line.
  closing >> imported >> placed >> entries >> skipped >> none >> left >> kept >> unchanged >>
      created >> no_ancestors;
  // The two counts must share out the file's adds: if a failed load had placed 400 of 1200, this
  // one imports 800 and leaves 400 unchanged.
  if (at == std::string::npos || (at > 0 && out[at - 1] != '\n') || skipped != "skipped" ||
      none != "0," || left != "left" || unchanged != "unchanged," || created != "created" ||
      no_ancestors != "0" || placed + kept != file.adds) {
    faults_.Add("ktr import " + file.path + " loaded again reported \"" + out + "\" for " +
                std::to_string(file.adds) + " entries");
  }
}

Importer::Outcome Importer::Load(File& file) {
  // Counted before the child starts, so CheckReport sees 1 for a first load and expects the exact
  // report only then.
  ++file.attempts;
  // Each load uses the same two files; ChildProcess truncates them on opening, so an earlier
  // report cannot be read as this one's.
  const std::string out = folder_ + "/import.out", err = folder_ + "/import.err";
  std::optional<int> status;
  {
    ChildProcess ktr(
        {ktr_, "import", "--tree", tree_, "--batch", std::to_string(file.batch), file.path}, out,
        err);
    if (ktr.start_error()) {
      faults_.Add("ktr did not start: " + std::to_string(ktr.start_error()));
      return Outcome::kBroken;
    }
    status = ktr.Wait(std::chrono::steady_clock::now() + kLoadTimeout);
  }
  if (!status) {
    faults_.Add("ktr import " + file.path + " did not end in time and was killed");
    return Outcome::kBroken;
  }
  const std::string errors = ReadWholeFile(err);
  // A refusal is exit status 1 with exactly one line of errors that begins with "ktr: ". The model
  // and the log stay as they were, so the same file still fits them when loaded again.
  if (WIFEXITED(*status) && WEXITSTATUS(*status) == 1 && errors.starts_with("ktr: ") &&
      std::ranges::count(errors, '\n') == 1) {
    counts_.Count("import", 1);  // the tree refused it, with its message
    return Outcome::kRefused;
  }
  if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
    // An end by signal is counted as 128 plus its number: signal 9 becomes 137.
    counts_.Count("import", WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status));
    faults_.Add("ktr import " + file.path + " ended with " + DescribeStatus(*status) + ": " +
                errors.substr(0, 2000));
    return Outcome::kBroken;
  }
  counts_.Count("import", 0);
  if (!errors.empty())
    faults_.Add("ktr import " + file.path + " succeeded with errors: " + errors.substr(0, 2000));
  CheckReport(file, ReadWholeFile(out));
  for (const std::string& line : file.lines) {
    std::string why;
    if (!model_.Apply(line, &why)) faults_.Add("import model refuses " + line + ": " + why);
    log_.Append(line);
    counts_.Count("import-" + ParseLogLine(line)->kind, 0);
  }
  return Outcome::kLoaded;
}

void Importer::Run(std::chrono::steady_clock::time_point deadline) {
  int k = 0;
  File file = Make(k);
  // Makes the first turn of the loop load file 0 instead of making another.
  Outcome last = Outcome::kRefused;
  // The deadline is looked at between loads, so a load begun just before it may still run for all
  // of kLoadTimeout.
  while (std::chrono::steady_clock::now() < deadline && last != Outcome::kBroken) {
    // The next file is made only after a success, because its surname sequences come from the
    // model which that load has just updated.
    if (last == Outcome::kLoaded) file = Make(++k);
    last = Load(file);
  }
  while (last == Outcome::kRefused && file.attempts < kMoreAttempts + 1) last = Load(file);
  if (last != Outcome::kLoaded) {
    faults_.Add("ktr import " + file.path +
                " never loaded; the import part cannot be checked exactly");
  }
}

}  // namespace soak
