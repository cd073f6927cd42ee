// Importer: applies mapped records to the tree in the file's order, in batches, and writes the report of what it did and skipped.
//
// Belongs to the calling thread of the import; the mapping thread reaches it only through
// questions that thread answers (SkippedBefore) and the schemas it posts.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "dircli/admin.h"
#include "dircli/include/kr_dircli.h"
#include "dircli/include/kr_handles.h"
#include "tools/ktr/first_pass.h"
#include "tools/ktr/ldif_reader.h"
#include "tools/ktr/mapped_record.h"
#include "tools/ktr/schema_mailbox.h"

namespace ktr {

// The reason an outcome gives, or the text of its code.
std::string Reason(const admin::Outcome& outcome);

// A distinguished-name field of which some values named entries not there yet.
struct WaitingField {
  std::string field;
  std::vector<admin::RequestValue> values;
  std::vector<std::pair<std::string, int>> sources;  // attribute as written and line, per value
};

// The waiting fields of one entry, written at the end. A new entry's field is written again
// whole, so its values keep the order the file gave them; an entry the tree held before gets
// the values it lacks beside those it holds.
struct WaitingValues {
  std::string ldap_dn;
  int line = 0;  // of the entry
  bool existed = false;
  bool completed = false;  // existed, and was given values of the file before the end
  std::vector<WaitingField> fields;

  size_t Count() const {
    size_t n = 0;
    for (const WaitingField& w : fields) n += w.values.size();
    return n;
  }
};

// What the work of a batch came to. It counts in the summary once the batch has committed.
struct Tally {
  size_t imported = 0;   // entries added
  size_t completed = 0;  // entries there before that were given the values they lacked
  size_t created = 0;    // ancestors made
  size_t changes = 0;    // change records applied

  Tally& operator+=(const Tally& t) {
    imported += t.imported;
    completed += t.completed;
    created += t.created;
    changes += t.changes;
    return *this;
  }
};

struct SkippedEntry {
  int line = 0;
  std::string ldap_dn;
  std::string reason;
  size_t beneath = 0;
  bool placing = false;  // refused when it was placed, after its values were mapped
};

class Importer {
 public:
  // ahead: the keys (LdapDnKey) of the entries the first pass found in the file.
  // schemas: where the schema of each batch goes for the mapping thread.
  Importer(admin::BulkLoad& load, SchemaMailbox& schemas, FileKeys ahead, std::string tree,
           size_t batch, std::ostream& out);

  // Whether an entry with this key was skipped so far (the mapping thread asks).
  bool SkippedBefore(const std::string& key) const { return skipped_.count(key) > 0; }

  // Applies one record as the mapping thread left it; false after a failure that ends the
  // import (fatal_ says why).
  bool Apply(MappedRecord& mapped);

  // Settles the adds that an LDAP tree's load sent without waiting (BulkLoad::TakeAnswers),
  // as their answers came; with wait, every one sent. The report is the one the answers would
  // have given at once.
  void Settle(bool wait);

  // The keys the first pass found, which nothing needs once every record was applied.
  FileKeys TakeAhead() { return std::exchange(ahead_, {}); }

  // Places what waited, commits, and writes the report. False after a fatal failure. The keys
  // of the entries read go to dispose once the waiting entries are placed.
  bool Finish(const std::function<void(std::unordered_set<std::string>)>& dispose);

  const admin::Outcome& fatal() const { return fatal_; }
  const std::string& fatal_where() const { return fatal_where_; }
  size_t records() const { return records_; }
  void Count() { ++records_; }

 private:
  void Note(int line, std::string text) { notes_.emplace_back(line, std::move(text)); }

  // Counts one piece of work of the open batch, done just now (what: a member of Tally).
  void Counted(size_t Tally::*what);

  // Commits the open batch; what it counts is kept only when it was the batch that committed.
  admin::Outcome CommitBatch();

  void Check(const admin::Outcome& st, const LdifRecord& record);

  // The skipped entry a key lies beneath, or null. (Entries beneath one that could not be
  // mapped are known as such from the mapping thread: Mapper::SkippedAbove.)
  SkippedEntry* SkippedAbove(const std::string& key);

  // placing: the entry was refused when it was placed (its values were mapped and reported).
  void Skip(int line, const std::string& ldap_dn, const std::string& key, std::string reason,
            bool placing = false);

  void Unknown(std::string_view attribute);

