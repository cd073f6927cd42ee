// Stream fields as file descriptors: reads from a private in-memory file, writes through a pipe
// whose content replaces the stream in one transaction once every writer has closed it, and the
// close that waits for that transaction.
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

#include "dircli/call_trace.h"
#include "dircli/field_values.h"
#include "dircli/store_backend.h"
#include "dircli/stream_commits.h"
#include "dircli/stream_handles.h"
#include "dircli/unique_fd.h"

using namespace dircli;

namespace {

// A write in progress: its thread drains the pipe into a file beside the store and commits.
struct Writer {
  std::string store_path;
  int64_t entry = 0;
  int64_t field = 0;
  int read_fd = -1;  // closed by the writer thread, under the registry's lock
  bool done = false;
  // The pipe, as fstat names it from either end, and whether its writer gave up.
  dev_t pipe_dev = 0;
  ino_t pipe_ino = 0;
  bool abandoned = false;
  // Callers of KrDSCloseStream waiting for the commit, which leave it in the registry for
  // them, and what the commit answered.
  int waiters = 0;
  KrResult result = KR_OK;
  // Another backend's write (stream_handles.h): what takes the content instead of the store.
  std::function<Status(std::string_view)> commit;
};

struct Registry {
  std::atomic<int> open{0};  // writers not yet done
  std::mutex mutex;
  std::condition_variable finished;
  std::list<Writer> writers;
};

Registry& Writers() {
  static Registry* registry = new Registry();  // outlives every static
  return *registry;
}

bool WriterClosed(const Writer& w) {
  pollfd p{w.read_fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
}

// Waits for the commits of closed writers of one store (every store when path is null); open
// writers have replaced nothing yet and are not waited for.
void WaitForClosedWriters(const std::string* path) {
  Registry& r = Writers();
  if (r.open.load() == 0) return;
  std::unique_lock lock(r.mutex);
  r.finished.wait(lock, [&] {
    for (const Writer& w : r.writers) {
      if ((!path || w.store_path == *path) && !w.done && WriterClosed(w)) return false;
    }
    return true;
  });
}

void WaitAtExit() { WaitForClosedWriters(nullptr); }

}  // namespace

namespace dircli {

void WaitForStreamCommits(const std::string& store_path) { WaitForClosedWriters(&store_path); }

}  // namespace dircli

namespace {

using Fd = dircli::UniqueFd;

bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t k = ::write(fd, p, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

// Drains the pipe into a temporary file beside the store (in memory for another backend),
// then replaces the stream.
Status Commit(Writer& w) {
  std::string pattern = w.store_path + ".stream-XXXXXX";
  Fd tmp(w.commit ? ::memfd_create("kr-stream", MFD_CLOEXEC)
                  : ::mkostemp(pattern.data(), O_CLOEXEC));
  if (tmp.get() < 0) return Status::Error(KR_ERR_STORE_FAILURE, "cannot make a stream file");
  if (!w.commit) ::unlink(pattern.c_str());
  char chunk[32768];
  size_t total = 0;
  while (true) {
    ssize_t n = ::read(w.read_fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Status::Error(KR_ERR_STORE_FAILURE, "stream pipe failed");
    if (n == 0) break;
    if (!WriteAll(tmp.get(), chunk, static_cast<size_t>(n))) {
      return Status::Error(KR_ERR_STORE_FAILURE, "cannot write a stream file");
    }
    total += static_cast<size_t>(n);
  }
  {
    Registry& r = Writers();
    std::lock_guard lock(r.mutex);
    if (w.abandoned) return Status::Error(KR_ERR_INVALID_REQUEST, "stream write abandoned");
  }
  if (total > 0x7fffffff) return Status::Error(KR_ERR_VALUE_TOO_LARGE, "stream larger than 2 GiB");
  std::string data(total, '\0');
  if (total > 0 && ::pread(tmp.get(), data.data(), total, 0) != static_cast<ssize_t>(total)) {
    return Status::Error(KR_ERR_STORE_FAILURE, "cannot read the stream file");
  }
  if (w.commit) return w.commit(data);
  KR_ASSIGN_OR_RETURN(auto st, store::Store::Open(w.store_path));
  KR_RETURN_IF_ERROR(st->Begin(true));
  {
    // The entry may have gone, or lost the field, while the stream was written.
    KR_RETURN_IF_ERROR(st->ById(w.entry).status());
    KR_ASSIGN_OR_RETURN(bool present, st->HasField(w.entry, w.field));
    if (!present) {
      store::StoredValue marker{w.field, std::string(8, '\0'), 0};
      KR_RETURN_IF_ERROR(st->ReplaceField(w.entry, w.field, {marker}));
    }
    KR_RETURN_IF_ERROR(
        st->db()
            .Prepare("INSERT OR REPLACE INTO stream(entry, field, data) VALUES(?1, ?2, ?3)")
            .Bind(1, w.entry)
            .Bind(2, w.field)
            .BindBlob(3, data)
            .Run());
  }
  KR_RETURN_IF_ERROR(st->Touch(w.entry));
  return st->Commit();
}

void RunWriter(Writer* w) {
  // A failed commit leaves the stream as it was; only a KrDSCloseStream caller hears of it.
  Status st = Commit(*w);
  // Read to the end whatever happened, so the writer never meets a closed pipe (SIGPIPE).
  char sink[4096];
  while (true) {
    ssize_t n = ::read(w->read_fd, sink, sizeof sink);
    if (n > 0 || (n < 0 && errno == EINTR)) continue;
    break;
  }
  Registry& r = Writers();
  std::lock_guard lock(r.mutex);
  ::close(w->read_fd);
  w->read_fd = -1;
  w->done = true;
  w->result = w->abandoned ? KR_OK : st.code();
  r.open.fetch_sub(1);
  for (auto it = r.writers.begin(); it != r.writers.end();) {
    it = it->done && &*it != w && it->waiters == 0 ? r.writers.erase(it) : std::next(it);
  }
  r.finished.notify_all();
}

// The writer whose pipe the handle writes to, under the registry's lock; null when the handle
// is no open write handle of a stream. The read end stays open until the writer is done, so no
// other pipe has its inode.
Writer* OpenWriterOf(Registry& r, int32_t handle) {
  struct stat st {};
  if (handle < 0 || ::fstat(handle, &st) != 0 || !S_ISFIFO(st.st_mode)) return nullptr;
  for (Writer& w : r.writers) {
    if (!w.done && w.pipe_ino == st.st_ino && w.pipe_dev == st.st_dev) return &w;
  }
  return nullptr;
}

Result<int> OpenForReading(Session& session, const store::EntryRow& entry,
                           const store::FieldTypeDef& f) {
  KR_ASSIGN_OR_RETURN(bool present, session.store().HasField(entry.id, f.id));
  if (!present) return Status::Error(KR_ERR_NO_FIELD_DATA, "the entry has no stream " + f.name);
  store::Stmt s =
      session.store().db().Prepare("SELECT data FROM stream WHERE entry = ?1 AND field = ?2");
  s.Bind(1, entry.id).Bind(2, f.id);
  std::string_view data;
  if (s.Step()) data = s.Blob(0);
  KR_RETURN_IF_ERROR(s.status());
  return OpenStreamReadHandle(data);
}

// Registers the writer and starts its thread; the handle is the pipe's writing end.
Result<int> StartWriter(Writer writer) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0)
    return Status::Error(KR_ERR_STORE_FAILURE, "cannot make a stream pipe");
  Registry& r = Writers();
  static std::once_flag at_exit;
  std::call_once(at_exit, [] { std::atexit(WaitAtExit); });
  Writer* w;
  {
    std::lock_guard lock(r.mutex);
    writer.read_fd = fds[0];
    r.writers.push_back(std::move(writer));
    w = &r.writers.back();
    struct stat st {};
    if (::fstat(fds[0], &st) == 0) {
      w->pipe_dev = st.st_dev;
      w->pipe_ino = st.st_ino;
    }
    r.open.fetch_add(1);
  }
  std::thread(RunWriter, w).detach();
  return fds[1];
}

Result<int> OpenForWriting(Session& session, const store::EntryRow& entry,
                           const store::FieldTypeDef& f) {
  const store::LayoutDef* layout = session.schema().LayoutById(entry.layout);
  if (!layout || !layout->allowed.count(Lower(f.name))) {
    return Status::Error(KR_ERR_ILLEGAL_FIELD, f.name + " is not a field of this entry");
  }
  Writer writer;
  writer.store_path = session.store().path();
  writer.entry = entry.id;
  writer.field = f.id;
  return StartWriter(std::move(writer));
}

}  // namespace

namespace dircli {

Result<int> OpenStreamReadHandle(std::string_view data) {
  Fd fd(::memfd_create("kr-stream", MFD_CLOEXEC));
  if (fd.get() < 0) return Status::Error(KR_ERR_STORE_FAILURE, "cannot make a stream handle");
  if (!WriteAll(fd.get(), data.data(), data.size()))
    return Status::Error(KR_ERR_STORE_FAILURE, "cannot fill a stream handle");
  ::lseek(fd.get(), 0, SEEK_SET);
  return fd.release();
}

Result<int> OpenStreamWriteHandle(std::function<Status(std::string_view data)> commit) {
  Writer writer;
  writer.commit = std::move(commit);
  return StartWriter(std::move(writer));
}

Status StoreBackendImpl::OpenStream(Context& ctx, const char* name, const char* field_name,
                                    uint32_t flags, int32_t* handle) {
  bool write = flags == KR_STREAM_WRITE;
  Session session;
  KR_RETURN_IF_ERROR(session.Start(ctx, false));
  KR_ASSIGN_OR_RETURN(store::EntryRow entry, session.Resolve(name, ctx.FollowsAliases() && !write));
  const store::FieldTypeDef* f = session.schema().Field(field_name);
  if (!f) return Status::Error(KR_ERR_FIELD_NOT_FOUND, std::string("no field type ") + field_name);
  if (f->syntax != KR_SYN_STREAM)
    return Status::Error(KR_ERR_SYNTAX_VIOLATION, f->name + " is not a stream");
  KR_RETURN_IF_ERROR(
      session.RequireFieldRight(entry, *f, write ? rights::kFieldWrite : rights::kFieldRead));
  KR_ASSIGN_OR_RETURN(
      int fd, write ? OpenForWriting(session, entry, *f) : OpenForReading(session, entry, *f));
  Status done = session.Commit();
  if (!done.ok()) {
    ::close(fd);
    return done;
  }
  *handle = fd;
  return Status::Ok();
}

}  // namespace dircli

extern "C" {

KrResult KrDSOpenStream(KrContextHandle context, const char* name, const char* fieldName,
                        uint32_t flags, int32_t* handle) {
  KR_TRACE_CALL(KrDSOpenStream, context, name, fieldName, flags, handle);
  return WithContext(context, [&](Context& ctx) -> Status {
    if (!name || !fieldName || !handle)
      return Status::Error(KR_ERR_INVALID_REQUEST, "missing argument");
    if (flags != KR_STREAM_READ && flags != KR_STREAM_WRITE)
      return Status::Error(KR_ERR_INVALID_REQUEST, "open to read or to write");
    KR_ASSIGN_OR_RETURN(Backend * backend, BackendOf(ctx));
    return backend->OpenStream(ctx, name, fieldName, flags, handle);
  });
}

KrResult KrDSAbandonStream(int32_t handle) {
  KR_TRACE_CALL(KrDSAbandonStream, handle);
  Registry& r = Writers();
  std::lock_guard lock(r.mutex);
  Writer* w = OpenWriterOf(r, handle);
  if (!w) return KR_ERR_INVALID_HANDLE;
  w->abandoned = true;
  return KR_OK;
}

KrResult KrDSCloseStream(int32_t handle) {
  KR_TRACE_CALL(KrDSCloseStream, handle);
  Registry& r = Writers();
  std::unique_lock lock(r.mutex);
  Writer* w = OpenWriterOf(r, handle);
  if (!w) return KR_ERR_INVALID_HANDLE;
  ::close(handle);
  // A duplicate still open keeps the pipe from its end: the change waits for the last close.
  if (!WriterClosed(*w)) return KR_OK;
  ++w->waiters;
  r.finished.wait(lock, [&] { return w->done; });
  KrResult result = w->result;
  if (--w->waiters == 0) {
    r.writers.remove_if([&](const Writer& other) { return &other == w; });
  }
  return result;
}

}  // extern "C"
