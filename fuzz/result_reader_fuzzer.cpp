// Fuzz target: the client library's result readers (KrDSGet*, KrDSComputeValueSize) over result buffers of arbitrary bytes.
//
// Input: one byte n, then n bytes that choose the reader calls, then the result buffer's
// bytes (its leading count included). With n = 0 the calls are those of a reader that
// walks every entry, field and value the counts announce, and then the schema items.
// Every call must answer a result code, never read outside the buffer, write names that
// end inside their arrays, and lay value records out inside the block whose size
// KrDSComputeValueSize answered.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "dircli/buffer.h"
#include "dircli/context.h"
#include "dircli/include/kr_dircli.h"
#include "fuzz/record_reader.h"
#include "fuzz/require.h"

namespace {

using riviz_fuzz::RecordReader;
using riviz_fuzz::Require;

// Walks of damaged counts stop here; a real result of this many items would not fit.
constexpr std::uint32_t kMaxItems = 64;

class Reader {
 public:
  Reader() {
    Require(KrDSCreateContext(&context_) == KR_OK);
    Require(KrDSAllocBuffer(KR_MAX_BUFFER_BYTES, &buffer_) == KR_OK);
  }
  ~Reader() {
    KrDSFreeBuffer(buffer_);
    KrDSFreeContext(context_);
  }

  // Makes bytes the buffer's result, as a filled result buffer holds it.
  void Load(std::span<const std::uint8_t> bytes) {
    dircli::Buffer* buffer = dircli::FindBuffer(buffer_);
    Require(buffer != nullptr);
    dircli::StartResult(*buffer);
    // Exactly the bytes, so a read past their end is outside the allocation.
    std::vector<std::uint8_t> result(bytes.begin(), bytes.end());
    if (result.size() < 4) result.resize(4);
    buffer->bytes = std::move(result);
  }

  void Call(std::uint8_t op) {
    switch (op % 11) {
      case 0: Count(KrDSGetEntryCount); break;
      case 1: EntryName(); break;
      case 2: Count(KrDSGetFieldCount); break;
      case 3: FieldName(); break;
      case 4: FieldValue(op / 11 == 0 ? syntax_ : op / 11); break;
      case 5: Count(KrDSGetLayoutCount); break;
      case 6: LayoutDef(); break;
      case 7: ItemCount(); break;
      case 8: Item(); break;
      case 9: FieldTypeDef(); break;
      default: Expect(KrDSGetFieldValue(context_, buffer_, op / 11, nullptr)); break;
    }
  }

  // What a reader of search results and of schema definitions does, trusting the counts.
  void Walk() {
    std::uint32_t entries = Count(KrDSGetEntryCount);
    for (std::uint32_t e = 0; e < entries && e < kMaxItems; ++e) {
      std::uint32_t fields = 0;
      if (!EntryName(&fields)) break;
      for (std::uint32_t f = 0; f < fields && f < kMaxItems; ++f) {
        std::uint32_t values = 0;
        if (!FieldName(&values)) break;
        for (std::uint32_t v = 0; v < values && v < kMaxItems; ++v) {
          if (!FieldValue(syntax_)) break;
        }
      }
    }
    std::uint32_t layouts = Count(KrDSGetLayoutCount);
    for (std::uint32_t l = 0; l < layouts && l < kMaxItems; ++l) {
      if (!LayoutDef()) break;
      for (int list = 0; list < 5; ++list) {
        std::uint32_t items = ItemCount();
        for (std::uint32_t i = 0; i < items && i < kMaxItems; ++i) {
          if (!Item()) break;
        }
      }
    }
    Count(KrDSGetLayoutCount);
    for (std::uint32_t t = 0; t < kMaxItems; ++t) {
      if (!FieldTypeDef()) break;
    }
  }

