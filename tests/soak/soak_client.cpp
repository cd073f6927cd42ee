// The soak's client calls: requests written, results read back and checked against the header's layout.
#include "tests/soak/soak_client.h"

#include <unistd.h>

namespace soak {

namespace {

// Owns one client buffer.
class OwnedBuffer {
 public:
  // A constructor cannot return a result, so the status is kept and callers must test it before
  // they use get().
  explicit OwnedBuffer(uint32_t size) { status_ = KrDSAllocBuffer(size, &handle_); }
  // A copy would free the same handle twice.
  OwnedBuffer(const OwnedBuffer&) = delete;
  OwnedBuffer& operator=(const OwnedBuffer&) = delete;
  ~OwnedBuffer() {
    if (status_ == KR_OK) KrDSFreeBuffer(handle_);
  }
  KrResult status() const { return status_; }
  KrBufferHandle get() const { return handle_; }

 private:
  KrBufferHandle handle_ = 0;
  KrResult status_ = KR_OK;
};

// Owns one filter under construction.
class OwnedFilter {
 public:
  OwnedFilter() { status_ = KrDSAllocFilter(&handle_); }
  OwnedFilter(const OwnedFilter&) = delete;
  OwnedFilter& operator=(const OwnedFilter&) = delete;
  ~OwnedFilter() {
    if (status_ == KR_OK) KrDSFreeFilter(handle_, 0);
  }
  KrResult status() const { return status_; }
  KrFilterHandle get() const { return handle_; }

 private:
  KrFilterHandle handle_ = 0;
  KrResult status_ = KR_OK;
};

// Owns one ordered walk.
class OwnedWalk {
 public:
  // A zero handle means that no walk was made, so the destructor can run after a failed creation.
  // Once out() has been filled, each return from Walk or WalkTo ends the walk.
  OwnedWalk() = default;
  OwnedWalk(const OwnedWalk&) = delete;
  OwnedWalk& operator=(const OwnedWalk&) = delete;
  ~OwnedWalk() {
    if (handle_) KrDSItrDestroy(handle_);
  }
  KrIteratorHandle* out() { return &handle_; }
  KrIteratorHandle get() const { return handle_; }

