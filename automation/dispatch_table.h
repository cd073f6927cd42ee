// DispatchTable: the declared members of one automation interface, and Bind, which ties a row to a C++ method.
//
// Each automation class declares one table. A row says what a host sees (the
// dispatch id, the name, get / put / method, the value type, the parameters
// with their types, optional flags and defaults) and which plain member
// function does the work:
//
//   const DispatchTable& KrThing::Table() {
//     static const DispatchTable table(
//         {"KrThing", "IKrThing", kIID_IKrThing},
//         {{1, "Count", MemberKind::kGet, VT_I4, Bind<&KrThing::Count>()},
//          {2, "Name", MemberKind::kGet, VT_BSTR, Bind<&KrThing::Name>()},
//          {2, "Name", MemberKind::kPut, VT_BSTR, Bind<&KrThing::SetName>()},
//          {3, "Find", MemberKind::kMethod, VT_DISPATCH, Bind<&KrThing::Find>(),
//           {{"Pattern", VT_BSTR}, {"Limit", VT_I4, true, DefaultValue::Int(10)}}}});
//     return table;
//   }
//
// Handlers are ordinary member functions that tests call directly; they take
// the parameters in declaration order (a put takes the value last) and
// report failure by throwing DispatchError. Parameter types a handler may
// take: std::int16_t, std::int32_t, std::uint8_t, bool, float, double, CY,
// std::string_view, const std::string&, IDispatch*, IUnknown* (borrowed for
// the call) and const VARIANT& (any declared type; for a VT_VARIANT
// parameter the caller's VARIANT as sent, BYREF included: see
// DerefArgument). Results: void, those scalar types, std::string, Bstr,
// Variant (any declared type), Ref<T> (VT_DISPATCH when T is a dispatch
// interface, else VT_UNKNOWN). The table checks at construction that each
// handler agrees with its row and stops the program when one does not, so a
// wrong row shows the first time its class is used.
//
// Invoke semantics (DispatchObject::Invoke calls DispatchTable::Invoke):
//   - unknown dispid: DISP_E_MEMBERNOTFOUND. DISPID_VALUE (0) reaches the row
//     flagged kMemberDefault when no row has id 0 itself.
//   - flags: a put (DISPATCH_PROPERTYPUT or PUTREF) needs a put row; a put on
//     a get-only property raises the framework's "cannot be set" error, a get
//     of a put-only property its "cannot be read" error. DISPATCH_PROPERTYGET
//     picks the get row; DISPATCH_METHOD picks the method row, else the get
//     row, so METHOD|PROPERTYGET as script hosts send it works for both.
//   - arguments run right to left in rgvarg; named arguments carry parameter
//     positions as dispids, and a put names its value DISPID_PROPERTYPUT
//     (DISP_E_PARAMNOTFOUND without it). Too many arguments or a missing
//     required one: DISP_E_BADPARAMCOUNT; a required argument sent as
//     "missing" (VT_ERROR DISP_E_PARAMNOTFOUND): DISP_E_PARAMNOTOPTIONAL. An
//     optional argument left out is its default when the row has one, else
//     VT_ERROR DISP_E_PARAMNOTFOUND (such parameters are VT_VARIANT).
//   - each argument is converted to its declared type by VariantChangeType,
//     through BYREF; a failure returns that HRESULT (DISP_E_TYPEMISMATCH,
//     DISP_E_OVERFLOW) with *arg_err the index in rgvarg.
//   - a DispatchError leaves as DISP_E_EXCEPTION with the EXCEPINFO (source =
//     the class name) or, when bare, as its HRESULT; std::bad_alloc as
//     E_OUTOFMEMORY.
//   - *result is overwritten, not cleared: pass it empty. It may be null.
// Looking a member up by dispid is a binary search and a VT_I4 or VT_BOOL get
// allocates nothing.
//
// Threading: a table is immutable once built; build it once (a function-local
// static) and share it. Ownership: rows keep pointers to string literals.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "automation/bstr.h"
#include "automation/dispatch.h"
#include "automation/object.h"
#include "automation/variant.h"

