// The follower: reads behind the change logs, with the checks that no acknowledged change is missed.
#include "tests/soak/follower.h"

#include <algorithm>
#include <thread>

#include "tests/soak/part_writer.h"

namespace soak {

namespace {

// Replays each change log into a model of its part and compares a sample of the entries with what
// the tree answers. Step takes the new lines of all sources before it checks anything, so a check
// compares against the newest state taken. An entry that is not found is no fault yet: it is put
// aside with the number of lines taken so far, and Finish looks for the explanation in the lines
// after those.
constexpr size_t kChecksPerStep = 8;

}  // namespace

Follower::Follower(FaultList& faults, OpCounts& counts, uint64_t seed)
    : faults_(faults), counts_(counts), random_(seed) {}

void Follower::AddSource(std::string name, const Part& part, LineSource next) {
  sources_.push_back({std::move(name), std::move(next), PartModel(part.dn, part.subs), {}});
}

bool Follower::Accept(SoakClient& client, const std::string& kind, KrResult r,
                      const std::string& about) {
  return Judge(counts_, kind, r, {KR_ERR_STORE_FAILURE, KR_ERR_ENTRY_NOT_FOUND}, client,
               [&](const std::string& f) { faults_.Add(about + ": " + f); });
}

void Follower::Take(size_t source, std::vector<std::pair<size_t, std::string>>* touched) {
  Source& s = sources_[source];
  for (const std::string& line : s.next()) {
    if (!IsChangeLine(line)) continue;  // a child's counts and faults
    // Kept even when the model refuses it below, since Finish searches these lines by position.
    s.lines.push_back(line);
    std::string why;
    if (!s.model.Apply(line, &why)) {
      faults_.Add(s.name + ": the log does not add up at \"" + line + "\": " + why);
      continue;
    }
    if (touched) touched->emplace_back(source, ParseLogLine(line)->id);
  }
}

bool Follower::Step(SoakClient& client) {
  std::vector<std::pair<size_t, std::string>> touched;
  for (size_t i = 0; i < sources_.size(); ++i) Take(i, &touched);
  if (touched.empty()) return false;
  std::shuffle(touched.begin(), touched.end(), random_);
  // Of 20 changes taken, 8 random ones are checked. An entry changed twice is listed twice and may
  // be checked twice.
  touched.resize(std::min(touched.size(), kChecksPerStep));
  for (const auto& [source, id] : touched) Check(client, source, id);
  return true;
}

void Follower::Check(SoakClient& client, size_t source, const std::string& id) {
  const Source& s = sources_[source];
  // The id comes from a line the model accepted, and the model keeps removed entries, so Find has
  // an answer here.
  const EntryState state = *s.model.Find(id);
  const std::string dn = s.model.DnOf(id, state);
  const std::string about = s.name + " " + dn;
  if (!state.live) {
    KrEntryInfo info{};
    KrResult r = client.Info(dn, &info);
    if (Accept(client, "follow-removed", r, about) && r == KR_OK) {
      faults_.Add(about + ": still there after " + s.name + " logged its removal");
    }
    return;
  }
  FieldTexts fields;
  int parts = 0;
  KrResult r = client.Read(dn, {"Surname", "CN"}, 4096, &fields, &parts);
  if (!Accept(client, "follow-read", r, about)) return;
  if (r == KR_ERR_ENTRY_NOT_FOUND) {
    gone_.push_back({source, id, dn, s.lines.size()});
  } else if (r == KR_OK) {
    const std::vector<std::string>& surnames = fields["Surname"];
    auto parsed = surnames.size() == 1 ? ParseSurname(surnames[0]) : std::nullopt;
    if (parsed && parsed->first == id) sightings_.Saw(id, parsed->second, -1, state.renames);
    // The owner may have gone on since the line was taken: after a logged sequence of 3, a read of
    // 5 is right and a read of 2 has missed a change.
    if (!parsed || parsed->first != id || parsed->second < state.seq) {
      faults_.Add(about + ": read surname " + (surnames.empty() ? "(none)" : surnames[0]) +
                  " after " + s.name + " logged " + SurnameOf(id, state.seq));
    }
    if (fields["CN"] != std::vector<std::string>{RdnValue(id, state.renames)}) {
      faults_.Add(about + ": read a CN other than its name");
    }
  }
  if (state.renames > 0) {
    // Asks for the name just before the present one, in the container the entry is in now: after
    // rename 2 of t0e5 that is CN=t0e5~1.
    const std::string old = Rdn(id, state.renames - 1) + "." + s.model.SubDn(state.sub);
    KrEntryInfo info{};
    KrResult o = client.Info(old, &info);
    if (Accept(client, "follow-old-name", o, s.name + " " + old) && o == KR_OK) {
      faults_.Add(s.name + " " + old + ": the old name still answers after " + s.name +
                  " logged the rename");
    }
  }
}

void Follower::Finish() {
  for (size_t i = 0; i < sources_.size(); ++i) Take(i, nullptr);
  for (const Gone& g : gone_) {
    const Source& s = sources_[g.source];
    // With 40 lines taken at the read, the search starts at index 40, the first line the check had
    // not seen. A later surname or description does not count, as it leaves the name where it was.
    const bool changed_later = std::any_of(
        s.lines.begin() + static_cast<std::ptrdiff_t>(g.taken), s.lines.end(),
        [&](const std::string& line) {
          auto r = ParseLogLine(line);
          return r->id == g.id && (r->kind == "ren" || r->kind == "mov" || r->kind == "del");
        });
    if (!changed_later) {
      faults_.Add(s.name + " " + g.dn +
                  ": not found where the log put it, and no later change moved it");
    }
  }
}

}  // namespace soak
