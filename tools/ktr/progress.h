// Progress: a bar on the terminal, redrawn as the share of the file read grows by a percent.
//
// Used on the thread that applies the records.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

namespace ktr {

class Progress {
 public:
  Progress(std::ostream& err, uint64_t total, bool shown)
      : err_(err), total_(total), shown_(shown) {}
  void Update(uint64_t done, size_t records) {
    if (!shown_ || total_ == 0) return;
    int percent = static_cast<int>(std::min<uint64_t>(100, done * 100 / total_));
    if (percent == last_) return;
    last_ = percent;
    constexpr int kWidth = 40;
    int filled = percent * kWidth / 100;
    err_ << "\r[" << std::string(filled, '#') << std::string(kWidth - filled, ' ') << "] "
         << percent << "% " << records << " records" << std::flush;
  }
  void Done() {
    if (shown_ && last_ >= 0) err_ << '\n';
  }

 private:
  std::ostream& err_;
  uint64_t total_;
  bool shown_;
  int last_ = -1;
};

}  // namespace ktr
