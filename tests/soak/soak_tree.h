// SoakTree: the layout of the soak's tree (whose part is where, the entries nobody changes) and what any reader may expect of an entry in it.
//
// O=Acme holds CN=Admin, OU=Stable with users nobody changes, one part per writer (OU=T0 ...
// for threads, OU=P0 ... for processes, each with OU=A and OU=B) and OU=Import for ktr import.
// Immutable after construction; any thread may use it.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/soak/soak_client.h"

namespace soak {

// The highest surname sequence, description number and rename count that one reader saw each
// written entry with: numbers above what the entry's writer logged last were never written by
// a call that succeeded. Used by its reader's thread, merged once the readers are done.
class Sightings {
 public:
  struct Seen {
    int seq = -1, description = -1, renames = 0;
  };
  void Saw(const std::string& id, int seq, int description, int renames);
  void Merge(const Sightings& other);
  const std::map<std::string, Seen>& seen() const { return seen_; }

 private:
  std::map<std::string, Seen> seen_;
};

struct Part {
  std::string dn;                 // "OU=T0.O=Acme"
  std::string prefix;             // its entries' identities start with prefix + "e" ("t0e")
  std::vector<std::string> subs;  // sub-containers, "" for the part itself
};

class SoakTree {
 public:
  SoakTree(int writer_threads, int writer_processes);

  static constexpr const char* kOrg = "O=Acme";
  static constexpr const char* kStable = "OU=Stable.O=Acme";
  static constexpr const char* kImport = "OU=Import.O=Acme";
  static constexpr int kStableUsers = 40;

  const std::vector<Part>& parts() const { return parts_; }
  const Part& thread_part(int i) const { return parts_[i]; }
  const Part& process_part(int i) const { return parts_[threads_ + i]; }
  const Part& import_part() const { return parts_.back(); }

  // The stable users in name order, and their values.
  const std::vector<std::string>& stable() const { return stable_; }
  static std::string StableName(int i);  // "s07"
  // Every entry that is there from the start to the end: O=Acme, CN=Admin, the containers
  // and the stable users.
  const std::set<std::string>& fixed() const { return fixed_; }

  // Makes the containers and the stable users; an empty answer, or what failed.
  std::string Make(SoakClient& client) const;

  // The part whose container or sub-container parent is, or null.
  const Part* PartOfParent(const std::string& parent) const;
  // What is wrong with the user dn, read with fields (Surname, Description, CN): empty when
  // its name and values are ones some writer of its part may have written. whole: the read came
  // in one part, so every value of those fields came with it. What was read goes to seen.
  std::string CheckUser(const std::string& dn, const FieldTexts& fields, bool whole,
                        Sightings* seen = nullptr) const;
  // What is wrong with a relative name listed under parent, when parent is a part's
  // container (empty for other parents).
  std::string CheckChildName(const std::string& parent, const std::string& rdn) const;

 private:
  int threads_;
  std::vector<Part> parts_;
  std::vector<std::string> stable_;
  std::set<std::string> fixed_;
};

// Splits "CN=x.OU=A.O=Acme" into "CN=x" and "OU=A.O=Acme" (soak names hold no escaped dots).
std::pair<std::string, std::string> SplitFirst(const std::string& dn);

}  // namespace soak
