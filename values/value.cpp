// Value: the owned record block, its growth with pointer fix-up, and the input rules the subclasses share.
#include "values/value.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "automation/ascii.h"
#include "automation/dispatch_error.h"
#include "automation/framework_errors.h"
#include "directory/dir_error.h"
#include "directory/full_name.h"

namespace riviz {

namespace {

// Keeps one directory record in a single owned block whose internal pointers all aim into that
// block. Allocate, AppendString and AppendBytes hand out space through Reserve, which may move the
// block and then re-aims the pointers that Link noted. ResetBuffer and StoreString instead start a
// fresh block, forgetting the noted slots. TextAt and BytesAt read back through the bounds test in
// Holds, while Deref, ConvertedTo, TextOf and RequireText turn automation input into the types and
// texts a record is built from.
constexpr std::uint32_t kGrowth = 128;
constexpr std::uint32_t kPointerAlign = alignof(void*);

}  // namespace

Value::~Value() = default;

void* Value::ResetBuffer(std::uint32_t n) {
  block_.reset();
  capacity_ = 0;
  used_ = 0;
  links_.clear();
  if (n != 0) {
    block_ = std::make_unique<std::uint8_t[]>(n);  // zeroed
    capacity_ = n;
  }
  return block_.get();
}

void Value::ClearBuffer() noexcept {
  // The noted slots are zeroed along with everything else, so dropping links_ below loses no live
  // pointer.
  if (capacity_ != 0) std::memset(block_.get(), 0, capacity_);
  used_ = 0;
  links_.clear();
}

// Rounds used_ up to align, then grows the block if the request ends past capacity_. With used_
// and capacity_ both 101, align 8 and n 200, start is 104 and end 304; capacity plus n gives only
// 301, so the new capacity is 304.
std::uint32_t Value::Reserve(std::uint32_t n, std::uint32_t align) {
  // The sum is done in 64 bits so that a used_ near 4 GiB cannot wrap to a small offset.
  std::uint64_t start = (std::uint64_t{used_} + align - 1) / align * align;
  std::uint64_t end = start + n;
  if (end > capacity_) {
    // The growth rule, and at least what the aligned request needs.
    std::uint64_t grown =
        std::max<std::uint64_t>(std::uint64_t{capacity_} + std::max(kGrowth, n), end);
    if (grown > std::numeric_limits<std::uint32_t>::max()) {
      ThrowFrameworkError(FrameworkError::kOutOfMemory);
    }
    // Allocated before any member changes, so a failed allocation leaves the value as it was. The
    // new bytes beyond the old capacity are zero.
    auto moved = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(grown));
    std::uint8_t* old_base = block_.get();
    // Copies the full capacity, not just used_: a block filled directly after ResetBuffer holds
    // data while used_ is still 0.
    if (capacity_ != 0) std::memcpy(moved.get(), old_base, capacity_);
    // Every pointer the record already holds is re-aimed at the same offset in the new block.
    std::sort(links_.begin(), links_.end());
    // A slot linked twice must be re-aimed once only; a second pass would subtract old_base from
    // an address already in the new block.
    links_.erase(std::unique(links_.begin(), links_.end()), links_.end());
    for (std::uint32_t slot : links_) {
      std::uint8_t* target = nullptr;
      std::memcpy(&target, moved.get() + slot, sizeof target);
      if (target) {
        target = moved.get() + (target - old_base);
        std::memcpy(moved.get() + slot, &target, sizeof target);
      }
    }
    // This frees the old block, so it has to follow the loop, which still measures offsets from
    // old_base.
    block_ = std::move(moved);
    capacity_ = static_cast<std::uint32_t>(grown);
  }
  used_ = static_cast<std::uint32_t>(end);
  return static_cast<std::uint32_t>(start);
}

void* Value::Allocate(std::uint32_t n) {
  if (n == 0) return nullptr;
  std::uint32_t at = Reserve(n, kPointerAlign);  // may move the block
  return block_.get() + at;
}

char* Value::AppendString(std::string_view text) {
  CheckClientText(text);
  // Refusing the maximum itself, not only larger sizes, keeps size + 1 from wrapping to 0.
  if (text.size() >= std::numeric_limits<std::uint32_t>::max()) {
    ThrowFrameworkError(FrameworkError::kOutOfMemory);
  }
  auto size = static_cast<std::uint32_t>(text.size());
  std::uint32_t at = Reserve(size + 1, 1);  // may move the block
  char* copy = reinterpret_cast<char*>(block_.get() + at);
  if (size != 0) std::memcpy(copy, text.data(), size);  // an empty view may have no data
  copy[size] = '\0';
  return copy;
}

