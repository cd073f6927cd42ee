// Dispatch tables: indexing, the checks on rows, name lookup and Invoke's argument binding.
#include "automation/dispatch_table.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "automation/ascii.h"
#include "automation/dispatch_error.h"
#include "automation/framework_errors.h"

namespace riviz {
namespace {

// Indexes a list of member rows by dispatch id and by name, and answers GetIDsOfNames and Invoke
// from that index. Both constructors run Index and then Validate; a bad row prints a message and
// aborts the process, so the call paths rely on the rows' shape without checking it again. Invoke
// finds the member, picks its get, put or method row, maps the caller's right-to-left arguments to
// parameter slots, fills these through ArgSlots and calls the row's handler. Calls do not change
// the table.
[[noreturn]] void TableFault(const DispatchTable::Identity& identity, const char* member,
                             const char* what) {
  std::fprintf(stderr, "dispatch table %s, member %s: %s\n",
               identity.interface_name ? identity.interface_name : "?", member ? member : "?",
               what);
  std::abort();
}

// A caller can leave an argument out by passing this marker in its place; Invoke then treats it
// like an argument that was not passed.
bool IsMissing(const VARIANT& v) noexcept {
  return v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND;
}

// Reads what a BYREF VARIANT points at into a view that owns nothing.
bool DerefInto(const VARIANT& arg, VARIANT* out) noexcept {
  VariantInit(out);
  if (!(arg.vt & VT_BYREF)) {
    *out = arg;
    return true;
  }
  // The reference members share a union, so this one test covers a null pointer of each referenced
  // type.
  if (!arg.byref) return false;
  VARTYPE base = static_cast<VARTYPE>(arg.vt & ~VT_BYREF);
  if (base == VT_VARIANT) {
    const VARIANT& inner = *arg.pvarVal;
    // A reference to a reference to a VARIANT is not a valid argument.
    if (inner.vt == (VT_BYREF | VT_VARIANT)) return false;
    // Goes at most one level deeper, since a nested VARIANT reference was just refused. The inner
    // value may still be a reference to a plain type, such as VT_BYREF | VT_I4.
    return DerefInto(inner, out);
  }
  out->vt = base;
  // An array is borrowed as its SAFEARRAY pointer whatever its element type, so it must be handled
  // before the switch on scalar types.
  if (base & VT_ARRAY) {
    out->parray = *arg.pparray;
    return true;
  }
  switch (base) {
    case VT_I2: out->iVal = *arg.piVal; return true;
    case VT_I4: out->lVal = *arg.plVal; return true;
    case VT_R4: out->fltVal = *arg.pfltVal; return true;
    case VT_R8: out->dblVal = *arg.pdblVal; return true;
    case VT_CY: out->cyVal = *arg.pcyVal; return true;
    case VT_DATE: out->date = *arg.pdate; return true;
    case VT_BSTR: out->bstrVal = *arg.pbstrVal; return true;
    case VT_DISPATCH: out->pdispVal = *arg.ppdispVal; return true;
    case VT_UNKNOWN: out->punkVal = *arg.ppunkVal; return true;
    case VT_ERROR: out->scode = *arg.pscode; return true;
    case VT_BOOL: out->boolVal = *arg.pboolVal; return true;
    case VT_UI1: out->bVal = *arg.pbVal; return true;
    default: VariantInit(out); return false;
  }
}

// The arguments of one call in parameter order. A slot either borrows the
// caller's value or owns a converted copy, which it clears at the end.
class ArgSlots {
 public:
  ArgSlots() = default;
  ArgSlots(const ArgSlots&) = delete;
  ArgSlots& operator=(const ArgSlots&) = delete;
  ~ArgSlots() {
    for (std::size_t i = 0; owned_ >> i; ++i) {
      if (owned_ & (1u << i)) VariantClear(&values_[i]);
    }
  }

  const VARIANT* values() const noexcept { return values_; }