namespace riviz {

class DispatchObject;

enum class MemberKind : std::uint8_t { kMethod, kGet, kPut };

// Member flags.
inline constexpr std::uint16_t kMemberDefault = 0x1;  // also reached as DISPID_VALUE
inline constexpr std::uint16_t kMemberHidden = 0x2;   // not browsable
inline constexpr std::uint16_t kMemberRestricted =
    0x4;  // not for scripts to call by name (_NewEnum)

// Parameters a handler takes, a put's value included.
inline constexpr std::size_t kMaxParams = 16;

// The value an optional parameter takes when it is left out.
struct DefaultValue {
  VARTYPE vt = VT_EMPTY;  // VT_EMPTY: no default
  std::int32_t integer = 0;
  double real = 0;
  const char* text = nullptr;

  static constexpr DefaultValue Int(std::int32_t i) { return {VT_I4, i, 0, nullptr}; }
  static constexpr DefaultValue Short(std::int16_t i) { return {VT_I2, i, 0, nullptr}; }
  static constexpr DefaultValue Bool(bool b) { return {VT_BOOL, b ? 1 : 0, 0, nullptr}; }
  static constexpr DefaultValue Real(double r) { return {VT_R8, 0, r, nullptr}; }
  static constexpr DefaultValue Text(const char* t) { return {VT_BSTR, 0, 0, t}; }

  // The default as a VARIANT of its own type. Throws std::bad_alloc.
  Variant ToVariant() const;
};

struct ParamInfo {
  const char* name;
  VARTYPE type;
  bool optional = false;
  DefaultValue default_value = {};
  const char* type_name = nullptr;  // for type information: "KrSearchScope", "IKrEntry"
};

// How a row's handler is called: args[i] is parameter i of its declared type
// (VT_VARIANT parameters as sent), result receives the value.
using HandlerThunk = void (*)(DispatchObject& self, const VARIANT* args, VARIANT* result);

struct Handler {
  HandlerThunk thunk = nullptr;
  // What the bound function takes and gives; VT_VARIANT means any type.
  VARTYPE result_type = VT_EMPTY;
  std::uint8_t param_count = 0;
  std::array<VARTYPE, kMaxParams> param_types{};
};

struct MemberRow {
  DISPID id;
  const char* name;
  MemberKind kind;
  // get: what it returns; put: the value it takes; method: what it returns
  // (VT_EMPTY: nothing).
  VARTYPE type;
  Handler handler = {};                // none in an event interface
  std::vector<ParamInfo> params = {};  // a put's value is not listed
  std::uint16_t flags = 0;
  const char* help = nullptr;
  const char* type_name = nullptr;  // for type information, as in ParamInfo
};

class DispatchTable {
 public:
  struct Identity {
    const char* class_name;      // "KrEntries": the source of its dispatch exceptions
    const char* interface_name;  // "IKrEntries"
    IID iid;
    const char* help = nullptr;
  };

  // The rows that share one dispatch id.
  struct Member {
    DISPID id;
    const char* name;
    std::int16_t get = -1;  // row indexes, -1 when absent
    std::int16_t put = -1;
    std::int16_t method = -1;
  };

  // A class's dispatch interface; events names the interface its events
  // are raised on, when it has one (that table must outlive this one).
  DispatchTable(Identity identity, std::vector<MemberRow> rows,
                const DispatchTable* events = nullptr);
  // An event interface: method rows without handlers, one per event.
  static DispatchTable Events(Identity identity, std::vector<MemberRow> rows);

  DispatchTable(const DispatchTable&) = delete;
  DispatchTable& operator=(const DispatchTable&) = delete;

  const Identity& identity() const noexcept { return identity_; }
  bool is_event_interface() const noexcept { return event_interface_; }
  const DispatchTable* events() const noexcept { return events_; }
  std::span<const MemberRow> rows() const noexcept { return rows_; }
  std::span<const Member> members() const noexcept { return members_; }
  const MemberRow& row(std::int16_t index) const noexcept { return rows_[index]; }

