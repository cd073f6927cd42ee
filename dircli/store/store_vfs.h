// The store's SQLite file layer: the platform's own layer, with the WAL frames of a commit written
// in one piece and a view of the WAL index header that tells whether the tree changed.
//
// Connections of the store open their files through StoreVfsName(). Everything but the WAL's
// writes and the header view goes to the platform layer unchanged, locking included, so other
// programs that open a store file with plain SQLite work beside ours.
//
// WAL writes: a connection that syncs at every commit (Db::Open sets synchronous=FULL and then
// EnableWalBuffering) keeps the frames of a commit in memory and writes them with one call when
// SQLite syncs the WAL, before the commit becomes visible to anyone. Reads, size queries and
// truncation of the WAL, and every barrier SQLite puts before it publishes a new WAL index
// header, write what is held first, so no reader of this or another process can see a frame
// that is not in the file.
//
// Threading: a file belongs to the connection that opened it, as in SQLite; registration of the
// layer and the pairing of a database file with its WAL are guarded internally.
#pragma once

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <optional>

namespace dircli::store {

// The layer's name for sqlite3_open_v2; registered on first use.
const char* StoreVfsName();

// The WAL index header at one moment. SQLite writes a new header for every commit and every
// restart of the WAL (a commit count, frame count and salts that never repeat), so two equal
// stamps of one database mean no transaction committed between them, by any process.
struct WalStamp {
  std::array<uint32_t, 12> words{};
  bool operator==(const WalStamp&) const = default;
};

struct StoreFile;

// The main database file of a connection opened through this layer, or null.
StoreFile* MainStoreFile(sqlite3* db);

// The header as it stands; nothing while the connection has not mapped the WAL index yet, or
// while a writer is in the middle of publishing a header.
std::optional<WalStamp> ReadWalStamp(const StoreFile* file);

// Lets the WAL of this database file hold frames until SQLite syncs it (see above).
void EnableWalBuffering(StoreFile* file);

}  // namespace dircli::store
