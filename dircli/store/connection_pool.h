// The per-thread pool of store connections, one per tree store file, with the login verdict kept beside each.
//
// Each thread gets its own connections (and so its own prepared statements and answers kept);
// they close when the thread ends. Nothing here is shared between threads.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dircli/status.h"
#include "dircli/store/stamped_cache.h"
#include "dircli/store/store.h"

namespace dircli::store {

// Who a connection acts for, as its login established.
struct Identity {
  bool anonymous = true;
  bool supervisor = false;
  int64_t entry = 0;
  std::string dn;
};

// A login verdict holds for the configuration it was reached under: a wrong password is
// remembered too, so retries do not each pay (or probe) the slow hash.
struct LoginVerdict {
  // The configuration, as the one who logged in read it: compared by identity only, and held
  // so that no later one is made at its address. Null until a verdict is reached.
  std::shared_ptr<const void> config;
  Status status;
  std::string password_file_key;  // identity of the password file when the login failed
  Identity who;
};

// The answer of an entry information read: the entry's distinguished name and its record.
struct EntryInfoAnswer {
  std::string dn;
  KrEntryInfo info{};
};

// The result of a read of an entry's fields that came whole in one buffer.
struct EntryReadAnswer {
  std::vector<uint8_t> bytes;
};

// The entry the last find (an entry information read that ran a transaction) came to: the
// object model reads fields of an entry right after finding it, and while no transaction has
// committed since, the entry and its values are as the find read them.
struct FoundEntry {
  bool valid = false;
  WalStamp stamp;   // of the tree the find read
  std::string key;  // the find's key (who, aliases, name context, name)
  // The find did not follow aliases and came to an entry that is none: no alias lay on its
  // way, so a read that follows them comes to the same entry.
  bool alias_free = false;
  EntryRow row;
  int64_t schema_generation = 0;
  std::vector<StoredValue> values;  // every value, by field and order (Store::LoadValues)
  std::vector<int64_t> readable;    // the fields among them the finder may read
};

struct PooledStore {
  std::unique_ptr<Store> store;
  FoundEntry found;
  // Entry information reads of this connection, keyed by who asked for which name from
  // where (the reader builds the key), given again while the tree has not changed.
  StampedCache<EntryInfoAnswer, 4096> entry_info;
  // Whole results of field reads, the same way (results of at most kMaxKeptReadBytes).
  static constexpr size_t kMaxKeptReadBytes = 16384;
  StampedCache<EntryReadAnswer, 256> entry_reads;
  // The verdicts of the last few configuration generations, newest last, so contexts made
  // before and after a change of the file do not each log in again.
  std::vector<LoginVerdict> verdicts;
};

// The calling thread's connection to the store file at path, opened on first use.
Result<PooledStore*> PooledStoreFor(const std::string& path);

// Closes the calling thread's connection to path (after the file was replaced or removed).
void DropPooledStore(const std::string& path);

}  // namespace dircli::store
