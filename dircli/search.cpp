// Searching the subordinates or the subtree of an entry through a filter, results resumed by position.
#include "dircli/field_values.h"
#include "dircli/filter.h"
#include "dircli/value_codec.h"

using namespace dircli;

namespace {

// One candidate as the filter sees it.
struct Candidate {
  const store::EntryRow* row;
  const std::vector<FieldValues>* fields;  // null until a term needs them
};

class Matcher {
 public:
  Matcher(Session& session, std::vector<FilterToken> tokens) : session_(session), tokens_(std::move(tokens)) {}

  bool NeedsFields() const {
    for (size_t i = 0; i < tokens_.size(); ++i) {
      if (tokens_[i].token == KR_FTOK_FIELD && (i == 0 || (tokens_[i - 1].token != KR_FTOK_RDN &&
                                                           tokens_[i - 1].token != KR_FTOK_BASE_LAYOUT))) {
        return true;
      }
    }
    return false;
  }

  // Or of ands, the tokens checked by CheckFilter.
  Result<bool> Match(const Candidate& c) {
    if (tokens_.size() <= 1) return true;
    bool any = false, all = true;
    size_t i = 0;
    while (i < tokens_.size()) {
      KR_ASSIGN_OR_RETURN(bool term, Term(c, &i));
      all = all && term;
      uint32_t op = tokens_[i].token;
      ++i;
      if (op != KR_FTOK_AND) {
        any = any || all;
        all = true;
      }
      if (op == KR_FTOK_END) break;
    }
    return any;
  }

 private:
  Result<bool> Term(const Candidate& c, size_t* i) {
    const FilterToken& subject = tokens_[*i];
    if (subject.token == KR_FTOK_RDN || subject.token == KR_FTOK_BASE_LAYOUT) {
      std::string text;
      if (subject.token == KR_FTOK_RDN) {
        text = c.row->rdn;
      } else if (const store::LayoutDef* l = session_.schema().LayoutById(c.row->layout)) {
        text = l->name;
      }
      const FilterToken& next = tokens_[*i + 1];
      if (next.token == KR_FTOK_FIELD) {
        *i += 2;
        auto rdn = ParseRdn(text);
        return WildcardMatch(next.value, text) ||
               (subject.token == KR_FTOK_RDN && rdn.ok() && WildcardMatch(next.value, rdn->value));
      }
      *i += 3;
      return WildcardMatch(tokens_[*i - 1].value, text);
    }
    ++*i;
    const store::FieldTypeDef* def = subject.value == "*" ? nullptr : session_.schema().Field(subject.value);
    const FieldValues* held = nullptr;
    for (const FieldValues& f : *c.fields) {
      if (f.field == def) held = &f;
    }
    if (tokens_[*i].token != KR_FTOK_EQUALS) return subject.value == "*" ? !c.fields->empty() : held != nullptr;
    const FilterToken& value = tokens_[*i + 1];
    *i += 2;
    if (!held) return false;
    if (def->syntax != value.syntax && !(IsTextSyntax(def->syntax) && IsTextSyntax(value.syntax))) return false;
    bool pattern = IsTextSyntax(def->syntax) && def->syntax != KR_SYN_DIST_NAME &&
                   value.value.find('*') != std::string::npos;
    std::string key;
    if (def->syntax == KR_SYN_DIST_NAME) {
      auto target = session_.Resolve(value.value, false);
      if (!target.ok()) return false;
      key = "#" + std::to_string(target->id);
    } else {
      key = MatchKey(def->syntax, value.value);
    }
    for (const store::StoredValue& v : held->values) {
      if (pattern ? WildcardMatch(value.value, v.data) : StoredMatchKey(*def, v) == key) return true;
    }
    return false;
  }

