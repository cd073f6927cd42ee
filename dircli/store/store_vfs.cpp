// The store's SQLite file layer: forwarding to the platform layer, WAL write buffering, the header view.
#include "dircli/store/store_vfs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

namespace dircli::store {

// One open file: SQLite sees the leading sqlite3_file; the platform layer's own file object
// lives in the same block, right after this one (szOsFile covers both).
struct StoreFile {
  sqlite3_file header{};
  sqlite3_file* real = nullptr;
  // The main database file: the name SQLite opened it by (its WAL is paired by that pointer),
  // its WAL while open, whether that WAL may hold frames, and region 0 of the WAL index.
  const char* db_name = nullptr;
  StoreFile* wal = nullptr;
  bool buffer_wal = false;
  const volatile uint32_t* shm = nullptr;
  // A WAL file: its database file, and the frames held since the last write to the file,
  // which start at pending_at.
  StoreFile* db = nullptr;
  bool is_wal = false;
  std::vector<char> pending;
  sqlite3_int64 pending_at = 0;
  int failed = SQLITE_OK;  // a write that failed where SQLite could not be told
};

namespace {

// A commit of a few thousand pages goes out in pieces of this size.
constexpr size_t kWalBufferLimit = 1 << 20;
// The platform layer writes at most 128 KiB less one byte per call.
constexpr size_t kWritePiece = 64 * 1024;
constexpr size_t kRealOffset = (sizeof(StoreFile) + 15) & ~size_t{15};

sqlite3_vfs g_vfs;
sqlite3_vfs* g_base = nullptr;

std::mutex& PairingMutex() {
  static std::mutex m;
  return m;
}
// Open main database files by the name pointer SQLite gave them.
std::unordered_map<const char*, StoreFile*>& OpenDatabases() {
  static std::unordered_map<const char*, StoreFile*> m;
  return m;
}

StoreFile* Of(sqlite3_file* f) { return reinterpret_cast<StoreFile*>(f); }
const sqlite3_io_methods& RealMethods(const StoreFile* f) { return *f->real->pMethods; }

bool Buffering(const StoreFile* f) { return f->is_wal && f->db && f->db->buffer_wal; }

int Flush(StoreFile* f) {
  int rc = SQLITE_OK;
  for (size_t done = 0; done < f->pending.size() && rc == SQLITE_OK; done += kWritePiece) {
    size_t n = std::min(kWritePiece, f->pending.size() - done);
    rc = RealMethods(f).xWrite(f->real, f->pending.data() + done, static_cast<int>(n),
                               f->pending_at + static_cast<sqlite3_int64>(done));
  }
  // Either way the frames are gone from memory: after a failure SQLite rolls the commit back
  // and writes them again.
  f->pending.clear();
  return rc;
}

// Writes what a WAL file holds before anything else looks at the file; other files hold nothing.
int FlushWal(StoreFile* f) {
  if (!f->is_wal) return SQLITE_OK;
  if (f->failed != SQLITE_OK) {
    int rc = f->failed;
    f->failed = SQLITE_OK;
    return rc;
  }
  return Flush(f);
}

int Close(sqlite3_file* file) {
  StoreFile* f = Of(file);
  int flushed = FlushWal(f);
  {
    std::lock_guard<std::mutex> lock(PairingMutex());
    if (f->is_wal && f->db) f->db->wal = nullptr;
    if (f->db_name) {
      OpenDatabases().erase(f->db_name);
      if (f->wal) f->wal->db = nullptr;
    }
  }
  int rc = RealMethods(f).xClose(f->real);
  std::destroy_at(f);
  return flushed != SQLITE_OK ? flushed : rc;
}

int Read(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset) {
  StoreFile* f = Of(file);
  if (int rc = FlushWal(f); rc != SQLITE_OK) return rc;
  return RealMethods(f).xRead(f->real, out, amount, offset);
}

int Write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  StoreFile* f = Of(file);
  if (!Buffering(f)) {
    if (int rc = FlushWal(f); rc != SQLITE_OK) return rc;
    return RealMethods(f).xWrite(f->real, data, amount, offset);
  }
  if (f->failed != SQLITE_OK) return FlushWal(f);
  const size_t n = static_cast<size_t>(amount);
  const sqlite3_int64 end = f->pending_at + static_cast<sqlite3_int64>(f->pending.size());
  // A frame written again within one transaction lands in place.
  if (!f->pending.empty() && offset >= f->pending_at && offset + amount <= end) {
    std::memcpy(f->pending.data() + (offset - f->pending_at), data, n);
    return SQLITE_OK;
  }
  if (f->pending.empty() || offset != end || f->pending.size() + n > kWalBufferLimit) {
    if (int rc = Flush(f); rc != SQLITE_OK) return rc;
    if (n > kWalBufferLimit) return RealMethods(f).xWrite(f->real, data, amount, offset);
    f->pending_at = offset;
  }
  const char* p = static_cast<const char*>(data);
  f->pending.insert(f->pending.end(), p, p + n);
  return SQLITE_OK;
}

int Truncate(sqlite3_file* file, sqlite3_int64 size) {
  StoreFile* f = Of(file);
  if (int rc = FlushWal(f); rc != SQLITE_OK) return rc;
  return RealMethods(f).xTruncate(f->real, size);
}

int Sync(sqlite3_file* file, int flags) {
  StoreFile* f = Of(file);
  if (int rc = FlushWal(f); rc != SQLITE_OK) return rc;
  return RealMethods(f).xSync(f->real, flags);
}

int FileSize(sqlite3_file* file, sqlite3_int64* size) {
  StoreFile* f = Of(file);
  if (int rc = FlushWal(f); rc != SQLITE_OK) return rc;
  return RealMethods(f).xFileSize(f->real, size);
}

int Lock(sqlite3_file* f, int level) { return RealMethods(Of(f)).xLock(Of(f)->real, level); }
int Unlock(sqlite3_file* f, int level) { return RealMethods(Of(f)).xUnlock(Of(f)->real, level); }
int CheckReservedLock(sqlite3_file* f, int* out) {
  return RealMethods(Of(f)).xCheckReservedLock(Of(f)->real, out);
}

int FileControl(sqlite3_file* file, int op, void* arg) {
  StoreFile* f = Of(file);
  if (int rc = FlushWal(f); rc != SQLITE_OK) return rc;
  return RealMethods(f).xFileControl(f->real, op, arg);
}

int SectorSize(sqlite3_file* f) { return RealMethods(Of(f)).xSectorSize(Of(f)->real); }
int DeviceCharacteristics(sqlite3_file* f) {
  return RealMethods(Of(f)).xDeviceCharacteristics(Of(f)->real);
}

int ShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
  StoreFile* f = Of(file);
  if (RealMethods(f).iVersion < 2) return SQLITE_IOERR_SHMMAP;
  int rc = RealMethods(f).xShmMap(f->real, region, size, extend, out);
  if (rc == SQLITE_OK && region == 0 && *out) f->shm = static_cast<const volatile uint32_t*>(*out);
  return rc;
}

