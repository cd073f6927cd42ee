// One soak writer's steps: changes of its own part, each judged and logged, and exact checks of the part against its model.
#include "tests/soak/part_writer.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace soak {

namespace {

// Step tests this before it looks at its roll, so a part that has shrunk is refilled first and the
// steps after the test have an entry to pick.
constexpr size_t kFewest = 6;  // below this many live entries a writer only adds
constexpr size_t kMost = 30;   // and at this many it adds no more
constexpr size_t kMostDescriptions = 5;

// {"a", "b"} gives "[a, b]" and an empty list gives "[]", so a fault still shows that nothing was
// there.
std::string Join(const std::vector<std::string>& words) {
  std::string all;
  for (const std::string& w : words) all += (all.empty() ? "" : ", ") + w;
  return "[" + all + "]";
}

}  // namespace

// Each field is followed by a space, which CheckRead's message relies on to part the fields from
// its next words.
std::string ShowFields(const FieldTexts& fields) {
  std::string all;
  for (const auto& [name, values] : fields) all += name + "=" + Join(values) + " ";
  return all;
}

// Only Description can hold several values here, and the order they are read in is not part of the
// check. The sort is by text and not by description number, so both sides of a comparison have to
// pass through here.
FieldTexts SortedFields(FieldTexts fields) {
  if (auto it = fields.find("Description"); it != fields.end()) std::ranges::sort(it->second);
  return fields;
}

FieldTexts ExpectedFields(const std::string& id, const EntryState& state) {
  FieldTexts want{{"Surname", {SurnameOf(id, state.seq)}}, {"CN", {RdnValue(id, state.renames)}}};
  for (int k : state.descriptions) want["Description"].push_back(DescriptionOf(id, k));
  // The test itself creates the field through operator[], so the erase is what leaves no empty
  // Description behind. Without it an entry stripped of its descriptions would differ from a read
  // that gives no such field.
  if (want["Description"].empty()) want.erase("Description");
  return SortedFields(std::move(want));
}

// True does not mean success: an allowed failure returns true as well, so callers also compare r
// with KR_OK before they use a result or touch the model.
bool Judge(OpCounts& counts, const std::string& kind, KrResult r,
           std::initializer_list<KrResult> allowed, const SoakClient& client, const Sink& fault) {
  counts.Count(kind, r);
  if (r == KR_OK) return true;
  // Fetched before anything else goes through the client, whose next call clears a garbled text.
  const std::string detail = client.Detail();
  // kGarbled is the client's own code and not a directory answer, so it is handled before the text
  // lookup and no allowed list can let it through.
  if (r == kGarbled) {
    fault(kind + ": garbled result: " + detail);
    return false;
  }
  const char* text = KrResultText(r);
  // An allowed code passes only with a text of its own and a detail without line breaks; a listed
  // code that fails either test is still a fault.
  const bool known = std::strcmp(text, "Unknown result") != 0;
  if (known && std::ranges::find(allowed, r) != allowed.end() &&
      detail.find('\n') == std::string::npos)
    return true;
  fault(kind + ": answered " + std::to_string(r) + " " + text + " (" + detail + ")");
  return false;
}

PartWriter::PartWriter(SoakClient& client, std::string part, std::string prefix, uint64_t seed,
                       Sink log, Sink fault, OpCounts& counts)
    : client_(client),
      prefix_(std::move(prefix)),
      log_(std::move(log)),
      fault_(std::move(fault)),
      counts_(counts),
      model_(std::move(part), WriterSubs()),
      random_(seed) {}

void PartWriter::Fault(const std::string& what) { fault_(model_.part() + ": " + what); }

// The directory call has already run when this is entered, as r is its result. On a busy store the
// model, live_ and the log all stay as they were, so the next step starts from the same state.
void PartWriter::Change(const std::string& kind, const std::string& line, KrResult r) {
  if (!Judge(counts_, kind, r, {KR_ERR_STORE_FAILURE}, client_,
             [&](const std::string& f) { Fault(line + ": " + f); }) ||
      r != KR_OK) {
    return;
  }
  std::string why;
  // The model goes first, so a line it refuses never reaches the log.
  if (!model_.Apply(line, &why)) return Fault(line + ": the model refuses it: " + why);
  log_(line);
  const std::optional<LogRecord> record = ParseLogLine(line);
  // Renames and moves keep an entry's identity, so live_ follows only adds and removals.
  if (record->kind == "add") live_.push_back(record->id);
  if (record->kind == "del") std::erase(live_, record->id);
}

// The pointer is into live_, which adds and removals shift, so callers copy the string at once.
// Null means no live entry.
const std::string* PartWriter::PickLive() {
  if (live_.empty()) return nullptr;
  return &live_[std::uniform_int_distribution<size_t>(0, live_.size() - 1)(random_)];
}

