// Change log lines parsed and replayed into a part's expected state; the names and values that carry an entry's identity.
#include "tests/soak/part_model.h"

#include <algorithm>
#include <charconv>

namespace soak {

namespace {

// Turns log lines into an expected state, and entry names and values back into the identity and
// number they were made from. Parsing is strict and passes through Number and IsId, so text of
// another form gives nullopt instead of a wrong identity. Apply parses a line, checks it against
// the state built so far and then changes that state, so lines must come in the order they were
// logged. Removed entries stay in the map, marked as not live, which keeps their last name at hand
// and their identity from being used again.
std::optional<int> Number(std::string_view text) {
  int n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // The whole text must be one number that fits an int: "", "12x", "-1" and "99999999999" are
  // refused.
  if (ec != std::errc() || end != text.data() + text.size() || n < 0) return std::nullopt;
  return n;
}

std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  while (!line.empty()) {
    size_t space = line.find(' ');
    // Two spaces in a row give an empty word, so "add  t0e5 -" has four words and ParseLogLine
    // refuses it.
    words.push_back(line.substr(0, space));
    if (space == std::string_view::npos) break;
    line.remove_prefix(space + 1);
  }
  return words;
}

// An identity: a lower-case letter, digits, "e", digits ("t0e5", "i12e3").
bool IsId(std::string_view id) {
  if (id.size() < 4 || id[0] < 'a' || id[0] > 'z') return false;
  // The search starts after the first letter, which may itself be an "e". In "t0e5" it finds place
  // 2, leaving "0" and "5" as the numbers.
  size_t e = id.find('e', 1);
  if (e == std::string_view::npos || e == 1 || e + 1 == id.size()) return false;
  return Number(id.substr(1, e - 1)) && Number(id.substr(e + 1));
}

std::optional<std::string> IdOf(const std::optional<std::pair<std::string, int>>& parsed) {
  return parsed ? std::optional<std::string>(parsed->first) : std::nullopt;
}

// A kind added here needs its own branch in Apply, which treats whatever reaches its end as ddel.
constexpr std::string_view kKinds[] = {"add", "sur", "dadd", "ddel", "ren", "mov", "del"};

}  // namespace

std::string RdnValue(const std::string& id, int renames) {
  return renames ? id + "~" + std::to_string(renames) : id;
}
std::string Rdn(const std::string& id, int renames) { return "CN=" + RdnValue(id, renames); }
std::string SurnameOf(const std::string& id, int seq) { return id + "#" + std::to_string(seq); }
std::string DescriptionOf(const std::string& id, int k) { return id + "#d" + std::to_string(k); }

std::optional<std::pair<std::string, int>> ParseRdn(std::string_view rdn) {
  if (!rdn.starts_with("CN=")) return std::nullopt;
  rdn.remove_prefix(3);
  size_t tilde = rdn.find('~');
  int renames = 0;
  if (tilde != std::string_view::npos) {
    auto k = Number(rdn.substr(tilde + 1));
    // Rdn writes a count of 0 without a tilde, so "~0" is no name of ours.
    if (!k || *k == 0) return std::nullopt;
    renames = *k;
  }
  // Without a tilde this is the whole rest: "CN=t0e5" gives t0e5 and 0, "CN=t0e5~2" gives t0e5 and
  // 2.
  std::string_view id = rdn.substr(0, tilde);
  if (!IsId(id)) return std::nullopt;
  return std::make_pair(std::string(id), renames);
}

std::optional<std::string> IdOfRdn(std::string_view rdn) { return IdOf(ParseRdn(rdn)); }

std::optional<std::pair<std::string, int>> ParseSurname(std::string_view value) {
  size_t hash = value.find('#');
  if (hash == std::string_view::npos || !IsId(value.substr(0, hash))) return std::nullopt;
  // A description is not mistaken for a surname: "t0e5#d1" leaves "d1" here, which is not a
  // number.
  auto seq = Number(value.substr(hash + 1));
  if (!seq) return std::nullopt;
  return std::make_pair(std::string(value.substr(0, hash)), *seq);
}

std::optional<std::pair<std::string, int>> ParseDescription(std::string_view value) {
  size_t hash = value.find("#d");
  if (hash == std::string_view::npos || !IsId(value.substr(0, hash))) return std::nullopt;
  auto k = Number(value.substr(hash + 2));
  if (!k) return std::nullopt;
  return std::make_pair(std::string(value.substr(0, hash)), *k);
}

