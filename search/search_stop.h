// SearchStop: the module-wide stop flag that StopSearch raises and every running search watches.
//
// The flag is a generation counter rather than a bit: a search takes the
// current generation when it starts (Arm) and counts as stopped once the
// generation has moved on (Raise). So StopSearch stops every search running
// when it is called, and a search started afterwards neither undoes that stop
// for the earlier ones nor is stopped by it.
// Threading: any thread; the counter is atomic and the token a value.
#pragma once

#include <atomic>
#include <cstdint>

namespace riviz {

class SearchStop {
 public:
  // What a search holds to ask whether it has been stopped since it started.
  class Token {
   public:
    Token() = default;
    bool stopped() const noexcept { return Generation() != generation_; }

   private:
    friend class SearchStop;
    explicit Token(std::uint64_t generation) : generation_(generation) {}
    std::uint64_t generation_ = 0;
  };

  // Starts a search: its token is stopped by the next Raise.
  static Token Arm() noexcept { return Token(Generation()); }
  // Stops every search armed so far.
  static void Raise() noexcept { generation_.fetch_add(1, std::memory_order_acq_rel); }

 private:
  static std::uint64_t Generation() noexcept { return generation_.load(std::memory_order_acquire); }

  static inline std::atomic<std::uint64_t> generation_{0};
};

}  // namespace riviz
