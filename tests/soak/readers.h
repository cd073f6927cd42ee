// The soak's readers: a crawler (listings and reads), a searcher and a walker, each spanning the whole tree and checking what it sees.
//
// None of them knows the writers' state; each checks what holds whatever they do: every name
// and value is one a writer of its part may have written (soak_tree.h), an entry listed or found
// may since have gone (KR_ERR_ENTRY_NOT_FOUND) but a fixed one never does and is never missing,
// nothing comes twice, and the stable users come in their order. A failure other than a busy
// store, or the entry gone, is a fault. A reader belongs to its client's thread.
#pragma once

#include <chrono>
#include <map>
#include <random>
#include <set>
#include <string>

#include "tests/soak/op_counts.h"
#include "tests/soak/soak_client.h"
#include "tests/soak/soak_logs.h"
#include "tests/soak/soak_tree.h"

namespace soak {

using Deadline = std::chrono::steady_clock::time_point;

class Reader {
 public:
  Reader(SoakClient& client, const SoakTree& tree, FaultList& faults, OpCounts& counts,
         uint64_t seed);
  const Sightings& sightings() const { return sightings_; }

 protected:
  // Judge (part_writer.h) with the fault going to the list under the reader's name.
  bool Accept(const std::string& kind, KrResult r, std::initializer_list<KrResult> allowed,
              const std::string& about);
  void Fault(const std::string& what) { faults_.Add(what); }
  // Faults for names listed twice and for fixed names of want missing from names.
  void CheckNames(const std::string& what, const std::vector<std::string>& names,
                  const std::set<std::string>& want);
  uint32_t PickSize(std::initializer_list<uint32_t> sizes);

  SoakClient& client_;
  const SoakTree& tree_;
  FaultList& faults_;
  OpCounts& counts_;
  std::mt19937_64 random_;
  Sightings sightings_;
};

// Lists every container from O=Acme down, and reads each user it lists.
class Crawler : public Reader {
 public:
  Crawler(SoakClient& client, const SoakTree& tree, FaultList& faults, OpCounts& counts,
          uint64_t seed);
  // One crawl, cut short at the deadline.
  void Step(Deadline deadline);

 private:
  void CheckUser(const std::string& dn, bool stable);
  std::map<std::string, std::set<std::string>> fixed_children_;  // parent to relative names
};

// Searches the whole subtree by surname, by name prefix, and for everything.
class Searcher : public Reader {
 public:
  using Reader::Reader;
  // One search; it is short enough not to look at the deadline.
  void Step(Deadline);

 private:
  int turn_ = 0;
};

// Ordered walks: the subtree by surname, the stable users by name and typed down to one, a
// writer's container, a part by CN.
class Walker : public Reader {
 public:
  using Reader::Reader;
  // One walk; it is short enough not to look at the deadline.
  void Step(Deadline);

 private:
  int turn_ = 0;
};

}  // namespace soak
