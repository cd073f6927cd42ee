// Fuzz target: SetFromVariant of every Value class, fed automation values built from the input.
//
// Input: a syntax id, then a description of one VARIANT (scalars, texts, references, byte
// and variant arrays, value objects of any class with arbitrary parts), read with
// FuzzedDataProvider. A value either raises a DispatchError or builds a record whose every
// pointer lies in the value's block; the client library then encodes that record as a
// request does, and the record's GetVariant, given back to a new value, builds records that
// soon show and build as themselves.
#include <fuzzer/FuzzedDataProvider.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "automation/dispatch_error.h"
#include "automation/safe_array.h"
#include "dircli/include/kr_dircli.h"
#include "fuzz/record_reader.h"
#include "values/kr_acl.h"
#include "values/kr_email_address.h"
#include "values/kr_hold.h"
#include "values/kr_net_address.h"
#include "values/kr_octet_string.h"
#include "values/kr_path.h"
#include "values/kr_postal_address.h"
#include "values/kr_time_stamp.h"
#include "values/kr_typed_name.h"
#include "values/value_factory.h"
#include "values/value_owner.h"

namespace {

using riviz_fuzz::RecordReader;
using riviz_fuzz::Require;
using namespace riviz;

class FieldOwner final : public ValueOwner {
 public:
  explicit FieldOwner(std::int32_t syntax) : syntax_(syntax) {}
  std::int32_t syntax() const override { return syntax_; }
  std::string_view field_name() const override { return "Field"; }
  std::string_view tree_name() const override { return "ACME"; }

 private:
  std::int32_t syntax_;
};

// Builds VARIANTs from the input. What a reference points at lives as long as the builder.
class VariantBuilder {
 public:
  explicit VariantBuilder(FuzzedDataProvider& in) : in_(in) {}

  Variant Make(int depth = 0) {
    switch (in_.ConsumeIntegralInRange(0, 20)) {
      case 0: return Variant();
      case 1: return Variant::Null();
      case 2: return Variant(in_.ConsumeIntegral<std::int16_t>());
      case 3: return Variant(in_.ConsumeIntegral<std::int32_t>());
      case 4: return Variant(std::bit_cast<float>(in_.ConsumeIntegral<std::uint32_t>()));
      case 5: return Variant(Real());
      case 6: return Variant(CY{in_.ConsumeIntegral<std::int64_t>()});
      case 7: return Variant::Date(Real());
      case 8: return Variant(in_.ConsumeBool());
      case 9: return Variant(in_.ConsumeIntegral<std::uint8_t>());
      case 10: return Variant::Error(in_.ConsumeIntegral<std::int32_t>());
      case 11: return Variant(std::string_view(Text()));
      case 12: return Bytes(in_.ConsumeIntegralInRange<std::int32_t>(-2, 2));
      case 13: return Variant(static_cast<IDispatch*>(Object().get()));
      case 14: return Variant(static_cast<IDispatch*>(nullptr));
      case 15: return depth < 3 ? ByRefVariant(depth) : Variant();
      case 16: return depth < 3 ? VariantArray(depth) : Variant();
      case 17: {
        bstrs_.emplace_back(Text());
        return ByRef(VT_BSTR, &bstrs_.back().get_ref());
      }
      case 18: {
        ints_.push_back(in_.ConsumeIntegral<std::int32_t>());
        return ByRef(VT_I4, &ints_.back());
      }
      case 19: {
        objects_.emplace_back(Object());
        return ByRef(VT_DISPATCH, &objects_.back().slot);
      }
      default: {
        doubles_.push_back(Real());
        return ByRef(VT_DATE, &doubles_.back());
      }
    }
  }

 private:
  struct HeldBstr {
    explicit HeldBstr(const std::string& text) : owner(text), raw(owner.get()) {}
    BSTR& get_ref() { return raw; }
    Bstr owner;
    BSTR raw;
  };
  struct HeldObject {
    explicit HeldObject(Ref<IDispatch> object) : owner(std::move(object)), slot(owner.get()) {}
    Ref<IDispatch> owner;
    IDispatch* slot;
  };

