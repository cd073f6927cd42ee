// MemberTable: what an object's type information says about its members, for name lookup, dir() and describe().
//
// Built once per interface (keyed by the interface's GUID) from ITypeInfo:
// GetTypeAttr, then GetFuncDesc for every function. A property with a get
// and a put is one member with two functions. Objects without type
// information have no table; the proxy then asks GetIDsOfNames.
//
// Threading: tables are immutable once built and shared; Of() takes a lock
// around the cache and must be called on the object's owner thread (type
// information of our objects is answered there only).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "automation/dispatch.h"
#include "automation/dispatch_table.h"

namespace riviz::python {

// One function of the interface, as describe() reports it.
struct FunctionInfo {
  struct Param {
    std::string name;
    std::string type;
    bool optional;
  };
  DISPID id;
  std::string name;
  MemberKind kind;
  std::string type;  // of a get's result, a put's value, a method's result ("" for none)
  std::vector<Param> params;
  std::uint16_t flags;
};

// The functions that share a dispid, folded into one member.
struct MemberInfo {
  DISPID id;
  std::string name;
  bool get = false;
  bool put = false;
  bool method = false;
  std::size_t get_params = 0;  // parameters of the get, besides none
  std::uint16_t flags = 0;     // kMemberHidden, kMemberRestricted, kMemberDefault
};

class MemberTable {
 public:
  MemberTable() = default;
  // The name index points into the members: a table is never copied.
  MemberTable(const MemberTable&) = delete;
  MemberTable& operator=(const MemberTable&) = delete;

  // The table of d's interface; null when d offers no usable type information.
  static std::shared_ptr<const MemberTable> Of(IDispatch* d);

  // Case-insensitive, as dispatch names are; null when there is no such member.
  const MemberInfo* Find(std::string_view name) const;
  const MemberInfo* Find(DISPID id) const;

  const std::string& interface_name() const noexcept { return interface_name_; }
  const std::vector<MemberInfo>& members() const noexcept { return members_; }
  const std::vector<FunctionInfo>& functions() const noexcept { return functions_; }

  // The automation name of a declared type: "BSTR", "I4", "VARIANT", ...
  static std::string TypeName(VARTYPE vt, const char* declared);

 private:
  std::string interface_name_;
  std::vector<FunctionInfo> functions_;
  std::vector<MemberInfo> members_;
  std::unordered_map<std::string_view, std::size_t> exact_;  // names as declared
};

}  // namespace riviz::python
