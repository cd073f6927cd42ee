// Search filters: token lists built through a filter handle and put into a filter buffer.
#include "dircli/filter.h"

#include <cstring>
#include <optional>

#include "dircli/call_trace.h"
#include "dircli/context.h"
#include "dircli/field_values.h"
#include "dircli/value_codec.h"

namespace dircli {

// Builds search filters from tokens, carries them in a buffer and tests entries against them.
// Tokens gather behind a filter handle, KrDSPutFilter checks and encodes them into a filter
// buffer, and FilterOfBuffer decodes and checks them again for a search. Compile then turns the
// list into groups of terms: an entry matches when all terms of at least one group hold. Names,
// layouts and classes are looked up once during compilation, so that Match does little more than
// compare. CompileTerm reads ahead without bounds checks and therefore needs tokens that passed
// CheckFilter.
HandleTable<Filter>& Filters() {
  static HandleTable<Filter>* table = new HandleTable<Filter>();  // outlives every static
  return *table;
}

// Walks the list once, i standing on the next token to judge. FIELD EQUALS VALUE AND FIELD END
// stops at index 3 for the operator and at 5 for END, and passes because 5 + 1 is the size.
Status CheckFilter(const std::vector<FilterToken>& tokens) {
  // term (op term)* END, a term being a subject with an optional "equals value".
  size_t i = 0;
  // The bounds test lets the code below ask about a token past the end; the answer is simply no.
  auto at = [&](uint32_t t) { return i < tokens.size() && tokens[i].token == t; };
  // A lone END is the filter that admits everything. An empty list is not accepted: it fails below
  // for want of a first term.
  if (at(KR_FTOK_END) && tokens.size() == 1) return Status::Ok();
  while (true) {
    if (at(KR_FTOK_RDN) || at(KR_FTOK_BASE_LAYOUT)) {
      ++i;
      // A name or layout term has two forms, a FIELD token carrying the pattern or EQUALS with a
      // VALUE. CompileTerm tells them apart by the same token.
      if (at(KR_FTOK_FIELD)) {
        ++i;
      } else if (at(KR_FTOK_EQUALS) && i + 1 < tokens.size() &&
                 tokens[i + 1].token == KR_FTOK_VALUE) {
        i += 2;
      } else {
        return Status::Error(KR_ERR_INVALID_REQUEST, "a name or layout term needs a pattern");
      }
    } else if (at(KR_FTOK_FIELD)) {
      // A field without EQUALS is complete as it stands and asks whether the entry holds the field
      // at all.
      ++i;
      if (at(KR_FTOK_EQUALS)) {
        ++i;
        if (!at(KR_FTOK_VALUE))
          return Status::Error(KR_ERR_INVALID_REQUEST, "equals needs a value");
        ++i;
      }
    } else {
      return Status::Error(KR_ERR_INVALID_REQUEST, "a filter term starts with a field");
    }
    // END counts only as the last token, so anything after it fails the check.
    if (at(KR_FTOK_END) && i + 1 == tokens.size()) return Status::Ok();
    if (!at(KR_FTOK_AND) && !at(KR_FTOK_OR))
      return Status::Error(KR_ERR_INVALID_REQUEST, "terms are joined by and/or");
    ++i;
  }
}

std::string EncodeFilter(const std::vector<FilterToken>& tokens) {
  ItemBuilder b;
  // No count is written; DecodeFilter reads tokens until the bytes run out.
  for (const FilterToken& t : tokens) b.U32(t.token).U32(t.syntax).Text(t.value);
  return b.payload();
}

bool DecodeFilter(std::string_view bytes, std::vector<FilterToken>* tokens) {
  ItemReader in(bytes);
  while (true) {
    FilterToken t;
    std::string_view value;
    if (!in.U32(&t.token)) return true;
    // Input may end between tokens but not inside one. On failure tokens still holds those decoded
    // so far, so the caller must discard them.
    if (!in.U32(&t.syntax) || !in.Text(&value)) return false;
    t.value = std::string(value);
    tokens->push_back(std::move(t));
  }
}

Result<std::vector<FilterToken>> FilterOfBuffer(KrBufferHandle handle) {
  std::vector<FilterToken> tokens;
  // No buffer gives an empty list, which Compile treats like a lone END: everything matches.
  if (!handle) return tokens;
  Buffer* buf = FindBuffer(handle);
  if (!buf) return Status::Error(KR_ERR_INVALID_HANDLE, "unknown filter buffer");
  RawItem item;
  if (buf->operation != KR_OP_SEARCH_FILTER || !ItemAt(*buf, 0, &item) ||
      item.tag != Tag::kFilter || !DecodeFilter(item.payload, &tokens)) {
    return Status::Error(KR_ERR_INVALID_REQUEST, "not a filter buffer");
  }
  // Checked again because Compile trusts the order of the tokens, and what it gets here comes from
  // buffer bytes rather than from a filter handle.
  KR_RETURN_IF_ERROR(CheckFilter(tokens));
  return tokens;
}

namespace {

bool OnlyStars(std::string_view pattern) {
  // An empty pattern passes too, since it holds no character other than a star.
  return pattern.find_first_not_of('*') == std::string_view::npos;
}

// A term with the layouts it admits; dropped (nullopt) when it admits every layout.
std::optional<FilterTerm> LayoutTerm(const store::Schema& schema,
                                     std::unordered_set<int64_t> layouts) {
  // The ids all come from the schema's own layouts, so equal sizes mean that none is left out.
  // This is tested before the empty case, so a schema without layouts drops the term instead of
  // making it a never.
  if (layouts.size() == schema.layouts.size()) return std::nullopt;
  FilterTerm term;
  term.kind = layouts.empty() ? FilterTerm::kNever : FilterTerm::kLayouts;
  term.layouts = std::move(layouts);
  return term;
}

// One term from tokens[*i] on; nullopt for a term every entry meets.
Result<std::optional<FilterTerm>> CompileTerm(Session& session,
                                              const std::vector<FilterToken>& tokens, size_t* i) {
  // Leaves *i on the operator or END that follows the term, where Compile picks it up.
  const store::Schema& schema = session.schema();
  const FilterToken& subject = tokens[*i];
  FilterTerm never;
  if (subject.token == KR_FTOK_RDN || subject.token == KR_FTOK_BASE_LAYOUT) {
    bool by_pattern = tokens[*i + 1].token == KR_FTOK_FIELD;
    const std::string& pattern = by_pattern ? tokens[*i + 1].value : tokens[*i + 2].value;
    *i += by_pattern ? 2 : 3;
    // Dropped after *i has moved on, so the rest of the list is still read from the right place.
    if (OnlyStars(pattern)) return std::optional<FilterTerm>();
    if (subject.token == KR_FTOK_BASE_LAYOUT) {
      // The pattern is run over the schema's layout names now, leaving a set lookup for each
      // entry.
      std::unordered_set<int64_t> layouts;
      for (const store::LayoutDef& l : schema.layouts) {
        if (WildcardMatch(pattern, l.name)) layouts.insert(l.id);
      }
      return LayoutTerm(schema, std::move(layouts));
    }
    FilterTerm term;
    term.kind = FilterTerm::kRdn;
    term.pattern = pattern;
    // The FIELD form also tries the bare value of the relative name, the EQUALS form only the
    // whole. For an entry CN=Ann, the pattern Ann matches in the first form and not in the second.
    term.with_value = by_pattern;
    return std::optional<FilterTerm>(std::move(term));
  }
  const std::string& name = subject.value;
  ++*i;
  bool has_value = tokens[*i].token == KR_FTOK_EQUALS;
  const FilterToken* value = has_value ? &tokens[*i + 1] : nullptr;
  if (has_value) *i += 2;
  if (name == "*") {
    // A value compared with whichever field the entry has is not supported as a match: the term
    // never holds.
    if (has_value) return std::optional<FilterTerm>(never);
    FilterTerm term;
    term.kind = FilterTerm::kAnyField;
    return std::optional<FilterTerm>(std::move(term));
  }
  const store::FieldTypeDef* def = schema.Field(name);
  // An unknown field makes the term fail instead of the search, so another group joined by OR can
  // still match.
  if (!def) return std::optional<FilterTerm>(never);
  // Text syntaxes may stand in for one another; for the rest, the value must have exactly the
  // field's syntax.
  if (has_value && def->syntax != value->syntax &&
      !(IsTextSyntax(def->syntax) && IsTextSyntax(value->syntax))) {
    return std::optional<FilterTerm>(never);
  }
  // A star makes a pattern only in text. In a distinguished name it is left as part of the name,
  // which is resolved to an entry below.
  bool is_pattern = has_value && IsTextSyntax(def->syntax) && def->syntax != KR_SYN_DIST_NAME &&
                    value->value.find('*') != std::string::npos;
  // The class field is answered from the layouts and reads no stored values. Asking only whether
  // it is present is true of every entry, so that term is dropped.
  if (def->id == schema.object_class_field) {
    if (!has_value) return std::optional<FilterTerm>();
    std::string key = MatchKey(def->syntax, value->value);
    std::unordered_set<int64_t> layouts;
    for (const store::LayoutDef& l : schema.layouts) {
      // A layout is admitted if one class in its ancestry fits, so asking for a base class also
      // finds entries of the classes derived from it.
      for (const std::string& cls : l.ancestry) {
        if (is_pattern ? WildcardMatch(value->value, cls) : MatchKey(def->syntax, cls) == key) {
          layouts.insert(l.id);
          break;
        }
      }
    }
    return LayoutTerm(schema, std::move(layouts));
  }
  FilterTerm term;
  term.kind = FilterTerm::kField;
  term.field = def;
  term.has_value = has_value;
  term.is_pattern = is_pattern;
  if (!has_value) return std::optional<FilterTerm>(std::move(term));
  if (is_pattern) {
    term.pattern = value->value;
  } else if (def->syntax == KR_SYN_DIST_NAME) {
    auto target = session.Resolve(value->value, false);
    if (!target.ok()) {
      // A name that leads to no entry cannot equal a stored reference, so the term never holds.
      // Other failures, such as one of the store, are passed on and not taken for an empty result.
      if (target.status().Is(KR_ERR_ENTRY_NOT_FOUND) || target.status().Is(KR_ERR_ILLEGAL_NAME)) {
        return std::optional<FilterTerm>(never);
      }
      return target.status();
    }
    // Must have the form StoredMatchKey gives a name value, as ValueMeetsTerm compares the two
    // strings.
    term.key = "#" + std::to_string(target->id);
  } else {
    term.key = MatchKey(def->syntax, value->value);
  }
  return std::optional<FilterTerm>(std::move(term));
}

}  // namespace

// Meant for a field term that has a value: a pattern is matched against the stored bytes, other
// values by key.
bool ValueMeetsTerm(const FilterTerm& term, const store::StoredValue& value) {
  return term.is_pattern ? WildcardMatch(term.pattern, value.data)
                         : StoredMatchKey(*term.field, value) == term.key;
}

// AND binds tighter than OR: A AND B OR C gives the groups {A, B} and {C}. If B can never hold,
// only {C} is kept; if no group is left, nothing matches.
Result<CompiledFilter> CompiledFilter::Compile(Session& session,
                                               const std::vector<FilterToken>& tokens) {
  CompiledFilter compiled;
  if (tokens.size() <= 1) {
    // One group without terms, which every entry satisfies.
    compiled.groups_.emplace_back();
    return compiled;
  }
  std::vector<FilterTerm> group;
  bool possible = true;
  size_t i = 0;
  while (i < tokens.size()) {
    // Called even when the group is already lost, because it also moves i past the term.
    KR_ASSIGN_OR_RETURN(std::optional<FilterTerm> term, CompileTerm(session, tokens, &i));
    if (term && term->kind == FilterTerm::kNever) possible = false;
    // A dropped term adds nothing, so a group made only of such terms ends up empty and matches
    // every entry.
    if (term && possible) group.push_back(std::move(*term));
    uint32_t op = tokens[i++].token;
    if (op == KR_FTOK_AND) continue;
    // A group holding a term that never matches is left out altogether.
    if (possible) compiled.groups_.push_back(std::move(group));
    // The group may have been moved from; clearing it gives the next one a known empty start.
    group.clear();
    possible = true;
    if (op == KR_FTOK_END) break;
  }
  return compiled;
}

bool CompiledFilter::MatchesAll() const {
  for (const auto& group : groups_) {
    if (group.empty()) return true;
  }
  return false;
}

Result<bool> CompiledFilter::Match(Session& session, const store::EntryRow& entry,
                                   const FilterTerm* met) const {
  // Groups are tried in order and the first that holds decides, so later terms, with their store
  // reads, are skipped.
  for (const auto& group : groups_) {
    bool all = true;
    for (const FilterTerm& term : group) {
      KR_ASSIGN_OR_RETURN(bool holds, TermMatches(session, term, entry, met));
      if (!holds) {
        all = false;
        break;
      }
    }
    if (all) return true;
  }
  return false;
}

Result<bool> CompiledFilter::TermMatches(Session& session, const FilterTerm& term,
                                         const store::EntryRow& entry,
                                         const FilterTerm* met) const {
  switch (term.kind) {
    case FilterTerm::kRdn: {
      // The whole relative name is tried first, which spares parsing it when it already fits.
      if (WildcardMatch(term.pattern, entry.rdn)) return true;
      if (!term.with_value) return false;
      auto parsed = ParseRdn(entry.rdn);
      return parsed.ok() && WildcardMatch(term.pattern, parsed->value);
    }
    case FilterTerm::kLayouts: return term.layouts.count(entry.layout) > 0;
    case FilterTerm::kAnyField: {
      store::Stmt s = session.store().db().Prepare("SELECT 1 FROM value WHERE entry = ?1 LIMIT 1");
      s.Bind(1, entry.id);
      bool any = s.Step();
      // Step gives false both for no row and for a failure; the status tells them apart.
      KR_RETURN_IF_ERROR(s.status());
      return any;
    }
    case FilterTerm::kField: {
      KR_ASSIGN_OR_RETURN(bool may,
                          session.HasFieldRight(entry, *term.field, rights::kFieldCompare));
      // A field the login may not compare counts as not matching, whether or not the entry holds
      // it. This stands ahead of the shortcut for met, so a term already known to hold still needs
      // the right.
      if (!may) return false;
      // Recognised by address: met must point to the term inside this filter's groups, not to a
      // copy. It saves loading the values.
      if (&term == met) return true;
      std::vector<store::StoredValue> values;
      KR_RETURN_IF_ERROR(session.store().LoadFieldValues(entry.id, term.field->id, &values));
      if (!term.has_value) return !values.empty();
      // One fitting value is enough for a field with several.
      for (const store::StoredValue& v : values) {
        if (ValueMeetsTerm(term, v)) return true;
      }
      return false;
    }
    case FilterTerm::kNever: break;
  }
  return false;
}

}  // namespace dircli