  // The schema of the open batch (opening one); the mapping thread is sent each batch's.
  admin::Outcome UseSchema();

  std::string ValueText(const std::string& field, std::string_view bytes);

  void SkipValue(int line, const std::string& attribute, const std::string& dn,
                 std::string_view shown, const std::string& why);

  // Applies an entry record as the mapping thread left it.
  void ApplyEntry(MappedRecord& mapped);

  // Whether every missing ancestor of an entry whose parent is missing is one the file does not
  // hold (as the first pass found). False after a failure, kept in fatal_. The end of the file
  // goes by in_file_, what was read: an entry that waits for a name found only past a
  // malformed line is placed at the end as if no first pass had been made.
  bool AncestorsOutsideFile(const MappedEntry& entry);

  // Adds a mapped entry. false when it must wait (for its parent, or for the entry a
  // mandatory value names) and waiting is allowed; the entry then sits in waiting_. pipelined:
  // the load may send it without waiting for the answer, which Settle takes; true then.
  bool Place(MappedEntry& entry, bool last_chance, bool pipelined = false);
  // What Place does with the add's outcome and the values it refused.
  bool Placed(MappedEntry& entry, const admin::Outcome& st,
              const std::vector<admin::RefusedValue>& refused, bool last_chance);

  // The values the store refused of an entry it took or completed (existed): a value naming an
  // entry not there yet waits for the end with the rest of its field; the others are reported.
  // Whether any waits.
  bool HoldOrSkip(const MappedEntry& entry, const std::vector<admin::RefusedValue>& refused,
                  bool existed);

  // An entry the tree holds already (a run that stopped before its end put it there, or the
  // file names it twice) gets the values of the file it lacks; the values it holds stay. A
  // field it cannot take (another value of a field that holds one, a field its layout lacks)
  // is reported and left as it is.
  void Complete(const MappedEntry& entry);

  // Creates the ancestors of an entry that neither the tree nor the file holds.
  bool CreateAncestors(const MappedEntry& entry, std::string* why);

  void PlaceWaitingEntries();

  // Writes the fields that waited; each entry's leaves the list once written, so that what a
  // failure left out can be counted.
  void PlaceWaitingValues();

  // The change parts of a modify record; values that cannot be mapped are reported.
  std::vector<admin::RequestPart> ModifyParts(const LdifRecord& record);

  bool TargetOf(const LdifRecord& record, const char* what, std::string* store_dn);

  void ApplyModify(const LdifRecord& record);

  // Deletes and renames need a transaction of their own, so the open batch is committed first.
  kr::TreeContext* Client(const LdifRecord& record);

  void ClientResult(const LdifRecord& record, const char* what, KrResult r);

  void ApplyDelete(const LdifRecord& record);

  void ApplyRename(const LdifRecord& record);

  void Report();

  admin::BulkLoad& load_;
  SchemaMailbox& schemas_;
  admin::Schema schema_;  // of the batch schema_batch_
  uint64_t schema_batch_ = 0;
  std::string tree_;
  size_t batch_;
  std::ostream& out_;
  std::unique_ptr<kr::TreeContext> client_;

  admin::Outcome fatal_;
  std::string fatal_where_;
  size_t records_ = 0, unchanged_ = 0;
  Tally kept_;  // of the batches committed, and of the changes that committed on their own
  Tally open_;  // of the batch open_batch_, while it is open
  Tally lost_;  // of the batches rolled back
  uint64_t open_batch_ = 0;
  size_t passwords_ = 0, controls_ = 0, skipped_beneath_ = 0;
  std::vector<std::pair<int, std::string>> notes_;
  std::unordered_set<std::string> in_file_;  // keys of the entries read so far
  FileKeys ahead_;                           // keys of the entries the first pass found
  std::unordered_map<std::string, SkippedEntry> skipped_;
  std::vector<std::string> skip_order_;
  std::vector<SkippedEntry> unkeyed_;
  std::map<std::string, std::pair<std::string, size_t>> unknown_;     // lowered name
  std::map<std::string, std::pair<std::string, size_t>> disallowed_;  // name and layout
  std::vector<MappedEntry> waiting_;
  // Adds sent without their answer yet, by ticket, with what they refused before sending.
  struct InFlight {
    MappedEntry entry;
    std::vector<admin::RefusedValue> refused;
  };
  std::unordered_map<uint64_t, InFlight> in_flight_;
  std::map<std::string, WaitingValues> waiting_values_;  // by store name
};

}  // namespace ktr
