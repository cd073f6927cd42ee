// PartModel: what one actor's part of the soak tree holds, rebuilt from the lines of its change log.
//
// Every modifying actor owns one part (a container, perhaps with sub-containers) and nobody else
// changes it, so the lines it logged after each successful call say exactly what the part
// holds. The writer keeps its own state in a model, the follower replays the lines as they
// come, and the final check replays them all; one Apply serves the three.
//
// Names and values carry the identity of their entry, so whoever reads them can tell whose they
// are: an entry "t0e5" is "CN=t0e5" (after its k-th rename "CN=t0e5~k"), its surname is
// "t0e5#<seq>" and its descriptions are "t0e5#d<k>".
//
// Log lines, one per successful change:
//   add ID SUB   a user CN=ID in SUB ("-": the part itself), surname ID#0, description ID#d0
//   sur ID SEQ   the surname replaced by ID#SEQ
//   dadd ID K    description ID#dK added          ddel ID K   description ID#dK removed
//   ren ID K     renamed to CN=ID~K               mov ID SUB  moved into SUB
//   del ID       removed
// A model is used by one thread at a time.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace soak {

struct EntryState {
  std::string sub;  // "" for the part itself
  int renames = 0;
  int seq = 0;
  std::set<int> descriptions;
  int most_description = 0;  // the highest description number it was ever given
  bool live = true;
};

std::string Rdn(const std::string& id, int renames);       // "CN=t0e5~2"
std::string RdnValue(const std::string& id, int renames);  // "t0e5~2"
std::string SurnameOf(const std::string& id, int seq);     // "t0e5#3"
std::string DescriptionOf(const std::string& id, int k);   // "t0e5#d1"

// The identity and rename count of a relative name "CN=ID" (0) or "CN=ID~K", or nullopt when it
// is not of that form.
std::optional<std::pair<std::string, int>> ParseRdn(std::string_view rdn);
std::optional<std::string> IdOfRdn(std::string_view rdn);
// The identity and sequence of a surname "ID#SEQ".
std::optional<std::pair<std::string, int>> ParseSurname(std::string_view value);
// The identity and number of a description "ID#dK".
std::optional<std::pair<std::string, int>> ParseDescription(std::string_view value);
std::optional<std::string> IdOfDescription(std::string_view value);

// Whether a log line is one of the changes above (child logs also hold count and fault lines).
bool IsChangeLine(std::string_view line);

struct LogRecord {
  std::string kind, id, arg;
};
std::optional<LogRecord> ParseLogLine(std::string_view line);

class PartModel {
 public:
  // part: the part's distinguished name; subs: its sub-containers' relative names ("" for none).
  PartModel(std::string part, std::vector<std::string> subs);

  // Applies one change line; false, with why, when it is malformed or does not fit the model
  // (an entry changed that it does not hold, a value added twice, ...).
  bool Apply(std::string_view line, std::string* why);

  const std::string& part() const { return part_; }
  const std::vector<std::string>& subs() const { return subs_; }
  // The distinguished name of a sub-container ("" for the part itself).
  std::string SubDn(const std::string& sub) const;
  // The distinguished name an entry has now (had last, when removed).
  std::string Dn(const std::string& id) const;
  std::string DnOf(const std::string& id, const EntryState& state) const;
  const EntryState* Find(const std::string& id) const;
  // Every entry ever added, removed ones too (live false).
  const std::map<std::string, EntryState>& entries() const { return entries_; }
  size_t live() const { return live_; }

 private:
  std::string part_;
  std::vector<std::string> subs_;
  std::map<std::string, EntryState> entries_;
  size_t live_ = 0;
};

}  // namespace soak
