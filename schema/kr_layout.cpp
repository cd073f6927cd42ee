// KrLayout: a layout's properties, its definition read from the directory, and its fields collection.
#include "schema/kr_layout.h"

#include "automation/dispatch_error.h"
#include "automation/framework_errors.h"
#include "core/riviz_cache.h"
#include "directory/dir_error.h"
#include "pictures/image_descriptor.h"
#include "schema/kr_fields.h"
#include "schema/kr_layout_definition.h"

namespace riviz {

// Represents one layout in two states told apart by new_. A layout a host creates starts new,
// accepts property sets and keeps them in its members, where KrLayouts::Add picks them up. One
// made by FromDirectory refuses sets through RequireNew, and its base and containment getters call
// ReadDefinition, which refreshes the members before they are returned. The plain accessors
// based_on() and containment() skip that read. The fields collection is made on first request, and
// its kind follows new_ at that moment.
const DispatchTable& KrLayout::Table() {
  using C = KrLayout;
  // clang-format off
  static const DispatchTable table(
      {"KrLayout", "IKrLayoutDescription", kIID_IKrLayoutDescription,
       "A layout of the directory's schema"},
      {{kFields, "Fields", MemberKind::kGet, VT_DISPATCH, Bind<&C::GetFields>(), {}, 0, nullptr,
        "IKrFieldDescriptions"},
       {kCreateable, "Createable", MemberKind::kGet, VT_BOOL, Bind<&C::GetCreateable>()},
       {kCreateable, "Createable", MemberKind::kPut, VT_BOOL, Bind<&C::SetCreateable>()},
       {kRemovable, "Removable", MemberKind::kGet, VT_BOOL, Bind<&C::GetRemovable>()},
       {kName, "Name", MemberKind::kGet, VT_BSTR, Bind<&C::GetName>()},
       {kName, "Name", MemberKind::kPut, VT_BSTR, Bind<&C::SetName>()},
       {kBasedOn, "BasedOn", MemberKind::kGet, VT_BSTR, Bind<&C::GetBasedOn>()},
       {kBasedOn, "BasedOn", MemberKind::kPut, VT_BSTR, Bind<&C::SetBasedOn>()},
       {kImageIndex, "ImageIndex", MemberKind::kGet, VT_BSTR, Bind<&C::GetImageIndex>()},
       {kContainer, "Container", MemberKind::kGet, VT_BOOL, Bind<&C::GetContainer>()},
       {kContainer, "Container", MemberKind::kPut, VT_BOOL, Bind<&C::SetContainer>()},
       {kContainment, "Containment", MemberKind::kGet, VT_BSTR, Bind<&C::GetContainment>()},
       {kContainment, "Containment", MemberKind::kPut, VT_BSTR, Bind<&C::SetContainment>()}});
  // clang-format on
  return table;
}

const CoclassInfo& KrLayout::Coclass() {
  static const CoclassInfo coclass{"KrLayoutDescription", kCLSID_KrLayoutDescription, &Table(),
                                   "A layout of the directory's schema"};
  return coclass;
}

ClassInfo KrLayout::ClassRecord() {
  return ClassInfo{"KrLayout", kCLSID_KrLayoutDescription, "RiVizLib.KrLayout",
                   [] { return Ref<IDispatch>(CreateNew()); }};
}

KrLayout::KrLayout() : DispatchObject(Table()) {}

KrLayout::~KrLayout() = default;

Ref<KrLayout> KrLayout::CreateNew() { return MakeRef<KrLayout>(); }

// Writes the members directly; clearing new_ then locks the setters and makes the base and
// containment getters read the directory.
Ref<KrLayout> KrLayout::FromDirectory(const FullName& tree, std::string_view name,
                                      std::uint32_t flags) {
  Ref<KrLayout> layout = MakeRef<KrLayout>();
  layout->tree_ = tree;
  layout->name_ = name;
  layout->flags_ = flags;
  layout->new_ = false;
  return layout;
}

// KrLayouts::Add does not clear new_ on a host's layout, so it can still be edited after it was
// added, and such edits stay in the object.
void KrLayout::RequireNew() const {
  if (!new_) ThrowFrameworkError(FrameworkError::kSetNotAllowed);
}

void KrLayout::SetFlag(std::uint32_t flag, bool on) {
  RequireNew();
  // Touches the one bit and keeps the rest: turning container on in a fresh layout leaves it
  // creatable.
  flags_ = on ? (flags_ | flag) : (flags_ & ~flag);
}

KrFields& KrLayout::FieldList() {
  // The choice is made once. A directory layout can pass name_ now because no setter can change it
  // later.
  if (!fields_) fields_ = new_ ? KrFields::CreateWriteOnly() : KrFields::Create(tree_, name_);
  return *fields_;
}

Ref<IDispatch> KrLayout::GetFields() { return Ref<IDispatch>(&FieldList()); }

void KrLayout::SetCreateable(bool creatable) { SetFlag(KR_LAYOUT_CREATABLE, creatable); }

void KrLayout::SetContainer(bool container) { SetFlag(KR_LAYOUT_CONTAINER, container); }

void KrLayout::SetName(std::string_view name) {
  RequireNew();
  // Runs before the assignment, so a refused text leaves the old name in place.
  CheckClientText(name);
  name_ = name;
}

void KrLayout::ReadDefinition(bool containment) {
  // A new layout has no tree to read from: what the host set is its definition.
  if (new_) return;
  LayoutDefinition definition = ReadLayoutDefinition(tree_, name_);
  // Not found leaves the members as they were, so the getters return the last values read, or
  // empty text if there were none.
  if (!definition.found) return;
  const auto& bases = definition.lists[LayoutDefinition::kBase];
  based_on_ = bases.empty() ? std::string() : bases.front();
  if (!containment) return;
  containment_.clear();
  const auto& containers = definition.lists[LayoutDefinition::kContainment];
  // The separator goes before every item but the first: Country and Organization give "Country,
  // Organization", and one item stands alone.
  for (std::size_t i = 0; i < containers.size(); ++i) {
    if (i != 0) containment_ += ", ";
    containment_ += containers[i];
  }
}

std::string KrLayout::GetBasedOn() {
  ReadDefinition(false);
  return based_on_;
}

void KrLayout::SetBasedOn(std::string_view based_on) {
  RequireNew();
  CheckClientText(based_on);
  based_on_ = based_on;
}

std::string KrLayout::GetContainment() {
  ReadDefinition(true);
  return containment_;
}

void KrLayout::SetContainment(std::string_view containment) {
  RequireNew();
  CheckClientText(containment);
  containment_ = containment;
}

std::string KrLayout::GetImageIndex() {
  // A directory layout's key is the picture of its name, found without regard
  // to case; a new layout is none of the standard ones and takes the generic
  // picture. The picture table never changes, so one map serves every layout.
  if (image_index_.empty()) {
    static const ImageDescriptor pictures;
    // For a new layout the lookup ignores name_, so a key kept from an earlier call stays right
    // after SetName.
    image_index_ = pictures.KeyOf(pictures.ImageIndexOf(new_ ? std::string_view() : name_));
  }
  return image_index_;
}

}  // namespace riviz
