// Rights from "Object ACL" grants on an entry and its ancestors, evaluated once per ancestor per operation.
#include "dircli/rights.h"

#include "dircli/buffer.h"
#include "dircli/field_values.h"
#include "dircli/names.h"
#include "dircli/session.h"

namespace dircli {

// Rebuilds the name from its parsed parts so that two spellings can be compared as plain strings:
// parts "CN=Ann" and "O=Lab" become "cn=ann.o=lab".
std::string CanonicalDn(std::string_view dn) {
  auto parts = SplitDn(dn);
  // A name that cannot be split still gets a comparable form, its own text trimmed and lowered,
  // instead of an error.
  if (!parts.ok()) return Lower(Trim(dn));
  std::string out;
  for (const Rdn& r : parts.value()) {
    if (!out.empty()) out += '.';
    out += Lower(r.text);
  }
  return out.empty() ? Lower(kRootName) : out;
}

// Masks drop bits that have no meaning for the kind of grant: privileges of 63 become 31 as entry
// rights and 47 as field rights, where bit 16 is unused.
void Rights::Grant(std::string_view protected_name, uint32_t privileges) {
  if (EqualsNoCase(protected_name, rights::kEntryRightsName)) {
    entry_ |= privileges & rights::kEntryMask;
  } else if (EqualsNoCase(protected_name, rights::kAllFieldsRightsName)) {
    all_fields_ |= privileges & rights::kFieldMask;
  } else if (!protected_name.starts_with('[')) {
    // Other bracketed names protect nothing this store knows of.
    std::string name = Lower(Trim(protected_name));
    // Each field has one element, and repeated grants are joined into it by OR, so the order of
    // grants does not matter.
    for (auto& [field, granted] : fields_) {
      if (field == name) {
        granted |= privileges & rights::kFieldMask;
        return;
      }
    }
    fields_.emplace_back(std::move(name), privileges & rights::kFieldMask);
  }
}

// Only ever adds rights. Nothing granted on an ancestor can be taken away by an entry further
// down.
void Rights::Merge(const Rights& other) {
  entry_ |= other.entry_;
  all_fields_ |= other.all_fields_;
  for (const auto& [field, granted] : other.fields_) Grant(field, granted);
}

uint32_t Rights::EntryRights() const {
  return (entry_ & rights::kEntrySupervisor) ? rights::kEntryMask : entry_;
}

// Joins the grants for all fields with those for this one, then expands the result. The stored
// bits stay as granted, since implied rights are worked out only here.
uint32_t Rights::FieldRights(std::string_view field_name) const {
  if (entry_ & rights::kEntrySupervisor) return rights::kFieldMask;
  uint32_t r = all_fields_;
  if (!fields_.empty()) {
    std::string name = Lower(field_name);
    for (const auto& [field, granted] : fields_) {
      if (field == name) r |= granted;
    }
  }
  if (r & rights::kFieldSupervisor) return rights::kFieldMask;
  // Read (2) becomes 3 with compare, write (4) becomes 12 with self, and both together give 15.
  if (r & rights::kFieldRead) r |= rights::kFieldCompare;
  if (r & rights::kFieldWrite) r |= rights::kFieldSelf;
  return r;
}

// Collects only the grants stored on this one entry; inheritance is added by At and Of. A schema
// without an "Object ACL" field yields no rights rather than an error.
Result<Rights> RightsCache::Granted(Session& session, int64_t id) {
  Rights granted;
  const store::FieldTypeDef* acl = session.schema().Field("Object ACL");
  if (!acl) return granted;
  // The login's canonical name is worked out once and kept, as it is compared with the subject of
  // many grants.
  if (!me_known_) {
    const store::Identity& who = session.who();
    me_ = who.anonymous ? std::string() : CanonicalDn(who.dn);
    me_known_ = true;
  }
  std::vector<store::StoredValue> values;
  KR_RETURN_IF_ERROR(session.store().LoadFieldValues(id, acl->id, &values));
  for (const store::StoredValue& v : values) {
    ItemReader in(v.data);
    std::string_view field, subject;
    uint32_t privileges = 0;
    // A value that does not parse grants nothing, and the remaining values are still evaluated.
    if (!in.Text(&field) || !in.Text(&subject) || !in.U32(&privileges)) continue;
    std::string who = Trim(subject);
    bool matches = EqualsNoCase(who, rights::kPublicSubject);
    // An empty me_ marks an anonymous context, which therefore can match neither "[Root]" nor a
    // named subject. Bracketed subjects are kept out of the name comparison.
    if (!matches && !me_.empty()) {
      matches = EqualsNoCase(who, rights::kRootSubject) ||
                (!who.starts_with('[') && CanonicalDn(who) == me_);
    }
    if (matches) granted.Grant(field, privileges);
  }
  return granted;
}

// Kept results are not refreshed, so an ACL changed later in the same operation does not show in
// them.
Result<const Rights*> RightsCache::At(Session& session, int64_t id) {
  if (auto hit = at_.find(id); hit != at_.end()) return &hit->second;
  // Climb to the nearest ancestor already known (or the root), then fill in downwards.
  std::vector<int64_t> chain{id};
  const Rights* above = nullptr;
  // The bound ends the climb even if parent links form a loop.
  for (int depth = 0; depth < 256; ++depth) {
    KR_ASSIGN_OR_RETURN(store::EntryRow row, session.store().ById(chain.back()));
    if (row.parent == 0) break;
    if (auto hit = at_.find(row.parent); hit != at_.end()) {
      above = &hit->second;
      break;
    }
    chain.push_back(row.parent);
  }
  // Copied before anything is added to at_, so the entries below extend their own set and not the
  // kept one.
  Rights inherited = above ? *above : Rights();
  // chain runs from the entry upwards, so going backwards handles the topmost first. For chain {7,
  // 3, 1}, entry 1 is stored first, then 3 with the rights of 1, then 7 with both.
  for (size_t i = chain.size(); i-- > 0;) {
    KR_ASSIGN_OR_RETURN(Rights own, Granted(session, chain[i]));
    inherited.Merge(own);
    at_[chain[i]] = inherited;
  }
  // chain starts with id, so the loop has just stored it. The pointer survives later insertions,
  // because unordered_map does not move its elements.
  return &at_[id];
}

// A hit means the entry was met earlier as an ancestor. Otherwise its rights are those at its
// parent joined with its own grants.
Result<Rights> RightsCache::Of(Session& session, const store::EntryRow& entry) {
  if (auto hit = at_.find(entry.id); hit != at_.end()) return hit->second;
  // The entry itself is not kept: a listing meets each child once, its parent many times.
  Rights rights;
  if (entry.parent != 0) {
    KR_ASSIGN_OR_RETURN(const Rights* above, At(session, entry.parent));
    rights = *above;
  }
  KR_ASSIGN_OR_RETURN(Rights own, Granted(session, entry.id));
  rights.Merge(own);
  return rights;
}

// Readable fields are moved to a new list in their old order. The result tells the caller that the
// list is incomplete.
Result<bool> WithholdUnreadable(Session& session, const store::EntryRow& entry,
                                std::vector<FieldValues>* fields) {
  if (session.who().supervisor) return false;
  size_t before = fields->size();
  std::vector<FieldValues> kept;
  for (FieldValues& f : *fields) {
    KR_ASSIGN_OR_RETURN(bool readable, session.HasFieldRight(entry, *f.field, rights::kFieldRead));
    if (readable) kept.push_back(std::move(f));
  }
  *fields = std::move(kept);
  return fields->size() != before;
}

}  // namespace dircli

