// PartWriter: one modifying actor of the soak, changing only its own part of the tree and logging each change that succeeded.
//
// The part is a container with the sub-containers OU=A and OU=B. Each Step makes one call
// through the writer's client: add, change the surname, add or remove a description, rename,
// move between the sub-containers, remove, or check the part against the writer's model (read
// an entry, list the sub-containers, search the part). As nobody else touches the part, every
// answer is known exactly: a change may fail only because the store is busy, and a check must
// find the model. A change that succeeded is applied to the model, then its line goes to the
// log (part_model.h); anything else is a fault. A writer belongs to its client's thread.
#pragma once

#include <functional>
#include <initializer_list>
#include <random>
#include <string>

#include "tests/soak/op_counts.h"
#include "tests/soak/part_model.h"
#include "tests/soak/soak_client.h"

namespace soak {

using Sink = std::function<void(const std::string&)>;

// Counts the call under kind and says whether its answer is one the caller allows: success, or
// one of allowed given as a directory message (a code of the client's list with its text and a
// one-line detail). Any other answer goes to fault, with the detail.
bool Judge(OpCounts& counts, const std::string& kind, KrResult r,
           std::initializer_list<KrResult> allowed, const SoakClient& client, const Sink& fault);

// What a read of Surname, Description and CN gives for an entry in state: descriptions in
// order, no Description field when there are none.
FieldTexts ExpectedFields(const std::string& id, const EntryState& state);
// fields with the descriptions in order, to compare with ExpectedFields.
FieldTexts SortedFields(FieldTexts fields);
std::string ShowFields(const FieldTexts& fields);

// The sub-containers of a writer's part.
inline const std::vector<std::string>& WriterSubs() {
  static const std::vector<std::string> subs{"OU=A", "OU=B"};
  return subs;
}

class PartWriter {
 public:
  // part: the part's name; prefix: the first letters of its entries' identities ("t0").
  PartWriter(SoakClient& client, std::string part, std::string prefix, uint64_t seed, Sink log,
             Sink fault, OpCounts& counts);

  void Step();
  const PartModel& model() const { return model_; }

 private:
  // Makes the change of line through call, then judges it; on success applies and logs line.
  void Change(const std::string& kind, const std::string& line, KrResult r);
  const std::string* PickLive();
  void CheckRead();
  void CheckList();
  void CheckSearch();
  void Fault(const std::string& what);

  SoakClient& client_;
  std::string prefix_;
  Sink log_, fault_;
  OpCounts& counts_;
  PartModel model_;
  std::mt19937_64 random_;
  int next_id_ = 0;
  std::vector<std::string> live_;  // identities of live entries, for picking one
};

}  // namespace soak
