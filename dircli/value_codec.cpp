// Value records per syntax: encoding caller records, laying records out in caller blocks, matching keys.
#include "dircli/value_codec.h"

#include <cstring>
#include <vector>

#include "dircli/buffer.h"
#include "dircli/names.h"

namespace dircli {

namespace {

// This is 8388608 bytes: a run of exactly that length passes and one byte more is refused. The cap
// holds for each part, so a list or a postal address may add up to more.
constexpr size_t kMaxPart = 8u * 1024u * 1024u;  // one text or byte run of a value

Status Violation(const char* why) { return Status::Error(KR_ERR_SYNTAX_VIOLATION, why); }

// Appends parts of canonical bytes.
struct Out {
  // Its payload becomes the canonical bytes. Layout has to read the parts back in the order they
  // were appended here.
  ItemBuilder b;
  void U32(uint32_t v) { b.U32(v); }
  // A null pointer is encoded as an empty text, so decoding gives a pointer to a lone zero byte,
  // not null. The scan stops one byte past the cap, which is enough to tell too long from just
  // fitting.
  bool Text(const char* s) {
    size_t n = s ? strnlen(s, kMaxPart + 1) : 0;
    if (n > kMaxPart) return false;
    b.Text(std::string_view(s ? s : "", n));
    return true;
  }
  // Null data is accepted only with length 0; otherwise false makes EncodeRecord refuse the
  // record.
  bool Bytes(const uint8_t* p, uint32_t n) {
    if (n > kMaxPart || (n && !p)) return false;
    b.Text(std::string_view(reinterpret_cast<const char*>(p), n));
    return true;
  }
};

// Appends a linked list in list order, with part encoding one node. It fails on an empty chain, on
// the first node that part refuses and on node 65537, so a list that loops back on itself ends
// instead of growing the output forever.
template <typename Node>
bool EncodeChain(const Node* node, Out& out, bool (*part)(const Node*, Out&)) {
  size_t count = 0;
  for (const Node* n = node; n; n = n->next) {
    if (++count > 65536) return false;  // a cycle or a runaway chain
    if (!part(n, out)) return false;
  }
  return count > 0;
}

// Lays a record out in a caller block, or only measures it when base is null.
class Block {
 public:
  explicit Block(uint8_t* base) : base_(base) {}
  size_t Alloc(size_t n, size_t align) {
    used_ = (used_ + align - 1) / align * align;
    size_t at = used_;
    used_ += n;
    return at;
  }
  template <typename T>
  T* At(size_t offset) {
    return base_ ? reinterpret_cast<T*>(base_ + offset) : nullptr;
  }
  // Copies a run (with a zero after it when text) and returns its address in the block.
  template <typename P>
  P* Copy(std::string_view run, bool text) {
    if (run.empty() && !text) return nullptr;
    size_t at = Alloc(run.size() + (text ? 1 : 0), 1);
    if (!base_) return nullptr;
    std::memcpy(base_ + at, run.data(), run.size());
    if (text) base_[at + run.size()] = 0;
    return reinterpret_cast<P*>(base_ + at);
  }
  size_t used() const { return used_; }