void Value::StoreString(std::string_view text) {
  CheckClientText(text);
  if (text.size() >= std::numeric_limits<std::uint32_t>::max()) {
    ThrowFrameworkError(FrameworkError::kOutOfMemory);
  }
  auto size = static_cast<std::uint32_t>(text.size());
  auto* copy = static_cast<char*>(ResetBuffer(size + 1));
  if (size != 0) std::memcpy(copy, text.data(), size);  // an empty view may have no data
  copy[size] = '\0';
}

std::uint8_t* Value::AppendBytes(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return nullptr;
  if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
    ThrowFrameworkError(FrameworkError::kOutOfMemory);
  }
  auto* copy = static_cast<std::uint8_t*>(Allocate(static_cast<std::uint32_t>(bytes.size())));
  std::memcpy(copy, bytes.data(), bytes.size());
  return copy;
}

void Value::Link(void* slot, const void* target) {
  std::memcpy(slot, &target, sizeof target);
  // The slot is kept as an offset because its address changes whenever Reserve moves the block.
  links_.push_back(OffsetOf(slot));
}

std::uint32_t Value::OffsetOf(const void* p) const noexcept {
  return static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(p) - block_.get());
}

bool Value::Holds(const void* p, std::size_t n) const noexcept {
  // Compared as addresses: a pointer from elsewhere must not be read.
  auto at = reinterpret_cast<std::uintptr_t>(p);
  auto begin = reinterpret_cast<std::uintptr_t>(block_.get());
  // Testing n against capacity_ first keeps capacity_ - n from wrapping. With capacity 64 and n
  // 16, offsets 0 to 48 pass and 49 fails.
  return p && capacity_ != 0 && at >= begin && n <= capacity_ && at - begin <= capacity_ - n;
}

std::string_view Value::TextAt(const char* p) const noexcept {
  if (!Holds(p, 1)) return {};
  std::size_t room = capacity_ - OffsetOf(p);
  return std::string_view(p, strnlen(p, room));
}

std::span<const std::uint8_t> Value::BytesAt(const std::uint8_t* p,
                                             std::uint32_t n) const noexcept {
  if (n == 0 || !Holds(p, 1)) return {};
  std::size_t room = capacity_ - OffsetOf(p);
  // With capacity 100, a run at offset 90 that claims 20 bytes is cut to 10.
  return {p, std::min<std::size_t>(n, room)};
}

// Follows a chain of references of any length, stopping at one whose pointer is null. Other
// by-reference types, such as VT_BYREF with VT_BSTR, are returned as they are.
const VARIANT& Value::Deref(const VARIANT& value) noexcept {
  const VARIANT* v = &value;
  while (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal) v = v->pvarVal;
  return *v;
}

void Value::RefuseNull(const VARIANT& value) {
  if (Deref(value).vt == VT_NULL) RaiseMessage(IDS_NULL_NOT_ALLOWED);
}

Variant Value::ConvertedTo(const VARIANT& value, VARTYPE vt) {
  const VARIANT& v = Deref(value);
  // Checked ahead of the conversion so that a null gives the message and not the bare HRESULT of
  // VariantChangeType.
  if (v.vt == VT_NULL) RaiseMessage(IDS_NULL_NOT_ALLOWED);
  if (v.vt == vt) return Variant::CopyOf(v);
  Variant out;
  CheckHResult(VariantChangeType(out.ptr(), &v, 0, vt));
  return out;
}

std::string Value::TextOf(const VARIANT& value) {
  return std::string(ConvertedTo(value, VT_BSTR).bstr_view());
}

std::string Value::RequireText(const VARIANT& value) {
  // VT_EMPTY converts to an empty string, so the test below refuses it as well.
  std::string text = TextOf(value);
  if (text.empty()) RaiseMessage(IDS_NULL_NOT_ALLOWED);
  return text;
}

void Value::RaiseInvalidObject() { RaiseMessage(IDS_INVALID_OBJECT); }

void Value::RaiseTypeMismatch() { ThrowHResult(DISP_E_TYPEMISMATCH); }

std::string_view Value::Tree() const noexcept {
  return owner_ ? owner_->tree_name() : std::string_view();
}

std::string Value::DnInOwnTree(std::string_view full_name) const {
  CheckClientText(full_name);  // 831 rather than the 821 of a text that is no name
  FullName name(full_name);
  if (name.Dn().empty()) RaiseMessage(IDS_INVALID_FULL_NAME);
  if (!EqualsIgnoreCase(name.Tree(), Tree())) RaiseMessage(IDS_OTHER_TREE);
  return name.Dn();
}

std::string Value::FullNameInOwnTree(std::string_view dn) const {
  return FullName(Tree(), dn).Full();
}

}  // namespace riviz
