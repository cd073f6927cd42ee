// Schema copies for tools: the layouts and field types a mapping looks up, and adds checked ahead of a load in them.
#include "dircli/admin.h"
#include "dircli/admin_internal.h"
#include "dircli/names.h"

namespace dircli::admin {

// Builds a self-contained copy of a compiled store schema and answers lookups and new-entry checks
// from it, so a tool can keep using it apart from the store. Copy fills fields and layouts in the
// order of the store's own vectors, which is why the indexes in field_by_name and layout_by_name
// address them too. A Schema without data answers with null, an empty view or false.
Schema Schema::Data::Copy(const store::Schema& schema, std::string ldap_base) {
  auto data = std::make_shared<Data>();
  data->schema = schema;
  data->ldap_base = std::move(ldap_base);
  data->fields.reserve(schema.field_types.size());
  for (const store::FieldTypeDef& f : schema.field_types) {
    data->fields.push_back(FieldType{f.id, f.name, f.syntax, f.single_valued()});
  }
  data->layouts.reserve(schema.layouts.size());
  for (const store::LayoutDef& l : schema.layouts) {
    // A layout defined without naming fields is named by any field it may carry.
    data->layouts.push_back(Layout{l.name, l.ancestry.size(), l.allowed_ids,
                                   l.any_naming ? l.allowed : l.naming, l.creatable()});
  }
  Schema copy;
  copy.generation_ = schema.generation;
  copy.data_ = std::move(data);
  return copy;
}

std::string_view Schema::ldap_base() const { return data_ ? data_->ldap_base : std::string_view(); }

// The pointer leads into the copy's shared data, so it must not outlive the Schema objects that
// hold that data.
const FieldType* Schema::FindField(std::string_view name) const {
  if (!data_) return nullptr;
  auto it = data_->schema.field_by_name.find(name);
  return it == data_->schema.field_by_name.end() ? nullptr : &data_->fields[it->second];
}

const Layout* Schema::FindLayout(std::string_view name) const {
  if (!data_) return nullptr;
  auto it = data_->schema.layout_by_name.find(name);
  return it == data_->schema.layout_by_name.end() ? nullptr : &data_->layouts[it->second];
}

bool Schema::PrepareNewEntry(std::string_view rdn, const std::vector<RequestPart>& parts,
                             bool refusing, PreparedEntry* out) const {
  if (!data_) return false;
  auto parsed = ParseRdn(rdn);
  if (!parsed.ok()) return false;
  // Storage is made on first use and kept, so the same PreparedEntry can be passed in again.
  if (!out->data_) out->data_ = std::make_unique<PreparedEntry::Data>();
  // The qualified name picks the free function; unqualified, the call would find this member
  // instead.
  return dircli::PrepareNewEntry(data_->schema, *parsed, parts, refusing, &out->data_->entry);
}

PreparedEntry::PreparedEntry() = default;
PreparedEntry::PreparedEntry(PreparedEntry&& other) noexcept = default;
PreparedEntry& PreparedEntry::operator=(PreparedEntry&& other) noexcept = default;
PreparedEntry::~PreparedEntry() = default;

}  // namespace dircli::admin
