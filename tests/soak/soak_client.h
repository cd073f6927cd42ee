// SoakClient: one context of the client C API with the calls the soak makes, answering plain values and result codes.
//
// A client belongs to the thread that made it, as its context does (kr_dircli.h, convention 3);
// each actor of the soak, in this process or in a child, makes its own. The calls never stop at
// a failure: they hand its code back, so the caller can judge it. A result buffer that the
// client cannot read back after the call succeeded answers kGarbled, which no call of the
// library answers, with what went wrong in Detail().
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dircli/include/kr_dircli.h"

namespace soak {

// A successful call whose result could not be read as the header describes it.
constexpr KrResult kGarbled = 1;

// Field name to its values as text (the soak writes and reads case-ignore strings only).
using FieldTexts = std::map<std::string, std::vector<std::string>>;

struct Found {
  std::string name;    // distinguished name, or the relative name for listings
  uint32_t flags = 0;  // KrEntryInfo flags
  uint32_t subordinates = 0;
  FieldTexts fields;
};

// A search filter of one term: field (or the relative name when field is empty) equals value,
// where a value ending in "*" is a prefix.
struct Term {
  std::string field;
  std::string value;
};

class SoakClient {
 public:
  // A context on the configured default tree with names counted from "[Root]", following aliases.
  SoakClient();
  SoakClient(const SoakClient&) = delete;
  SoakClient& operator=(const SoakClient&) = delete;
  ~SoakClient();

  // KR_OK when the context was made; every call fails with this code otherwise.
  KrResult status() const { return status_; }
  // The client's reason for the last failure, or what was garbled.
  std::string Detail() const;

  KrResult AddUser(const std::string& dn, const std::string& surname,
                   const std::vector<std::string>& descriptions);
  KrResult AddUnit(const std::string& dn);
  KrResult ReplaceSurname(const std::string& dn, const std::string& surname);
  KrResult AddDescription(const std::string& dn, const std::string& value);
  KrResult RemoveDescription(const std::string& dn, const std::string& value);
  KrResult Rename(const std::string& dn, const std::string& new_rdn);
  KrResult Move(const std::string& dn, const std::string& new_parent);
  KrResult Remove(const std::string& dn);

  KrResult Info(const std::string& dn, KrEntryInfo* info);
  // The named fields of dn, read through a result buffer of buffer_size bytes; *parts (when
  // given) is the number of calls the read took.
  KrResult Read(const std::string& dn, const std::vector<std::string>& fields, uint32_t buffer_size,
                FieldTexts* out, int* parts = nullptr);
  // The children of parent by relative name, in listing passes of buffer_size bytes.
  KrResult List(const std::string& parent, uint32_t buffer_size, std::vector<Found>* out);
  // The subtree of base that term admits (every entry when term is null), with the values of
  // field when it is not empty, in result parts of buffer_size bytes.
  KrResult Search(const std::string& base, const Term* term, const std::string& field,
                  uint32_t buffer_size, std::vector<Found>* out);
  // An ordered walk over the subtree of base (scope KR_SCOPE_SUBTREE) or the children of base
  // (KR_SCOPE_SUBORDINATES, a list walk) by index, read forward step entries at a time.
  KrResult Walk(const std::string& base, uint32_t scope, const char* index, uint32_t step,
                uint32_t buffer_size, std::vector<Found>* out);
  // A list walk over the children of parent by the default index, typed down to value exactly,
  // moved by skip: the current entry then (none at the end).
  KrResult WalkTo(const std::string& parent, const std::string& value, int32_t skip,
                  std::vector<Found>* out);

 private:
  KrResult Modify(const std::string& dn, uint32_t change, const std::string& field,
                  const std::vector<std::string>& values, uint32_t change2 = 0);
  KrResult Add(const std::string& dn, const char* layout, const FieldTexts& fields);
  KrResult Garbled(const std::string& what);
  // Reads the entries of a listing, search or walk result into out.
  KrResult TakeEntries(KrBufferHandle result, std::vector<Found>* out);
  // Repeats call (a listing or search of iteration kind into result) until it has given
  // everything, taking the entries of each part.
  KrResult TakeAll(const char* what, uint32_t kind, KrBufferHandle result, std::vector<Found>* out,
                   const std::function<KrResult(int32_t*)>& call);
  KrResult TakeFields(KrBufferHandle result, uint32_t fields, FieldTexts* out);

  KrContextHandle ctx_ = 0;
  KrResult status_ = KR_OK;
  std::string garbled_;
};

}  // namespace soak