std::optional<std::string> IdOfDescription(std::string_view value) {
  return IdOf(ParseDescription(value));
}

std::optional<LogRecord> ParseLogLine(std::string_view line) {
  std::vector<std::string_view> words = Words(line);
  if (words.size() < 2 || words.size() > 3 || !IsId(words[1])) return std::nullopt;
  if (std::ranges::find(kKinds, words[0]) == std::end(kKinds)) return std::nullopt;
  // A removal has two words and the other kinds have three. What the third word says is left to
  // Apply, so "sur t0e5 x" counts as a change line and is refused there.
  if ((words[0] == "del") != (words.size() == 2)) return std::nullopt;
  return LogRecord{std::string(words[0]), std::string(words[1]),
                   words.size() == 3 ? std::string(words[2]) : ""};
}

bool IsChangeLine(std::string_view line) { return ParseLogLine(line).has_value(); }

PartModel::PartModel(std::string part, std::vector<std::string> subs)
    : part_(std::move(part)), subs_(std::move(subs)) {}

std::string PartModel::SubDn(const std::string& sub) const {
  return sub.empty() ? part_ : sub + "." + part_;
}

std::string PartModel::DnOf(const std::string& id, const EntryState& state) const {
  return Rdn(id, state.renames) + "." + SubDn(state.sub);
}

std::string PartModel::Dn(const std::string& id) const {
  const EntryState* state = Find(id);
  return state ? DnOf(id, *state) : std::string();
}

// The pointer goes into the map, whose entries are never erased, so it stays valid while the model
// lives and shows changes applied later.
const EntryState* PartModel::Find(const std::string& id) const {
  auto it = entries_.find(id);
  return it == entries_.end() ? nullptr : &it->second;
}

bool PartModel::Apply(std::string_view line, std::string* why) {
  std::optional<LogRecord> record = ParseLogLine(line);
  if (!record) {
    *why = "malformed line";
    return false;
  }
  // Reads a container word, "-" being the part itself. That too must be listed, as "", in subs_,
  // or the line is refused.
  auto sub_of = [&](const std::string& word, std::string* sub) {
    *sub = word == "-" ? "" : word;
    if (std::ranges::find(subs_, *sub) != subs_.end()) return true;
    *why = "no sub-container " + word;
    return false;
  };
  if (record->kind == "add") {
    std::string sub;
    if (!sub_of(record->arg, &sub)) return false;
    // Removed entries are found here too, so an identity cannot be added again after its removal.
    if (entries_.count(record->id)) {
      *why = "added twice";
      return false;
    }
    EntryState& state = entries_[record->id];
    state.sub = sub;
    // A new entry starts with description 0 and surname sequence 0, the values an add line stands
    // for.
    state.descriptions.insert(0);
    ++live_;
    return true;
  }
  auto it = entries_.find(record->id);
  if (it == entries_.end() || !it->second.live) {
    *why = "no live entry " + record->id;
    return false;
  }
  EntryState& state = it->second;
  if (record->kind == "del") {
    state.live = false;
    --live_;
    return true;
  }
  if (record->kind == "mov") {
    std::string sub;
    if (!sub_of(record->arg, &sub)) return false;
    if (sub == state.sub) {
      *why = "moved where it is";
      return false;
    }
    state.sub = sub;
    return true;
  }
  std::optional<int> n = Number(record->arg);
  if (!n) {
    *why = "not a number: " + record->arg;
    return false;
  }
  if (record->kind == "sur") {
    state.seq = *n;
    return true;
  }
  if (record->kind == "ren") {
    // The count must rise but may skip: from 2, a rename to 4 is accepted and one to 2 or 1 is
    // refused.
    if (*n <= state.renames) {
      *why = "a rename back";
      return false;
    }
    state.renames = *n;
    return true;
  }
  if (record->kind == "dadd") {
    // Removing a description does not lower this: after 0, 1 and 2 are added and 2 is removed, it
    // is still 2.
    state.most_description = std::max(state.most_description, *n);
    if (state.descriptions.insert(*n).second) return true;
    *why = "description added twice";
    return false;
  }
  if (state.descriptions.erase(*n)) return true;  // ddel
  *why = "description removed that it does not hold";
  return false;
}

}  // namespace soak
