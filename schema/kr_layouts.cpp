// KrLayouts: loading a tree's layouts, items by name or position, defining and removing layouts.
#include "schema/kr_layouts.h"

#include "automation/dispatch_error.h"
#include "core/comma_list.h"
#include "core/riviz_cache.h"
#include "directory/dir_buffer.h"
#include "directory/dir_context.h"
#include "directory/dir_error.h"
#include "platform/critical_section.h"
#include "schema/collection_index.h"
#include "schema/enum_layouts.h"
#include "schema/kr_fields.h"
#include "schema/kr_layout.h"
#include "schema/kr_layout_definition.h"

namespace riviz {

// Manages the layouts of one tree: it lists them, defines new ones and removes them by index. Load
// fills list_ with names and flags only, and a layout fetches its base, containment and fields by
// itself later. Add gathers what a host put into a new KrLayout and its KrFields and packs it into
// a single define request; Remove sends a name. Both set stale_ before anything else, so whatever
// the outcome, the next Count, Item or ItemAt reads the tree again.
const DispatchTable& KrLayouts::Table() {
  using C = KrLayouts;
  // clang-format off
  static const DispatchTable table(
      {"KrLayouts", "IKrLayoutDescriptions", kIID_IKrLayoutDescriptions, "The layouts of a tree"},
      {{kCount, "Count", MemberKind::kGet, VT_I4, Bind<&C::Count>()},
       {kRefresh, "Refresh", MemberKind::kMethod, VT_EMPTY, Bind<&C::Refresh>()},
       {kRemove, "Remove", MemberKind::kMethod, VT_BOOL, Bind<&C::Remove>(),
        {{"Index", VT_VARIANT}}},
       {kAdd, "Add", MemberKind::kMethod, VT_BOOL, Bind<&C::Add>(),
        {{"Layout", VT_DISPATCH, false, {}, "IKrLayoutDescription"}}},
       {kItem, "Item", MemberKind::kGet, VT_DISPATCH, Bind<&C::Item>(), {{"Index", VT_VARIANT}},
        kMemberDefault, nullptr, "IKrLayoutDescription"},
       {DISPID_NEWENUM, "_NewEnum", MemberKind::kGet, VT_UNKNOWN, Bind<&C::NewEnum>(), {},
        kMemberRestricted | kMemberHidden}});
  // clang-format on
  return table;
}

const CoclassInfo& KrLayouts::Coclass() {
  static const CoclassInfo coclass{"KrLayoutDescriptions",
                                   kCLSID_KrLayoutDescriptions,
                                   &Table(),
                                   "The layouts of a tree",
                                   false,
                                   false};
  return coclass;
}

KrLayouts::KrLayouts(std::string_view tree) : DispatchObject(Table()), tree_(tree, {}) {}

KrLayouts::~KrLayouts() = default;

Ref<KrLayouts> KrLayouts::Create(std::string_view tree) { return MakeRef<KrLayouts>(tree); }

void KrLayouts::Load() {
  Ref<RiVizCache> cache = RiVizCache::Create();
  CriticalSectionLock hold(cache->lock());
  if (!stale_) return;
  DirBuffer result(DirBuffer::kDefaultSize);
  list_.Clear();
  DirContext context(tree_);
  KrContextHandle ctx = context.handle();
  std::int32_t iteration = -1;
  // Runs at least once, since -1 both starts and ends the iteration; a loop that tested first
  // would read nothing.
  do {
    CheckDir(KrDSReadLayoutDefs(ctx, KR_SCHEMA_INFO_NAMES_DEFS, 1, 0, &iteration, result.handle()));
    std::uint32_t count = 0;
    CheckDir(KrDSGetLayoutCount(ctx, result.handle(), &count));
    list_.Reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      char name[KR_MAX_SCHEMA_NAME_BYTES];
      KrLayoutDefRecord def{};
      CheckDir(KrDSGetLayoutDef(ctx, result.handle(), name, &def));
      list_.Append(name, [&] { return KrLayout::FromDirectory(tree_, name, def.flags); });
    }
  } while (iteration != -1);
  stale_ = false;
}

