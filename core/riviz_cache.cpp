// RiVizCache: the module's cache pointer, collection lookups by lowered key and the ageing timer.
#include "core/riviz_cache.h"

#include <mutex>
#include <utility>
#include <vector>

#include "automation/dispatch_error.h"
#include "core/late_get.h"

namespace riviz {
namespace {

// The module's cache is not owned here: the module and the controls hold
// the references, and the cache forgets itself when the last one goes.
std::mutex g_module_mutex;
RiVizCache* g_module_cache = nullptr;

std::mutex g_factory_mutex;
std::array<RiVizCache::CollectionFactory, kCacheKindCount> g_factories{};

RiVizCache::CollectionFactory FactoryOf(CacheKind kind) {
  std::lock_guard<std::mutex> hold(g_factory_mutex);
  return g_factories[static_cast<std::size_t>(kind)];
}

const char* KindName(CacheKind kind) {
  switch (kind) {
    case CacheKind::kLayouts: return "layouts";
    case CacheKind::kFieldTypes: return "field types";
    case CacheKind::kEntries: return "entries";
    case CacheKind::kPictures: return "pictures";
  }
  return "collection";
}

[[noreturn]] void RaiseNotAvailable(CacheKind kind) {
  throw DispatchError(kCollectionNotAvailable,
                      std::string("The ") + KindName(kind) + " collection is not available");
}

Ref<IDispatch> AsDispatch(const Variant& value) {
  if (value.vt() != VT_DISPATCH || !value.get().pdispVal) ThrowHResult(DISP_E_TYPEMISMATCH);
  return Ref<IDispatch>(value.get().pdispVal);
}

Ref<IDispatch> CreateThroughRegistry() { return RiVizCache::Create(); }

}  // namespace

const DispatchTable& RiVizCache::Table() {
  static const DispatchTable table(
      {"RiVizCache", "IRiVizCache", kIID_IRiVizCache, "The module's collection cache"}, {});
  return table;
}

ClassInfo RiVizCache::ClassRecord() {
  ClassInfo info;
  info.name = "RiVizCache";
  info.clsid = kCLSID_RiVizCache;
  info.prog_id = "RiVizLib.RiVizCache";
  info.create = &CreateThroughRegistry;
  return info;
}

Ref<RiVizCache> RiVizCache::Create() {
  std::lock_guard<std::mutex> hold(g_module_mutex);
  if (g_module_cache) return Ref<RiVizCache>(g_module_cache);
  Ref<RiVizCache> cache = MakeRef<RiVizCache>();
  g_module_cache = cache.get();
  return cache;
}

Ref<RiVizCache> RiVizCache::Instance() {
  std::lock_guard<std::mutex> hold(g_module_mutex);
  return Ref<RiVizCache>(g_module_cache);
}

RiVizCache::CollectionFactory RiVizCache::SetFactory(CacheKind kind, CollectionFactory factory) {
  if (kind == CacheKind::kEntries) return nullptr;
  std::lock_guard<std::mutex> hold(g_factory_mutex);
  return std::exchange(g_factories[static_cast<std::size_t>(kind)], factory);
}

bool RiVizCache::HasFactory(CacheKind kind) { return FactoryOf(kind) != nullptr; }

RiVizCache::RiVizCache()
    : DispatchObject(Table()), window_([this](HWND, UINT msg, WPARAM wparam, LPARAM) {
        if (msg == WM_TIMER && wparam == kTimerId) Age();
      }) {
  nodes_.reserve(10);
  window_.SetTimer(kTimerId, kTickMs);
}

RiVizCache::~RiVizCache() {
  {
    std::lock_guard<std::mutex> hold(g_module_mutex);
    if (g_module_cache == this) g_module_cache = nullptr;
  }
  window_.KillTimer(kTimerId);
  window_.Destroy();
  Clear();
}

Ref<IDispatch> RiVizCache::LookupTreeCollection(CacheKind kind, std::string_view prefix,
                                                std::string_view tree) {
  CollectionFactory factory = FactoryOf(kind);
  if (!factory) RaiseNotAvailable(kind);
  std::string name(tree);
  return Keep(kind, std::string(prefix) + name, [&] { return factory(name); });
}

Ref<IDispatch> RiVizCache::GetLayouts(std::string_view tree) {
  return LookupTreeCollection(CacheKind::kLayouts, "l:", tree);
}

Ref<IDispatch> RiVizCache::GetFieldTypes(std::string_view tree) {
  return LookupTreeCollection(CacheKind::kFieldTypes, "t:", tree);
}

Ref<IDispatch> RiVizCache::GetPictures() {
  CollectionFactory factory = FactoryOf(CacheKind::kPictures);
  if (!factory) RaiseNotAvailable(CacheKind::kPictures);
  return Keep(CacheKind::kPictures, "pictures", [&] { return factory(std::string()); });
}

Ref<IDispatch> RiVizCache::GetLayout(std::string_view tree, std::string_view name) {
  Ref<IDispatch> layouts = GetLayouts(tree);
  return AsDispatch(LateGet(layouts.get(), "Item", Variant(name)));
}

Ref<IDispatch> RiVizCache::GetFieldType(std::string_view tree, std::string_view name) {
  Ref<IDispatch> field_types = GetFieldTypes(tree);
  return AsDispatch(LateGet(field_types.get(), "Item", Variant(name)));
}

void RiVizCache::SetSorting(bool sorted, std::string_view sort_by) {
  sorted_entries_ = sorted;
  sort_by_ = sort_by;
}

void RiVizCache::Age() {
  // Releasing a collection may release the last control, and with it the
  // last reference on this cache: stay alive until the tick is done.
  Ref<RiVizCache> self(this);
  std::vector<Ref<IDispatch>> dropped;
  std::array<int, kCacheKindCount> kept{};
  for (auto it = nodes_.begin(); it != nodes_.end();) {
    CacheNode& node = it->second;
    if (node.countdown != 0) {
      --node.countdown;
      ++it;
      continue;
    }
    int& kept_of_kind = kept[static_cast<std::size_t>(node.kind)];
    if (node.kind != CacheKind::kPictures && kept_of_kind < kKeptExpired) {
      ++kept_of_kind;
      ++it;
      continue;
    }
    dropped.push_back(std::move(node.object));
    it = nodes_.erase(it);
  }
  // The objects go after the map is consistent again.
  dropped.clear();
}

void RiVizCache::Clear() {
  std::unordered_map<std::string, CacheNode> nodes;
  nodes.swap(nodes_);
  nodes.clear();
}

}  // namespace riviz
