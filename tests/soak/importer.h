// Importer: the soak's importing actor, which writes LDIF files of adds, surname changes and removals in its own part and loads each with ktr import.
//
// The first file is larger than the tree, so its load leaves the deferrable indexes out while
// everyone else goes on, and so is a later one. Files are committed in batches of a few
// entries to all of them at once. A file that ktr failed to load is loaded again until it succeeds
// (entries that exist are left unchanged, a surname set again is the same, a removal of what is
// gone is reported and skipped), so that once it succeeds the tree holds the whole file; only
// then do its lines go to the model and the log. Run belongs to one thread.
#pragma once

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "tests/soak/op_counts.h"
#include "tests/soak/part_model.h"
#include "tests/soak/soak_logs.h"
#include "tests/soak/soak_tree.h"

namespace soak {

class Importer {
 public:
  // folder: where the files and ktr's output go; ktr: the program; tree: the tree's name.
  Importer(const Part& part, std::string folder, std::string ktr, std::string tree,
           FaultList& faults, OpCounts& counts, SharedLog& log, uint64_t seed);

  // Loads files until deadline, then the last one again if it had failed.
  void Run(std::chrono::steady_clock::time_point deadline);
  const PartModel& model() const { return model_; }

 private:
  struct File {
    std::string path;
    std::vector<std::string> lines;  // the changes, as log lines
    size_t adds = 0, changes = 0;
    size_t batch = 0;  // entries per commit
    int attempts = 0;
  };
  // kRefused: ktr reported the tree's refusal, and the file may be loaded again; kBroken: ktr
  // did not start, hung or failed otherwise, which is a fault.
  enum class Outcome { kLoaded, kRefused, kBroken };
  File Make(int k);
  Outcome Load(File& file);
  void CheckReport(const File& file, const std::string& out);

  const Part& part_;
  std::string folder_, ktr_, tree_;
  FaultList& faults_;
  OpCounts& counts_;
  SharedLog& log_;
  PartModel model_;
  std::mt19937_64 random_;
};

}  // namespace soak
