// RecordReader: reads a value record (the Kr*Record layouts of kr_dircli.h) from its block,
// checking that every pointer it follows stays in the block and every text ends in it.
//
// Read gives a canonical text of what the record holds, so two records compare by their
// contents whatever their addresses. A pointer or a text that leaves the block aborts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "dircli/include/kr_dircli.h"
#include "fuzz/require.h"

namespace riviz_fuzz {

// Walks one record from the start of its block and appends what it finds to a string. The syntax
// picks the layout. Record checks that a whole struct fits before its fields are read, then Text
// and Bytes check what its pointers lead to, and Number takes the scalars. Fields go out in a
// fixed order per syntax, so equal contents give equal strings. The block is borrowed and must
// outlive the reader, and since output accumulates, each record needs a new reader.
class RecordReader {
 public:
  RecordReader(const void* block, std::size_t size)
      : base_(static_cast<const std::uint8_t*>(block)), size_(size) {}

  // REQUIRES: syntax has a record layout (any known syntax).
  std::string Read(std::uint32_t syntax) {
    switch (syntax) {
      case KR_SYN_DIST_NAME:
      case KR_SYN_CE_STRING:
      case KR_SYN_CI_STRING:
      case KR_SYN_PR_STRING:
      case KR_SYN_NU_STRING:
      case KR_SYN_TEL_NUMBER:
      // These records have no struct: the characters start at the block's first byte.
      case KR_SYN_CLASS_NAME: Text(reinterpret_cast<const char*>(base_)); break;
      case KR_SYN_BOOLEAN: Scalar<std::uint8_t>(); break;
      case KR_SYN_INTEGER:
      case KR_SYN_COUNTER:
      case KR_SYN_TIME:
      case KR_SYN_INTERVAL: Scalar<std::uint32_t>(); break;
      case KR_SYN_CI_LIST: {
        const auto* node = Record<KrCaseIgnoreListRecord>(base_);
        for (std::size_t count = 0; node; ++count) {
          // Nodes at distinct addresses in the block cannot outnumber its bytes, so only a chain
          // that revisits a node gets this far.
          Require(count < size_);  // a chain that loops
          Text(node->item);
          node = node->next ? Record<KrCaseIgnoreListRecord>(node->next) : nullptr;
        }
        break;
      }
      case KR_SYN_OCTET_LIST: {
        const auto* node = Record<KrOctetListRecord>(base_);
        for (std::size_t count = 0; node; ++count) {
          Require(count < size_);
          Bytes(node->data, node->length);
          node = node->next ? Record<KrOctetListRecord>(node->next) : nullptr;
        }
        break;
      }
      case KR_SYN_OCTET_STRING: {
        const auto* r = Record<KrOctetStringRecord>(base_);
        Bytes(r->data, r->length);
        break;
      }
      case KR_SYN_FAX_NUMBER: {
        const auto* r = Record<KrFaxNumberRecord>(base_);
        Text(r->number);
        Number(r->bitCount);
        // Bits round up to whole bytes: 9 bits take (9 + 7) / 8 = 2. The sum is made in 64 bits,
        // as in 32 bits a count of 4294967295 would wrap to 6 and check 0 bytes.
        Bytes(r->bits, (std::uint64_t{r->bitCount} + 7) / 8);
        break;
      }
      case KR_SYN_NET_ADDRESS: {
        const auto* r = Record<KrNetAddressRecord>(base_);
        Number(r->type);
        Bytes(r->data, r->length);
        break;
      }
      case KR_SYN_EMAIL_ADDRESS: {
        const auto* r = Record<KrEMailAddressRecord>(base_);
        Number(r->type);
        Text(r->address);
        break;
      }
      case KR_SYN_PATH: {
        const auto* r = Record<KrPathRecord>(base_);
        Number(r->nameSpaceType);
        Text(r->volumeName);
        Text(r->path);
        break;
      }
      case KR_SYN_REPLICA_POINTER: {
        const auto* r = Record<KrReplicaPointerRecord>(base_);
        Text(r->serverName);
        Number(r->replicaType);
        Number(r->replicaNumber);
        Number(r->count);
        break;
      }
      case KR_SYN_OBJECT_ACL: {
        const auto* r = Record<KrObjectACLRecord>(base_);
        Text(r->protectedFieldName);
        Text(r->subjectName);
        Number(r->privileges);
        break;
      }
      case KR_SYN_PO_ADDRESS: {
        const auto* r = Record<KrPostalAddressRecord>(base_);
        // Every line needs a terminated text in the block, even an empty one; a null pointer
        // aborts.
        for (const char* line : r->lines) Text(line);
        break;
      }
      case KR_SYN_TIMESTAMP:
      case KR_SYN_STREAM: {
        const auto* r = Record<KrTimeStampRecord>(base_);
        Number(r->wholeSeconds);
        Number(r->eventID);
        break;
      }
      case KR_SYN_BACK_LINK: {
        const auto* r = Record<KrBackLinkRecord>(base_);
        Number(r->remoteID);
        Text(r->objectName);
        break;
      }
      case KR_SYN_TYPED_NAME: {
        const auto* r = Record<KrTypedNameRecord>(base_);
        Text(r->objectName);
        Number(r->level);
        Number(r->interval);
        break;
      }
      case KR_SYN_HOLD: {
        const auto* r = Record<KrHoldRecord>(base_);
        Text(r->objectName);
        Number(r->amount);
        break;
      }
      default: Require(false);
    }
    return out_;
  }

 private:
  bool Inside(const void* p, std::uint64_t n) const {
    auto at = reinterpret_cast<std::uintptr_t>(p);
    auto begin = reinterpret_cast<std::uintptr_t>(base_);
    // The offset is bounded first so the subtraction cannot wrap, and no sum is formed that could
    // overflow. With size 16 and offset 12, n = 8 fails against the 4 bytes left. A null block
    // fails even for n = 0.
    return base_ && at >= begin && at - begin <= size_ && n <= size_ - (at - begin);
  }
  template <class R>
  const R* Record(const void* p) const {
    Require(Inside(p, sizeof(R)));
    return static_cast<const R*>(p);
  }
  template <class T>
  void Scalar() {
    Require(Inside(base_, sizeof(T)));
    T v;
    // Copied out, so the block need not be aligned for T.
    std::memcpy(&v, base_, sizeof v);
    Number(v);
  }
  // The semicolon keeps neighbours apart: 1 then 23 gives "1;23;", 12 then 3 gives "12;3;".
  void Number(std::uint64_t v) { out_ += std::to_string(v) + ';'; }
  void Text(const char* p) {
    // Must come first: it puts p before the block's end, so room is at least 1.
    Require(Inside(p, 1));
    std::size_t room =
        size_ - static_cast<std::size_t>(reinterpret_cast<const std::uint8_t*>(p) - base_);
    std::size_t n = strnlen(p, room);
    // Equality means no terminator was found: with room 4, "abc" and its null pass, but "abcd"
    // aborts.
    Require(n < room);
    out_ += std::to_string(n) + ':';
    out_.append(p, n);
  }
  void Bytes(const std::uint8_t* p, std::uint64_t n) {
    out_ += std::to_string(n) + ':';
    // An empty run may carry any pointer, null included, as it is never followed.
    if (n == 0) return;
    Require(Inside(p, n));
    out_.append(reinterpret_cast<const char*>(p), n);
  }

  const std::uint8_t* base_;
  std::size_t size_;
  std::string out_;
};

}  // namespace riviz_fuzz
