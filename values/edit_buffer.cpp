// EditBuffer: the records of an entry's fields, each made from the field type of its name.
#include "values/edit_buffer.h"

#include "automation/dispatch_object.h"
#include "core/riviz_cache.h"
#include "directory/dir_error.h"
#include "schema/collection_index.h"
#include "schema/kr_field_type.h"

namespace riviz {

Attribute& EditBuffer::GetAttribute(std::string_view field_name) {
  std::string key = LoweredName(field_name);
  if (auto found = records_.find(key); found != records_.end()) return *found->second;
  Ref<IDispatch> type = RiVizCache::Create()->GetFieldType(entry_->Tree(), field_name);
  const KrFieldType* field_type = DispatchObject::Downcast<KrFieldType>(type.get());
  // The upper limit has no property: only this module's own field type can give it.
  if (!field_type) RaiseMessage(IDS_INVALID_OBJECT);
  auto record =
      std::make_unique<Attribute>(*entry_, field_name, field_type->GetSyntax(),
                                  !field_type->GetSingleValued(), field_type->upper_limit());
  return *records_.emplace(std::move(key), std::move(record)).first->second;
}

Attribute* EditBuffer::Find(std::string_view field_name) {
  auto found = records_.find(LoweredName(field_name));
  return found == records_.end() ? nullptr : found->second.get();
}

void EditBuffer::AbortEdits() noexcept {
  for (auto& [key, record] : records_) record->AbortEdit();
}

}  // namespace riviz