  // Used for an optional VT_VARIANT parameter without a default: the handler sees the same marker
  // a caller would pass for a left-out argument.
  void SetMissing(std::size_t i) noexcept {
    VariantInit(&values_[i]);
    values_[i].vt = VT_ERROR;
    values_[i].scode = DISP_E_PARAMNOTFOUND;
  }

  HRESULT SetDefault(std::size_t i, const DefaultValue& value, VARTYPE type) noexcept {
    try {
      Variant v = value.ToVariant();
      // The default may be written in another type than the parameter's: a VT_I4 default of 5 for
      // a VT_I2 parameter is converted here, so the handler still gets the declared type.
      if (type != VT_VARIANT && v.vt() != type) {
        Variant converted;
        HRESULT hr = v.ChangeType(type, &converted);
        if (FAILED(hr)) return hr;
        v = std::move(converted);
      }
      // Detach hands the value to the slot, and the bit set next makes the destructor clear it.
      values_[i] = v.Detach();
      owned_ |= 1u << i;
      return S_OK;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }

  // Borrows where it can. A VT_VARIANT parameter gets the caller's value as it stands, references
  // included; a matching type is a shallow copy of the dereferenced value; only a real conversion
  // makes something the slot owns.
  HRESULT Coerce(std::size_t i, const VARIANT& arg, VARTYPE type) noexcept {
    if (type == VT_VARIANT) {
      values_[i] = arg;
      return S_OK;
    }
    VARIANT view;
    if (!DerefInto(arg, &view)) return DISP_E_BADVARTYPE;
    if (view.vt == type) {
      values_[i] = view;
      return S_OK;
    }
    // VariantChangeType needs an initialised destination. The ownership bit is set only after it
    // succeeds, so a failed conversion leaves nothing for the destructor to clear.
    VariantInit(&values_[i]);
    HRESULT hr = VariantChangeType(&values_[i], &view, 0, type);
    if (FAILED(hr)) return hr;
    owned_ |= 1u << i;
    return S_OK;
  }

 private:
  // Not initialised: a slot holds a value only after one of the setters ran for it, and Invoke
  // fills each declared slot before it calls the handler.
  VARIANT values_[kMaxParams];
  // Bit i is set when slot i owns its value: 5 (binary 101) means slots 0 and 2 are cleared at the
  // end. Clearing a borrowed slot would free the caller's data.
  std::uint32_t owned_ = 0;
};

static_assert(kMaxParams <= 32, "ArgSlots keeps ownership in one 32-bit word");

}  // namespace

// Builds a fresh value for each call, so the row's default is never handed out itself. A null text
// with VT_BSTR becomes an empty string.
Variant DefaultValue::ToVariant() const {
  switch (vt) {
    case VT_I2: return Variant(static_cast<std::int16_t>(integer));
    case VT_I4: return Variant(integer);
    case VT_BOOL: return Variant(integer != 0);
    case VT_R8: return Variant(real);
    case VT_BSTR: return Variant(std::string_view(text ? text : ""));
    default: return Variant();
  }
}

// For handlers with a VARIANT parameter, which receive references unresolved. The view borrows
// from arg, so it must not be cleared or outlive it; an unreadable reference gives an empty
// VARIANT.
VARIANT DerefArgument(const VARIANT& arg) noexcept {
  VARIANT view;
  if (!DerefInto(arg, &view)) VariantInit(&view);
  return view;
}

namespace dispatch_internal {

void Result<std::string>::Put(const std::string& x, VARIANT* r) {
  BSTR b = SysAllocStringView(x);
  // Thrown before r is touched, so r never claims to be a VT_BSTR without a string; the guard in
  // Invoke turns this into E_OUTOFMEMORY.
  if (!b) throw std::bad_alloc();
  r->vt = VT_BSTR;
  r->bstrVal = b;
}

}  // namespace dispatch_internal

DispatchTable::DispatchTable(Identity identity, std::vector<MemberRow> rows,
                             const DispatchTable* events)
    : identity_(identity), events_(events), rows_(std::move(rows)) {
  Index();
  Validate();
}

DispatchTable::DispatchTable(EventTag, Identity identity, std::vector<MemberRow> rows)
    : identity_(identity), event_interface_(true), rows_(std::move(rows)) {
  Index();
  Validate();
}

DispatchTable DispatchTable::Events(Identity identity, std::vector<MemberRow> rows) {
  return DispatchTable(EventTag{}, identity, std::move(rows));
}

// Groups rows with the same id into one member with up to one get, one put and one method row,
// then sorts members by id and names without regard to case for the binary searches in FindMember
// and FindName.
void DispatchTable::Index() {
  // Members store row indexes as std::int16_t with -1 for none, so a larger table could not be
  // addressed.
  if (rows_.size() > 0x7FFF) TableFault(identity_, nullptr, "too many rows");
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const MemberRow& r = rows_[i];
    if (!r.name || !*r.name) TableFault(identity_, r.name, "a member needs a name");
    auto it = std::find_if(members_.begin(), members_.end(),
                           [&](const Member& m) { return m.id == r.id; });
    if (it == members_.end()) {
      members_.push_back(Member{r.id, r.name});
      it = members_.end() - 1;
    } else if (!EqualsIgnoreCase(it->name, r.name)) {
      TableFault(identity_, r.name, "rows sharing a dispatch id must share the name");
    }
    // A get and a put with the same id fill different slots of one member; a second row of the
    // same kind finds its slot taken and faults below.
    std::int16_t* slot = r.kind == MemberKind::kGet   ? &it->get
                         : r.kind == MemberKind::kPut ? &it->put
                                                      : &it->method;
    if (*slot != -1) TableFault(identity_, r.name, "two rows of the same kind");
    *slot = static_cast<std::int16_t>(i);
  }
  std::sort(members_.begin(), members_.end(),
            [](const Member& a, const Member& b) { return a.id < b.id; });
  for (const Member& m : members_) names_.emplace_back(m.name, m.id);
  std::sort(names_.begin(), names_.end(),
            [](const auto& a, const auto& b) { return CompareIgnoreCase(a.first, b.first) < 0; });
  // After the sort, names equal but for case are neighbours, so comparing adjacent pairs finds
  // each clash.
  for (std::size_t i = 1; i < names_.size(); ++i) {
    if (EqualsIgnoreCase(names_[i - 1].first, names_[i].first)) {
      TableFault(identity_, names_[i].first.data(), "two dispatch ids with one name");
    }
  }
  // Has to follow the sort, because default_member_ is a position in members_. The flag on several
  // rows of one member, such as its get and put, counts as one default.
  for (std::size_t i = 0; i < members_.size(); ++i) {
    const Member& m = members_[i];
    bool flagged = false;
    for (std::int16_t r : {m.get, m.put, m.method}) {
      if (r >= 0 && (rows_[r].flags & kMemberDefault)) flagged = true;
    }
    if (!flagged) continue;
    if (default_member_ >= 0) TableFault(identity_, m.name, "two default members");
    default_member_ = static_cast<std::int32_t>(i);
  }
}

void DispatchTable::Validate() const {
  if (!identity_.class_name || !identity_.interface_name) {
    TableFault(identity_, nullptr, "the table needs a class and an interface name");
  }
  // FindMember answers DISPID_VALUE with the default member unless some member really has id 0. A
  // different answer here therefore means both exist and the default would be unreachable through
  // id 0.
  if (default_member_ >= 0 && members_[default_member_].id != DISPID_VALUE &&
      FindMember(DISPID_VALUE) != &members_[default_member_]) {
    TableFault(identity_, members_[default_member_].name,
               "a default member beside a row with dispatch id 0");
  }
  for (const MemberRow& r : rows_) {
    // DISPID_UNKNOWN is also FindName's answer for no match, so a member with that id could never
    // be told from a missing one.
    if (r.id == DISPID_UNKNOWN || r.id == DISPID_PROPERTYPUT) {
      TableFault(identity_, r.name, "reserved dispatch id");
    }
    const bool put = r.kind == MemberKind::kPut;
    // A put's new value is not listed in params; it counts as one extra parameter after them. A
    // put with one index parameter has a total of 2.
    const std::size_t total = r.params.size() + (put ? 1 : 0);
    if (total > kMaxParams) TableFault(identity_, r.name, "too many parameters");
    bool optional_seen = false;
    for (const ParamInfo& p : r.params) {
      if (!p.name || !*p.name) TableFault(identity_, r.name, "a parameter needs a name");
      if (p.optional) {
        optional_seen = true;
        // When such an argument is left out the handler gets the missing marker, which only a
        // VARIANT parameter can carry.
        if (p.default_value.vt == VT_EMPTY && p.type != VT_VARIANT) {
          TableFault(identity_, r.name,
                     "an optional parameter without a default must be VT_VARIANT");
        }
      } else if (optional_seen) {
        TableFault(identity_, r.name, "a required parameter after an optional one");
      } else if (p.default_value.vt != VT_EMPTY) {
        TableFault(identity_, r.name, "a default on a required parameter");
      }
    }
    // An event table only describes signatures: sinks receive the calls, and Invoke refuses such a
    // table. The handler checks below therefore do not apply.
    if (event_interface_) {
      if (r.kind != MemberKind::kMethod || r.handler.thunk) {
        TableFault(identity_, r.name, "an event is a method row without a handler");
      }
      continue;
    }
    const Handler& h = r.handler;
    if (!h.thunk) TableFault(identity_, r.name, "no handler");
    if (h.param_count != total) {
      TableFault(identity_, r.name, "the handler takes a different number of parameters");
    }
    for (std::size_t i = 0; i < total; ++i) {
      // The last slot of a put takes its type from the row itself, because the value has no
      // ParamInfo.
      VARTYPE declared = i < r.params.size() ? r.params[i].type : r.type;
      VARTYPE taken = h.param_types[i];
      // The handler reads its slot as the type it takes, and Coerce delivers the declared type, so
      // the two must agree unless the handler accepts a whole VARIANT.
      if (taken != VT_VARIANT && taken != declared) {
        TableFault(identity_, r.name, "a handler parameter does not take the declared type");
      }
      if (declared == VT_VARIANT && taken != VT_VARIANT) {
        TableFault(identity_, r.name, "a VT_VARIANT parameter needs a const VARIANT& handler");
      }
    }
    if (put) {
      if (h.result_type != VT_EMPTY) TableFault(identity_, r.name, "a put returns nothing");
      if (r.type == VT_EMPTY) TableFault(identity_, r.name, "a put needs a value type");
    } else if (r.type == VT_EMPTY) {
      if (r.kind == MemberKind::kGet) TableFault(identity_, r.name, "a get needs a type");
      if (h.result_type != VT_EMPTY) TableFault(identity_, r.name, "the handler returns a value");
    } else if (h.result_type != r.type && !(h.result_type == VT_VARIANT && r.type != VT_EMPTY)) {
      TableFault(identity_, r.name, "the handler returns a different type");
    }
  }
}

// An exact id wins. Only when no member has id 0 does DISPID_VALUE fall back to the flagged
// default member.
const DispatchTable::Member* DispatchTable::FindMember(DISPID id) const noexcept {
  auto it = std::lower_bound(members_.begin(), members_.end(), id,
                             [](const Member& m, DISPID key) { return m.id < key; });
  if (it != members_.end() && it->id == id) return &*it;
  if (id == DISPID_VALUE && default_member_ >= 0) return &members_[default_member_];
  return nullptr;
}

DISPID DispatchTable::FindName(std::string_view name) const noexcept {
  auto it = std::lower_bound(names_.begin(), names_.end(), name,
                             [](const auto& entry, std::string_view key) {
                               return CompareIgnoreCase(entry.first, key) < 0;
                             });
  if (it != names_.end() && EqualsIgnoreCase(it->first, name)) return it->second;
  return DISPID_UNKNOWN;
}

// Chooses the row whose parameter names stand for the member, preferring method, then get, then
// put. A member has at least one row, so the index is valid.
const MemberRow& DispatchTable::SignatureRow(const Member& member) const noexcept {
  std::int16_t index = member.method >= 0 ? member.method
                       : member.get >= 0  ? member.get
                                          : member.put;
  return rows_[index];
}

HRESULT DispatchTable::GetIDsOfNames(const char* const* names, std::uint32_t count,
                                     DISPID* ids) const noexcept {
  if (!names || !ids || count == 0) return E_INVALIDARG;
  // All ids are set first, so names not resolved read as DISPID_UNKNOWN even after an early
  // return.
  for (std::uint32_t i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  if (!names[0]) return DISP_E_UNKNOWNNAME;
  ids[0] = FindName(names[0]);
  if (ids[0] == DISPID_UNKNOWN) return DISP_E_UNKNOWNNAME;
  const MemberRow& signature = SignatureRow(*FindMember(ids[0]));
  bool all = true;
  // A parameter's id is its position in the signature, which Invoke later uses as the slot number:
  // the names Item and index give Item's dispatch id and 0 when index is the first parameter. A
  // name that fails does not stop the rest from being resolved.
  for (std::uint32_t i = 1; i < count; ++i) {
    for (std::size_t p = 0; names[i] && p < signature.params.size(); ++p) {
      if (EqualsIgnoreCase(signature.params[p].name, names[i])) ids[i] = static_cast<DISPID>(p);
    }
    if (ids[i] == DISPID_UNKNOWN) all = false;
  }
  return all ? S_OK : DISP_E_UNKNOWNNAME;
}

// Put flags are looked at first, and a get wins over a method when a caller passes both flags.
// Writing a member that has only a get, or reading one that has only a put, raises the framework's
// own error; other mismatches give DISP_E_MEMBERNOTFOUND.
HRESULT DispatchTable::SelectRow(const Member& member, std::uint16_t flags, const MemberRow** row,
                                 EXCEPINFO* excep) const noexcept {
  auto framework_error = [&](FrameworkError kind) {
    return CallGuarded(identity_.class_name, excep, [kind] { ThrowFrameworkError(kind); });
  };
  std::int16_t index = -1;
  if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
    if (member.put >= 0) {
      index = member.put;
    } else if (member.get >= 0) {
      return framework_error(FrameworkError::kSetNotSupported);
    }
  } else if ((flags & DISPATCH_PROPERTYGET) && member.get >= 0) {
    index = member.get;
  } else if ((flags & DISPATCH_METHOD) && member.method >= 0) {
    index = member.method;
  } else if ((flags & DISPATCH_METHOD) && member.get >= 0) {
    // A property read written as a call: obj.Item(1) in a script.
    index = member.get;
  } else if ((flags & DISPATCH_PROPERTYGET) && member.put >= 0) {
    return framework_error(FrameworkError::kGetNotSupported);
  }
  if (index < 0) return DISP_E_MEMBERNOTFOUND;
  *row = &rows_[index];
  return S_OK;
}

HRESULT DispatchTable::Invoke(DispatchObject& self, DISPID id, std::uint16_t flags,
                              DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                              std::uint32_t* arg_err) const noexcept {
  // Initialised, not cleared: the result counts as raw output, so whatever the caller had in it is
  // not freed. It is then a valid empty VARIANT on each failure below.
  if (result) VariantInit(result);
  if (event_interface_) return DISP_E_MEMBERNOTFOUND;
  const Member* member = FindMember(id);
  if (!member) return DISP_E_MEMBERNOTFOUND;
  const MemberRow* row = nullptr;
  HRESULT hr = SelectRow(*member, flags, &row, excep);
  if (FAILED(hr)) return hr;

  // Stands in for null params, so a call without arguments needs no special case further on.
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  if (!params) params = &none;
  if ((params->cArgs && !params->rgvarg) || (params->cNamedArgs && !params->rgdispidNamedArgs) ||
      params->cNamedArgs > params->cArgs) {
    return E_INVALIDARG;
  }
  std::uint32_t ignored_arg_err = 0;
  if (!arg_err) arg_err = &ignored_arg_err;

  const bool put = row->kind == MemberKind::kPut;
  const std::size_t declared = row->params.size();
  const std::size_t total = declared + (put ? 1 : 0);
  if (params->cArgs > total) return DISP_E_BADPARAMCOUNT;

  // Where each parameter comes from: its index in rgvarg, or -1 when left out.
  std::int32_t source[kMaxParams];
  std::fill_n(source, total, -1);
  // Named arguments come first in rgvarg, so name k belongs to rgvarg[k], and k is also the index
  // to report in *arg_err. The property value goes to the extra last slot, other names to their
  // own parameter.
  for (std::uint32_t k = 0; k < params->cNamedArgs; ++k) {
    DISPID named = params->rgdispidNamedArgs[k];
    std::size_t slot;
    if (named == DISPID_PROPERTYPUT && put) {
      slot = declared;
    } else if (named >= 0 && static_cast<std::size_t>(named) < declared) {
      slot = static_cast<std::size_t>(named);
    } else {
      *arg_err = k;
      return DISP_E_PARAMNOTFOUND;
    }
    // The slot was already filled by an earlier name, so the same parameter was passed twice.
    if (source[slot] != -1) {
      *arg_err = k;
      return DISP_E_PARAMNOTFOUND;
    }
    source[slot] = static_cast<std::int32_t>(k);
  }
  if (put && source[declared] == -1) return DISP_E_PARAMNOTFOUND;
  const std::uint32_t positional = params->cArgs - params->cNamedArgs;
  if (positional > declared) return DISP_E_BADPARAMCOUNT;
  // Positional arguments fill parameters from the left but lie at the end of rgvarg in reverse.
  // For f(a, b, c), cArgs is 3 and a is rgvarg[2]. For a put with one index, rgvarg[0] is the
  // named value and the index is rgvarg[1].
  for (std::uint32_t p = 0; p < positional; ++p) {
    std::uint32_t index = params->cArgs - 1 - p;
    // This parameter was also given by name, so the call supplies it twice.
    if (source[p] != -1) {
      *arg_err = index;
      return DISP_E_PARAMNOTFOUND;
    }
    source[p] = static_cast<std::int32_t>(index);
  }

  ArgSlots slots;
  for (std::size_t i = 0; i < total; ++i) {
    const ParamInfo* info = i < declared ? &row->params[i] : nullptr;
    const VARTYPE type = info ? info->type : row->type;
    const VARIANT* arg = source[i] >= 0 ? &params->rgvarg[source[i]] : nullptr;
    if (!arg || IsMissing(*arg)) {
      // A put's value has no info and so counts as required. A required argument that was not
      // passed is a wrong count; one passed as the missing marker is reported by its index.
      if (!info || !info->optional) {
        if (!arg) return DISP_E_BADPARAMCOUNT;
        *arg_err = static_cast<std::uint32_t>(source[i]);
        return DISP_E_PARAMNOTOPTIONAL;
      }
      if (info->default_value.vt == VT_EMPTY) {
        slots.SetMissing(i);
        continue;
      }
      hr = slots.SetDefault(i, info->default_value, type);
    } else {
      hr = slots.Coerce(i, *arg, type);
    }
    if (FAILED(hr)) {
      // An index is reported only when the caller passed something in this place; a failing
      // default has no argument to point at.
      if (arg) *arg_err = static_cast<std::uint32_t>(source[i]);
      return hr;
    }
  }

  // Handlers write their result unconditionally, so a caller that wants none gets this scratch
  // value, which is cleared after the call to free a returned string or object.
  VARIANT scratch;
  VariantInit(&scratch);
  VARIANT* out = result ? result : &scratch;
  // The guard keeps handler exceptions inside this noexcept function and names the class as the
  // error's source. The slots outlive the call, so borrowed and converted arguments stay valid
  // while the handler runs.
  hr = CallGuarded(identity_.class_name, excep,
                   [&] { row->handler.thunk(self, slots.values(), out); });
  VariantClear(&scratch);
  return hr;
}

}  // namespace riviz