 private:
  // Readers answer success, the end of the items, a damaged buffer or a value of another syntax.
  static bool Expect(KrResult result) {
    Require(result == KR_OK || result == KR_ERR_NO_MORE_ENTRIES ||
            result == KR_ERR_INVALID_REQUEST || result == KR_ERR_SYNTAX_VIOLATION ||
            result == KR_ERR_STORE_FAILURE);
    return result == KR_OK;
  }

  static void Named(const char* name, std::size_t size) { Require(strnlen(name, size) < size); }

  std::uint32_t Count(KrResult (*count)(KrContextHandle, KrBufferHandle, std::uint32_t*)) {
    std::uint32_t n = 0;
    Require(count(context_, buffer_, &n) == KR_OK);  // a result always starts with its count
    return n;
  }

  bool EntryName(std::uint32_t* fields = nullptr) {
    char name[KR_MAX_DN_BYTES];
    KrEntryInfo info{};
    std::uint32_t count = 0;
    if (!Expect(KrDSGetEntryName(context_, buffer_, name, &count, &info))) return false;
    Named(name, sizeof name);
    if (info.baseLayout[0] != '\0') Named(info.baseLayout, sizeof info.baseLayout);
    if (fields) *fields = count;
    return true;
  }

  bool FieldName(std::uint32_t* values = nullptr) {
    char name[KR_MAX_SCHEMA_NAME_BYTES];
    std::uint32_t count = 0;
    std::uint32_t syntax = 0;
    if (!Expect(KrDSGetFieldName(context_, buffer_, name, &count, &syntax))) return false;
    Named(name, sizeof name);
    syntax_ = syntax;
    if (values) *values = count;
    return true;
  }

  bool FieldValue(std::uint32_t syntax) {
    std::uint32_t size = 0;
    if (!Expect(KrDSComputeValueSize(context_, buffer_, syntax, &size))) return false;
    Require(size > 0);
    // The block a caller makes of the size answered, no larger.
    auto block = std::make_unique<std::uint8_t[]>(size);
    if (!Expect(KrDSGetFieldValue(context_, buffer_, syntax, block.get()))) return false;
    RecordReader(block.get(), size).Read(syntax);
    return true;
  }

  bool LayoutDef() {
    char name[KR_MAX_SCHEMA_NAME_BYTES];
    KrLayoutDefRecord def{};
    if (!Expect(KrDSGetLayoutDef(context_, buffer_, name, &def))) return false;
    Named(name, sizeof name);
    return true;
  }

  std::uint32_t ItemCount() {
    std::uint32_t n = 0;
    return Expect(KrDSGetItemCount(context_, buffer_, &n)) ? n : 0;
  }

  bool Item() {
    char name[KR_MAX_SCHEMA_NAME_BYTES];
    if (!Expect(KrDSGetItem(context_, buffer_, name))) return false;
    Named(name, sizeof name);
    return true;
  }

  bool FieldTypeDef() {
    char name[KR_MAX_SCHEMA_NAME_BYTES];
    KrFieldTypeDefRecord def{};
    if (!Expect(KrDSGetFieldTypeDef(context_, buffer_, name, &def))) return false;
    Named(name, sizeof name);
    return true;
  }

  KrContextHandle context_ = 0;
  KrBufferHandle buffer_ = 0;
  std::uint32_t syntax_ = 0;  // of the field read last
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Contexts read the client configuration: name one that does not exist.
  setenv("KTR_CLIENT_CONFIG", "/nonexistent/riviz-fuzz/client.conf", 1);
  unsetenv("KTR_CLIENT_TRACE");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Reader reader;
  std::span<const std::uint8_t> input(data, size);
  std::size_t calls = input.empty() ? 0 : std::min<std::size_t>(input[0], input.size() - 1);
  std::span<const std::uint8_t> script = input.subspan(input.empty() ? 0 : 1, calls);
  reader.Load(input.subspan(input.empty() ? 0 : 1 + calls));
  if (script.empty()) {
    reader.Walk();
  } else {
    for (std::uint8_t op : script) reader.Call(op);
  }
  return 0;
}
