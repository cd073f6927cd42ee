// StampedCache: answers of one connection kept with the WAL stamp of the tree they were read from.
//
// A commit anywhere, by any connection of any process, writes a new WAL index header, so an
// answer is given again only while the stamp it was read under still stands; the first look
// under another stamp forgets everything. Belongs to one pooled connection, and so to one thread.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>

#include "dircli/store/store_vfs.h"

namespace dircli::store {

template <typename V, size_t kMaxAnswers>
class StampedCache {
 public:
  // The answer kept for key if the tree is still as it was when it was read.
  const V* Find(const WalStamp& now, const std::string& key) {
    if (!stamp_ || !(*stamp_ == now)) {
      Forget();
      return nullptr;
    }
    auto it = answers_.find(key);
    return it == answers_.end() ? nullptr : &it->second;
  }

  // Keeps an answer read in a transaction that saw the tree as it was under stamp `at`.
  void Put(const WalStamp& at, const std::string& key, V value) {
    if (!stamp_ || !(*stamp_ == at)) {
      Forget();
      stamp_ = at;
    }
    if (answers_.size() >= kMaxAnswers) answers_.clear();
    answers_.insert_or_assign(key, std::move(value));
  }

  void Forget() {
    answers_.clear();
    stamp_.reset();
  }

 private:
  std::optional<WalStamp> stamp_;
  std::unordered_map<std::string, V> answers_;
};

}  // namespace dircli::store
