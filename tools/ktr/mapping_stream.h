// MappingStream: the records of an LDIF stream read and mapped on one thread and their adds checked on a second, ahead of the importer.
//
// Next, Recycle, Dispose and Stop are called on the importer's thread; the stream owns and
// joins its two threads.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <future>
#include <istream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "dircli/names.h"
#include "dircli/store/bulk_load.h"
#include "tools/ktr/bounded_queue.h"
#include "tools/ktr/ldif_reader.h"
#include "tools/ktr/mapped_record.h"
#include "tools/ktr/mapper.h"
#include "tools/ktr/schema_mailbox.h"

namespace ktr {

// Reads and maps the records of a stream on a thread of its own, and checks the adds they
// make on a second one (PrepareNewEntry), a few chunks ahead of the importer, which takes them
// in order with Next. The second thread frees what the importer hands back, until the stream
// goes.
class MappingStream {
 public:
  using Chunk = std::vector<MappedRecord>;

  explicit MappingStream(std::istream& in)
      : mapper_(schemas_), checker_([this] { CheckAdds(); }), reader_([this, &in] { Read(in); }) {}
  MappingStream(const MappingStream&) = delete;
  MappingStream& operator=(const MappingStream&) = delete;
  ~MappingStream() {
    Stop();
    {
      std::lock_guard lock(spent_mutex_);
      closing_ = true;
      spent_ready_.notify_one();
    }
    reader_.join();
    checker_.join();
  }

  SchemaMailbox& schemas() { return schemas_; }
  // The next chunk; nothing at the end of the stream or once a malformed line ended it
  // (error() then says which).
  std::optional<Chunk> Next() { return queue_.Pop(); }
  // Reads no further. Questions still queued go unanswered, which stops a mapping thread
  // waiting on one.
  void Stop() {
    queue_.Stop();
    mapped_.Stop();
    schemas_.Close();
  }
  // Read only once Next has returned nothing.
  const std::string& error() const { return error_; }
  // Hands back a chunk the importer is done with, to be freed on the reading thread, whose
  // allocator made most of it (freeing across threads costs the importer more), or once the
  // reading is over on the checking thread.
  void Recycle(Chunk chunk) {
    std::lock_guard lock(spent_mutex_);
    spent_.push_back(std::move(chunk));
    spent_ready_.notify_one();
  }
  // The same for a set of names the importer is done with: freeing many small strings takes
  // a while, which the checking thread spends beside the importer's last work.
  void Dispose(std::unordered_set<std::string> keys) {
    std::lock_guard lock(spent_mutex_);
    spent_keys_.push_back(std::move(keys));
    spent_ready_.notify_one();
  }

 private:
  static constexpr size_t kChunkRecords = 64, kChunksAhead = 256, kChunksToCheck = 16;
  struct Stopped {};

  void Read(std::istream& in) {
    Chunk chunk;
    auto flush = [&] {
      if (chunk.empty()) return;
      std::vector<Chunk> spent;
      {
        std::lock_guard lock(spent_mutex_);
        spent.swap(spent_);
      }
      spent.clear();
      if (!mapped_.Push(std::move(chunk))) throw Stopped{};
      chunk = Chunk();
    };
    // A question waits for every record mapped before it to be applied.
    Mapper::Ask ask = [&](const std::string& key) {
      MappedRecord question;
      question.kind = MappedRecord::Kind::kAsk;
      question.key = key;
      std::future<bool> answer = question.answer.get_future();
      chunk.push_back(std::move(question));
      flush();
      try {
        return answer.get();
      } catch (const std::future_error&) {
        throw Stopped{};  // the importer stopped before it came to the question
      }
    };
    try {
      LdifReader reader(in);
      LdifRecord record;
      while (reader.Next(&record)) {
        MappedRecord mapped;
        mapped.bytes_read = reader.bytes_read();
        if (!mapper_.Map(record, &mapped, ask)) throw Stopped{};
        chunk.push_back(std::move(mapped));
        if (chunk.size() == kChunkRecords) flush();
      }
      error_ = reader.error();
      flush();
    } catch (const Stopped&) {
    } catch (const std::exception& e) {
      error_ = std::string("cannot read on: ") + e.what();
    }
    mapped_.Close();
    mapper_.Release();
  }

  // The checks of the adds, in the schema each entry was mapped in. Questions pass on as they
  // are.
  void CheckAdds() {
    while (std::optional<Chunk> chunk = mapped_.Pop()) {
      for (MappedRecord& mapped : *chunk) {
        if (mapped.kind != MappedRecord::Kind::kEntry) continue;
        MappedEntry& entry = mapped.entry;
        auto rdn = dircli::ParseRdn(std::string_view(entry.store_dn).substr(0, entry.store_dn.find('.')));
        entry.is_prepared = rdn.ok() && dircli::PrepareNewEntry(*entry.schema, *rdn, entry.parts, true, &entry.prepared);
        entry.schema.reset();
      }
      if (!queue_.Push(std::move(*chunk))) {
        mapped_.Stop();  // the reading thread then ends at its next push
        break;
      }
    }
    queue_.Close();
    FreeSpentUntilClosed();
  }

  // Once the reading is done, what the importer hands back is freed here as it comes, until
  // the stream goes.
  void FreeSpentUntilClosed() {
    std::unique_lock lock(spent_mutex_);
    for (;;) {
      spent_ready_.wait(lock, [&] { return closing_ || !spent_.empty() || !spent_keys_.empty(); });
      const bool last = closing_;
      std::vector<Chunk> spent = std::exchange(spent_, {});
      std::vector<std::unordered_set<std::string>> keys = std::exchange(spent_keys_, {});
      lock.unlock();
      spent.clear();
      keys.clear();
      lock.lock();
      if (last && spent_.empty() && spent_keys_.empty()) return;
    }
  }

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
