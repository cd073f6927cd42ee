// Type information: ITypeInfo over dispatch tables, coclasses and enumerations, for hosts to query.
//
// Everything here is derived from descriptions the classes already declare:
// a dispatch interface is its DispatchTable (one function per row, so a
// property with a get and a put has two), a coclass names its default
// interface and through it its events, an enumeration lists its constants.
// C++ code reads those descriptions directly (DispatchTable::rows(),
// CoclassInfo, EnumInfo); hosts that only hold an IDispatch ask
// GetTypeInfo(0) for an ITypeInfo.
//
// Ownership: pointers and spans in TypeAttr / FuncDesc / VarDesc point into
// the descriptions, which are static; BSTRs returned are the caller's.
// Threading: type information is immutable and may be read from any thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "automation/dispatch.h"
#include "automation/dispatch_table.h"
#include "automation/object.h"

namespace riviz {

inline constexpr IID IID_ITypeInfo = {
    0xE316450E, 0xF7B5, 0x40D5, {0x82, 0x3E, 0x3D, 0x54, 0xF1, 0x22, 0x38, 0x81}};

// GetDocumentation of the type itself rather than one of its members.
inline constexpr DISPID kMemberIdNil = -1;

inline constexpr std::int32_t kImplTypeDefault = 0x1;
inline constexpr std::int32_t kImplTypeSource = 0x2;

enum class TypeKind : std::uint8_t { kDispatch, kCoclass, kEnum };

struct TypeAttr {
  GUID guid;
  TypeKind kind;
  std::uint16_t func_count;  // rows of a dispatch interface
  std::uint16_t var_count;   // constants of an enumeration
  std::uint16_t impl_count;  // interfaces of a coclass (the event interface counts)
};

struct FuncDesc {
  DISPID id;
  const char* name;
  MemberKind kind;
  VARTYPE type;  // as MemberRow::type
  const char* type_name;
  std::span<const ParamInfo> params;  // a put's value is not listed
  std::uint16_t optional_count;
  std::uint16_t flags;  // kMemberDefault, kMemberHidden, kMemberRestricted
};

struct EnumValue {
  const char* name;
  std::int32_t value;
  const char* help = nullptr;
};

struct EnumInfo {
  const char* name;  // "KrSearchScope"
  GUID guid;
  const char* help = nullptr;
  std::uint32_t help_context = 0;
  std::vector<EnumValue> values = {};
};

struct CoclassInfo {
  const char* name;  // "RiViz"
  CLSID clsid;
  const DispatchTable* table;  // the default interface; its events() are the source interface
  const char* help = nullptr;
  bool control = false;
  bool creatable = true;
};

struct VarDesc {
  const char* name;
  std::int32_t value;
  const char* help;
};

class ITypeInfo : public IUnknown {
 public:
  virtual HRESULT GetTypeAttr(TypeAttr* attr) = 0;
  // TYPE_E_ELEMENTNOTFOUND past the end (and for kinds that have none).
  virtual HRESULT GetFuncDesc(std::uint32_t index, FuncDesc* desc) = 0;
  virtual HRESULT GetVarDesc(std::uint32_t index, VarDesc* desc) = 0;
  // The member's name, then its parameter names; *count says how many of max
  // were written.
  virtual HRESULT GetNames(DISPID id, BSTR* names, std::uint32_t max, std::uint32_t* count) = 0;
  // As IDispatch::GetIDsOfNames; a coclass answers for its default interface.
  virtual HRESULT GetIDsOfNames(const char* const* names, std::uint32_t count, DISPID* ids) = 0;
  // For a member, or for the type itself with kMemberIdNil. Null out
  // pointers are skipped.
  virtual HRESULT GetDocumentation(DISPID id, BSTR* name, BSTR* doc, std::uint32_t* help_context,
                                   BSTR* help_file) = 0;
  // A coclass's interfaces: 0 the default one (kImplTypeDefault), 1 its events
  // (kImplTypeDefault | kImplTypeSource).
  virtual HRESULT GetImplType(std::uint32_t index, std::int32_t* flags, ITypeInfo** out) = 0;
  // The event interface of a dispatch interface's class or of a coclass;
  // TYPE_E_ELEMENTNOTFOUND when it raises none.
  virtual HRESULT GetEventTypeInfo(ITypeInfo** out) = 0;
};

template <>
struct InterfaceTraits<ITypeInfo> {
  static constexpr const IID& iid = IID_ITypeInfo;
  using Parent = IUnknown;
};

// Type information over a description that outlives it. Throw std::bad_alloc.
Ref<ITypeInfo> MakeTypeInfo(const DispatchTable& table);
Ref<ITypeInfo> MakeTypeInfo(const CoclassInfo& coclass);
Ref<ITypeInfo> MakeTypeInfo(const EnumInfo& enumeration);

// The event interface of source as a host finds it, from the object's own type
// information (GetTypeInfo(0), then GetEventTypeInfo): its TypeAttr::guid names
// the connection point, its members the events and their dispids. Null when
// source describes no events or refuses to describe itself (another thread).
Ref<ITypeInfo> EventTypeInfoOf(IDispatch* source) noexcept;

}  // namespace riviz