int ShmLock(sqlite3_file* f, int offset, int n, int flags) {
  return RealMethods(Of(f)).xShmLock(Of(f)->real, offset, n, flags);
}

void ShmBarrier(sqlite3_file* file) {
  StoreFile* f = Of(file);
  // SQLite puts a barrier between the two copies of a WAL index header it publishes: the
  // frames the header counts must be in the file before the second copy is written.
  if (f->wal && !f->wal->pending.empty()) {
    if (int rc = Flush(f->wal); rc != SQLITE_OK) f->wal->failed = rc;
  }
  RealMethods(f).xShmBarrier(f->real);
}

int ShmUnmap(sqlite3_file* file, int remove) {
  StoreFile* f = Of(file);
  f->shm = nullptr;
  return RealMethods(f).xShmUnmap(f->real, remove);
}

int Fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out) {
  StoreFile* f = Of(file);
  if (RealMethods(f).iVersion < 3) {
    *out = nullptr;
    return SQLITE_OK;
  }
  return RealMethods(f).xFetch(f->real, offset, amount, out);
}

int Unfetch(sqlite3_file* file, sqlite3_int64 offset, void* p) {
  StoreFile* f = Of(file);
  if (RealMethods(f).iVersion < 3) return SQLITE_OK;
  return RealMethods(f).xUnfetch(f->real, offset, p);
}

// clang-format off
const sqlite3_io_methods kMethods = {
    3, Close, Read, Write, Truncate, Sync, FileSize, Lock, Unlock, CheckReservedLock, FileControl,
    SectorSize, DeviceCharacteristics, ShmMap, ShmLock, ShmBarrier, ShmUnmap, Fetch, Unfetch,
};
// clang-format on

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  StoreFile* f = new (file) StoreFile();
  f->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(f) + kRealOffset);
  int rc = g_base->xOpen(g_base, name, f->real, flags, out_flags);
  if (!f->real->pMethods) {
    // Nothing to close: SQLite must not call us again for this file.
    std::destroy_at(f);
    file->pMethods = nullptr;
    return rc;
  }
  f->header.pMethods = &kMethods;
  if (rc != SQLITE_OK || !name) return rc;
  std::lock_guard<std::mutex> lock(PairingMutex());
  if (flags & SQLITE_OPEN_MAIN_DB) {
    f->db_name = name;
    OpenDatabases()[name] = f;
  } else if (flags & SQLITE_OPEN_WAL) {
    f->is_wal = true;
    auto it = OpenDatabases().find(sqlite3_filename_database(name));
    if (it != OpenDatabases().end()) {
      f->db = it->second;
      it->second->wal = f;
    }
  }
  return rc;
}

