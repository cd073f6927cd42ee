// MappingStream: the records of an LDIF stream read and mapped on one thread and their adds checked on a second, ahead of the importer.
//
// Next, Recycle, Dispose and Stop are called on the importer's thread; the stream owns and
// joins its two threads.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <istream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "tools/ktr/bounded_queue.h"
#include "tools/ktr/mapped_record.h"
#include "tools/ktr/mapper.h"
#include "tools/ktr/schema_mailbox.h"

namespace ktr {

// Reads and maps the records of a stream on a thread of its own, and checks the adds they
// make on a second one (Schema::PrepareNewEntry), a few chunks ahead of the importer, which
// takes them in order with Next. The second thread frees what the importer hands back, until
// the stream goes.
class MappingStream {
 public:
  using Chunk = std::vector<MappedRecord>;

  explicit MappingStream(std::istream& in);
  MappingStream(const MappingStream&) = delete;
  MappingStream& operator=(const MappingStream&) = delete;
  ~MappingStream();

  SchemaMailbox& schemas() { return schemas_; }
  // The next chunk; nothing at the end of the stream or once a malformed line ended it
  // (error() then says which).
  std::optional<Chunk> Next() { return queue_.Pop(); }
  // Reads no further. Questions still queued go unanswered, which stops a mapping thread
  // waiting on one.
  void Stop();
  // Read only once Next has returned nothing.
  const std::string& error() const { return error_; }
  // Hands back a chunk the importer is done with, to be freed on the reading thread, whose
  // allocator made most of it (freeing across threads costs the importer more), or once the
  // reading is over on the checking thread.
  void Recycle(Chunk chunk);
  // The same for a set of names the importer is done with: freeing many small strings takes
  // a while, which the checking thread spends beside the importer's last work.
  void Dispose(std::unordered_set<std::string> keys);

 private:
  static constexpr size_t kChunkRecords = 64, kChunksAhead = 256, kChunksToCheck = 16;
  struct Stopped {};

  void Read(std::istream& in);
  // The checks of the adds, in the schema each entry was mapped in. Questions pass on as they
  // are.
  void CheckAdds();
  // Once the reading is done, what the importer hands back is freed here as it comes, until
  // the stream goes.
  void FreeSpentUntilClosed();

  SchemaMailbox schemas_;
  Mapper mapper_;
  BoundedQueue<Chunk> mapped_{kChunksToCheck};  // reading thread to checking thread
  BoundedQueue<Chunk> queue_{kChunksAhead};     // checking thread to importer
  std::mutex spent_mutex_;
  std::condition_variable spent_ready_;
  std::vector<Chunk> spent_;
  std::vector<std::unordered_set<std::string>> spent_keys_;
  bool closing_ = false;  // under spent_mutex_
  std::string error_;
  // last: they start once the rest is made
  std::thread checker_;
  std::thread reader_;
};

}  // namespace ktr