using namespace dircli;

extern "C" {

KrResult KrDSAllocFilter(KrFilterHandle* cursor) {
  KR_TRACE_CALL(KrDSAllocFilter, cursor);
  if (!cursor) return KR_ERR_INVALID_REQUEST;
  try {
    KrFilterHandle handle = Filters().Add(std::make_unique<Filter>());
    if (!handle) return KR_ERR_INSUFFICIENT_MEMORY;
    *cursor = handle;
    return KR_OK;
  } catch (const std::bad_alloc&) {
    return KR_ERR_INSUFFICIENT_MEMORY;
  }
}

// Only the single token is checked here; whether the sequence makes sense is settled in
// KrDSPutFilter, so tokens can be added one by one.
KrResult KrDSAddFilterToken(KrFilterHandle cursor, uint32_t token, const void* value,
                            uint32_t syntax) {
  KR_TRACE_CALL(KrDSAddFilterToken, cursor, token, trace::FilterValue(token, value), syntax);
  Filter* filter = Filters().Find(cursor);
  if (!filter) return KR_ERR_INVALID_HANDLE;
  FilterToken t{token, syntax, {}};
  switch (token) {
    case KR_FTOK_END:
    case KR_FTOK_OR:
    case KR_FTOK_AND:
    case KR_FTOK_EQUALS:
    case KR_FTOK_RDN:
    case KR_FTOK_BASE_LAYOUT: break;
    case KR_FTOK_FIELD:
      if (!value) return KR_ERR_INVALID_REQUEST;
      // Reads at most KR_MAX_DN_BYTES, so a longer name is cut there and a missing terminator does
      // not lead the read further.
      t.value = std::string(static_cast<const char*>(value),
                            strnlen(static_cast<const char*>(value), KR_MAX_DN_BYTES));
      break;
    case KR_FTOK_VALUE: {
      if (!value) return KR_ERR_INVALID_REQUEST;
      // Encoded at once by the given syntax, so the filter keeps bytes of its own and not the
      // caller's pointer.
      auto bytes = EncodeRecord(syntax, value);
      if (!bytes.ok()) return bytes.status().code();
      t.value = std::move(bytes.value());
      break;
    }
    default: return KR_ERR_INVALID_REQUEST;
  }
  try {
    filter->tokens.push_back(std::move(t));
  } catch (const std::bad_alloc&) {
    return KR_ERR_INSUFFICIENT_MEMORY;
  }
  return KR_OK;
}

KrResult KrDSPutFilter(KrContextHandle context, KrBufferHandle buffer, KrFilterHandle cursor,
                       uint32_t reserved) {
  KR_TRACE_CALL(KrDSPutFilter, context, buffer, cursor, reserved);
  return WithContext(context, [&](Context&) -> Status {
    Filter* filter = Filters().Find(cursor);
    if (!filter) return Status::Error(KR_ERR_INVALID_HANDLE, "unknown filter");
    Buffer* buf = FindBuffer(buffer);
    if (!buf) return Status::Error(KR_ERR_INVALID_HANDLE, "unknown buffer");
    if (buf->operation != KR_OP_SEARCH_FILTER)
      return Status::Error(KR_ERR_INVALID_REQUEST, "not a filter buffer");
    // Comes before the buffer is cleared, so a malformed filter leaves the buffer's former content
    // in place.
    KR_RETURN_IF_ERROR(CheckFilter(filter->tokens));
    ItemBuilder item;
    item.Raw(EncodeFilter(filter->tokens));
    // A filter buffer holds one item, and FilterOfBuffer reads only the first. The former filter
    // is gone even if the new one does not fit.
    buf->bytes.clear();
    if (!AppendItem(*buf, Tag::kFilter, item)) return Status::Error(KR_ERR_REQUEST_FULL);
    return Status::Ok();
  });
}

KrResult KrDSFreeFilter(KrFilterHandle cursor, uint32_t reserved) {
  KR_TRACE_CALL(KrDSFreeFilter, cursor, reserved);
  // A buffer already filled from this filter keeps its encoded copy and stays usable.
  return Filters().Remove(cursor) ? KR_OK : KR_ERR_INVALID_HANDLE;
}

}  // extern "C"
