// The reading and mapping thread and the checking thread of an import, with the hand-back of what the importer is done with.
#include "tools/ktr/mapping_stream.h"

#include <exception>
#include <future>
#include <string_view>
#include <utility>

#include "tools/ktr/ldif_reader.h"

namespace ktr {

// Both threads start in the initialiser list and use the queues, the mutex and the mapper at once,
// so those have to be declared above checker_ and reader_. The reading thread holds in by
// reference, so it has to outlive the stream.
MappingStream::MappingStream(std::istream& in)
    : mapper_(schemas_), checker_([this] { CheckAdds(); }), reader_([this, &in] { Read(in); }) {}

// Stop comes first, since either thread may be blocked on a queue or an answer and its join would
// then not return. closing_ is set under the mutex, so the checking thread cannot miss it between
// its test and its wait.
MappingStream::~MappingStream() {
  Stop();
  {
    std::lock_guard lock(spent_mutex_);
    closing_ = true;
    spent_ready_.notify_one();
  }
  reader_.join();
  checker_.join();
}

void MappingStream::Stop() {
  queue_.Stop();
  mapped_.Stop();
  schemas_.Close();
}

void MappingStream::Recycle(Chunk chunk) {
  std::lock_guard lock(spent_mutex_);
  spent_.push_back(std::move(chunk));
  spent_ready_.notify_one();
}

void MappingStream::Dispose(std::unordered_set<std::string> keys) {
  std::lock_guard lock(spent_mutex_);
  spent_keys_.push_back(std::move(keys));
  spent_ready_.notify_one();
}

void MappingStream::Read(std::istream& in) {
  Chunk chunk;
  auto flush = [&] {
    if (chunk.empty()) return;
    std::vector<Chunk> spent;
    {
      std::lock_guard lock(spent_mutex_);
      spent.swap(spent_);
    }
    // Freed outside the lock, so that Recycle on the importer's thread does not wait for it.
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
    // With 10 records gathered, the question goes out as the eleventh item of a chunk flushed
    // early; the record being mapped follows in a later chunk.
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
    // Set before mapped_ closes, which leads the checking thread to close queue_, so at the end of
    // the stream the error is settled when Next returns nothing.
    error_ = reader.error();
    flush();
  } catch (const Stopped&) {
  } catch (const std::exception& e) {
    error_ = std::string("cannot read on: ") + e.what();
  }
  mapped_.Close();
  mapper_.Release();
}

void MappingStream::CheckAdds() {
  while (std::optional<Chunk> chunk = mapped_.Pop()) {
    for (MappedRecord& mapped : *chunk) {
      if (mapped.kind != MappedRecord::Kind::kEntry) continue;
      MappedEntry& entry = mapped.entry;
      const std::string_view leaf =
          std::string_view(entry.store_dn).substr(0, entry.store_dn.find('.'));
      entry.is_prepared = entry.schema.PrepareNewEntry(leaf, entry.parts, true, &entry.prepared);
      entry.schema = admin::Schema();
    }
    if (!queue_.Push(std::move(*chunk))) {
      mapped_.Stop();  // the reading thread then ends at its next push
      break;
    }
  }
  queue_.Close();
  FreeSpentUntilClosed();
}

void MappingStream::FreeSpentUntilClosed() {
  std::unique_lock lock(spent_mutex_);
  for (;;) {
    spent_ready_.wait(lock, [&] { return closing_ || !spent_.empty() || !spent_keys_.empty(); });
    // Read before the lock is let go: when closing_ is set during the freeing, last is still false
    // and another round takes what was handed back meanwhile.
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

}  // namespace ktr