int Delete(sqlite3_vfs*, const char* name, int sync_dir) {
  return g_base->xDelete(g_base, name, sync_dir);
}
int Access(sqlite3_vfs*, const char* name, int flags, int* out) {
  return g_base->xAccess(g_base, name, flags, out);
}
int FullPathname(sqlite3_vfs*, const char* name, int n, char* out) {
  return g_base->xFullPathname(g_base, name, n, out);
}
void* DlOpen(sqlite3_vfs*, const char* name) { return g_base->xDlOpen(g_base, name); }
void DlError(sqlite3_vfs*, int n, char* out) { g_base->xDlError(g_base, n, out); }
using DlSymbol = void (*)();
DlSymbol DlSym(sqlite3_vfs*, void* handle, const char* symbol) {
  return g_base->xDlSym(g_base, handle, symbol);
}
void DlClose(sqlite3_vfs*, void* handle) { g_base->xDlClose(g_base, handle); }
int Randomness(sqlite3_vfs*, int n, char* out) { return g_base->xRandomness(g_base, n, out); }
int Sleep(sqlite3_vfs*, int micros) { return g_base->xSleep(g_base, micros); }
int CurrentTime(sqlite3_vfs*, double* out) { return g_base->xCurrentTime(g_base, out); }
int GetLastError(sqlite3_vfs*, int n, char* out) { return g_base->xGetLastError(g_base, n, out); }
int CurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) {
  return g_base->xCurrentTimeInt64(g_base, out);
}
int SetSystemCall(sqlite3_vfs*, const char* name, sqlite3_syscall_ptr p) {
  return g_base->xSetSystemCall(g_base, name, p);
}
sqlite3_syscall_ptr GetSystemCall(sqlite3_vfs*, const char* name) {
  return g_base->xGetSystemCall(g_base, name);
}
const char* NextSystemCall(sqlite3_vfs*, const char* name) {
  return g_base->xNextSystemCall(g_base, name);
}

}  // namespace

const char* StoreVfsName() {
  static std::once_flag once;
  static char name[48] = "riviz-store";
  std::call_once(once, [] {
    // Another copy of this code in the process (a test or benchmark that links the store beside
    // the client library) may have the name already: its file methods are not these, so a file
    // opened through its layer would hide the commit record from us. Such a copy gets a name of
    // its own.
    if (sqlite3_vfs_find(name))
      std::snprintf(name, sizeof name, "riviz-store-%p", static_cast<void*>(&g_vfs));
    g_base = sqlite3_vfs_find(nullptr);
    g_vfs = sqlite3_vfs{};
    g_vfs.iVersion = g_base->iVersion < 3 ? g_base->iVersion : 3;
    g_vfs.szOsFile = static_cast<int>(kRealOffset) + g_base->szOsFile;
    g_vfs.mxPathname = g_base->mxPathname;
    g_vfs.zName = name;
    g_vfs.xOpen = Open;
    g_vfs.xDelete = Delete;
    g_vfs.xAccess = Access;
    g_vfs.xFullPathname = FullPathname;
    g_vfs.xDlOpen = DlOpen;
    g_vfs.xDlError = DlError;
    g_vfs.xDlSym = DlSym;
    g_vfs.xDlClose = DlClose;
    g_vfs.xRandomness = Randomness;
    g_vfs.xSleep = Sleep;
    g_vfs.xCurrentTime = CurrentTime;
    g_vfs.xGetLastError = GetLastError;
    if (g_vfs.iVersion >= 2) g_vfs.xCurrentTimeInt64 = CurrentTimeInt64;
    if (g_vfs.iVersion >= 3) {
      g_vfs.xSetSystemCall = SetSystemCall;
      g_vfs.xGetSystemCall = GetSystemCall;
      g_vfs.xNextSystemCall = NextSystemCall;
    }
    sqlite3_vfs_register(&g_vfs, 0);
  });
  return g_vfs.zName;
}

StoreFile* MainStoreFile(sqlite3* db) {
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file)
    return nullptr;
  return file->pMethods == &kMethods ? Of(file) : nullptr;
}

std::optional<WalStamp> ReadWalStamp(const StoreFile* file) {
  if (!file || !file->shm) return std::nullopt;
  // Read as SQLite's readers do: the first copy, then the second; a writer puts them down in
  // the other order, so copies that differ mean a header on its way. Other processes write
  // while this reads: each word is loaded whole, and acquire loads keep the second copy's
  // loads after the first's.
  const uint32_t* h = const_cast<const uint32_t*>(file->shm);
  WalStamp first, second;
  const size_t n = first.words.size();
  for (size_t i = 0; i < n; ++i) first.words[i] = __atomic_load_n(&h[i], __ATOMIC_ACQUIRE);
  for (size_t i = 0; i < n; ++i) second.words[i] = __atomic_load_n(&h[n + i], __ATOMIC_ACQUIRE);
  if (!(first == second)) return std::nullopt;
  // Byte 12 is the header's "initialised" flag: a header being rebuilt tells nothing.
  uint8_t init = 0;
  std::memcpy(&init, reinterpret_cast<const char*>(first.words.data()) + 12, 1);
  if (init == 0) return std::nullopt;
  return first;
}

void EnableWalBuffering(StoreFile* file) {
  if (file) file->buffer_wal = true;
}

}  // namespace dircli::store
