// PathValue: KrPath objects to and from the path record, the volume named within the entry's tree.
#include "values/path_value.h"

#include "dircli/include/kr_dircli.h"
#include "values/kr_path.h"

namespace riviz {

void PathValue::SetFromVariant(const VARIANT& value) {
  Ref<KrPath> path = ObjectOf<KrPath>(value);
  std::string volume = DnInOwnTree(path->volume_name());
  ClearBuffer();
  std::uint32_t record = OffsetOf(Allocate(sizeof(KrPathRecord)));
  // Each append may move the block: the record's address is taken after it.
  char* volume_copy = AppendString(volume);
  Link(&At<KrPathRecord>(record)->volumeName, volume_copy);
  char* path_copy = AppendString(path->path());
  auto* r = At<KrPathRecord>(record);
  Link(&r->path, path_copy);
  r->nameSpaceType = static_cast<std::uint32_t>(path->name_space_type());
}

Variant PathValue::GetVariant() const {
  Ref<KrPath> path = KrPath::Create();
  if (const auto* r = RecordAs<KrPathRecord>()) {
    path->set_name_space_type(static_cast<std::int32_t>(r->nameSpaceType));
    path->set_volume_name(FullNameInOwnTree(TextAt(r->volumeName)));
    path->set_path(TextAt(r->path));
  }
  return DispatchOf(path);
}

}  // namespace riviz