 private:
  KrIteratorHandle handle_ = 0;
};

// One change of a modify request. values is empty for a change that names only the field, such as
// clearing it.
struct Change {
  uint32_t type;
  std::string field;
  std::vector<std::string> values;
};

}  // namespace

// A failed setup is not thrown but kept in status_, which each call returns before it does
// anything else; the failure thus reaches the caller as an ordinary result.
SoakClient::SoakClient() {
  status_ = KrDSCreateContext(&ctx_);
  if (status_ != KR_OK) return;
  const uint32_t flags = KR_CTX_FLAG_DEREF_ALIASES;
  status_ = KrDSSetContextValue(ctx_, KR_CTX_NAME_CONTEXT, "[Root]");
  // Skipped after a failure, so status_ keeps the first error.
  if (status_ == KR_OK) status_ = KrDSSetContextValue(ctx_, KR_CTX_FLAGS, &flags);
}

SoakClient::~SoakClient() {
  // Tests the handle and not status_, so a context that was created but could not be set up is
  // freed too.
  if (ctx_) KrDSFreeContext(ctx_);
}

// A garbled text comes first: it tells of an answer the client could not accept, about which the
// library's own detail may say nothing. Calls clear it when they start, so it does not stick to a
// later one.
std::string SoakClient::Detail() const {
  if (!garbled_.empty()) return garbled_;
  char text[512] = "";
  if (KrDSGetErrorDetail(ctx_, text, sizeof text) != KR_OK) return "(no detail)";
  return text;
}

// Keeps the text for Detail and returns kGarbled, so a check can report and leave in one
// statement.
KrResult SoakClient::Garbled(const std::string& what) {
  garbled_ = what;
  return kGarbled;
}

KrResult SoakClient::Add(const std::string& dn, const char* layout, const FieldTexts& fields) {
  if (status_ != KR_OK) return status_;
  garbled_.clear();
  OwnedBuffer request(4096);
  if (request.status() != KR_OK) return request.status();
  KrResult r = KrDSInitBuffer(ctx_, KR_OP_ADD_ENTRY, request.get());
  // The class goes in first, with its own syntax; the other fields are all written as case-ignore
  // strings. After the first failure r stops the remaining writes.
  if (r == KR_OK) r = KrDSPutFieldName(ctx_, request.get(), "Object Class");
  if (r == KR_OK) r = KrDSPutFieldValue(ctx_, request.get(), KR_SYN_CLASS_NAME, layout);
  for (const auto& [field, values] : fields) {
    if (r == KR_OK) r = KrDSPutFieldName(ctx_, request.get(), field.c_str());
    for (const std::string& v : values) {
      if (r == KR_OK) r = KrDSPutFieldValue(ctx_, request.get(), KR_SYN_CI_STRING, v.c_str());
    }
  }
  // Reported as garbled and not as r, so a request that could not be written is a fault whatever
  // codes the caller allows.
  if (r != KR_OK) return Garbled("add request not written: " + std::to_string(r));
  return KrDSAddEntry(ctx_, dn.c_str(), nullptr, 0, request.get());
}

KrResult SoakClient::AddUser(const std::string& dn, const std::string& surname,
                             const std::vector<std::string>& descriptions) {
  return Add(dn, "User", {{"Surname", {surname}}, {"Description", descriptions}});
}

KrResult SoakClient::AddUnit(const std::string& dn) { return Add(dn, "Organizational Unit", {}); }

KrResult SoakClient::Modify(const std::string& dn, uint32_t change, const std::string& field,
                            const std::vector<std::string>& values, uint32_t change2) {
  if (status_ != KR_OK) return status_;
  garbled_.clear();
  std::vector<Change> changes;
  // A second change acts on the same field, and only it carries the values. Both go into one
  // request in this order, as clearing after adding would take the new value away again.
  if (change2) {
    changes.push_back({change, field, {}});
    changes.push_back({change2, field, values});
  } else {
    changes.push_back({change, field, values});
  }
  OwnedBuffer request(4096);
  if (request.status() != KR_OK) return request.status();
  KrResult r = KrDSInitBuffer(ctx_, KR_OP_MODIFY_ENTRY, request.get());
  for (const Change& c : changes) {
    if (r == KR_OK) r = KrDSPutChange(ctx_, request.get(), c.type, c.field.c_str());
    for (const std::string& v : c.values) {
      if (r == KR_OK) r = KrDSPutFieldValue(ctx_, request.get(), KR_SYN_CI_STRING, v.c_str());
    }
  }
  if (r != KR_OK) return Garbled("modify request not written: " + std::to_string(r));
  return KrDSModifyEntry(ctx_, dn.c_str(), nullptr, 0, request.get());
}

// Clears and adds within one modify call. Two separate calls would let a reader find the entry
// without a surname in between.
KrResult SoakClient::ReplaceSurname(const std::string& dn, const std::string& surname) {
  return Modify(dn, KR_CHANGE_CLEAR_FIELD, "Surname", {surname}, KR_CHANGE_ADD_VALUE);
}

KrResult SoakClient::AddDescription(const std::string& dn, const std::string& value) {
  return Modify(dn, KR_CHANGE_ADD_VALUE, "Description", {value});
}

KrResult SoakClient::RemoveDescription(const std::string& dn, const std::string& value) {
  return Modify(dn, KR_CHANGE_REMOVE_VALUE, "Description", {value});
}

KrResult SoakClient::Rename(const std::string& dn, const std::string& new_rdn) {
  if (status_ != KR_OK) return status_;
  garbled_.clear();
  return KrDSRenameEntry(ctx_, dn.c_str(), new_rdn.c_str(), 1);
}

KrResult SoakClient::Move(const std::string& dn, const std::string& new_parent) {
  if (status_ != KR_OK) return status_;
  garbled_.clear();
  return KrDSMoveEntry(ctx_, dn.c_str(), new_parent.c_str(), nullptr);
}

KrResult SoakClient::Remove(const std::string& dn) {
  if (status_ != KR_OK) return status_;
  garbled_.clear();
  return KrDSRemoveEntry(ctx_, dn.c_str());
}

KrResult SoakClient::Info(const std::string& dn, KrEntryInfo* info) {
  if (status_ != KR_OK) return status_;
  garbled_.clear();
  // The call hands the name back as well; it is dropped, and callers get only info.
  char name[KR_MAX_DN_BYTES] = "";
  return KrDSReadEntryInfo(ctx_, dn.c_str(), name, info);
}

// The buffer is read strictly in order, and the calls take no index: a field's name, then size and
// value for each of its values. Leaving one out would make the next name start in the wrong place.
// Values are appended to out, so a field that is split over several parts of an answer comes
// together again.
KrResult SoakClient::TakeFields(KrBufferHandle result, uint32_t fields, FieldTexts* out) {
  for (uint32_t f = 0; f < fields; ++f) {
    char name[KR_MAX_SCHEMA_NAME_BYTES] = "";
    uint32_t values = 0, syntax = 0;
    if (KrResult r = KrDSGetFieldName(ctx_, result, name, &values, &syntax); r != KR_OK) {
      return Garbled("field " + std::to_string(f) + " of " + std::to_string(fields) +
                     " unreadable: " + std::to_string(r));
    }
    // Creates the field even when it has no values, so an empty field stays distinct from an
    // absent one when reads are compared.
    std::vector<std::string>& texts = (*out)[name];
    for (uint32_t v = 0; v < values; ++v) {
      uint32_t size = 0;
      // Asked again for each value, because values of one field can differ in length and the block
      // must hold the current one.
      if (KrResult r = KrDSComputeValueSize(ctx_, result, syntax, &size); r != KR_OK) {
        return Garbled(std::string("value size of ") + name + " unreadable: " + std::to_string(r));
      }
      std::string block(size, '\0');
      if (KrResult r = KrDSGetFieldValue(ctx_, result, syntax, block.data()); r != KR_OK) {
        return Garbled(std::string("value of ") + name + " unreadable: " + std::to_string(r));
      }
      // The soak reads only the case-ignore strings it writes (Surname, Description, CN).
      if (syntax != KR_SYN_CI_STRING) {
        return Garbled(std::string("a value of ") + name + " comes with syntax " +
                       std::to_string(syntax));
      } else if (block.find('\0') == std::string::npos) {
        // The size has to include the terminator, so a block without a zero byte is malformed.
        return Garbled(std::string("a text value of ") + name + " is not terminated");
      } else {
        // Copies up to the first zero, so a block of 8 bytes holding Bob and then zeros gives just
        // Bob.
        texts.emplace_back(block.c_str());
      }
    }
  }
  return KR_OK;
}

// Joins the parts of one answer into out, which is emptied first. parts, when given, ends up as
// the number of calls made; a value of 1 means that everything came at once.
KrResult SoakClient::Read(const std::string& dn, const std::vector<std::string>& fields,
                          uint32_t buffer_size, FieldTexts* out, int* parts) {
  if (status_ != KR_OK) return status_;
  garbled_.clear();
  out->clear();
  OwnedBuffer request(4096), result(buffer_size);
  if (request.status() != KR_OK) return request.status();
  if (result.status() != KR_OK) return result.status();
  KrResult r = KrDSInitBuffer(ctx_, KR_OP_READ, request.get());
  for (const std::string& f : fields) {
    if (r == KR_OK) r = KrDSPutFieldName(ctx_, request.get(), f.c_str());
  }
  if (r != KR_OK) return Garbled("read request not written: " + std::to_string(r));
  // -1 asks for the start of the answer, and finding -1 again after a call means that nothing is
  // left.
  int32_t iteration = -1;
  if (parts) *parts = 0;
  do {
    const int32_t before = iteration;
    if (parts) ++*parts;
    r = KrDSReadEntry(ctx_, dn.c_str(), KR_INFO_NAMES_VALUES, 0, request.get(), &iteration,
                      result.get());
    if (r != KR_OK) {
      // A failed call must leave the handle as it was, and this is checked before the handle is
      // used again.
      if (iteration != before) return Garbled("a failed read moved its iteration handle");
      if (iteration != -1) KrDSCloseIteration(ctx_, iteration, KR_ITER_LIST);
      return r;
    }
    uint32_t count = 0;
    if (KrDSGetFieldCount(ctx_, result.get(), &count) != KR_OK) return Garbled("no field count");
    // A part that brings nothing but says there is more could keep the loop going without
    // progress. An empty last part is a valid answer: the entry has none of the fields asked for.
    if (count == 0 && iteration != -1) return Garbled("an empty part of a read that goes on");
    if (KrResult t = TakeFields(result.get(), count, out); t != KR_OK) {
      if (iteration != -1) KrDSCloseIteration(ctx_, iteration, KR_ITER_LIST);
      return t;
    }
  } while (iteration != -1);
  return KR_OK;
}

// Adds the entries of one filled buffer to out. Each entry's fields follow its name in the buffer,
// so they must be taken before the next name is read.
KrResult SoakClient::TakeEntries(KrBufferHandle result, std::vector<Found>* out) {
  uint32_t count = 0;
  if (KrResult r = KrDSGetEntryCount(ctx_, result, &count); r != KR_OK) {
    return Garbled("no entry count: " + std::to_string(r));
  }
  for (uint32_t i = 0; i < count; ++i) {
    char name[KR_MAX_DN_BYTES] = "";
    uint32_t fields = 0;
    KrEntryInfo info{};
    if (KrResult r = KrDSGetEntryName(ctx_, result, name, &fields, &info); r != KR_OK) {
      return Garbled("entry " + std::to_string(i) + " of " + std::to_string(count) +
                     " unreadable: " + std::to_string(r));
    }
    Found found{name, info.flags, info.subordinateCount, {}};
    if (KrResult r = TakeFields(result, fields, &found.fields); r != KR_OK) return r;
    // Added only once its fields are read, so an entry that breaks off half way does not show up
    // in out.
    out->push_back(std::move(found));
  }
  return KR_OK;
}

// The loop that listings and searches share. call makes one request with the current handle and
// refills result, so the entries are taken out before the next call overwrites them. kind tells
// the library which sort of iteration to close when the loop stops early.
KrResult SoakClient::TakeAll(const char* what, uint32_t kind, KrBufferHandle result,
                             std::vector<Found>* out,
                             const std::function<KrResult(int32_t*)>& call) {
  int32_t iteration = -1;
  do {
    const int32_t before = iteration;
    KrResult r = call(&iteration);
    if (r != KR_OK) {
      // On a first call the handle is still -1 and there is nothing to close; a failure later on
      // leaves an open iteration, which is closed before the result goes back.
      if (iteration != before)
        return Garbled(std::string("a failed ") + what + " moved its iteration handle");
      if (iteration != -1) KrDSCloseIteration(ctx_, iteration, kind);
      return r;
    }
    const size_t had = out->size();
    if (KrResult t = TakeEntries(result, out); t != KR_OK) {
      if (iteration != -1) KrDSCloseIteration(ctx_, iteration, kind);
      return t;
    }
    // out may hold entries from earlier parts, so progress is measured by its growth. Nothing
    // found in the last part is fine, as with an empty container.
    if (out->size() == had && iteration != -1)
      return Garbled(std::string("an empty part of a ") + what + " that goes on");
  } while (iteration != -1);
  return KR_OK;
}

KrResult SoakClient::List(const std::string& parent, uint32_t buffer_size,
                          std::vector<Found>* out) {
  if (status_ != KR_OK) return status_;
  garbled_.clear();
  out->clear();
  OwnedBuffer result(buffer_size);
  if (result.status() != KR_OK) return result.status();
  // The lambda refers to locals of this method, which is sound because TakeAll calls it only
  // before it returns.
  return TakeAll("listing", KR_ITER_LIST, result.get(), out, [&](int32_t* iteration) {
    return KrDSListChildren(ctx_, parent.c_str(), iteration, result.get());
  });
}

KrResult SoakClient::Search(const std::string& base, const Term* term, const std::string& field,
                            uint32_t buffer_size, std::vector<Found>* out) {
  if (status_ != KR_OK) return status_;
  garbled_.clear();
  out->clear();
  OwnedBuffer filter(4096), request(4096), result(buffer_size);
  // Tests all three buffers, also when no filter is needed, so one allocation failure ends the
  // search before anything is written.
  for (const OwnedBuffer* b : {&filter, &request, &result}) {
    if (b->status() != KR_OK) return b->status();
  }
  KrResult r = KR_OK;
  if (term) {
    OwnedFilter tokens;
    if (tokens.status() != KR_OK) return tokens.status();
    // A term without a field matches the relative name, with its value given as a distinguished
    // name. Otherwise the tokens go in reading order: Surname, equals, t0e*, end.
    if (term->field.empty()) {
      r = KrDSAddFilterToken(tokens.get(), KR_FTOK_RDN, nullptr, 0);
      if (r == KR_OK)
        r = KrDSAddFilterToken(tokens.get(), KR_FTOK_FIELD, term->value.c_str(), KR_SYN_DIST_NAME);
    } else {
      r = KrDSAddFilterToken(tokens.get(), KR_FTOK_FIELD, term->field.c_str(), KR_SYN_CI_STRING);
      if (r == KR_OK) r = KrDSAddFilterToken(tokens.get(), KR_FTOK_EQUALS, nullptr, 0);
      if (r == KR_OK)
        r = KrDSAddFilterToken(tokens.get(), KR_FTOK_VALUE, term->value.c_str(), KR_SYN_CI_STRING);
    }
    if (r == KR_OK) r = KrDSAddFilterToken(tokens.get(), KR_FTOK_END, nullptr, 0);
    if (r == KR_OK) r = KrDSInitBuffer(ctx_, KR_OP_SEARCH_FILTER, filter.get());
    if (r == KR_OK) r = KrDSPutFilter(ctx_, filter.get(), tokens.get(), 0);
    // Leaves before the request is written, since a search sent without its filter would return
    // everything and look like a wrong answer.
    if (r != KR_OK) return Garbled("filter not written: " + std::to_string(r));
  }
  r = KrDSInitBuffer(ctx_, KR_OP_SEARCH, request.get());
  // A field name goes into the request only when values are wanted, and info below has to agree:
  // names alone, or names with values.
  if (r == KR_OK && !field.empty()) r = KrDSPutFieldName(ctx_, request.get(), field.c_str());
  if (r != KR_OK) return Garbled("search request not written: " + std::to_string(r));
  const uint32_t info = field.empty() ? KR_INFO_NAMES : KR_INFO_NAMES_VALUES;
  return TakeAll("search", KR_ITER_SEARCH, result.get(), out, [&](int32_t* iteration) {
    // Without a term the filter handle is 0, and the search takes in the whole subtree.
    return KrDSSearch(ctx_, base.c_str(), KR_SCOPE_SUBTREE, info, 0, request.get(),
                      term ? filter.get() : 0, iteration, result.get());
  });
}

KrResult SoakClient::Walk(const std::string& base, uint32_t scope, const char* index, uint32_t step,
                          uint32_t buffer_size, std::vector<Found>* out) {
  if (status_ != KR_OK) return status_;
  garbled_.clear();
  out->clear();
  OwnedBuffer result(buffer_size);
  if (result.status() != KR_OK) return result.status();
  OwnedWalk walk;
  // Direct children are walked as a list, wider scopes as a search. Only the list has no scope
  // argument of its own.
  KrResult r = scope == KR_SCOPE_SUBORDINATES
                   ? KrDSItrCreateList(ctx_, base.c_str(), nullptr, index, walk.out())
                   : KrDSItrCreateSearch(ctx_, base.c_str(), scope, KR_INFO_NAMES, 0, 0, 0, 0, 0,
                                         index, nullptr, KR_ITR_FORWARD, 0, walk.out());
  if (r != KR_OK) return r;
  // A list walk is live: between an empty step and the end check a writer may add an entry past
  // it, so an empty step is a fault only when it keeps happening.
  int empty_steps = 0;
  // Each turn is one step of up to step entries; the inner loop collects the parts of that step
  // when the buffer cannot hold them together. Twelve entries with a step of 5 come as 5, 5, 2 and
  // then none.
  for (;;) {
    const size_t had = out->size();
    // Starts afresh for each step: the walk keeps its place itself, and this handle only joins the
    // parts of a single step.
    int32_t iteration = -1;
    do {
      const int32_t before = iteration;
      r = KrDSItrGetNext(walk.get(), step, &iteration, result.get());
      if (r != KR_OK) {
        if (iteration != before) return Garbled("a failed step moved its iteration handle");
        return r;
      }
      if (KrResult t = TakeEntries(result.get(), out); t != KR_OK) return t;
    } while (iteration != -1);
    uint32_t at_end = 0;
    if (KrResult e = KrDSItrAtEOF(walk.get(), &at_end); e != KR_OK) return e;
    // The walk is over only when a step brought nothing and the end is reported. An end reported
    // after a step with entries is not acted on, so one more step follows.
    if (out->size() == had) {
      if (at_end) return KR_OK;
      // Eight empty steps in a row are let pass, and the ninth is garbled.
      if (++empty_steps > 8) return Garbled("steps kept handing out nothing before the end");
      continue;
    }
    // Only empty steps in succession count, so a single one now and then on a long walk does no
    // harm.
    empty_steps = 0;
    // Measured over all parts of the step together, so a step of 5 that arrives as 3 and 3 is
    // caught.
    if (out->size() - had > step) return Garbled("a step handed out more entries than asked for");
  }
}

// Places a list walk on the entry that matches value, moves it on by skip entries and reads the
// one it then stands on. The walk does not have to be read from its start.
KrResult SoakClient::WalkTo(const std::string& parent, const std::string& value, int32_t skip,
                            std::vector<Found>* out) {
  if (status_ != KR_OK) return status_;
  garbled_.clear();
  out->clear();
  OwnedBuffer result(4096);
  if (result.status() != KR_OK) return result.status();
  OwnedWalk walk;
  KrResult r = KrDSItrCreateList(ctx_, parent.c_str(), nullptr, nullptr, walk.out());
  if (r == KR_OK) r = KrDSItrTypeDown(walk.get(), nullptr, value.c_str(), KR_TYPEDOWN_EXACT, 0);
  uint32_t moved = 0;
  // A skip of 0 is not sent, so moved stays 0 and the test below has to look at skip first.
  if (r == KR_OK && skip) r = KrDSItrSkip(walk.get(), skip, &moved);
  if (r != KR_OK) return r;
  // Catches only a skip that did not move at all; one that stopped short hands out another entry,
  // which the caller notices by its name.
  if (skip && !moved) return Garbled("a skip within the walk did not move");
  int32_t iteration = -1;
  r = KrDSItrGetCurrent(walk.get(), &iteration, result.get());
  if (r != KR_OK) return r;
  // One entry with its name alone should fit the buffer, so an answer that goes on is a fault and
  // not something to join.
  if (iteration != -1) return Garbled("one current entry did not fit 4096 bytes");
  return TakeEntries(result.get(), out);
}

}  // namespace soak