namespace dircli {

// The add right is asked for first, through the session. The parts are then searched for ACL
// values, which need the supervisor right on the parent because the new entry does not exist yet.
// An ACL part without values asks for nothing more.
Status RequireAddRights(Session& session, const store::EntryRow& parent,
                        const std::vector<RequestPart>& parts) {
  KR_RETURN_IF_ERROR(session.RequireEntryRight(parent, rights::kEntryAdd));
  if (session.who().supervisor) return Status::Ok();
  for (const RequestPart& part : parts) {
    const store::FieldTypeDef* f = session.schema().Field(part.field);
    if (f && f->syntax == KR_SYN_OBJECT_ACL && !part.values.empty()) {
      KR_RETURN_IF_ERROR(session.RequireEntryRight(parent, rights::kEntrySupervisor));
    }
  }
  return Status::Ok();
}

Status RequireModifyRights(Session& session, const store::EntryRow& entry,
                           const std::vector<RequestPart>& parts) {
  if (session.who().supervisor) return Status::Ok();
  for (const RequestPart& part : parts) {
    // An unknown field is the modify's own error to report.
    const store::FieldTypeDef* f = session.schema().Field(part.field);
    if (!f) continue;
    // Decided before the write check, so holding write on the ACL field is not enough.
    if (f->syntax == KR_SYN_OBJECT_ACL) {
      KR_RETURN_IF_ERROR(session.RequireEntryRight(entry, rights::kEntrySupervisor));
      continue;
    }
    KR_ASSIGN_OR_RETURN(bool write, session.HasFieldRight(entry, *f, rights::kFieldWrite));
    if (write) continue;
    // Clearing a field could remove other names too, and a part without values names nobody, so
    // neither counts as a change of the login's own name.
    bool own_name = part.change != KR_CHANGE_CLEAR_FIELD && f->syntax == KR_SYN_DIST_NAME &&
                    !part.values.empty();
    // Every value must resolve to the login itself. One other name, or a value that cannot be
    // converted, ends the loop and leaves write as the right required.
    for (size_t i = 0; own_name && i < part.values.size(); ++i) {
      auto named = StoredValueOf(session, *f, part.values[i].syntax, part.values[i].bytes);
      own_name = named.ok() && session.IsSelf(named->ref);
    }
    // Write is already known to be missing here, so asking for it again produces the refusal,
    // while an own-name change can still pass on the self right.
    KR_RETURN_IF_ERROR(
        session.RequireFieldRight(entry, *f, own_name ? rights::kFieldSelf : rights::kFieldWrite));
  }
  return Status::Ok();
}

namespace {

// The entry a distinguished name counted from the root stands for, aliases not followed; 0 when none.
Result<int64_t> EntryNamed(store::Store& st, std::string_view dn) {
  DnParts parts;
  if (!parts.Parse(dn).ok() || parts.empty()) return int64_t{0};
  KR_ASSIGN_OR_RETURN(int64_t id, st.RootId());
  // The last part lies nearest the root, so the walk goes backwards: for A.B.C it looks up C under
  // the root, then B, then A.
  for (size_t i = parts.size(); i-- > 0;) {
    auto child = st.Child(id, parts[i]);
    // A missing entry is an ordinary answer of 0, since a grant may name something that does not
    // exist. Other store errors are passed on.
    if (child.status().Is(KR_ERR_ENTRY_NOT_FOUND)) return int64_t{0};
    if (!child.ok()) return child.status();
    id = child->id;
  }
  return id;
}

Status Kept(const store::EntryRow& entry, bool itself, std::string_view what) {
  return Status::Error(KR_ERR_LOGIN_OR_LAST_SUPERVISOR,
                       entry.rdn + (itself ? " is " : " holds ") + std::string(what));
}

}  // namespace

// Reads only the grants on the root entry itself, and only those for "[Entry Rights]" that include
// the supervisor bit. Subjects may repeat or name no existing entry; callers have to resolve them.
Result<std::vector<std::string>> RootSupervisorSubjects(store::Store& st,
                                                        const store::Schema& schema) {
  std::vector<std::string> subjects;
  const store::FieldTypeDef* acl = schema.Field("Object ACL");
  if (!acl) return subjects;
  KR_ASSIGN_OR_RETURN(int64_t root, st.RootId());
  std::vector<store::StoredValue> values;
  KR_RETURN_IF_ERROR(st.LoadFieldValues(root, acl->id, &values));
  for (const store::StoredValue& v : values) {
    ItemReader in(v.data);
    std::string_view field, subject;
    uint32_t privileges = 0;
    if (in.Text(&field) && in.Text(&subject) && in.U32(&privileges) &&
        EqualsNoCase(field, rights::kEntryRightsName) && (privileges & rights::kEntrySupervisor)) {
      subjects.push_back(Trim(subject));
    }
  }
  return subjects;
}

Status RequireTreeStaysOpen(Session& session, const store::EntryRow& entry) {
  store::Store& st = session.store();
  const store::Identity& me = session.who();
  if (!me.anonymous) {
    // Checked before any grant is read, and applies to supervisors too: the login's entry may be
    // neither the affected entry nor below it.
    KR_ASSIGN_OR_RETURN(bool mine, st.IsWithin(me.entry, entry.id));
    if (mine) return Kept(entry, me.entry == entry.id, "the login of this context");
  }
  KR_ASSIGN_OR_RETURN(std::vector<std::string> subjects,
                      RootSupervisorSubjects(st, session.schema()));
  bool inside = false, itself = false, outside = false;
  for (const std::string& subject : subjects) {
    if (EqualsNoCase(subject, rights::kRootSubject) ||
        EqualsNoCase(subject, rights::kPublicSubject)) {
      return Status::Ok();
    }
    KR_ASSIGN_OR_RETURN(int64_t id, EntryNamed(st, subject));
    if (id == 0) continue;
    KR_ASSIGN_OR_RETURN(bool within, st.IsWithin(id, entry.id));
    // One supervisor outside is enough, so further ones outside need no password lookup. Those
    // within are still examined.
    if (!within && outside) continue;
    // Only a supervisor with a password can log in.
    KR_ASSIGN_OR_RETURN(std::string hash, st.PasswordHash(id));
    if (hash.empty()) continue;
    if (within) {
      inside = true;
      itself = itself || id == entry.id;
    } else {
      outside = true;
    }
  }
  // Refused only if the entry takes a usable supervisor with it and none remains elsewhere. If no
  // named supervisor can log in at all, inside is false and the change is allowed.
  if (inside && !outside) return Kept(entry, itself, "the last supervisor of the tree");
  return Status::Ok();
}

}  // namespace dircli
