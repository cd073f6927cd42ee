// The soak's crawler, searcher and walker: reads across the whole tree while it changes, with the checks that hold whatever the writers do.
#include "tests/soak/readers.h"

#include <algorithm>

#include "tests/soak/part_model.h"
#include "tests/soak/part_writer.h"

namespace soak {

namespace {

// A listed name as a distinguished name: walks of a container may hand out relative names.
std::string FullName(const std::string& name, const std::string& parent) {
  // A dot marks a name as already full, so CN=x under OU=A.O=Acme becomes CN=x.OU=A.O=Acme. This
  // holds only while relative names contain no dot.
  return name.find('.') == std::string::npos ? name + "." + parent : name;
}

const std::vector<std::string> kUserFields{"Surname", "Description", "CN"};

}  // namespace

Reader::Reader(SoakClient& client, const SoakTree& tree, FaultList& faults, OpCounts& counts,
               uint64_t seed)
    : client_(client), tree_(tree), faults_(faults), counts_(counts), random_(seed) {}

// Stricter than Judge: an allowed failure gives false too, but without a fault. A caller can
// simply stop on false, as whatever needed reporting has been reported.
bool Reader::Accept(const std::string& kind, KrResult r, std::initializer_list<KrResult> allowed,
                    const std::string& about) {
  return Judge(counts_, kind, r, allowed, client_,
               [&](const std::string& f) { Fault(about + ": " + f); }) &&
         r == KR_OK;
}

// sizes must not be empty, or size() - 1 would wrap round to a huge upper bound.
uint32_t Reader::PickSize(std::initializer_list<uint32_t> sizes) {
  return *(sizes.begin() + std::uniform_int_distribution<size_t>(0, sizes.size() - 1)(random_));
}

// Names that are not in want raise no fault here; callers that know the exact set test for
// strangers themselves. With an empty want only repeats are looked for.
void Reader::CheckNames(const std::string& what, const std::vector<std::string>& names,
                        const std::set<std::string>& want) {
  std::set<std::string> seen;
  for (const std::string& n : names) {
    if (!seen.insert(n).second) Fault(what + ": " + n + " came twice");
  }
  for (const std::string& w : want) {
    if (!seen.count(w)) Fault(what + ": " + w + " is missing, and nobody removes it");
  }
}

Crawler::Crawler(SoakClient& client, const SoakTree& tree, FaultList& faults, OpCounts& counts,
                 uint64_t seed)
    : Reader(client, tree, faults, counts, seed) {
  // Files each fixed entry under its parent, so OU=A.O=Acme puts OU=A under O=Acme. The
  // organization is left out because the crawl starts there and never meets it as a child.
  for (const std::string& dn : tree.fixed()) {
    if (dn == SoakTree::kOrg) continue;
    auto [rdn, parent] = SplitFirst(dn);
    fixed_children_[parent].insert(rdn);
  }
}

void Crawler::Step(Deadline deadline) {
  std::vector<std::string> todo{SoakTree::kOrg};
  // The deadline is looked at between containers only, so once a container is listed all its users
  // are still read.
  while (!todo.empty() && std::chrono::steady_clock::now() < deadline) {
    const std::string parent = todo.back();
    todo.pop_back();
    std::vector<Found> children;
    // When the store is busy, the container and what lies below it are left out of this crawl,
    // with no fault.
    if (!Accept("list", client_.List(parent, PickSize({200, 1024, 16384}), &children),
                {KR_ERR_STORE_FAILURE}, "list " + parent)) {
      continue;
    }
    std::vector<std::string> names;
    for (const Found& c : children) names.push_back(c.name);
    // operator[] gives an empty set to a container without fixed children, so nothing can be
    // missing there. The reference stays good because map nodes do not move.
    const std::set<std::string>& fixed = fixed_children_[parent];
    CheckNames("list " + parent, names, fixed);
    // No writer adds to these containers, so a name outside the fixed set is a fault at once.
    // Elsewhere a name need only be one that the tree could give.
    const bool only_fixed = parent == SoakTree::kStable || parent == SoakTree::kOrg ||
                            (tree_.PartOfParent(parent) == nullptr);
    for (const Found& c : children) {
      const std::string dn = c.name + "." + parent;
      if (only_fixed && !fixed.count(c.name)) {
        Fault("list " + parent + ": " + c.name + " was never added there");
        continue;
      }
      if (std::string why = tree_.CheckChildName(parent, c.name); !why.empty()) {
        Fault("list " + parent + ": " + c.name + ": " + why);
        continue;
      }
      if (c.flags & KR_ENTRY_CONTAINER) {
        // A container that nobody made is reported and still crawled, so what it holds is checked
        // as well.
        if (!tree_.fixed().count(dn))
          Fault("list " + parent + ": " + c.name + " is a container nobody made");
        todo.push_back(dn);
        continue;
      }
      // Admin passes the name checks above but is not held to the rules for the soak's own users.
      if (dn == std::string("CN=Admin.") + SoakTree::kOrg) continue;
      CheckUser(dn, parent == SoakTree::kStable);
    }
  }
}

// Info and read are separate calls and a writer may remove the entry between them, so both accept
// that it is gone; the check then ends quietly.
void Crawler::CheckUser(const std::string& dn, bool stable) {
  // A fixed entry never goes; any other may have gone since it was listed.
  auto accept = [&](const std::string& kind, KrResult r) {
    return stable
               ? Accept(kind, r, {KR_ERR_STORE_FAILURE}, kind + " " + dn)
               : Accept(kind, r, {KR_ERR_STORE_FAILURE, KR_ERR_ENTRY_NOT_FOUND}, kind + " " + dn);
  };
  KrEntryInfo info{};
  if (!accept("info", client_.Info(dn, &info))) return;
  if (std::string(info.baseLayout) != "User" || (info.flags & KR_ENTRY_CONTAINER)) {
    Fault("info " + dn + ": layout " + info.baseLayout + ", flags " + std::to_string(info.flags));
  }
  FieldTexts fields;
  int parts = 0;
  if (!accept("read", client_.Read(dn, kUserFields, PickSize({128, 256, 4096}), &fields, &parts)))
    return;
  // Tells the tree whether the values came in a single call, as a read in several parts may
  // straddle a writer's change. The sightings gather over all the reader's steps.
  if (std::string why = tree_.CheckUser(dn, fields, parts == 1, &sightings_); !why.empty()) {
    Fault("read " + dn + ": " + why);
  }
}

void Searcher::Step(Deadline) {
  const int turn = turn_++ % 4;
  const Part& part =
      tree_.parts()[std::uniform_int_distribution<size_t>(0, tree_.parts().size() - 1)(random_)];
  // Parts other than i put an e after their prefix, so a search for t1e* does not pick up the
  // entries of t10.
  const std::string id_start = part.prefix == "i" ? "i" : part.prefix + "e";
  std::vector<Found> found;
  std::vector<std::string> names;
  // False means that the step is over, either with a fault already noted or because the store was
  // busy.
  auto take = [&](const std::string& kind, const Term* term, const std::string& field,
                  uint32_t size) {
    if (!Accept(kind, client_.Search(SoakTree::kOrg, term, field, size, &found),
                {KR_ERR_STORE_FAILURE}, kind + (term ? " " + term->value : ""))) {
      return false;
    }
    for (const Found& f : found) names.push_back(f.name);
    return true;
  };
  if (turn == 0) {
    const Term term{"Surname", "Stable"};
    // The stable users do not change, so the answer must be exact: CheckNames finds the missing
    // and the repeated, the loop after it the strangers.
    if (!take("search-stable", &term, "", PickSize({256, 4096}))) return;
    const std::set<std::string> want(tree_.stable().begin(), tree_.stable().end());
    CheckNames("search-stable", names, want);
    for (const std::string& n : names) {
      if (!want.count(n)) Fault("search-stable: found " + n);
    }
  } else if (turn == 1 || turn == 2) {
    const bool by_name = turn == 2;
    const Term term = by_name ? Term{"", "CN=" + id_start + "*"} : Term{"Surname", id_start + "*"};
    const std::string kind = by_name ? "search-rdn" : "search-surname";
    // The surname search asks for the surname back, so CheckUser can judge the value. The name
    // search brings names only and leaves the fields empty.
    if (!take(kind, &term, by_name ? "" : "Surname", PickSize({512, 8192}))) return;
    CheckNames(kind + " " + term.value, names, {});
    for (const Found& f : found) {
      const auto [rdn, parent] = SplitFirst(f.name);
      // Compares addresses, so PartOfParent has to return a pointer into the same parts() list
      // that part was picked from.
      if (tree_.PartOfParent(parent) != &part) {
        Fault(kind + " " + term.value + ": found " + f.name + " outside " + part.dn);
      } else if (std::string why = tree_.CheckUser(f.name, f.fields, false, &sightings_);
                 !why.empty()) {
        Fault(kind + " " + term.value + ": found " + f.name + ": " + why);
      }
    }
  } else {
    if (!take("search-all", nullptr, "", PickSize({2048, 65536}))) return;
    std::set<std::string> want = tree_.fixed();
    want.erase(SoakTree::kOrg);  // the base is not searched
    CheckNames("search-all", names, want);
    for (const std::string& n : names) {
      const auto [rdn, parent] = SplitFirst(n);
      // Inside a part a name that is not fixed must be one its writer could have made; outside the
      // parts only fixed names may appear.
      if (tree_.PartOfParent(parent) && !tree_.fixed().count(n)) {
        if (std::string why = tree_.CheckChildName(parent, rdn); !why.empty())
          Fault("search-all: " + n + ": " + why);
      } else if (!tree_.fixed().count(n)) {
        Fault("search-all: found " + n + ", which nobody added");
      }
    }
  }
}

void Walker::Step(Deadline) {
  const int turn = turn_++ % 5;
  const Part& part =
      tree_.parts()[std::uniform_int_distribution<size_t>(0, tree_.parts().size() - 1)(random_)];
  const std::string& sub =
      part.subs[std::uniform_int_distribution<size_t>(0, part.subs.size() - 1)(random_)];
  // An empty sub stands for the part's own container.
  const std::string container = sub.empty() ? part.dn : sub + "." + part.dn;
  std::vector<Found> found;
  std::vector<std::string> names;
  auto walk = [&](const std::string& kind, const std::string& base, uint32_t scope,
                  const char* index, uint32_t step, uint32_t size) {
    if (!Accept(kind, client_.Walk(base, scope, index, step, size, &found), {KR_ERR_STORE_FAILURE},
                kind + " " + base)) {
      return false;
    }
    for (const Found& f : found) names.push_back(FullName(f.name, base));
    return true;
  };
  if (turn == 0) {
    if (!walk("walk-surname", SoakTree::kOrg, KR_SCOPE_SUBTREE, "Surname", 16,
              PickSize({1024, 8192})))
      return;
    // Surname gives the order but does not filter, so the check wants every fixed entry,
    // containers included.
    std::set<std::string> want = tree_.fixed();
    want.erase(SoakTree::kOrg);
    CheckNames("walk-surname", names, want);
    const std::set<std::string> stable(tree_.stable().begin(), tree_.stable().end());
    std::vector<std::string> order;
    // Writers' users may come in between the stable ones, so those are picked out in the order
    // they came and only that order is compared.
    std::ranges::copy_if(names, std::back_inserter(order),
                         [&](const std::string& n) { return stable.count(n) > 0; });
    if (order != tree_.stable()) Fault("walk-surname: the stable users came out of their order");
  } else if (turn == 1) {
    if (!walk("walk-stable", SoakTree::kStable, KR_SCOPE_SUBORDINATES, nullptr, 7,
              PickSize({256, 4096})))
      return;
    // Comparing the vectors covers count, order and repeats at once, as no writer adds entries
    // here.
    if (names != tree_.stable()) {
      Fault("walk-stable: " + std::to_string(names.size()) + " entries, not the " +
            std::to_string(tree_.stable().size()) + " stable users in order");
    }
  } else if (turn == 2) {
    if (!walk("walk-list", container, KR_SCOPE_SUBORDINATES, nullptr, 5, PickSize({256, 4096})))
      return;
    CheckNames("walk-list " + container, names, {});
    for (const std::string& n : names) {
      const auto [rdn, parent] = SplitFirst(n);
      if (parent != container) {
        Fault("walk-list " + container + ": handed out " + n);
      } else if (std::string why = tree_.CheckUser(n, {}, false, &sightings_); !why.empty()) {
        // A walk brings no values, so only the name is judged.
        Fault("walk-list " + container + ": " + n + ": " + why);
      }
    }
  } else if (turn == 3) {
    // at is at most kStableUsers - 5 and skip at most 3, so at + skip reaches kStableUsers - 2 and
    // stays within the list.
    const int at = static_cast<int>(random_() % (SoakTree::kStableUsers - 4)),
              skip = static_cast<int>(random_() % 4);
    const std::string value = "User,CN=" + SoakTree::StableName(at);
    if (!Accept("walk-typedown", client_.WalkTo(SoakTree::kStable, value, skip, &found),
                {KR_ERR_STORE_FAILURE}, "walk-typedown " + value)) {
      return;
    }
    const std::string want = tree_.stable()[at + skip];
    if (found.size() != 1 || FullName(found[0].name, SoakTree::kStable) != want) {
      Fault("walk-typedown " + value + " and " + std::to_string(skip) +
            " on: " + (found.empty() ? "no entry" : FullName(found[0].name, SoakTree::kStable)) +
            ", not " + want);
    }
  } else {
    if (!walk("walk-cn", part.dn, KR_SCOPE_SUBTREE, "CN", 8, PickSize({512, 4096}))) return;
    CheckNames("walk-cn " + part.dn, names, {});
    for (const std::string& n : names) {
      // The leading dot refuses the part's own container, and also a container whose name merely
      // ends in the same letters. Entries at any depth below the part pass.
      if (!n.ends_with("." + part.dn)) Fault("walk-cn " + part.dn + ": handed out " + n);
    }
  }
}

}  // namespace soak
