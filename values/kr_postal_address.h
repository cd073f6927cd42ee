// KrPostalAddress (IKrPostalAddress): a postal address value: six lines.
//
// Value reads as the lines up to the last non-empty one joined by ", "
// (empty lines before it stay as empty parts; "" when all are empty) and is
// parsed back line by line (comma_list.h); a part beyond the sixth is
// ignored.
//
// Ownership: reference counted. Threading: the thread that created it
// (kr_value_object.h).
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "automation/dispatch_table.h"
#include "automation/object.h"
#include "values/kr_value_object.h"

namespace riviz {

inline constexpr IID kIID_IKrPostalAddress = {
    0xC4CBC48B, 0x4B3F, 0x497D, {0xA0, 0xB8, 0x9A, 0x21, 0x36, 0x0C, 0x12, 0xEF}};

class KrPostalAddress final : public KrValueObject {
 public:
  static constexpr std::size_t kLineCount = 6;
  // Line1 to Line6 have the dispatch ids 1 to 6.
  enum : DISPID { kValueDefault = 0, kLine1 = 1, kValue = 7 };

  static const DispatchTable& Table();
  // A new address with six empty lines. Throws std::bad_alloc.
  static Ref<KrPostalAddress> Create();

  // Parts; index counts from 0 (Line1) to kLineCount - 1 (Line6).
  // REQUIRES: index < kLineCount.
  const std::array<std::string, kLineCount>& lines() const noexcept { return lines_; }
  const std::string& line(std::size_t index) const noexcept { return lines_[index]; }
  void set_line(std::size_t index, std::string_view text) { lines_[index] = text; }

  // IKrPostalAddress members (bound by Table()).
  template <std::size_t I>
  std::string GetLine() const {
    return lines_[I];
  }
  template <std::size_t I>
  void SetLine(std::string_view text) {
    lines_[I] = text;
  }
  std::string GetValue() const;
  void SetValue(std::string_view text);

 private:
  template <class T, class... Args>
  friend Ref<T> MakeRef(Args&&... args);

  KrPostalAddress();
  ~KrPostalAddress() override;

  std::array<std::string, kLineCount> lines_;
};

}  // namespace riviz