void PartWriter::Step() {
  const int roll = std::uniform_int_distribution<int>(0, 99)(random_);
  const size_t live = model_.live();
  // At 30 live entries the rolls 0 to 21 fall through to the surname change below, which then
  // takes rolls 0 to 39 in place of 22 to 39.
  if (live < kFewest || (roll < 22 && live < kMost)) {
    // The number is used up even when the add fails, so an identity is not tried twice.
    const std::string id = prefix_ + "e" + std::to_string(next_id_++);
    const std::string& sub = WriterSubs()[roll % 2];
    Change("add", "add " + id + " " + sub,
           client_.AddUser(Rdn(id, 0) + "." + model_.SubDn(sub), SurnameOf(id, 0),
                           {DescriptionOf(id, 0)}));
    return;
  }
  // At least kFewest entries are live at this point, so there is one to pick.
  const std::string id = *PickLive();
  const EntryState state = *model_.Find(id);
  // Built from the state before the change, because the call must address the entry by the name it
  // still has.
  const std::string dn = model_.DnOf(id, state);
  // One past the last number held: after 5 comes 6. If the last one is removed, its number is used
  // again.
  const int next_description = state.descriptions.empty() ? 0 : *state.descriptions.rbegin() + 1;
  if (roll < 40) {
    Change("sur", "sur " + id + " " + std::to_string(state.seq + 1),
           client_.ReplaceSurname(dn, SurnameOf(id, state.seq + 1)));
  } else if (roll < 58) {
    // Adds up to a few descriptions, then removes one; removes down to none, then adds.
    const bool add =
        state.descriptions.empty() || (roll < 50 && state.descriptions.size() < kMostDescriptions);
    // With three descriptions, rolls 40 to 49 add and 50 to 57 remove. With five, the whole band
    // removes; with none, it adds.
    if (add) {
      Change("dadd", "dadd " + id + " " + std::to_string(next_description),
             client_.AddDescription(dn, DescriptionOf(id, next_description)));
    } else {
      auto it = state.descriptions.begin();
      // The roll is used again to choose: roll 55 with three descriptions gives 55 % 3 = 1, the
      // second one.
      std::advance(it, roll % state.descriptions.size());
      Change("ddel", "ddel " + id + " " + std::to_string(*it),
             client_.RemoveDescription(dn, DescriptionOf(id, *it)));
    }
  } else if (roll < 66) {
    Change("ren", "ren " + id + " " + std::to_string(state.renames + 1),
           client_.Rename(dn, Rdn(id, state.renames + 1)));
  } else if (roll < 74) {
    const std::string& to = state.sub == WriterSubs()[0] ? WriterSubs()[1] : WriterSubs()[0];
    Change("mov", "mov " + id + " " + to, client_.Move(dn, model_.SubDn(to)));
  } else if (roll < 82) {
    Change("del", "del " + id, client_.Remove(dn));
  } else if (roll < 90) {
    CheckRead();
  } else if (roll < 95) {
    CheckList();
  } else {
    CheckSearch();
  }
}

void PartWriter::CheckRead() {
  const std::string id = *PickLive();
  const EntryState state = *model_.Find(id);
  const std::string dn = model_.DnOf(id, state);
  static constexpr uint32_t kSizes[] = {128, 256, 4096};
  FieldTexts got;
  // The small sizes may split the answer over several parts, so the comparison also covers how
  // Read joins them.
  KrResult r = client_.Read(dn, {"Surname", "Description", "CN"}, kSizes[random_() % 3], &got);
  if (!Judge(counts_, "own-read", r, {KR_ERR_STORE_FAILURE}, client_,
             [&](const std::string& f) { Fault(dn + ": " + f); }) ||
      r != KR_OK) {
    return;
  }
  const FieldTexts want = ExpectedFields(id, state);
  got = SortedFields(std::move(got));
  if (got != want)
    Fault(dn + ": read " + ShowFields(got) + "where the writer wrote " + ShowFields(want));
}

void PartWriter::CheckList() {
  for (const std::string& sub : WriterSubs()) {
    std::set<std::string> want;
    for (const auto& [id, state] : model_.entries()) {
      // A listing is compared by relative names, whereas CheckSearch compares full ones.
      if (state.live && state.sub == sub) want.insert(Rdn(id, state.renames));
    }
    std::vector<Found> found;
    const std::string parent = model_.SubDn(sub);
    KrResult r = client_.List(parent, random_() % 2 ? 256 : 4096, &found);
    if (!Judge(counts_, "own-list", r, {KR_ERR_STORE_FAILURE}, client_,
               [&](const std::string& f) { Fault(parent + ": " + f); }) ||
        r != KR_OK) {
      // A busy store ends the whole check, so a failure on the first sub-container leaves the
      // second unlisted this time.
      return;
    }
    std::vector<std::string> names;
    for (const Found& f : found) names.push_back(f.name);
    // The sets alone would hide a repeat: a, b, b equals {a, b} as a set, but three names against
    // two do not match.
    if (std::set<std::string>(names.begin(), names.end()) != want || names.size() != want.size()) {
      Fault(parent + ": listed " + Join(names) + " where the writer holds " +
            Join(std::vector<std::string>(want.begin(), want.end())));
    }
  }
}

void PartWriter::CheckSearch() {
  std::set<std::string> want;
  for (const auto& [id, state] : model_.entries()) {
    if (state.live) want.insert(model_.DnOf(id, state));
  }
  // By a surname prefix (a field index) or a relative-name prefix (the name index).
  const bool by_name = random_() % 2;
  // The e closes the prefix: a writer with prefix t1 asks for t1e*, which leaves out t10e5. An
  // empty field makes Search build a filter on the relative name.
  const Term term = by_name ? Term{"", "CN=" + prefix_ + "e*"} : Term{"Surname", prefix_ + "e*"};
  std::vector<Found> found;
  KrResult r = client_.Search(model_.part(), &term, "", random_() % 2 ? 512 : 8192, &found);
  const std::string kind = by_name ? "own-search-rdn" : "own-search";
  if (!Judge(counts_, kind, r, {KR_ERR_STORE_FAILURE}, client_,
             [&](const std::string& f) { Fault(kind + ": " + f); }) ||
      r != KR_OK) {
    return;
  }
  std::vector<std::string> names;
  for (const Found& f : found) names.push_back(f.name);
  if (std::set<std::string>(names.begin(), names.end()) != want || names.size() != want.size()) {
    Fault(kind + " " + term.value + " found " + Join(names) + " where the writer holds " +
          Join(std::vector<std::string>(want.begin(), want.end())));
  }
}

}  // namespace soak
