// MemberTable: reading an interface's functions from its type information, and the cache of tables by interface.
#include "python/member_table.h"

#include <cstring>
#include <map>
#include <mutex>

#include "automation/ascii.h"
#include "automation/type_info.h"

namespace riviz::python {
namespace {

// Orders GUIDs by their raw bytes. The order has no meaning beyond being consistent, which is all
// the map needs.
struct GuidLess {
  bool operator()(const GUID& a, const GUID& b) const noexcept {
    return std::memcmp(&a, &b, sizeof(GUID)) < 0;
  }
};

// Guards the map returned by Tables(); take it before any lookup or insert.
std::mutex g_tables_mutex;
// Interfaces are few and their type information never changes: tables stay for the process.
std::map<GUID, std::shared_ptr<const MemberTable>, GuidLess>& Tables() {
  // Allocated and never deleted, so no destructor empties the map while the process exits.
  static auto* tables = new std::map<GUID, std::shared_ptr<const MemberTable>, GuidLess>();
  return *tables;
}

// The dispatch interface behind d's type information (a coclass answers with its default one).
Ref<ITypeInfo> DispatchTypeInfo(IDispatch* d, TypeAttr* attr) {
  std::uint32_t count = 0;
  if (FAILED(d->GetTypeInfoCount(&count)) || count == 0) return nullptr;
  Ref<ITypeInfo> info;
  if (FAILED(d->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.Receive())) || !info) return nullptr;
  if (FAILED(info->GetTypeAttr(attr))) return nullptr;
  if (attr->kind == TypeKind::kCoclass) {
    std::int32_t flags = 0;
    Ref<ITypeInfo> interface;
    if (FAILED(info->GetImplType(0, &flags, interface.Receive())) || !interface) return nullptr;
    // Overwrites the coclass's attributes, so attr describes the interface that is returned.
    // MemberTable::Of relies on this for the guid and the function count.
    if (FAILED(interface->GetTypeAttr(attr))) return nullptr;
    info = std::move(interface);
  }
  return attr->kind == TypeKind::kDispatch ? info : nullptr;
}

}  // namespace

// A declared name wins over the VARTYPE. Otherwise VT_ARRAY | VT_BSTR gives "SAFEARRAY(BSTR)"; the
// mask strips the array flag, so the recursion goes one level deep.
std::string MemberTable::TypeName(VARTYPE vt, const char* declared) {
  if (declared && *declared) return declared;
  if (vt & VT_ARRAY) return "SAFEARRAY(" + TypeName(vt & VT_TYPEMASK, nullptr) + ")";
  switch (vt & VT_TYPEMASK) {
    case VT_EMPTY: return "";
    case VT_I2: return "I2";
    case VT_I4: return "I4";
    case VT_R4: return "R4";
    case VT_R8: return "R8";
    case VT_CY: return "CY";
    case VT_DATE: return "DATE";
    case VT_BSTR: return "BSTR";
    case VT_DISPATCH: return "IDispatch";
    case VT_ERROR: return "SCODE";
    case VT_BOOL: return "BOOL";
    case VT_VARIANT: return "VARIANT";
    case VT_UNKNOWN: return "IUnknown";
    case VT_UI1: return "UI1";
    // Prints the unmasked vt, so flags show in the number. The named cases above drop them:
    // VT_BYREF | VT_I4 is just "I4".
    default: return "VT_" + std::to_string(vt);
  }
}

// Returns null when d offers no dispatch type information or one of its functions cannot be read.
// Without a guid of its own, an interface gets a new table on each call.
std::shared_ptr<const MemberTable> MemberTable::Of(IDispatch* d) {
  TypeAttr attr{};
  Ref<ITypeInfo> info = DispatchTypeInfo(d, &attr);
  if (!info) return nullptr;
  // An interface without an identity of its own cannot share a table with others.
  const bool shared = !(attr.guid == IID_NULL);
  // Held while the table is built too, so a second thread asking for the same interface waits and
  // then finds the finished table.
  std::lock_guard<std::mutex> lock(g_tables_mutex);
  auto& tables = Tables();
  if (auto it = tables.find(attr.guid); shared && it != tables.end()) return it->second;

  auto table = std::make_shared<MemberTable>();
  Bstr name;
  // A missing name is tolerated and leaves interface_name_ empty, whereas a failing GetFuncDesc
  // below abandons the table before it is cached.
  if (SUCCEEDED(info->GetDocumentation(kMemberIdNil, name.Receive(), nullptr, nullptr, nullptr))) {
    table->interface_name_ = name.str();
  }
  for (std::uint32_t i = 0; i < attr.func_count; ++i) {
    FuncDesc desc{};
    if (FAILED(info->GetFuncDesc(i, &desc))) return nullptr;
    FunctionInfo function{desc.id,   desc.name ? desc.name : "",
                          desc.kind, TypeName(desc.type, desc.type_name),
                          {},        desc.flags};
    for (const ParamInfo& p : desc.params) {
      function.params.push_back({p.name ? p.name : "", TypeName(p.type, p.type_name), p.optional});
    }
    // Functions with the same dispid merge into one member: a property with a getter and a putter
    // gives two entries in functions_ but one in members_, with get and put both set. The pointer
    // is good only within this pass, since a later push_back may move the elements.
    MemberInfo* member = nullptr;
    for (MemberInfo& m : table->members_) {
      if (m.id == desc.id) member = &m;
    }
    if (!member) {
      table->members_.push_back({desc.id, function.name});
      member = &table->members_.back();
    }
    // Flags accumulate, so a flag on any one of the functions marks the whole member.
    member->flags |= desc.flags;
    switch (desc.kind) {
      case MemberKind::kGet:
        member->get = true;
        member->get_params = desc.params.size();
        break;
      case MemberKind::kPut: member->put = true; break;
      case MemberKind::kMethod: member->method = true; break;
    }
    table->functions_.push_back(std::move(function));
  }
  // The members are complete: the index may now point into their names.
  for (std::size_t i = 0; i < table->members_.size(); ++i) {
    // emplace keeps the first entry, so if two members share a name, the one declared earlier is
    // found.
    table->exact_.emplace(table->members_[i].name, i);
  }
  // Reached only with a complete table, so the cache never hands out a partial one.
  if (shared) tables.emplace(attr.guid, table);
  return table;
}

// An exact match goes through the index and takes precedence; only a miss scans the members,
// ignoring case, in declaration order. The pointer returned lives as long as the table, so the
// caller must hold on to the table.
const MemberInfo* MemberTable::Find(std::string_view name) const {
  if (auto it = exact_.find(name); it != exact_.end()) return &members_[it->second];
  for (const MemberInfo& m : members_) {
    if (EqualsIgnoreCase(m.name, name)) return &m;
  }
  return nullptr;
}

const MemberInfo* MemberTable::Find(DISPID id) const {
  // Ids are unique in members_ because Of merges functions by dispid, so the first hit is the only
  // one.
  for (const MemberInfo& m : members_) {
    if (m.id == id) return &m;
  }
  return nullptr;
}

}  // namespace riviz::python
