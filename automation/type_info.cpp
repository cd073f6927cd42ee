// ITypeInfo over dispatch tables, coclasses and enumerations.
#include "automation/type_info.h"

#include <new>
#include <string_view>

#include "automation/ascii.h"

namespace riviz {
namespace {

// Writes text (or null for none) to *out when out is given.
bool PutText(BSTR* out, const char* text) {
  // A null out means the caller did not ask for this string, which counts as success.
  if (!out) return true;
  *out = text ? SysAllocString(text) : nullptr;
  // Null text with a null result is success; a null result for real text means the allocation
  // failed.
  return !text || *out;
}

// Shared by the GetDocumentation methods below. The string outputs are cleared first, so the
// failure path can tell what was allocated and the caller never sees stale pointers. The help file
// is always returned as null, and the context is written even when a string then fails.
HRESULT PutDocumentation(const char* name, const char* doc, std::uint32_t context, BSTR* name_out,
                         BSTR* doc_out, std::uint32_t* context_out, BSTR* file_out) {
  if (name_out) *name_out = nullptr;
  if (doc_out) *doc_out = nullptr;
  if (file_out) *file_out = nullptr;
  if (context_out) *context_out = context;
  // The || stops at the first failure: if the name cannot be allocated, doc is not tried and stays
  // null. If only doc fails, the name already made is freed below, so the caller gets both strings
  // or neither.
  if (!PutText(name_out, name) || !PutText(doc_out, doc)) {
    if (name_out) SysFreeString(std::exchange(*name_out, nullptr));
    if (doc_out) SysFreeString(std::exchange(*doc_out, nullptr));
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// Runs make inside the try, because MakeTypeInfo throws std::bad_alloc and these interface methods
// report failure as an HRESULT. Detach passes the new reference to the caller; on failure *out
// stays null.
template <class Make>
HRESULT Hand(ITypeInfo** out, Make make) {
  if (!out) return E_POINTER;
  *out = nullptr;
  try {
    *out = make().Detach();
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// What no kind of type has unless it says otherwise.
class TypeInfoBase : public Object<ITypeInfo> {
 public:
  HRESULT GetFuncDesc(std::uint32_t, FuncDesc* desc) override {
    return desc ? TYPE_E_ELEMENTNOTFOUND : E_POINTER;
  }
  HRESULT GetVarDesc(std::uint32_t, VarDesc* desc) override {
    return desc ? TYPE_E_ELEMENTNOTFOUND : E_POINTER;
  }
  // Coclasses and enumerations keep this version, so GetNames finds nothing for them; only the
  // dispatch table type overrides it.
  HRESULT GetNames(DISPID, BSTR* names, std::uint32_t, std::uint32_t* count) override {
    if (!names || !count) return E_POINTER;
    *count = 0;
    return TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT GetImplType(std::uint32_t, std::int32_t*, ITypeInfo** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    return TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT GetEventTypeInfo(ITypeInfo** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    return TYPE_E_ELEMENTNOTFOUND;
  }

 protected:
  // Protected, so outside code cannot delete an object through this class and bypass its reference
  // count.
  ~TypeInfoBase() override = default;
};

// Two ways of addressing meet here: GetFuncDesc takes a row index, while GetNames and
// GetDocumentation take a DISPID. A property with a get and a put has two rows but a single member
// that refers to both.
class TableTypeInfo final : public TypeInfoBase {
 public:
  explicit TableTypeInfo(const DispatchTable& table) : table_(table) {}

  HRESULT GetTypeAttr(TypeAttr* attr) override {
    if (!attr) return E_POINTER;
    *attr = TypeAttr{table_.identity().iid, TypeKind::kDispatch,
                     static_cast<std::uint16_t>(table_.rows().size()), 0, 0};
    return S_OK;
  }

  HRESULT GetFuncDesc(std::uint32_t index, FuncDesc* desc) override {
    if (!desc) return E_POINTER;
    if (index >= table_.rows().size()) return TYPE_E_ELEMENTNOTFOUND;
    const MemberRow& row = table_.rows()[index];
    // Counts optional parameters wherever they stand: for three parameters of which two are
    // optional, the result is 2.
    std::uint16_t optional = 0;
    for (const ParamInfo& p : row.params) optional += p.optional ? 1 : 0;
    *desc = FuncDesc{row.id,        row.name,   row.kind, row.type,
                     row.type_name, row.params, optional, row.flags};
    return S_OK;
  }

  // Fills names with the member's name, then its parameter names, up to max. *count stays 0 until
  // everything has succeeded, so a failing call never reports entries the caller would have to
  // free.
  HRESULT GetNames(DISPID id, BSTR* names, std::uint32_t max, std::uint32_t* count) override {
    if (!names || !count) return E_POINTER;
    *count = 0;
    const DispatchTable::Member* member = table_.FindMember(id);
    if (!member) return TYPE_E_ELEMENTNOTFOUND;
    const MemberRow& row = table_.SignatureRow(*member);
    std::uint32_t written = 0;
    auto put = [&](const char* text) {
      // A full array is not an error. With max 2 and a member of three parameters, the member name
      // and the first parameter are written, *count is 2 and the result is S_OK.
      if (written >= max) return true;
      if (!PutText(&names[written], text)) return false;
      ++written;
      return true;
    };
    bool ok = put(member->name);
    // Once ok is false, put is no longer called, so nothing more is allocated after the first
    // failure.
    for (const ParamInfo& p : row.params) ok = ok && put(p.name);
    if (!ok) {
      // Only the first written entries hold strings from this call; later slots may be the
      // caller's uninitialized storage and must not be freed.
      for (std::uint32_t i = 0; i < written; ++i) SysFreeString(std::exchange(names[i], nullptr));
      return E_OUTOFMEMORY;
    }
    *count = written;
    return S_OK;
  }

  HRESULT GetIDsOfNames(const char* const* names, std::uint32_t count, DISPID* ids) override {
    return table_.GetIDsOfNames(names, count, ids);
  }

  HRESULT GetDocumentation(DISPID id, BSTR* name, BSTR* doc, std::uint32_t* help_context,
                           BSTR* help_file) override {
    // Tested before the member lookup, since this id stands for the interface itself.
    if (id == kMemberIdNil) {
      return PutDocumentation(table_.identity().interface_name, table_.identity().help, 0, name,
                              doc, help_context, help_file);
    }
    const DispatchTable::Member* member = table_.FindMember(id);
    if (!member) return TYPE_E_ELEMENTNOTFOUND;
    const char* help = nullptr;
    // A member refers to its rows by index, negative where it has no such row. The first help text
    // found wins in the order get, put, method: a get without help and a put with help yields the
    // put's text.
    for (std::int16_t r : {member->get, member->put, member->method}) {
      if (r >= 0 && !help) help = table_.row(r).help;
    }
    return PutDocumentation(member->name, help, 0, name, doc, help_context, help_file);
  }

  HRESULT GetEventTypeInfo(ITypeInfo** out) override {
    if (!table_.events()) return TypeInfoBase::GetEventTypeInfo(out);
    return Hand(out, [&] { return MakeTypeInfo(*table_.events()); });
  }

 private:
  ~TableTypeInfo() override = default;
  const DispatchTable& table_;
};

// Presents a coclass record and answers name lookups from its default interface's table. That
// table may be null, so each use of it is guarded, either directly or through ImplCount.
class CoclassTypeInfo final : public TypeInfoBase {
 public:
  explicit CoclassTypeInfo(const CoclassInfo& coclass) : coclass_(coclass) {}

  HRESULT GetTypeAttr(TypeAttr* attr) override {
    if (!attr) return E_POINTER;
    *attr = TypeAttr{coclass_.clsid, TypeKind::kCoclass, 0, 0, ImplCount()};
    return S_OK;
  }

  HRESULT GetIDsOfNames(const char* const* names, std::uint32_t count, DISPID* ids) override {
    if (!coclass_.table) return DISP_E_UNKNOWNNAME;
    return coclass_.table->GetIDsOfNames(names, count, ids);
  }

  HRESULT GetDocumentation(DISPID id, BSTR* name, BSTR* doc, std::uint32_t* help_context,
                           BSTR* help_file) override {
    // Only the coclass itself is documented here. Ids obtained from GetIDsOfNames belong to the
    // default interface, so their documentation comes from the type information GetImplType(0)
    // returns.
    if (id != kMemberIdNil) return TYPE_E_ELEMENTNOTFOUND;
    return PutDocumentation(coclass_.name, coclass_.help, 0, name, doc, help_context, help_file);
  }

  HRESULT GetImplType(std::uint32_t index, std::int32_t* flags, ITypeInfo** out) override {
    // This check also protects the dereferences below: index 0 passes only when there is a table,
    // index 1 only when that table has events.
    if (index >= ImplCount()) return TypeInfoBase::GetImplType(index, flags, out);
    // The | binds tighter than the ?:, so index 0 gives 1 and index 1 gives 1 | 2 = 3.
    if (flags) *flags = index == 0 ? kImplTypeDefault : kImplTypeDefault | kImplTypeSource;
    const DispatchTable& table = index == 0 ? *coclass_.table : *coclass_.table->events();
    return Hand(out, [&] { return MakeTypeInfo(table); });
  }

  HRESULT GetEventTypeInfo(ITypeInfo** out) override {
    // Fewer than two covers both a coclass without a table and a table without events.
    if (ImplCount() < 2) return TypeInfoBase::GetEventTypeInfo(out);
    return Hand(out, [&] { return MakeTypeInfo(*coclass_.table->events()); });
  }

 private:
  ~CoclassTypeInfo() override = default;
  std::uint16_t ImplCount() const {
    if (!coclass_.table) return 0;
    return coclass_.table->events() ? 2 : 1;
  }
  const CoclassInfo& coclass_;
};

// A constant's position in values serves as its id in GetIDsOfNames and GetDocumentation. It is
// unrelated to the constant's value: one with value 8 in third place has id 2.
class EnumTypeInfo final : public TypeInfoBase {
 public:
  explicit EnumTypeInfo(const EnumInfo& enumeration) : enum_(enumeration) {}

  HRESULT GetTypeAttr(TypeAttr* attr) override {
    if (!attr) return E_POINTER;
    *attr = TypeAttr{enum_.guid, TypeKind::kEnum, 0,
                     static_cast<std::uint16_t>(enum_.values.size()), 0};
    return S_OK;
  }

  HRESULT GetVarDesc(std::uint32_t index, VarDesc* desc) override {
    if (!desc) return E_POINTER;
    if (index >= enum_.values.size()) return TYPE_E_ELEMENTNOTFOUND;
    const EnumValue& v = enum_.values[index];
    *desc = VarDesc{v.name, v.value, v.help};
    return S_OK;
  }

  // Constants are named by their index.
  HRESULT GetIDsOfNames(const char* const* names, std::uint32_t count, DISPID* ids) override {
    if (!names || !ids || count == 0) return E_INVALIDARG;
    bool all = true;
    // Each name is tried even after a miss, so the ids that were found are usable despite the
    // error. With constants A and B, asking for "b" and "x" gives 1 and DISPID_UNKNOWN, and the
    // call returns DISP_E_UNKNOWNNAME.
    for (std::uint32_t i = 0; i < count; ++i) {
      ids[i] = DISPID_UNKNOWN;
      // A null name skips the search and counts as unknown. The loop does not stop at a match, so
      // if two constants differ only in case, the later one wins.
      for (std::size_t k = 0; names[i] && k < enum_.values.size(); ++k) {
        if (EqualsIgnoreCase(enum_.values[k].name, names[i])) ids[i] = static_cast<DISPID>(k);
      }
      if (ids[i] == DISPID_UNKNOWN) all = false;
    }
    return all ? S_OK : DISP_E_UNKNOWNNAME;
  }

  HRESULT GetDocumentation(DISPID id, BSTR* name, BSTR* doc, std::uint32_t* help_context,
                           BSTR* help_file) override {
    if (id == kMemberIdNil) {
      return PutDocumentation(enum_.name, enum_.help, enum_.help_context, name, doc, help_context,
                              help_file);
    }
    // The sign is tested before the cast to an unsigned type. With three constants, ids 0 to 2
    // pass.
    if (id < 0 || static_cast<std::size_t>(id) >= enum_.values.size()) {
      return TYPE_E_ELEMENTNOTFOUND;
    }
    const EnumValue& v = enum_.values[static_cast<std::size_t>(id)];
    return PutDocumentation(v.name, v.help, 0, name, doc, help_context, help_file);
  }

 private:
  ~EnumTypeInfo() override = default;
  const EnumInfo& enum_;
};

}  // namespace

// Like the two overloads below, keeps a reference to the description rather than a copy, so a
// temporary must not be passed.
Ref<ITypeInfo> MakeTypeInfo(const DispatchTable& table) { return MakeRef<TableTypeInfo>(table); }

Ref<ITypeInfo> MakeTypeInfo(const CoclassInfo& coclass) {
  return MakeRef<CoclassTypeInfo>(coclass);
}

Ref<ITypeInfo> MakeTypeInfo(const EnumInfo& enumeration) {
  return MakeRef<EnumTypeInfo>(enumeration);
}

Ref<ITypeInfo> EventTypeInfoOf(IDispatch* source) noexcept {
  std::uint32_t count = 0;
  Ref<ITypeInfo> info;
  Ref<ITypeInfo> events;
  // The order matters: each step runs only if the one before succeeded, and info is tested for
  // null before it is used, even after a successful result. The intermediate info is released on
  // return; only the events reference goes to the caller.
  if (!source || FAILED(source->GetTypeInfoCount(&count)) || count == 0 ||
      FAILED(source->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.Receive())) || !info ||
      FAILED(info->GetEventTypeInfo(events.Receive()))) {
    return nullptr;
  }
  return events;
}

}  // namespace riviz