  std::string Text() { return in_.ConsumeRandomLengthString(64); }
  // Any bit pattern: NaNs, infinities and subnormals too.
  double Real() { return std::bit_cast<double>(in_.ConsumeIntegral<std::uint64_t>()); }

  static Variant ByRef(VARTYPE vt, void* target) {
    VARIANT v;
    VariantInit(&v);
    v.vt = static_cast<VARTYPE>(VT_BYREF | vt);
    v.byref = target;
    return Variant::Adopt(v);
  }

  Variant ByRefVariant(int depth) {
    pointees_.push_back(Make(depth + 1));
    return ByRef(VT_VARIANT, pointees_.back().ptr());
  }

  // A one-dimensional array as a VARIANT of its element type.
  static Variant OfArray(SafeArray array) {
    VARIANT v;
    VariantInit(&v);
    v.vt = static_cast<VARTYPE>(VT_ARRAY | array.get()->vt);
    v.parray = array.Detach();
    return Variant::Adopt(v);
  }

  Variant Bytes(std::int32_t lower) {
    std::string bytes = Text();
    SafeArray array = SafeArray::Vector(VT_UI1, static_cast<std::uint32_t>(bytes.size()), lower);
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(bytes.size()); ++i) {
      std::int32_t index = lower + i;
      Require(SafeArrayPutElement(array.get(), &index, &bytes[i]) == S_OK);
    }
    return OfArray(std::move(array));
  }

  Variant VariantArray(int depth) {
    std::uint32_t count = in_.ConsumeIntegralInRange<std::uint32_t>(0, 3);
    SafeArray array = SafeArray::Vector(VT_VARIANT, count);
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(count); ++i) {
      Variant element = Make(depth + 1);
      Require(SafeArrayPutElement(array.get(), &i, element.ptr()) == S_OK);
    }
    return OfArray(std::move(array));
  }

  // A value object of any class, its parts set directly (no text rules applied).
  Ref<IDispatch> Object() {
    switch (in_.ConsumeIntegralInRange(0, 8)) {
      case 0: {
        Ref<KrACL> acl = KrACL::Create();
        acl->set_protected_field_name(Text());
        acl->set_subject_name(Text());
        acl->set_privileges(in_.ConsumeIntegral<std::int32_t>());
        return acl;
      }
      case 1: {
        Ref<KrEMailAddress> mail = KrEMailAddress::Create();
        mail->set_address(Text());
        mail->set_type(in_.ConsumeIntegral<std::int32_t>());
        return mail;
      }
      case 2: {
        Ref<KrHold> hold = KrHold::Create();
        hold->set_name(Text());
        hold->set_amount(in_.ConsumeIntegral<std::int32_t>());
        return hold;
      }
      case 3: {
        Ref<KrNetAddress> address = KrNetAddress::Create();
        address->set_type(in_.ConsumeIntegral<std::int32_t>());
        std::vector<std::uint8_t> data =
            in_.ConsumeBytes<std::uint8_t>(in_.ConsumeIntegralInRange(0, 32));
        address->set_data(data);
        return address;
      }
      case 4: {
        Ref<KrOctetString> octets = KrOctetString::Create();
        octets->SetValue(Text());
        return octets;
      }
      case 5: {
        Ref<KrPath> path = KrPath::Create();
        path->set_volume_name(Text());
        path->set_path(Text());
        path->set_name_space_type(in_.ConsumeIntegral<std::int32_t>());
        return path;
      }
      case 6: {
        Ref<KrPostalAddress> postal = KrPostalAddress::Create();
        for (std::size_t i = 0; i < KrPostalAddress::kLineCount; ++i) postal->set_line(i, Text());
        return postal;
      }
      case 7: {
        Ref<KrTimeStamp> stamp = KrTimeStamp::Create();
        stamp->set_date(Real());
        stamp->set_event_id(in_.ConsumeIntegral<std::int32_t>());
        return stamp;
      }
      default: {
        Ref<KrTypedName> typed = KrTypedName::Create();
        typed->set_name(Text());
        typed->set_level(in_.ConsumeIntegral<std::int32_t>());
        typed->set_interval(in_.ConsumeIntegral<std::int32_t>());
        return typed;
      }
    }
  }

  FuzzedDataProvider& in_;
  std::deque<Variant> pointees_;
  std::deque<HeldBstr> bstrs_;
  std::deque<std::int32_t> ints_;
  std::deque<double> doubles_;
  std::deque<HeldObject> objects_;
};

