// Adding, modifying and removing entries of LDAP trees: requests made into one LDAP operation each, with the store's checks that need no server.
#include "dircli/ldap_update.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "dircli/ldap/ldap_mapping.h"
#include "dircli/ldap/ldap_search.h"
#include "dircli/ldap_backend.h"
#include "dircli/ldap_names.h"
#include "dircli/ldap_session.h"
#include "dircli/names.h"
#include "dircli/value_codec.h"

namespace dircli {
namespace {

// Adapts EncodeRecord to the callback form ldap::StoreValueOf takes: true with *bytes set, or
// false with the reason in *why. The output of the other outcome is left untouched.
bool EncodeForMapping(uint32_t syntax, const void* record, std::string* bytes, std::string* why) {
  Result<std::string> encoded = EncodeRecord(syntax, record);
  if (!encoded.ok()) {
    *why = encoded.status().detail();
    return false;
  }
  *bytes = std::move(*encoded);
  return true;
}

// The LDAP form of a request value of field f (LDAP attribute attribute); none for a stream
// value, which has no LDAP form (its content moves through KrDSOpenStream). A value whose LDAP
// form would lose part of it is refused.
Result<std::optional<std::string>> LdapFormOf(const store::FieldTypeDef& f,
                                              std::string_view attribute, const RequestValue& v,
                                              const LdapNaming& naming) {
  // Comes first because everything below reads v.bytes by f.syntax; a record of another syntax
  // would be decoded with the wrong shape.
  if (v.syntax != f.syntax) {
    return Status::Error(KR_ERR_SYNTAX_VIOLATION, "value for " + f.name + " is of another syntax");
  }
  // Name values leave before StoredValueWithoutTree, so their check is whether naming can turn
  // them into an LDAP name.
  if (f.syntax == KR_SYN_DIST_NAME) {
    KR_ASSIGN_OR_RETURN(std::string dn, naming.Dn(v.bytes));
    return std::optional<std::string>(std::move(dn));
  }
  // An ok result holding an empty optional means "valid, but nothing to send", which AppendValues
  // skips without counting it as a refusal.
  if (f.syntax == KR_SYN_STREAM) return std::optional<std::string>();
  // Just the status is kept: this call checks the value, and the LDAP form is still built from the
  // request's own bytes.
  KR_RETURN_IF_ERROR(StoredValueWithoutTree(f, v.syntax, v.bytes).status());
  if (IsTextSyntax(f.syntax)) return std::optional<std::string>(v.bytes);
  const size_t size = RecordSize(f.syntax, v.bytes);
  if (size == 0) return Status::Error(KR_ERR_SYNTAX_VIOLATION, "damaged value of " + f.name);
  // DecodeRecord writes a C record here, so the storage is made of max_align_t for alignment and
  // its length rounded up to whole elements. With 16-byte elements, a size of 20 gives (20 + 15) /
  // 16 = 2 elements, 32 bytes.
  std::vector<std::max_align_t> block((size + sizeof(std::max_align_t) - 1) /
                                      sizeof(std::max_align_t));
  KR_RETURN_IF_ERROR(DecodeRecord(f.syntax, v.bytes, block.data()));
  // Asked before converting, since a conversion can succeed and still drop part of the record; the
  // caller gets an error instead of a silently shortened value.
  if (std::string lost = ldap::LostInLdap(f.syntax, block.data()); !lost.empty()) {
    return Status::Error(KR_ERR_SYNTAX_VIOLATION, f.name + ": the LDAP attribute " +
                                                      std::string(attribute) + " holds " + lost);
  }
  std::string value, why;
  if (!ldap::LdapValueOf(f.syntax, block.data(), &value, &why)) {
    return Status::Error(KR_ERR_SYNTAX_VIOLATION, f.name + ": " + why);
  }
  return std::optional<std::string>(std::move(value));
}

// The key two LDAP values of field f compare equal by, as the store matches them.
std::string LdapValueKey(const store::FieldTypeDef& f, std::string_view value) {
  // A name that yields no key is compared by its raw text, so malformed names do not all become
  // equal to one another through an empty key.
  if (f.syntax == KR_SYN_DIST_NAME) {
    std::string key = ldap::LdapDnKey(value);
    return key.empty() ? std::string(value) : key;
  }
  if (IsTextSyntax(f.syntax)) return MatchKey(f.syntax, value);
  std::string bytes, why;
  // Other syntaxes are turned back into store bytes first, so two LDAP spellings of one stored
  // value share a key. A value that does not convert is keyed by its raw text.
  if (ldap::StoreValueOf(f.syntax, value, EncodeForMapping, &bytes, &why))
    return MatchKey(f.syntax, bytes);
  return std::string(value);
}

// Steps of an LdapEdit keep the returned pointer, and LdapEditOf compares it to recognize the same
// field, so the schema must outlive the edit.
Result<const store::FieldTypeDef*> FieldNamed(const store::Schema& schema,
                                              const std::string& name) {
  const store::FieldTypeDef* f = schema.Field(name);
  if (!f) return Status::Error(KR_ERR_FIELD_NOT_FOUND, "no field type " + name);
  return f;
}

// The LDAP forms of a part's values into *out; a value that fails its own checks goes to
// refused when there is one, else fails the request.
Status AppendValues(const store::FieldTypeDef& f, std::string_view attribute, const RequestPart& p,
                    const LdapNaming& naming, std::vector<RefusedValue>* refused,
                    std::vector<std::string>* out) {
  for (const RequestValue& v : p.values) {
    auto form = LdapFormOf(f, attribute, v, naming);
    if (!form.ok()) {
      // Without a refused list the first bad value ends the request, and values appended before it
      // stay in *out, so the caller has to drop that list. With one, the loop goes on and the part
      // still succeeds.
      if (!refused) return form.status();
      refused->push_back({f.name, v.bytes, form.status()});
      continue;
    }
    if (*form) out->push_back(std::move(**form));
  }
  return Status::Ok();
}

// The layouts a new entry's request names: its layout first (the first "Object Class" value),
// then any others.
Result<std::vector<const store::LayoutDef*>> RequestedLayouts(
    const store::Schema& schema, const std::vector<RequestPart>& parts) {
  // Request order is kept across parts as well as within one, because the front element decides
  // which layout the entry takes.
  std::vector<const store::LayoutDef*> layouts;
  for (const RequestPart& p : parts) {
    if (!EqualsNoCase(p.field, ldap::kObjectClassField)) continue;
    for (const RequestValue& v : p.values) {
      const store::LayoutDef* layout = schema.Layout(v.bytes);
      if (!layout) return Status::Error(KR_ERR_LAYOUT_NOT_FOUND, "no layout " + v.bytes);
      layouts.push_back(layout);
    }
  }
  if (layouts.empty()) return Status::Error(KR_ERR_MISSING_MANDATORY, "the request names no layout");
  // Creatability is asked of the first layout alone; the further ones merely add their classes to
  // the entry.
  if (!layouts.front()->creatable()) {
    return Status::Error(KR_ERR_NOT_CREATABLE, layouts.front()->name + " is not creatable");
  }
  return layouts;
}

}  // namespace

Result<std::string> LdapNaming::Dn(std::string_view name) const {
  return ctx ? LdapDnOf(*ctx, name, base) : LdapDnOfFullName(name, base);
}

Result<LdapNaming> LdapNamingOf(const Context& ctx) {
  KR_ASSIGN_OR_RETURN(const TreeConfig* tree, ctx.TreeConf());
  if (!tree->is_ldap()) {
    return Status::Error(KR_ERR_INVALID_REQUEST, "tree " + tree->name + " is not an LDAP tree");
  }
  LdapNaming naming;
  // The context is borrowed, not copied, so the naming must not outlive it.
  naming.ctx = &ctx;
  naming.base = tree->ldap_base;
  // With SASL EXTERNAL the configured login name is not the identity bound, so bind_dn stays empty
  // and RequireLoginKept has nothing to protect.
  if (!tree->sasl_external) naming.bind_dn = tree->login_dn;
  return naming;
}

bool SameLdapName(std::string_view a, std::string_view b) {
  std::string key = ldap::LdapDnKey(a);
  // The empty check keeps two names without a key from passing as the same entry.
  return !key.empty() && key == ldap::LdapDnKey(b);
}

bool LdapNameWithin(std::string_view dn, std::string_view ancestor) {
  const std::string top = ldap::LdapDnKey(ancestor);
  if (top.empty()) return false;
  // Climbs from dn one parent at a time, comparing whole keys, so a partial text match cannot
  // count. For cn=a,ou=x,dc=y and ancestor ou=x,dc=y the first key differs and its parent matches.
  // An ancestor without a key contains nothing.
  for (std::string key = ldap::LdapDnKey(dn); !key.empty(); key = ldap::ParentKey(key)) {
    if (key == top) return true;
  }
  return false;
}

Status RequireLoginKept(const LdapNaming& naming, std::string_view dn, std::string_view shown) {
  // The arguments are deliberately in this order: the question is whether the login lies within
  // dn, so removing a container above the login is refused too. The text in shown serves the
  // message alone.
  if (naming.bind_dn.empty() || !LdapNameWithin(naming.bind_dn, dn)) return Status::Ok();
  const bool itself = SameLdapName(naming.bind_dn, dn);
  return Status::Error(KR_ERR_LOGIN_OR_LAST_SUPERVISOR,
                       std::string(shown) + (itself ? " is " : " holds ") +
                           "the login of this context");
}

Result<bool> LdapEntryExists(ldap::LdapConnection& conn, const std::string& dn) {
  ldap::SearchRequest request;
  request.base = dn;
  request.attributes = {std::string(ldap::kNoAttributes)};
  auto answer = ldap::SearchWhole(conn, request, "looking up " + dn);
  if (answer.ok()) return !answer->entries.empty();
  // Absence can arrive as an empty answer or as this error, and both mean false. Other errors are
  // passed on because they leave the question open.
  if (answer.status().Is(KR_ERR_ENTRY_NOT_FOUND)) return false;
  return answer.status();
}

// Works without a server: the classes come first, then the request's fields, then the naming value
// taken from the first component of name. The dn is the caller's translation of that same name and
// is not checked against it here.
Result<LdapAdd> LdapAddOf(const LdapSchemaMap& map, const LdapNaming& naming, std::string_view name,
                          std::string dn, const std::vector<RequestPart>& parts,
                          std::vector<RefusedValue>* refused) {
  const store::Schema& schema = map.schema();
  KR_ASSIGN_OR_RETURN(std::vector<Rdn> names, SplitDn(name));
  if (names.empty()) return Status::Error(KR_ERR_ENTRY_EXISTS, "the tree root exists");
  const Rdn& rdn = names.front();
  KR_ASSIGN_OR_RETURN(std::vector<const store::LayoutDef*> layouts,
                      RequestedLayouts(schema, parts));
  LdapAdd add;
  add.dn = std::move(dn);
  add.layout = layouts.front();

  // objectClass: every layout named, and every layout each is based on, once.
  ldap::Change classes{ldap::Change::Op::kAdd, std::string(ldap::kObjectClassAttribute), {}};
  std::unordered_set<std::string> seen;
  for (const store::LayoutDef* layout : layouts) {
    // Classes are gathered through ancestry, and layouts without an LDAP counterpart are skipped.
    // Two layouts sharing a base contribute its class once, compared without regard to case.
    for (const std::string& name_of : layout->ancestry) {
      const LdapLayout* lay = map.LayoutByName(name_of);
      if (lay && seen.insert(Lower(lay->object_class)).second)
        classes.values.push_back(lay->object_class);
    }
  }
  add.attributes.push_back(std::move(classes));

  // One attribute per field, in the order the request first names it.
  std::unordered_map<int64_t, size_t> attribute_of;
  // Finds or creates the field's attribute, so parts naming one field twice share one list. The
  // map holds indexes because push_back may move the elements: objectClass is at 0, so the first
  // field gets 1. For the same reason a returned reference must not be used after a call for
  // another field.
  auto values_of = [&](const store::FieldTypeDef& f) -> std::vector<std::string>& {
    auto [it, fresh] = attribute_of.emplace(f.id, add.attributes.size());
    if (fresh)
      add.attributes.push_back({ldap::Change::Op::kAdd, map.FieldOf(f).attribute, {}});
    return add.attributes[it->second].values;
  };
  for (const RequestPart& p : parts) {
    KR_ASSIGN_OR_RETURN(const store::FieldTypeDef* f, FieldNamed(schema, p.field));
    // RequestedLayouts has already consumed these parts; handling them again would send
    // objectClass twice.
    if (f->id == schema.object_class_field) continue;
    KR_RETURN_IF_ERROR(
        AppendValues(*f, map.FieldOf(*f).attribute, p, naming, refused, &values_of(*f)));
  }

  // The naming value, as the store adds it when the request lacks it.
  const store::FieldTypeDef* naming_field = schema.Field(rdn.field);
  // The name may use either the store's field name or the LDAP attribute name as its type, so the
  // attribute is tried when no field matches.
  if (!naming_field) {
    if (const LdapField* lf = map.FieldByAttribute(rdn.field))
      naming_field = &schema.field_types[lf->field_type];
  }
  // Any of the requested layouts may permit the naming field, not just the one the entry takes.
  const bool names_entries =
      naming_field && std::any_of(layouts.begin(), layouts.end(), [&](const store::LayoutDef* l) {
        return l->Names(Lower(naming_field->name));
      });
  if (!names_entries) {
    return Status::Error(KR_ERR_ILLEGAL_NAME,
                         rdn.field + " does not name entries of " + add.layout->name);
  }
  // The naming value is sent as it stands, without LdapFormOf, so syntaxes whose LDAP form needs a
  // conversion are turned away.
  if (!IsTextSyntax(naming_field->syntax) || naming_field->syntax == KR_SYN_DIST_NAME)
    return Status::Error(KR_ERR_ILLEGAL_NAME, rdn.field + " cannot name entries");
  std::vector<std::string>& named = values_of(*naming_field);
  const std::string key = LdapValueKey(*naming_field, rdn.value);
  // Compared by key, not by text: in a field matched without regard to case, a request giving
  // "smith" for an entry named "Smith" does not get a second value.
  if (std::none_of(named.begin(), named.end(), [&](const std::string& v) {
        return LdapValueKey(*naming_field, v) == key;
      })) {
    named.push_back(rdn.value);
  }
  // Fields whose every value was refused or had no LDAP form are not sent.
  std::erase_if(add.attributes, [](const ldap::Change& c) { return c.values.empty(); });
  return add;
}

Status UnlessLdapEntryExists(ldap::LdapConnection& conn, const std::string& dn, Status failure) {
  // The listed codes already settle the answer or make a lookup pointless. Others are checked: a
  // KR_ERR_FIELD_NOT_FOUND from LdapAddOf, for example, becomes KR_ERR_ENTRY_EXISTS if the entry
  // is there.
  switch (failure.code()) {
    case KR_ERR_ENTRY_EXISTS:
    case KR_ERR_ENTRY_NOT_FOUND:
    case KR_ERR_NO_RIGHTS:
    case KR_ERR_ACCESS_DENIED:
    case KR_ERR_CONNECTION:
    case KR_ERR_STORE_BUSY:
    case KR_ERR_STORE_FAILURE:
    case KR_ERR_INSUFFICIENT_MEMORY: return failure;
    default: break;
  }
  auto exists = LdapEntryExists(conn, dn);
  // A failed lookup must not hide why the add failed, so the first failure is returned and the
  // lookup's own is dropped.
  if (!exists.ok()) return failure;
  if (*exists) return Status::Error(KR_ERR_ENTRY_EXISTS, dn + " already exists");
  return failure;
}

Result<LdapEdit> LdapEditOf(const LdapSchemaMap& map, const LdapNaming& naming,
                            const std::vector<RequestPart>& parts,
                            std::vector<RefusedValue>* refused) {
  const store::Schema& schema = map.schema();
  LdapEdit edit;
  for (const RequestPart& p : parts) {
    KR_ASSIGN_OR_RETURN(const store::FieldTypeDef* f, FieldNamed(schema, p.field));
    if (f->id == schema.object_class_field) {
      return Status::Error(KR_ERR_ILLEGAL_FIELD, "the layout of an entry cannot change");
    }
    ldap::Change change{ldap::Change::Op::kAdd, map.FieldOf(*f).attribute, {}};
    switch (p.change) {
      // A replace without values clears the attribute and succeeds even when it is absent, where
      // an LDAP delete would be refused.
      case KR_CHANGE_CLEAR_FIELD: change.op = ldap::Change::Op::kReplace; break;
      case KR_CHANGE_ADD_VALUE:
      case KR_CHANGE_ADD_EXTRA: break;
      case KR_CHANGE_REMOVE_VALUE: change.op = ldap::Change::Op::kDelete; break;
      default: return Status::Error(KR_ERR_INVALID_REQUEST, "unknown change type");
    }
    if (p.change != KR_CHANGE_CLEAR_FIELD) {
      KR_RETURN_IF_ERROR(AppendValues(*f, change.attribute, p, naming, refused, &change.values));
      // Must not be sent empty: an LDAP delete without values removes the whole attribute, so a
      // removal whose values were all refused would wipe the field.
      if (change.values.empty()) continue;
    }
    if (p.change == KR_CHANGE_ADD_EXTRA) {
      std::unordered_set<std::string> keys;
      // Keeps the first spelling of each value, since a repeated value within one LDAP add is an
      // error. Plain additions keep their repeats for the server to judge.
      std::erase_if(change.values,
                    [&](const std::string& v) { return !keys.insert(LdapValueKey(*f, v)).second; });
      edit.adds_extra = true;
    } else if (p.change != KR_CHANGE_CLEAR_FIELD) {
      edit.strict = true;
    }
    // A field cleared and then given values (a host setting a field) is one replace: the
    // server then changes the attribute once instead of taking it away and adding it back.
    if (p.change == KR_CHANGE_ADD_VALUE && !edit.steps.empty() &&
        edit.steps.back().kind == KR_CHANGE_CLEAR_FIELD && edit.steps.back().field == f) {
      // The step remains a clear, so following additions join it too: clear, add a, add b becomes
      // one replace with a and b. A change to another field in between ends the merging.
      std::vector<std::string>& values = edit.changes.back().values;
      values.insert(values.end(), std::make_move_iterator(change.values.begin()),
                    std::make_move_iterator(change.values.end()));
      continue;
    }
    // Both lists grow together, because ApplyLdapEdit reads changes[i] and steps[i] as one pair.
    edit.changes.push_back(std::move(change));
    edit.steps.push_back({p.change, f});
  }
  return edit;
}

Status ApplyLdapEdit(ldap::LdapConnection& conn, const std::string& dn, LdapEdit edit,
                     bool* changed) {
  // Set before anything can fail, so an error return also reports no change.
  if (changed) *changed = false;
  if (edit.changes.empty()) {
    KR_ASSIGN_OR_RETURN(bool exists, LdapEntryExists(conn, dn));
    if (!exists) return Status::Error(KR_ERR_ENTRY_NOT_FOUND, dn + ": no such entry");
    return Status::Ok();
  }
  // The control covers the whole modify, so a strict addition beside it would no longer fail on a
  // present value. Its success also does not tell whether anything was new, hence the condition on
  // changed.
  if (edit.adds_extra && !edit.strict && !changed) {
    return ldap::ModifyEntry(conn, dn, edit.changes, true);
  }
  if (edit.adds_extra) {
    // The values present of the fields added to, followed through the changes before each
    // addition beside them, decide which of its values are new.
    struct Held {
      const store::FieldTypeDef* field;
      std::unordered_set<std::string> keys;
    };
    std::unordered_map<std::string, Held> held;  // by lowered attribute
    ldap::SearchRequest request;
    request.base = dn;
    for (size_t i = 0; i < edit.changes.size(); ++i) {
      const std::string& attribute = edit.changes[i].attribute;
      // Tracks just the attributes with such an addition, and emplace lets each be requested once.
      // The list cannot end up empty, which LDAP would read as a request for all user attributes,
      // because adds_extra implies at least one such step.
      if (edit.steps[i].kind == KR_CHANGE_ADD_EXTRA &&
          held.emplace(Lower(attribute), Held{edit.steps[i].field, {}}).second) {
        request.attributes.push_back(attribute);
      }
    }
    KR_ASSIGN_OR_RETURN(ldap::SearchAnswer answer,
                        ldap::SearchWhole(conn, request, "reading " + dn));
    if (answer.entries.empty()) return Status::Error(KR_ERR_ENTRY_NOT_FOUND, dn + ": no such entry");
    for (const std::string& attribute : request.attributes) {
      Held& h = held[Lower(attribute)];
      // An attribute missing from the answer leaves its keys empty, so all its added values count
      // as new.
      if (const ldap::LdapAttribute* a = answer.entries.front().Find(attribute)) {
        for (const std::string& v : a->values) h.keys.insert(LdapValueKey(*h.field, v));
      }
    }
    // Replays the edit in order, as the server will apply it. If the entry holds a, then "remove
    // a, add a and b beside" sends both values, while the same addition alone sends just b.
    for (size_t i = 0; i < edit.changes.size(); ++i) {
      ldap::Change& c = edit.changes[i];
      auto it = held.find(Lower(c.attribute));
      if (it == held.end()) continue;
      const store::FieldTypeDef& f = *it->second.field;
      std::unordered_set<std::string>& keys = it->second.keys;
      switch (edit.steps[i].kind) {
        case KR_CHANGE_CLEAR_FIELD:  // a replace: the values it gives, if any, are held after it
          keys.clear();
          for (const std::string& v : c.values) keys.insert(LdapValueKey(f, v));
          break;
        case KR_CHANGE_REMOVE_VALUE:
          for (const std::string& v : c.values) keys.erase(LdapValueKey(f, v));
          break;
        case KR_CHANGE_ADD_VALUE:
          for (const std::string& v : c.values) keys.insert(LdapValueKey(f, v));
          break;
        case KR_CHANGE_ADD_EXTRA:
          // The insert both tests and records, so a later addition in this edit does not send the
          // same value again.
          std::erase_if(c.values,
                        [&](const std::string& v) { return !keys.insert(LdapValueKey(f, v)).second; });
          break;
        default: break;
      }
    }
    // Emptied additions alone are dropped; an empty replace is a clear and has to stay. From here
    // on the steps no longer line up with the changes.
    std::erase_if(edit.changes, [](const ldap::Change& c) {
      return c.op == ldap::Change::Op::kAdd && c.values.empty();
    });
    // The read above has already shown that the entry exists, so success needs no further lookup,
    // and changed stays false.
    if (edit.changes.empty()) return Status::Ok();
  }
  KR_RETURN_IF_ERROR(ldap::ModifyEntry(conn, dn, edit.changes));
  if (changed) *changed = true;
  return Status::Ok();
}

Status LdapBackendImpl::AddEntry(Context& ctx, const char* name, int32_t* iteration,
                                 KrBufferHandle request) {
  KR_ASSIGN_OR_RETURN(std::vector<RequestPart> parts, ParseRequest(request, KR_OP_ADD_ENTRY));
  KR_ASSIGN_OR_RETURN(LdapNaming naming, LdapNamingOf(ctx));
  KR_ASSIGN_OR_RETURN(std::string dn, naming.Dn(name));
  KR_ASSIGN_OR_RETURN(std::shared_ptr<const LdapSchemaMap> map, LdapSchemaOf(ctx));
  // The result is not unwrapped here: a failed build still has to pass through
  // UnlessLdapEntryExists, which needs the connection obtained next.
  auto add = LdapAddOf(*map, naming, name, dn, parts, nullptr);
  KR_ASSIGN_OR_RETURN(ldap::LdapConnection * conn, LdapConnectionOf(ctx));
  if (!add.ok()) return UnlessLdapEntryExists(*conn, dn, add.status());
  if (Status st = ldap::AddEntry(*conn, add->dn, add->attributes); !st.ok())
    return UnlessLdapEntryExists(*conn, add->dn, std::move(st));
  // Written on success alone; a failed call leaves the caller's value as it was.
  if (iteration) *iteration = -1;
  return Status::Ok();
}

Status LdapBackendImpl::ModifyEntry(Context& ctx, const char* name, int32_t* iteration,
                                    KrBufferHandle request) {
  KR_ASSIGN_OR_RETURN(std::vector<RequestPart> parts, ParseRequest(request, KR_OP_MODIFY_ENTRY));
  KR_ASSIGN_OR_RETURN(LdapNaming naming, LdapNamingOf(ctx));
  KR_ASSIGN_OR_RETURN(std::string dn, naming.Dn(name));
  KR_ASSIGN_OR_RETURN(std::shared_ptr<const LdapSchemaMap> map, LdapSchemaOf(ctx));
  // Built before a connection is asked for, so a faulty request fails without reaching a server.
  // With no refused list, one bad value fails the whole request.
  KR_ASSIGN_OR_RETURN(LdapEdit edit, LdapEditOf(*map, naming, parts, nullptr));
  KR_ASSIGN_OR_RETURN(ldap::LdapConnection * conn, LdapConnectionOf(ctx));
  // Leaving out changed lets an edit made purely of additions beside present values skip the extra
  // read.
  KR_RETURN_IF_ERROR(ApplyLdapEdit(*conn, dn, std::move(edit)));
  if (iteration) *iteration = -1;
  return Status::Ok();
}

Status LdapBackendImpl::RemoveEntry(Context& ctx, const char* name) {
  KR_ASSIGN_OR_RETURN(LdapNaming naming, LdapNamingOf(ctx));
  KR_ASSIGN_OR_RETURN(std::string dn, naming.Dn(name));
  // Tested on the translated name, so any spelling that leads to the base entry is caught. Both
  // refusals come before a connection is taken.
  if (SameLdapName(dn, naming.base))
    return Status::Error(KR_ERR_INVALID_REQUEST, "the tree root cannot be removed");
  KR_RETURN_IF_ERROR(RequireLoginKept(naming, dn, name));
  KR_ASSIGN_OR_RETURN(ldap::LdapConnection * conn, LdapConnectionOf(ctx));
  return ldap::DeleteEntry(*conn, dn);
}

}  // namespace dircli