  const Member* FindMember(DISPID id) const noexcept;
  // Case-insensitive; DISPID_UNKNOWN when there is no such member.
  DISPID FindName(std::string_view name) const noexcept;
  // The row whose parameters name the member's parameters: the method, else
  // the get, else the put.
  const MemberRow& SignatureRow(const Member& member) const noexcept;

  HRESULT GetIDsOfNames(const char* const* names, std::uint32_t count, DISPID* ids) const noexcept;
  HRESULT Invoke(DispatchObject& self, DISPID id, std::uint16_t flags, DISPPARAMS* params,
                 VARIANT* result, EXCEPINFO* excep, std::uint32_t* arg_err) const noexcept;

 private:
  struct EventTag {};
  DispatchTable(EventTag, Identity identity, std::vector<MemberRow> rows);
  void Index();
  void Validate() const;
  HRESULT SelectRow(const Member& member, std::uint16_t flags, const MemberRow** row,
                    EXCEPINFO* excep) const noexcept;

  Identity identity_;
  bool event_interface_ = false;
  const DispatchTable* events_ = nullptr;
  std::vector<MemberRow> rows_;
  std::vector<Member> members_;                             // sorted by id
  std::vector<std::pair<std::string_view, DISPID>> names_;  // sorted without regard to case
  std::int32_t default_member_ = -1;                        // index into members_, for DISPID_VALUE
};

// A view of the value a BYREF argument points at (through VT_BYREF|VT_VARIANT
// too); any other argument as it is. Owns nothing: never clear the result.
// VT_EMPTY for a null or unknown reference.
VARIANT DerefArgument(const VARIANT& arg) noexcept;

namespace dispatch_internal {

template <class T>
struct Arg;

#define RIVIZ_DISPATCH_ARG(type, tag, field)                     \
  template <>                                                    \
  struct Arg<type> {                                             \
    static constexpr VARTYPE vt = tag;                           \
    static type Get(const VARIANT& v) noexcept { return field; } \
  };
RIVIZ_DISPATCH_ARG(std::int16_t, VT_I2, v.iVal)
RIVIZ_DISPATCH_ARG(std::int32_t, VT_I4, v.lVal)
RIVIZ_DISPATCH_ARG(std::uint8_t, VT_UI1, v.bVal)
RIVIZ_DISPATCH_ARG(bool, VT_BOOL, v.boolVal != VARIANT_FALSE)
RIVIZ_DISPATCH_ARG(float, VT_R4, v.fltVal)
RIVIZ_DISPATCH_ARG(double, VT_R8, v.dblVal)
RIVIZ_DISPATCH_ARG(CY, VT_CY, v.cyVal)
RIVIZ_DISPATCH_ARG(std::string_view, VT_BSTR, BstrView(v.bstrVal))
RIVIZ_DISPATCH_ARG(IDispatch*, VT_DISPATCH, v.pdispVal)
RIVIZ_DISPATCH_ARG(IUnknown*, VT_UNKNOWN, v.punkVal)
#undef RIVIZ_DISPATCH_ARG

template <>
struct Arg<std::string> {
  static constexpr VARTYPE vt = VT_BSTR;
  static std::string Get(const VARIANT& v) { return std::string(BstrView(v.bstrVal)); }
};

template <>
struct Arg<VARIANT> {
  static constexpr VARTYPE vt = VT_VARIANT;
  static const VARIANT& Get(const VARIANT& v) noexcept { return v; }
};

template <class T>
struct Result;

template <>
struct Result<void> {
  static constexpr VARTYPE vt = VT_EMPTY;
};

#define RIVIZ_DISPATCH_RESULT(type, tag, field, value) \
  template <>                                          \
  struct Result<type> {                                \
    static constexpr VARTYPE vt = tag;                 \
    static void Put(type x, VARIANT* r) noexcept {     \
      r->vt = tag;                                     \
      r->field = value;                                \
    }                                                  \
  };
RIVIZ_DISPATCH_RESULT(std::int16_t, VT_I2, iVal, x)
RIVIZ_DISPATCH_RESULT(std::int32_t, VT_I4, lVal, x)
RIVIZ_DISPATCH_RESULT(std::uint8_t, VT_UI1, bVal, x)
RIVIZ_DISPATCH_RESULT(bool, VT_BOOL, boolVal, x ? VARIANT_TRUE : VARIANT_FALSE)
RIVIZ_DISPATCH_RESULT(float, VT_R4, fltVal, x)
RIVIZ_DISPATCH_RESULT(double, VT_R8, dblVal, x)
RIVIZ_DISPATCH_RESULT(CY, VT_CY, cyVal, x)
#undef RIVIZ_DISPATCH_RESULT

template <>
struct Result<std::string> {
  static constexpr VARTYPE vt = VT_BSTR;
  static void Put(const std::string& x, VARIANT* r);  // throws std::bad_alloc
};

template <>
struct Result<Bstr> {
  static constexpr VARTYPE vt = VT_BSTR;
  static void Put(Bstr&& x, VARIANT* r) noexcept {
    r->vt = VT_BSTR;
    r->bstrVal = x.Detach();
  }
};

template <>
struct Result<Variant> {
  static constexpr VARTYPE vt = VT_VARIANT;
  static void Put(Variant&& x, VARIANT* r) noexcept { *r = x.Detach(); }
};

template <class T>
struct Result<Ref<T>> {
  static constexpr bool kDispatch = std::is_base_of_v<IDispatch, T>;
  static constexpr VARTYPE vt = kDispatch ? VT_DISPATCH : VT_UNKNOWN;
  static void Put(Ref<T>&& x, VARIANT* r) noexcept {
    if constexpr (kDispatch) {
      r->vt = VT_DISPATCH;
      r->pdispVal = static_cast<IDispatch*>(x.Detach());
    } else {
      r->vt = VT_UNKNOWN;
      r->punkVal = static_cast<IUnknown*>(x.Detach());
    }
  }
};

template <class M>
struct Method;

#define RIVIZ_DISPATCH_METHOD(qualifiers)                 \
  template <class C, class R, class... P>                 \
  struct Method<R (C::*)(P...) qualifiers> {              \
    using Class = C;                                      \
    using Return = std::remove_cvref_t<R>;                \
    using Params = std::tuple<std::remove_cvref_t<P>...>; \
    static constexpr std::size_t kArity = sizeof...(P);   \
  };
RIVIZ_DISPATCH_METHOD()
RIVIZ_DISPATCH_METHOD(const)
RIVIZ_DISPATCH_METHOD(noexcept)
RIVIZ_DISPATCH_METHOD(const noexcept)
#undef RIVIZ_DISPATCH_METHOD

template <auto M, std::size_t... I>
void Call(DispatchObject& self, [[maybe_unused]] const VARIANT* args, VARIANT* result,
          std::index_sequence<I...>) {
  using Traits = Method<decltype(M)>;
  using Params = typename Traits::Params;
  auto& object = static_cast<typename Traits::Class&>(self);
  if constexpr (std::is_void_v<typename Traits::Return>) {
    (object.*M)(Arg<std::tuple_element_t<I, Params>>::Get(args[I])...);
  } else {
    Result<typename Traits::Return>::Put(
        (object.*M)(Arg<std::tuple_element_t<I, Params>>::Get(args[I])...), result);
  }
}

template <auto M>
void Thunk(DispatchObject& self, const VARIANT* args, VARIANT* result) {
  Call<M>(self, args, result, std::make_index_sequence<Method<decltype(M)>::kArity>{});
}

}  // namespace dispatch_internal

// The handler for a row: M is a pointer to a member function of a class
// derived from DispatchObject.
template <auto M>
constexpr Handler Bind() {
  using Traits = dispatch_internal::Method<decltype(M)>;
  static_assert(Traits::kArity <= kMaxParams, "too many parameters");
  Handler h;
  h.thunk = &dispatch_internal::Thunk<M>;
  h.result_type = dispatch_internal::Result<typename Traits::Return>::vt;
  h.param_count = static_cast<std::uint8_t>(Traits::kArity);
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((h.param_types[I] =
          dispatch_internal::Arg<std::tuple_element_t<I, typename Traits::Params>>::vt),
     ...);
  }
  (std::make_index_sequence<Traits::kArity>{});
  return h;
}

}  // namespace riviz