 private:
  uint8_t* base_;
  size_t used_ = 0;
};

// Lays out the record of canonical bytes; false for damaged bytes.
bool Layout(uint32_t syntax, std::string_view bytes, Block& block) {
  ItemReader in(bytes);
  std::string_view a, b;
  uint32_t x = 0, y = 0, z = 0;
  switch (syntax) {
    case KR_SYN_DIST_NAME:
    case KR_SYN_CE_STRING:
    case KR_SYN_CI_STRING:
    case KR_SYN_PR_STRING:
    case KR_SYN_NU_STRING:
    case KR_SYN_TEL_NUMBER:
    case KR_SYN_CLASS_NAME: block.Copy<char>(bytes, true); return true;
    case KR_SYN_BOOLEAN: {
      if (bytes.size() != 1) return false;
      size_t at = block.Alloc(1, 1);
      if (auto* p = block.At<uint8_t>(at)) *p = uint8_t(bytes[0]);
      return true;
    }
    case KR_SYN_INTEGER:
    case KR_SYN_COUNTER:
    case KR_SYN_TIME:
    case KR_SYN_INTERVAL: {
      if (!in.U32(&x)) return false;
      size_t at = block.Alloc(4, 4);
      if (auto* p = block.At<uint32_t>(at)) *p = x;
      return true;
    }
    case KR_SYN_CI_LIST:
    case KR_SYN_OCTET_LIST: {
      std::vector<std::string_view> items;
      while (in.Text(&a)) items.push_back(a);
      if (items.empty()) return false;
      bool text = syntax == KR_SYN_CI_LIST;
      size_t node = text ? sizeof(KrCaseIgnoreListRecord) : sizeof(KrOctetListRecord);
      size_t first = block.Alloc(node * items.size(), alignof(void*));
      for (size_t i = 0; i < items.size(); ++i) {
        size_t at = first + i * node;
        if (text) {
          char* s = block.Copy<char>(items[i], true);
          if (auto* n = block.At<KrCaseIgnoreListRecord>(at)) {
            n->item = s;
            n->next = i + 1 < items.size() ? block.At<KrCaseIgnoreListRecord>(at + node) : nullptr;
          }
        } else {
          uint8_t* d = block.Copy<uint8_t>(items[i], false);
          if (auto* n = block.At<KrOctetListRecord>(at)) {
            n->length = uint32_t(items[i].size());
            n->data = d;
            n->next = i + 1 < items.size() ? block.At<KrOctetListRecord>(at + node) : nullptr;
          }
        }
      }
      return true;
    }
    case KR_SYN_OCTET_STRING: {
      if (!in.Text(&a)) return false;
      size_t at = block.Alloc(sizeof(KrOctetStringRecord), alignof(void*));
      uint8_t* d = block.Copy<uint8_t>(a, false);
      if (auto* r = block.At<KrOctetStringRecord>(at)) *r = {uint32_t(a.size()), d};
      return true;
    }
    case KR_SYN_FAX_NUMBER: {
      if (!in.Text(&a) || !in.U32(&x)) return false;
      b = in.Rest();
      if (b.size() != (size_t(x) + 7) / 8) return false;
      size_t at = block.Alloc(sizeof(KrFaxNumberRecord), alignof(void*));
      char* num = block.Copy<char>(a, true);
      uint8_t* bits = block.Copy<uint8_t>(b, false);
      if (auto* r = block.At<KrFaxNumberRecord>(at)) *r = {num, x, bits};
      return true;
    }
    case KR_SYN_NET_ADDRESS: {
      if (!in.U32(&x) || !in.Text(&a)) return false;
      size_t at = block.Alloc(sizeof(KrNetAddressRecord), alignof(void*));
      uint8_t* d = block.Copy<uint8_t>(a, false);
      if (auto* r = block.At<KrNetAddressRecord>(at)) *r = {x, uint32_t(a.size()), d};
      return true;
    }
    case KR_SYN_EMAIL_ADDRESS: {
      if (!in.U32(&x) || !in.Text(&a)) return false;
      size_t at = block.Alloc(sizeof(KrEMailAddressRecord), alignof(void*));
      char* s = block.Copy<char>(a, true);
      if (auto* r = block.At<KrEMailAddressRecord>(at)) *r = {x, s};
      return true;
    }
    case KR_SYN_PATH: {
      if (!in.U32(&x) || !in.Text(&a) || !in.Text(&b)) return false;
      size_t at = block.Alloc(sizeof(KrPathRecord), alignof(void*));
      char* v = block.Copy<char>(a, true);
      char* p = block.Copy<char>(b, true);
      if (auto* r = block.At<KrPathRecord>(at)) *r = {x, v, p};
      return true;
    }
    case KR_SYN_REPLICA_POINTER: {
      if (!in.Text(&a) || !in.U32(&x) || !in.U32(&y) || !in.U32(&z)) return false;
      size_t at = block.Alloc(sizeof(KrReplicaPointerRecord), alignof(void*));
      char* s = block.Copy<char>(a, true);
      if (auto* r = block.At<KrReplicaPointerRecord>(at)) *r = {s, x, y, z};
      return true;
    }
    case KR_SYN_OBJECT_ACL: {
      if (!in.Text(&a) || !in.Text(&b) || !in.U32(&x)) return false;
      size_t at = block.Alloc(sizeof(KrObjectACLRecord), alignof(void*));
      char* f = block.Copy<char>(a, true);
      char* s = block.Copy<char>(b, true);
      if (auto* r = block.At<KrObjectACLRecord>(at)) *r = {f, s, x};
      return true;
    }
    case KR_SYN_PO_ADDRESS: {
      std::string_view lines[6];
      for (auto& line : lines) {
        if (!in.Text(&line)) return false;
      }
      size_t at = block.Alloc(sizeof(KrPostalAddressRecord), alignof(void*));
      char* copies[6];
      for (int i = 0; i < 6; ++i) copies[i] = block.Copy<char>(lines[i], true);
      if (auto* r = block.At<KrPostalAddressRecord>(at))
        std::memcpy(r->lines, copies, sizeof copies);
      return true;
    }
    case KR_SYN_TIMESTAMP:
    case KR_SYN_STREAM: {
      if (!in.U32(&x) || !in.U32(&y)) return false;
      size_t at = block.Alloc(8, 4);
      if (auto* r = block.At<uint32_t>(at)) {
        r[0] = x;
        r[1] = y;
      }
      return true;
    }
    case KR_SYN_BACK_LINK: {
      if (!in.U32(&x) || !in.Text(&a)) return false;
      size_t at = block.Alloc(sizeof(KrBackLinkRecord), alignof(void*));
      char* s = block.Copy<char>(a, true);
      if (auto* r = block.At<KrBackLinkRecord>(at)) *r = {x, s};
      return true;
    }
    case KR_SYN_TYPED_NAME: {
      if (!in.Text(&a) || !in.U32(&x) || !in.U32(&y)) return false;
      size_t at = block.Alloc(sizeof(KrTypedNameRecord), alignof(void*));
      char* s = block.Copy<char>(a, true);
      if (auto* r = block.At<KrTypedNameRecord>(at)) *r = {s, x, y};
      return true;
    }
    case KR_SYN_HOLD: {
      if (!in.Text(&a) || !in.U32(&x)) return false;
      size_t at = block.Alloc(sizeof(KrHoldRecord), alignof(void*));
      char* s = block.Copy<char>(a, true);
      if (auto* r = block.At<KrHoldRecord>(at)) *r = {s, x};
      return true;
    }
    default: return false;
  }
}

// Removes the characters of drop wherever they stand, not only at the ends: with a blank and a
// hyphen in drop, 555-12 34 becomes 5551234.
std::string Squeeze(std::string_view s, std::string_view drop) {
  std::string out;
  for (char c : s) {
    if (drop.find(c) == std::string_view::npos) out.push_back(c);
  }
  return out;
}

}  // namespace

bool IsTextSyntax(uint32_t syntax) {
  switch (syntax) {
    case KR_SYN_DIST_NAME:
    case KR_SYN_CE_STRING:
    case KR_SYN_CI_STRING:
    case KR_SYN_PR_STRING:
    case KR_SYN_NU_STRING:
    case KR_SYN_TEL_NUMBER:
    case KR_SYN_CLASS_NAME: return true;
    default: return false;
  }
}

// A range test alone, so 0 and 28 fail; it does not ask whether EncodeRecord has a case for the
// number.
bool IsKnownSyntax(uint32_t syntax) { return syntax >= 1 && syntax <= 27; }

Result<std::string> EncodeRecord(uint32_t syntax, const void* record) {
  if (!record) return Violation("no value record");
  Out out;
  if (IsTextSyntax(syntax)) {
    const char* s = static_cast<const char*>(record);
    size_t n = strnlen(s, kMaxPart + 1);
    if (n > kMaxPart) return Violation("text too long");
    if (n == 0) return Violation("empty text");
    return std::string(s, n);
  }
  bool ok = true;
  switch (syntax) {
    case KR_SYN_BOOLEAN: return std::string(1, *static_cast<const uint8_t*>(record) ? '\1' : '\0');
    case KR_SYN_INTEGER:
    case KR_SYN_COUNTER:
    case KR_SYN_TIME:
    case KR_SYN_INTERVAL: {
      uint32_t v;
      std::memcpy(&v, record, 4);
      out.U32(v);
      break;
    }
    case KR_SYN_CI_LIST:
      ok = EncodeChain<KrCaseIgnoreListRecord>(
          static_cast<const KrCaseIgnoreListRecord*>(record), out,
          [](const KrCaseIgnoreListRecord* n, Out& o) { return o.Text(n->item); });
      break;
    case KR_SYN_OCTET_LIST:
      ok = EncodeChain<KrOctetListRecord>(
          static_cast<const KrOctetListRecord*>(record), out,
          [](const KrOctetListRecord* n, Out& o) { return o.Bytes(n->data, n->length); });
      break;
    case KR_SYN_OCTET_STRING: {
      auto* r = static_cast<const KrOctetStringRecord*>(record);
      ok = out.Bytes(r->data, r->length);
      break;
    }
    case KR_SYN_FAX_NUMBER: {
      auto* r = static_cast<const KrFaxNumberRecord*>(record);
      if (r->bitCount > kMaxPart * 8) return Violation("fax bit data too long");
      size_t nbytes = (size_t(r->bitCount) + 7) / 8;
      if (nbytes && !r->bits) return Violation("fax bit data missing");
      ok = out.Text(r->number);
      out.U32(r->bitCount);
      if (nbytes) out.b.Raw(std::string_view(reinterpret_cast<const char*>(r->bits), nbytes));
      break;
    }
    case KR_SYN_NET_ADDRESS: {
      auto* r = static_cast<const KrNetAddressRecord*>(record);
      out.U32(r->type);
      ok = out.Bytes(r->data, r->length);
      break;
    }
    case KR_SYN_EMAIL_ADDRESS: {
      auto* r = static_cast<const KrEMailAddressRecord*>(record);
      out.U32(r->type);
      ok = out.Text(r->address);
      break;
    }
    case KR_SYN_PATH: {
      auto* r = static_cast<const KrPathRecord*>(record);
      out.U32(r->nameSpaceType);
      ok = out.Text(r->volumeName) && out.Text(r->path);
      break;
    }
    case KR_SYN_REPLICA_POINTER: {
      auto* r = static_cast<const KrReplicaPointerRecord*>(record);
      ok = out.Text(r->serverName);
      out.U32(r->replicaType);
      out.U32(r->replicaNumber);
      out.U32(r->count);
      break;
    }
    case KR_SYN_OBJECT_ACL: {
      auto* r = static_cast<const KrObjectACLRecord*>(record);
      ok = out.Text(r->protectedFieldName) && out.Text(r->subjectName);
      out.U32(r->privileges);
      break;
    }
    case KR_SYN_PO_ADDRESS: {
      auto* r = static_cast<const KrPostalAddressRecord*>(record);
      for (const char* line : r->lines) ok = ok && out.Text(line);
      break;
    }
    case KR_SYN_TIMESTAMP: {
      auto* r = static_cast<const KrTimeStampRecord*>(record);
      out.U32(r->wholeSeconds);
      out.U32(r->eventID);
      break;
    }
    case KR_SYN_STREAM:
      // A stream's record only makes the field exist; its content moves through KrDSOpenStream.
      out.U32(0);
      out.U32(0);
      break;
    case KR_SYN_BACK_LINK: {
      auto* r = static_cast<const KrBackLinkRecord*>(record);
      out.U32(r->remoteID);
      ok = out.Text(r->objectName);
      break;
    }
    case KR_SYN_TYPED_NAME: {
      auto* r = static_cast<const KrTypedNameRecord*>(record);
      ok = out.Text(r->objectName);
      out.U32(r->level);
      out.U32(r->interval);
      break;
    }
    case KR_SYN_HOLD: {
      auto* r = static_cast<const KrHoldRecord*>(record);
      ok = out.Text(r->objectName);
      out.U32(r->amount);
      break;
    }
    default: return Violation("unknown syntax");
  }
  if (!ok) return Violation("malformed value record");
  return out.b.payload();
}

// Runs the layout without a base, so offsets are counted and nothing is written. Even an empty
// text gives 1, which leaves 0 to mean damaged bytes alone.
size_t RecordSize(uint32_t syntax, std::string_view bytes) {
  Block block(nullptr);
  if (!Layout(syntax, bytes, block)) return 0;
  return block.used();
}

Status DecodeRecord(uint32_t syntax, std::string_view bytes, void* block_start) {
  if (!block_start) return Status::Error(KR_ERR_INVALID_REQUEST, "no record block");
  // The block must be aligned for pointers, and no bound is checked while writing. The record's
  // pointers are addresses inside this block, so copying its bytes elsewhere leaves them pointing
  // here.
  Block block(static_cast<uint8_t*>(block_start));
  if (!Layout(syntax, bytes, block)) return Status::Error(KR_ERR_STORE_FAILURE, "damaged value");
  return Status::Ok();
}

std::string MatchKey(uint32_t syntax, std::string_view bytes) {
  switch (syntax) {
    case KR_SYN_CI_STRING:
    case KR_SYN_CLASS_NAME:
    case KR_SYN_DIST_NAME: return Lower(Trim(bytes));
    case KR_SYN_NU_STRING: return Squeeze(bytes, " ");
    case KR_SYN_TEL_NUMBER: return Squeeze(bytes, " -");
    case KR_SYN_CI_LIST: {
      ItemReader in(bytes);
      ItemBuilder key;
      std::string_view item;
      while (in.Text(&item)) key.Text(Lower(Trim(item)));
      return key.payload();
    }
    default: return std::string(bytes);
  }
}

size_t LimitSize(uint32_t syntax, std::string_view bytes) {
  if (IsTextSyntax(syntax)) return bytes.size();
  ItemReader in(bytes);
  std::string_view run;
  uint32_t x;
  switch (syntax) {
    case KR_SYN_OCTET_STRING: return in.Text(&run) ? run.size() : bytes.size();
    case KR_SYN_NET_ADDRESS:
    case KR_SYN_EMAIL_ADDRESS: return in.U32(&x) && in.Text(&run) ? run.size() : bytes.size();
    case KR_SYN_INTEGER:
    case KR_SYN_COUNTER:
    case KR_SYN_INTERVAL: {
      // Integer limits bound the value itself.
      return in.U32(&x) ? x : 0;
    }
    default: return bytes.size();
  }
}

}  // namespace dircli
