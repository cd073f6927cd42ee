// Filter: the token list behind a KrFilterHandle, its encoding inside a filter buffer, and its compiled form.
//
// A filter belongs to the thread that builds it. Tokens stay in the order added. A
// CompiledFilter is made inside one Session and used only during it, on its thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "dircli/handle_table.h"
#include "dircli/session.h"
#include "dircli/status.h"

namespace dircli {

struct FilterToken {
  uint32_t token = 0;
  uint32_t syntax = 0;
  std::string value;  // field name or pattern (text), or a value's canonical bytes
};

struct Filter {
  std::vector<FilterToken> tokens;
};

HandleTable<Filter>& Filters();

// KR_ERR_INVALID_REQUEST unless the tokens form terms joined by and/or, ending in END.
Status CheckFilter(const std::vector<FilterToken>& tokens);
std::string EncodeFilter(const std::vector<FilterToken>& tokens);
bool DecodeFilter(std::string_view bytes, std::vector<FilterToken>* tokens);

// The checked tokens of a filter buffer; no tokens (every entry) for handle 0.
Result<std::vector<FilterToken>> FilterOfBuffer(KrBufferHandle handle);

// One term of a compiled filter.
struct FilterTerm {
  enum Kind {
    kRdn,       // the relative name matches pattern (with_value: or its value part does)
    kLayouts,   // the entry's base layout is one of layouts
    kField,     // the entry holds field (with a value matching key or pattern when has_value)
    kAnyField,  // the entry holds some field
    kNever,     // matches nothing (an unknown field, a value of another syntax)
  };
  Kind kind = kNever;
  std::string pattern;
  bool with_value = false;
  std::unordered_set<int64_t> layouts;
  const store::FieldTypeDef* field = nullptr;
  bool has_value = false;
  bool is_pattern = false;
  std::string key;  // the value's match key
};

// Whether one stored value of a field term's field meets the term's value or pattern.
bool ValueMeetsTerm(const FilterTerm& term, const store::StoredValue& value);

// The filter as an or of and-groups, its names and layouts resolved against the schema.
// "Object Class" terms become layout terms: an entry's object classes are its base layout
// and the layouts that one is based on, written when the entry is added and never changed.
// Terms that every entry meets are dropped, so an empty group matches everything.
class CompiledFilter {
 public:
  static Result<CompiledFilter> Compile(Session& session, const std::vector<FilterToken>& tokens);

  const std::vector<std::vector<FilterTerm>>& groups() const { return groups_; }
  bool MatchesAll() const;

  // Whether an entry matches (its id, parent, relative name and base layout are used); reads
  // field values only for the field terms it has to decide. A field the login may not compare
  // on the entry counts as absent, so a filter cannot probe what the login may not see.
  // met: a term of this filter whose values the caller has already found to match (a value
  // read with its key); only the login's compare right is asked of it.
  Result<bool> Match(Session& session, const store::EntryRow& entry,
                     const FilterTerm* met = nullptr) const;

 private:
  Result<bool> TermMatches(Session& session, const FilterTerm& term, const store::EntryRow& entry,
                           const FilterTerm* met) const;

  std::vector<std::vector<FilterTerm>> groups_;
};

}  // namespace dircli
