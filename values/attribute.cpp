// Attribute: reading a field's values from the directory, their automation form, and replacing them from an automation value.
#include "values/attribute.h"

#include "automation/dispatch_error.h"
#include "automation/dispatch_table.h"
#include "automation/safe_array.h"
#include "automation/variant_array.h"
#include "directory/dir_buffer.h"
#include "directory/dir_error.h"
#include "values/value_factory.h"

namespace riviz {

Attribute::Attribute(const FullName& entry, std::string_view name, std::int32_t syntax,
                     bool multi_valued, std::uint32_t max_size)
    : entry_(&entry),
      name_(name),
      syntax_(syntax),
      multi_valued_(multi_valued),
      max_size_(max_size) {}

Attribute::~Attribute() = default;

void Attribute::ClearValues() noexcept {
  values_.clear();
  temp_file_.Remove();
  modified_ = false;
}

void Attribute::AbortEdit() noexcept {
  modified_ = false;
  ClearValues();
}

std::unique_ptr<Value> Attribute::NewValue() const { return riviz::NewValue(*this); }

std::unique_ptr<Value> Attribute::CreateValue(const VARIANT& value) const {
  return riviz::CreateValue(*this, value);
}

void Attribute::Read(const DirContext& context, ValueList& list, bool grow,
                     std::int32_t* syntax) const {
  KrContextHandle ctx = context.handle();
  DirBuffer request(DirBuffer::kDefaultSize);
  DirBuffer result(DirBuffer::kDefaultSize);
  CheckDir(KrDSInitBuffer(ctx, KR_OP_READ, request.handle()));
  CheckDir(KrDSPutFieldName(ctx, request.handle(), name_.c_str()));
  const char* dn = entry_->Dn().c_str();
  std::int32_t iteration = -1;
  do {
    KrResult read = KrDSReadEntry(ctx, dn, KR_INFO_NAMES_VALUES, 0, request.handle(), &iteration,
                                  result.handle());
    // A value larger than the buffer: 8192, 16384, 32768 and 65536 bytes are tried; the
    // iteration handle is left as it was by a failed call, so the retry resumes the same part.
    for (std::uint32_t factor = 2;
         grow && read == KR_ERR_RESULT_TOO_SMALL && factor <= kMaxGrowthFactor; factor *= 2) {
      result.Allocate(factor * DirBuffer::kDefaultSize);
      read = KrDSReadEntry(ctx, dn, KR_INFO_NAMES_VALUES, 0, request.handle(), &iteration,
                           result.handle());
    }
    CheckDir(read);
    std::uint32_t fields = 0;
    CheckDir(KrDSGetFieldCount(ctx, result.handle(), &fields));
    if (fields == 0) continue;
    char field[KR_MAX_SCHEMA_NAME_BYTES];
    std::uint32_t count = 0;
    std::uint32_t field_syntax = 0;
    CheckDir(KrDSGetFieldName(ctx, result.handle(), field, &count, &field_syntax));
    if (syntax) *syntax = static_cast<std::int32_t>(field_syntax);
    for (std::uint32_t i = 0; i < count; ++i) {
      list.push_back(NewValue());
      Value& value = *list.back();
      std::uint32_t size = 0;
      CheckDir(KrDSComputeValueSize(ctx, result.handle(), field_syntax, &size));
      value.ResetBuffer(size);
      CheckDir(KrDSGetFieldValue(ctx, result.handle(), field_syntax, value.buffer()));
    }
  } while (iteration != -1);
}

void Attribute::ReadValues(const DirContext& context) {
  ClearValues();
  Read(context, values_, true, &syntax_);
}

void Attribute::ReadValuesInto(const DirContext& context, ValueList& list) const {
  Read(context, list, false, nullptr);
}

Variant Attribute::ToVariant(bool force_array) const {
  if (!force_array && values_.size() == 1) return values_.front()->GetVariant();
  std::vector<Variant> elements;
  elements.reserve(values_.size());
  for (const std::unique_ptr<Value>& value : values_) elements.push_back(value->GetVariant());
  return VariantArray(std::move(elements));
}

void Attribute::Append(const VARIANT& element) {
  std::unique_ptr<Value> value = CreateValue(element);
  if (max_size_ != 0 && value->capacity() > max_size_) RaiseMessage(IDS_VALUE_TOO_LARGE);
  values_.push_back(std::move(value));
}

void Attribute::SetValues(const VARIANT& value) {
  ClearValues();
  try {
    // A value by reference is taken as the value it points at (a view, owning nothing).
    VARIANT v = DerefArgument(value);
    if (v.vt == VT_NULL) {
      // No values: Update empties the field.
    } else if ((v.vt & VT_ARRAY) != 0) {
      SAFEARRAY* array = v.parray;
      if (!array || SafeArrayGetDim(array) != 1) ThrowHResult(DISP_E_TYPEMISMATCH);
      VARTYPE element_type = VT_EMPTY;
      CheckHResult(SafeArrayGetVartype(array, &element_type));
      // Error codes are no field value, though an array may carry them.
      if (element_type == VT_ERROR || !VariantIsArrayElementType(element_type)) {
        ThrowHResult(DISP_E_TYPEMISMATCH);
      }
      std::int32_t lower = 0;
      std::int32_t upper = 0;
      CheckHResult(SafeArrayGetLBound(array, 1, &lower));
      CheckHResult(SafeArrayGetUBound(array, 1, &upper));
      if (upper < lower) ThrowHResult(DISP_E_TYPEMISMATCH);
      for (std::int64_t i = lower; i <= upper; ++i) {
        auto index = static_cast<std::int32_t>(i);
        Variant element;
        CheckHResult(SafeArrayGetElementVariant(array, &index, element.ptr()));
        Append(element.get());
      }
    } else {
      Append(v);
    }
  } catch (...) {
    // A failed set leaves no pending edit and no half-made list behind.
    ClearValues();
    throw;
  }
  modified_ = true;
}

}  // namespace riviz
