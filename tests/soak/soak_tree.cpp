// The soak tree's layout, its making, and the checks of names and values that any reader can make.
#include "tests/soak/soak_tree.h"

#include <algorithm>

#include "tests/soak/part_model.h"
#include "tests/soak/part_writer.h"

namespace soak {

namespace {

// For fault texts: two values read "[a, b]", none read "[]".
std::string Words(const std::vector<std::string>& values) {
  std::string all;
  for (const std::string& v : values) all += (all.empty() ? "" : ", ") + v;
  return "[" + all + "]";
}

}  // namespace

std::pair<std::string, std::string> SplitFirst(const std::string& dn) {
  const size_t dot = dn.find('.');
  if (dot == std::string::npos) return {dn, ""};
  return {dn.substr(0, dot), dn.substr(dot + 1)};
}

// A first sighting starts from the defaults of Seen, and each number only grows. A -1 for a value
// that was not read therefore leaves the highest so far alone.
void Sightings::Saw(const std::string& id, int seq, int description, int renames) {
  Seen& s = seen_[id];
  s.seq = std::max(s.seq, seq);
  s.description = std::max(s.description, description);
  s.renames = std::max(s.renames, renames);
}

void Sightings::Merge(const Sightings& other) {
  // Going through Saw keeps the maximum of both sides, so the order of merging readers does not
  // matter.
  for (const auto& [id, s] : other.seen_) Saw(id, s.seq, s.description, s.renames);
}

std::string SoakTree::StableName(int i) {
  // The zero keeps text order equal to number order up to 99: "s07" sorts before "s10".
  return std::string(i < 10 ? "s0" : "s") + std::to_string(i);
}

SoakTree::SoakTree(int writer_threads, int writer_processes) : threads_(writer_threads) {
  for (int i = 0; i < writer_threads; ++i) {
    // Thread parts come first, then process parts, then the import part; thread_part, process_part
    // and import_part index by this order. With two thread writers, process_part(1) is parts_[3].
    parts_.push_back(
        {"OU=T" + std::to_string(i) + "." + kOrg, "t" + std::to_string(i), WriterSubs()});
  }
  for (int i = 0; i < writer_processes; ++i) {
    parts_.push_back(
        {"OU=P" + std::to_string(i) + "." + kOrg, "p" + std::to_string(i), WriterSubs()});
  }
  parts_.push_back({kImport, "i", {""}});
  for (int i = 0; i < kStableUsers; ++i) stable_.push_back("CN=" + StableName(i) + "." + kStable);
  fixed_ = {kOrg, std::string("CN=Admin.") + kOrg, kStable};
  fixed_.insert(stable_.begin(), stable_.end());
  for (const Part& p : parts_) {
    fixed_.insert(p.dn);
    for (const std::string& sub : p.subs) {
      if (!sub.empty()) fixed_.insert(sub + "." + p.dn);
    }
  }
}

std::string SoakTree::Make(SoakClient& client) const {
  // The call has already run as an argument when this body starts, so Detail() still speaks of
  // that call.
  auto made = [&](const std::string& dn, KrResult r) {
    return r == KR_OK ? std::string() : dn + ": " + std::to_string(r) + " " + client.Detail();
  };
  // O=Acme and CN=Admin are not made here, so O=Acme has to exist before. Each container is added
  // ahead of what goes into it, and after the first failure no further call is made.
  std::string why = made(kStable, client.AddUnit(kStable));
  for (int i = 0; i < kStableUsers && why.empty(); ++i) {
    why = made(stable_[i], client.AddUser(stable_[i], "Stable", {StableName(i) + "#d0"}));
  }
  for (const Part& p : parts_) {
    if (why.empty()) why = made(p.dn, client.AddUnit(p.dn));
    for (const std::string& sub : p.subs) {
      if (why.empty() && !sub.empty())
        why = made(sub + "." + p.dn, client.AddUnit(sub + "." + p.dn));
    }
  }
  return why;
}

const Part* SoakTree::PartOfParent(const std::string& parent) const {
  for (const Part& p : parts_) {
    for (const std::string& sub : p.subs) {
      // The answer points into parts_ and lives as long as the tree. A part's own dn matches only
      // when its subs hold "".
      if (parent == (sub.empty() ? p.dn : sub + "." + p.dn)) return &p;
    }
  }
  return nullptr;
}

std::string SoakTree::CheckChildName(const std::string& parent, const std::string& rdn) const {
  for (const Part& p : parts_) {
    // Directly under a part with sub-containers only those may be listed. The import part, whose
    // subs are just "", goes on to the identity check below.
    if (parent == p.dn && p.subs != std::vector<std::string>{""}) {
      return std::ranges::find(p.subs, rdn) != p.subs.end() ? "" : "not a sub-container of " + p.dn;
    }
  }
  const Part* part = PartOfParent(parent);
  if (!part) return "";
  // The "e" ends the writer's number: "t1e" does not match an identity of writer t10, which starts
  // with "t10e".
  const std::string id_start = part->prefix == "i" ? "i" : part->prefix + "e";
  std::optional<std::string> id = IdOfRdn(rdn);
  if (!id || !id->starts_with(id_start)) return "not a name a writer of " + part->dn + " gives";
  return "";
}

std::string SoakTree::CheckUser(const std::string& dn, const FieldTexts& fields, bool whole,
                                Sightings* seen) const {
  const auto [rdn, parent] = SplitFirst(dn);
  for (const auto& [name, values] : fields) {
    if (name != "Surname" && name != "Description" && name != "CN")
      return "a field not asked for: " + name;
  }
  auto values_of = [&](const char* name) {
    auto it = fields.find(name);
    return it == fields.end() ? std::vector<std::string>() : it->second;
  };
  const std::vector<std::string> surnames = values_of("Surname"),
                                 descriptions = values_of("Description"), cns = values_of("CN");
  // Stable users are compared exactly with what Make wrote, whatever whole says, and do not go to
  // seen. For CN=s07 that is CN "s07" and the single description "s07#d0".
  if (parent == kStable) {
    const std::string name = rdn.substr(3);
    if (surnames != std::vector<std::string>{"Stable"} || cns != std::vector<std::string>{name} ||
        descriptions != std::vector<std::string>{name + "#d0"}) {
      return "a stable user reads Surname=" + Words(surnames) + " CN=" + Words(cns) +
             " Description=" + Words(descriptions);
    }
    return "";
  }
  if (std::string why = CheckChildName(parent, rdn); !why.empty()) return why;
  // CheckChildName also answers empty for a parent outside the parts and for a sub-container's own
  // name. Returning here keeps such names from the dereference of ParseRdn below.
  if (!PartOfParent(parent)) return "not in any part";
  const auto [id, renames] = *ParseRdn(rdn);
  const std::string value = rdn.substr(3);
  int seq = -1, description = -1;
  for (const std::string& s : surnames) {
    auto parsed = ParseSurname(s);
    // The identity in the surname has to be the one in the name, so values mixed up between two
    // entries show here.
    if (!parsed || parsed->first != id) return "a surname of another entry: " + s;
    seq = std::max(seq, parsed->second);
  }
  for (const std::string& c : cns) {
    if (c != value) return "a CN that is not its name: " + c;
  }
  for (const std::string& d : descriptions) {
    auto parsed = ParseDescription(d);
    if (!parsed || parsed->first != id) return "a description of another entry: " + d;
    description = std::max(description, parsed->second);
  }
  // Recorded once every value has proved to belong to this entry, but before the counts are
  // judged, so a wrong count below does not lose the sighting.
  if (seen) seen->Saw(id, seq, description, renames);
  // A read that took several parts may lack or repeat values without a fault, so numbers of values
  // are judged only for a whole one.
  if (whole) {
    if (surnames.size() != 1) return "Surname=" + Words(surnames) + " where one was written";
    if (cns.size() != 1) return "CN=" + Words(cns) + " where one was written";
    std::vector<std::string> sorted = descriptions;
    // Sorting brings equal values side by side for adjacent_find; the copy leaves the message in
    // the order read.
    std::ranges::sort(sorted);
    if (std::ranges::adjacent_find(sorted) != sorted.end())
      return "a description twice: " + Words(descriptions);
  }
  return "";
}

}  // namespace soak