  Session& session_;
  std::vector<FilterToken> tokens_;
};

Result<std::vector<FilterToken>> FilterOf(KrBufferHandle handle) {
  std::vector<FilterToken> tokens;
  if (!handle) return tokens;
  Buffer* buf = FindBuffer(handle);
  if (!buf) return Status::Error(KR_ERR_INVALID_HANDLE, "unknown filter buffer");
  RawItem item;
  if (buf->operation != KR_OP_SEARCH_FILTER || !ItemAt(*buf, 0, &item) || item.tag != Tag::kFilter ||
      !DecodeFilter(item.payload, &tokens)) {
    return Status::Error(KR_ERR_INVALID_REQUEST, "not a filter buffer");
  }
  KR_RETURN_IF_ERROR(CheckFilter(tokens));
  return tokens;
}

// Every entry below base (one level or all), in name order level by level, that matches.
Result<std::vector<int64_t>> Find(Session& session, const store::EntryRow& base, bool subtree,
                                  Matcher& matcher) {
  std::vector<int64_t> found;
  std::vector<int64_t> pending{base.id};
  bool fields = matcher.NeedsFields();
  for (size_t next = 0; next < pending.size(); ++next) {
    std::vector<store::EntryRow> children;
    {
      store::Stmt s = session.store().db().Prepare(
          "SELECT id, rdn, layout, child_count FROM entry WHERE parent = ?1 ORDER BY rdn");
      s.Bind(1, pending[next]);
      while (s.Step()) {
        store::EntryRow row;
        row.id = s.Int(0);
        row.rdn = std::string(s.Text(1));
        row.layout = s.Int(2);
        row.child_count = static_cast<uint32_t>(s.Int(3));
        children.push_back(std::move(row));
      }
      KR_RETURN_IF_ERROR(s.status());
    }
    for (const store::EntryRow& row : children) {
      std::vector<FieldValues> values;
      if (fields) {
        KR_ASSIGN_OR_RETURN(values, EntryFields(session, row.id));
      }
      KR_ASSIGN_OR_RETURN(bool match, matcher.Match(Candidate{&row, &values}));
      if (match) found.push_back(row.id);
      if (subtree && row.child_count > 0) pending.push_back(row.id);
    }
  }
  return found;
}

Status Search(Context& ctx, const char* base, uint32_t scope, uint32_t info_type, uint32_t all,
              KrBufferHandle request, KrBufferHandle filter, int32_t* iteration, KrBufferHandle result) {
  if (!base) return Status::Error(KR_ERR_INVALID_REQUEST, "no base name");
  if (info_type > KR_INFO_NAMES_VALUES) return Status::Error(KR_ERR_INVALID_REQUEST, "unknown information type");
  Buffer* out = FindBuffer(result);
  if (!out) return Status::Error(KR_ERR_INVALID_HANDLE, "unknown result buffer");
  std::string signature = "search:" + std::string(base) + ":" + std::to_string(scope);
  KR_ASSIGN_OR_RETURN(Iteration it, LoadIteration(ctx, iteration, KR_ITER_SEARCH, signature));
  Session session;
  KR_RETURN_IF_ERROR(session.Start(ctx, false));
  if (*iteration == -1) {
    KR_ASSIGN_OR_RETURN(std::vector<FilterToken> tokens, FilterOf(filter));
    KR_ASSIGN_OR_RETURN(store::EntryRow start, session.Resolve(base, ctx.FollowsAliases()));
    Matcher matcher(session, std::move(tokens));
    KR_ASSIGN_OR_RETURN(it.ids, Find(session, start, scope == KR_SCOPE_SUBTREE, matcher));
  }
  StartResult(*out);
  uint32_t written = 0;
  bool more = false;
  for (; it.position < static_cast<int64_t>(it.ids.size()); ++it.position) {
    auto entry = session.store().ById(it.ids[it.position]);
    if (!entry.ok()) continue;  // removed since the search began
    KR_ASSIGN_OR_RETURN(std::string dn, session.store().DnOf(entry->id));
    std::vector<FieldValues> fields;
    if (all || request) {
      KR_ASSIGN_OR_RETURN(fields, SelectFields(session, entry->id, all != 0, request));
    }
    KrEntryInfo info = session.InfoOf(*entry);
    // An entry goes whole, with all its fields, or waits for the next buffer.
    Buffer trial(static_cast<uint32_t>(Remaining(*out)));
    trial.bytes.clear();
    ItemBuilder head;
    head.Text(dn).U32(uint32_t(fields.size())).U32(info.flags).U32(info.subordinateCount)
        .U32(info.modificationTime).Text(info.baseLayout);
    int64_t field = 0, value = 0;
    uint32_t field_items = 0;
    bool fits = AppendItem(trial, Tag::kEntry, head);
    if (fits) {
      KR_ASSIGN_OR_RETURN(bool rest, AppendFields(session, trial, fields, info_type == KR_INFO_NAMES_VALUES,
                                                  &field, &value, &field_items));
      fits = !rest;
    }
    if (!fits) {
      if (written == 0) {
        StartResult(*out);
        return Status::Error(KR_ERR_RESULT_TOO_SMALL, "an entry does not fit the result buffer");
      }
      more = true;
      break;
    }
    out->bytes.insert(out->bytes.end(), trial.bytes.begin(), trial.bytes.end());
    ++written;
  }
  SetResultCount(*out, written);
  KR_RETURN_IF_ERROR(session.Commit());
  SaveIteration(ctx, iteration, std::move(it), more);
  return Status::Ok();
}

}  // namespace

extern "C" {

KrResult KrDSSearch(KrContextHandle context, const char* base, uint32_t scope, uint32_t infoType,
                    uint32_t allFields, KrBufferHandle request, KrBufferHandle filter, int32_t* iteration,
                    KrBufferHandle result) {
  return WithContext(context, [&](Context& ctx) -> Status {
    if (!iteration) return Status::Error(KR_ERR_INVALID_REQUEST, "no iteration handle");
    return Search(ctx, base, scope, infoType, allFields, request, filter, iteration, result);
  });
}

}  // extern "C"