// A request the client library encodes a record into, as an update sends it.
class Request {
 public:
  Request() {
    Require(KrDSCreateContext(&context_) == KR_OK);
    Require(KrDSAllocBuffer(KR_MAX_BUFFER_BYTES, &buffer_) == KR_OK);
  }
  ~Request() {
    KrDSFreeBuffer(buffer_);
    KrDSFreeContext(context_);
  }
  KrResult Put(std::int32_t syntax, const void* record) {
    Require(KrDSInitBuffer(context_, KR_OP_ADD_ENTRY, buffer_) == KR_OK);
    Require(KrDSPutFieldName(context_, buffer_, "Field") == KR_OK);
    return KrDSPutFieldValue(context_, buffer_, static_cast<std::uint32_t>(syntax), record);
  }

 private:
  KrContextHandle context_ = 0;
  KrBufferHandle buffer_ = 0;
};

// The record of a value, read as the client library reads it.
std::string ReadRecord(const Value& value, std::int32_t syntax) {
  return RecordReader(value.buffer(), value.capacity()).Read(static_cast<std::uint32_t>(syntax));
}

// The value built from v, or null when SetFromVariant raised.
std::unique_ptr<Value> Build(const FieldOwner& owner, const VARIANT& v) {
  try {
    return CreateValue(owner, v);
  } catch (const DispatchError& e) {
    if (!e.bare()) Require(!e.description().empty());
    return nullptr;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Contexts read the client configuration: name one that does not exist.
  setenv("KTR_CLIENT_CONFIG", "/nonexistent/riviz-fuzz/client.conf", 1);
  unsetenv("KTR_CLIENT_TRACE");
  // Times go through the local zone: one zone, so runs agree.
  setenv("TZ", "UTC", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Request request;
  FuzzedDataProvider in(data, size);
  std::int32_t syntax = in.ConsumeIntegralInRange<std::int32_t>(0, 28);
  FieldOwner owner(syntax);
  VariantBuilder builder(in);
  Variant input = builder.Make();

  std::unique_ptr<Value> value = Build(owner, input.get());
  if (!value) return 0;
  Require(HasValueClass(syntax));
  std::string record = ReadRecord(*value, syntax);
  KrResult put = request.Put(syntax, value->buffer());
  Require(put == KR_OK || put == KR_ERR_SYNTAX_VIOLATION);

  // What GetVariant shows builds a value again, and doing so again and again comes to a
  // record that shows and builds as itself. Showing may normalise (a list's leading empty
  // items, and a name's blanks and empty parts, a part or two each time), so a record may
  // take a round per byte to settle, but never cycles.
  const std::size_t rounds = record.size() + 2;
  for (std::size_t round = 0;; ++round) {
    Require(round < rounds);
    Variant shown = value->GetVariant();
    Require(shown.CheckInvariants());
    std::unique_ptr<Value> again = Build(owner, shown.get());
    if (!again) {
      // Only an empty text is refused: a list of empty items shows as one.
      Require(shown.vt() == VT_BSTR && shown.bstr_view().empty());
      break;
    }
    std::string next = ReadRecord(*again, syntax);
    if (next == record) break;
    record = std::move(next);
    value = std::move(again);
  }
  return 0;
}
