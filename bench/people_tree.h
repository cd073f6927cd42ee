// PeopleTree: OU=People.O=Acme holding users named by "UniqueID", as a real directory names them, for the search benchmarks.
//
// Each user "UniqueID=u0000123" has CN "Given Surname", Surname, Given Name, EMail Address,
// Telephone Number and Description (its object classes come from its layout, as for an entry
// the client adds), written straight into the store in one transaction (the setup is not what
// is measured). Given names and surnames are drawn with a
// fixed seed from lists of common ones, so a run finds the same counts every time. Setup
// aborts on failure. It drives the store's own code, so a benchmark using it links dircli_core.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_tree.h"
#include "dircli/include/kr_dircli.h"
#include "dircli/store/store.h"
#include "dircli/value_codec.h"

namespace riviz::bench {

class PeopleTree {
 public:
  static constexpr const char* kUnitDn = "OU=People.O=Acme";

  explicit PeopleTree(int users) { Fill(users); }

  const BenchTree& tree() const { return tree_; }

 private:
  static std::vector<std::string_view> Words(std::string_view text) {
    std::vector<std::string_view> words;
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find(' ', at);
      if (end == std::string_view::npos) end = text.size();
      if (end > at) words.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    return words;
  }

  void Fill(int users) {
    namespace store = dircli::store;
    const std::vector<std::string_view> given = Words(
        "James Mary Robert Patricia John Jennifer Michael Linda David Elizabeth William Barbara "
        "Richard Susan Joseph Jessica Thomas Sarah Charles Karen Christopher Lisa Daniel Nancy "
        "Matthew Betty Anthony Margaret Mark Sandra Donald Ashley Steven Kimberly Paul Emily "
        "Andrew Donna Joshua Michelle Kenneth Carol Kevin Amanda Brian Dorothy George Melissa "
        "Timothy Deborah Ronald Stephanie Edward Rebecca Jason Sharon Jeffrey Laura Ryan Cynthia "
        "Jacob Kathleen Gary Amy Nicholas Angela Eric Shirley Jonathan Anna Stephen Brenda Larry "
        "Pamela Justin Emma Scott Nicole Brandon Helen Benjamin Samantha Samuel Katherine Gregory "
        "Christine Alexander Debra Frank Rachel Patrick Carolyn Raymond Janet Jack Catherine "
        "Dennis Maria Jerry Heather Tyler Diane Aaron Ruth Jose Julie Adam Olivia Nathan Joyce "
        "Henry Virginia Douglas Victoria Zachary Kelly Peter Lauren Kyle Christina Ethan Joan "
        "Walter Evelyn Noah Judith Jeremy Megan Christian Andrea Keith Cheryl Roger Hannah Terry "
        "Gerald Martha Harold Gloria Sean Teresa Austin Ann Carl Sara Arthur Madison Lawrence "
        "Frances Dylan Kathryn Jesse Janice Jordan Jean Bryan Abigail Billy Alice Joe Judy Bruce "
        "Sophia Gabriel Grace Logan Denise Albert Amber Willie Doris Alan Marilyn Juan Danielle "
        "Wayne Beverly Elijah Isabella Randy Theresa Roy Diana Vincent Natalie Ralph Brittany");
    const std::vector<std::string_view> roots = Words(
        "Smith Johnson Williams Brown Jones Garcia Miller Davis Rodriguez Martinez Hernandez "
        "Lopez Gonzalez Wilson Anderson Thomas Taylor Moore Jackson Martin Lee Perez Thompson "
        "White Harris Sanchez Clark Ramirez Lewis Robinson Walker Young Allen King Wright Scott "
        "Torres Nguyen Hill Flores Green Adams Nelson Baker Hall Rivera Campbell Mitchell Carter "
        "Roberts Gomez Phillips Evans Turner Diaz Parker Cruz Edwards Collins Reyes Stewart "
        "Morris Morales Murphy Cook Rogers Gutierrez Ortiz Morgan Cooper Peterson Bailey Reed "
        "Kelly Howard Ramos Kim Cox Ward Richardson Watson Brooks Chavez Wood James Bennett Gray "
        "Mendoza Ruiz Hughes Price Alvarez Castillo Sanders Patel Myers Long Ross Foster");
    // A few thousand surnames: the common ones, and the same with the endings names often take.
    const std::vector<std::string_view> endings = Words("- s son ton ley field ford man er by");
    std::vector<std::string> surnames;
    for (std::string_view ending : endings) {
      for (std::string_view root : roots) {
        surnames.push_back(std::string(root) + (ending == "-" ? "" : std::string(ending)));
      }
    }
    for (std::string_view prefix : Words("Mc Van De")) {
      for (std::string_view root : roots)
        surnames.push_back(std::string(prefix) + std::string(root));
    }

    auto st = store::Store::Open(tree_.store());
    if (!st.ok() || !(*st)->Begin(true).ok()) abort();
    const store::Schema& schema = **(*st)->CurrentSchema();
    const store::LayoutDef* user = schema.Layout("User");
    auto field = [&](const char* name) { return schema.Field(name)->id; };
    const int64_t cn = field("CN"), sn = field("Surname"), gn = field("Given Name"),
                  mail = field("EMail Address"), phone = field("Telephone Number"),
                  uid = field("UniqueID"), description = field("Description");
    auto root = (*st)->Root();
    auto org = (*st)->Child(root->id, "O=Acme");
    auto unit =
        (*st)->InsertEntry(org->id, "OU=People", schema.Layout("Organizational Unit")->id, 0);
    if (!unit.ok()) abort();
    std::mt19937 rng(42);
    for (int i = 0; i < users; ++i) {
      char id[16];
      std::snprintf(id, sizeof id, "u%07d", i);
      std::string first(given[rng() % given.size()]);
      const std::string& last = surnames[rng() % surnames.size()];
      std::string address = first + "." + last + std::to_string(i) + "@example.com";
      KrEMailAddressRecord record{0, address.data()};
      auto mail_bytes = dircli::EncodeRecord(KR_SYN_EMAIL_ADDRESS, &record);
      char number[32];
      std::snprintf(number, sizeof number, "+1 555 %04d %04d", i / 10000, i % 10000);
      auto entry = (*st)->InsertEntry(*unit, std::string("UniqueID=") + id, user->id, 0);
      if (!entry.ok() || !mail_bytes.ok() ||
          !(*st)->ReplaceField(*entry, uid, {{uid, id, 0}}).ok() ||
          !(*st)->ReplaceField(*entry, cn, {{cn, first + " " + last, 0}}).ok() ||
          !(*st)->ReplaceField(*entry, sn, {{sn, last, 0}}).ok() ||
          !(*st)->ReplaceField(*entry, gn, {{gn, first, 0}}).ok() ||
          !(*st)->ReplaceField(*entry, mail, {{mail, *mail_bytes, 0}}).ok() ||
          !(*st)->ReplaceField(*entry, phone, {{phone, number, 0}}).ok() ||
          !(*st)
               ->ReplaceField(*entry, description, {{description, "Staff member " + first, 0}})
               .ok()) {
        abort();
      }
    }
    if (!(*st)->Commit().ok()) abort();
  }

  BenchTree tree_;
};

}  // namespace riviz::bench