std::int32_t KrLayouts::Count() {
  Load();
  return list_.Count();
}

Ref<KrLayout> KrLayouts::ItemAt(std::int32_t position) {
  Load();
  return list_.At(position, IDS_LAYOUT_NOT_FOUND);
}

Ref<IDispatch> KrLayouts::Item(const VARIANT& index) {
  CollectionIndex at = ReadCollectionIndex(index);
  Load();
  return list_.Find(at, IDS_LAYOUT_NOT_FOUND);
}

// Returns the parts in reverse order and drops empty ones: the parts Country, empty and
// Organization become Organization, Country. The parts are views, so the names are copied into
// strings that can outlive the text.
std::vector<std::string> ContainmentNames(std::string_view containment) {
  std::vector<std::string_view> parts = SplitCommaList(containment);
  std::vector<std::string> names;
  names.reserve(parts.size());
  for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
    if (!part->empty()) names.emplace_back(*part);
  }
  return names;
}

bool KrLayouts::Add(IDispatch* layout) {
  stale_ = true;
  if (!layout) return false;
  KrLayout* given = Downcast<KrLayout>(layout);
  if (!given) RaiseMessage(IDS_INVALID_OBJECT);
  if (!given->is_new()) return false;
  if (given->name().empty()) RaiseMessage(IDS_LAYOUT_NEEDS_NAME);
  if (given->based_on().empty()) RaiseMessage(IDS_LAYOUT_NEEDS_BASED_ON);

  KrLayoutDefRecord def{};
  def.flags = given->flags();
  DirContext context(tree_);
  KrContextHandle ctx = context.handle();
  // A definition with long field lists can outgrow the default buffer, so the request gets 64512
  // bytes.
  DirBuffer request(kLargeDefinitionBuffer);
  KrBufferHandle buffer = request.handle();
  auto put_list = [&](auto&& names) {
    CheckDir(KrDSBeginItemList(ctx, buffer));
    for (const std::string& name : names) CheckDir(KrDSPutItem(ctx, buffer, name.c_str()));
  };
  // Picks one kind from the records in the order of Add. With Phone optional, Id mandatory and Fax
  // optional, false gives Id and true gives Phone, Fax. fields() is null when the host never asked
  // for Fields, and both lists then go out empty.
  auto fields_where = [&](bool optional) {
    std::vector<std::string> names;
    if (KrFields* fields = given->fields()) {
      for (const KrFields::FieldRecord& record : fields->records()) {
        if (record.optional == optional) names.push_back(record.name);
      }
    }
    return names;
  };
  CheckDir(KrDSInitBuffer(ctx, KR_OP_DEFINE_LAYOUT, buffer));
  // The five lists are told apart by position alone, in the order of LayoutDefinition::List: base,
  // containment, naming, mandatory, optional.
  put_list(std::vector<std::string>{given->based_on()});
  put_list(ContainmentNames(given->containment()));
  // The naming list is empty but must still be begun, or the mandatory fields would land in its
  // place.
  put_list(std::vector<std::string>{});
  put_list(fields_where(false));
  put_list(fields_where(true));
  CheckDir(KrDSDefineLayout(ctx, given->name().c_str(), &def, buffer));
  return true;
}

bool KrLayouts::Remove(const VARIANT& index) {
  stale_ = true;
  CollectionIndex at = ReadCollectionIndex(index);
  std::string name = list_.NameOf(at);
  DirContext context(tree_);
  KrResult result = KrDSRemoveLayout(context.handle(), name.c_str());
  // A layout already gone is an answer, not an error, so it has to be caught before CheckDir
  // raises it.
  if (result == KR_ERR_LAYOUT_NOT_FOUND) return false;
  CheckDir(result);
  return true;
}

// The enumerator gets its own unread list, so marking this one stale does not disturb a walk in
// progress.
Ref<IEnumVARIANT> KrLayouts::NewEnum() { return MakeRef<CEnumLayouts>(Create(tree_.Tree())); }

}  // namespace riviz
