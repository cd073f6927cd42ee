// Follower: as the change logs of the modifying actors grow, reads the entries they name and finds any read that misses a change already acknowledged.
//
// An actor logs a change only after its call returned success (or, for an import, after ktr
// exited 0), so a read that begins after the follower took the line must see that change or a
// later one: the entry where the log says it is, with that surname sequence or a higher one
// and that name; a removed entry and an old name never again. An entry not found where the log
// put it must have been moved, renamed or removed by a change logged later, which Finish checks
// once every log is complete. Step runs on one thread with its client; Finish on the thread that
// joined it.
#pragma once

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/soak/op_counts.h"
#include "tests/soak/part_model.h"
#include "tests/soak/soak_client.h"
#include "tests/soak/soak_logs.h"
#include "tests/soak/soak_tree.h"

namespace soak {

class Follower {
 public:
  using LineSource = std::function<std::vector<std::string>()>;

  Follower(FaultList& faults, OpCounts& counts, uint64_t seed);
  // Before the first Step: a log, named, with the part its lines change.
  void AddSource(std::string name, const Part& part, LineSource next);

  // Takes what the logs have grown by and checks some of the entries the new lines name.
  // False when no log had grown.
  bool Step(SoakClient& client);
  // After every actor has ended: takes the rest of each log and checks the entries found gone.
  void Finish();
  const Sightings& sightings() const { return sightings_; }

 private:
  struct Source {
    std::string name;
    LineSource next;
    PartModel model;
    std::vector<std::string> lines;  // change lines taken so far
  };
  struct Gone {
    size_t source;
    std::string id, dn;
    size_t taken;  // lines of the source taken when the read found nothing
  };
  void Take(size_t source, std::vector<std::pair<size_t, std::string>>* touched);
  void Check(SoakClient& client, size_t source, const std::string& id);
  bool Accept(SoakClient& client, const std::string& kind, KrResult r, const std::string& about);

  FaultList& faults_;
  OpCounts& counts_;
  std::mt19937_64 random_;
  std::vector<Source> sources_;
  std::vector<Gone> gone_;
  Sightings sightings_;
};

}  // namespace soak
