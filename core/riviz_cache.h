// RiVizCache: the module-wide cache of collections (layouts, field types, entries, pictures) with its ageing timer, and entry lookup.
//
// One cache exists per module and all controls share it. Create() gives the
// module's cache, making one when none exists; Instance() gives it or null.
// The module and each control hold a reference while they live; when the
// last one goes the cache kills its timer, destroys its window and releases
// every node.
//
// Collections are kept under lowered keys ("l:<tree>", "t:<tree>",
// "e:<container full name>:<filters>", "pictures"). A lookup hands out the
// kept object (its countdown set to 4) or makes, keeps and hands out a new
// one. A timer on the cache's hidden window ticks every 50 ms: each tick
// counts every node down by one; a node found at 0 has expired, and apart
// from the first two expired nodes of each of the kinds layouts, field types
// and entries met in the tick, expired nodes are dropped (pictures always).
// The timer runs only while the creating thread pumps its messages.
//
// The layouts, field types and pictures collections are built by other
// subsystems: each registers a factory for its kind (SetFactory) at module
// start. Until one is registered, lookups of that kind raise
// kCollectionNotAvailable. Entries collections are kept through Keep by the
// entries subsystem (entries/entry_lookup.h), which makes them.
//
// The cache also holds the module's find iteration (find_iteration.h): a
// keyed entry lookup starts it, the next and previous lookups step it and
// EndFind ends it. While it lives it keeps its client context and walk open.
//
// Collections hold their control and a control holds the cache, so a kept
// entries collection keeps its control and the cache alive until the node is
// dropped; Clear() drops every node at once (module end, and hosts or tests
// that need everything released now).
//
// Threading: the cache belongs to the thread that created it (the host's
// thread); lookups, the timer and Clear run there. lock() is the critical
// section that collection loads take (entries listing, schema loads), so a
// background thread of the module can keep a list from being torn down while
// it is filled; the ageing timer does not take it. The factory table and the
// module pointer are safe to use from any thread.
// Ownership: every Get*/Lookup* result carries one reference for the caller.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "automation/class_registry.h"
#include "automation/dispatch_object.h"
#include "automation/object.h"
#include "core/find_iteration.h"
#include "dircli/include/ascii_text.h"
#include "dircli/include/kr_dircli.h"
#include "directory/full_name.h"
#include "platform/critical_section.h"
#include "platform/hidden_window.h"

namespace riviz {

inline constexpr IID kIID_IRiVizCache = {
    0x9CB24DEA, 0x068F, 0x4AE9, {0xBE, 0xAF, 0xB1, 0xDE, 0x80, 0x19, 0x45, 0xF6}};
inline constexpr CLSID kCLSID_RiVizCache = {
    0xE93BED19, 0xB040, 0x4DF6, {0xA7, 0xEC, 0x71, 0xE7, 0x8B, 0xB4, 0x1B, 0x39}};

inline constexpr std::string_view kRiVizCacheProgId = "RiVizLib.RiVizCache";

// The code of the dispatch exception a lookup raises for a kind whose
// subsystem has registered no factory.
inline constexpr SCODE kCollectionNotAvailable = E_NOTIMPL;

enum class CacheKind : std::uint32_t { kLayouts = 0, kFieldTypes = 1, kEntries = 2, kPictures = 3 };
inline constexpr std::size_t kCacheKindCount = 4;

// One kept collection.
struct CacheNode {
  Ref<IDispatch> object;    // the node's one reference
  std::uint32_t countdown;  // ticks left before the node expires
  CacheKind kind;
};

class RiVizCache final : public DispatchObject {
 public:
  // Ageing.
  static constexpr UINT_PTR kTimerId = 1;
  static constexpr UINT kTickMs = 50;
  static constexpr std::uint32_t kCountdown = 4;
  static constexpr int kKeptExpired = 2;

  static const DispatchTable& Table();
  static ClassInfo ClassRecord();

  // The module's cache, made (with its window and timer, on the calling
  // thread) when none exists.
  static Ref<RiVizCache> Create();
  // The module's cache, or null when none exists.
  static Ref<RiVizCache> Instance();

  // Makes a new collection of a kind for a tree (the tree is empty for
  // pictures). May throw DispatchError.
  using CollectionFactory = Ref<IDispatch> (*)(const std::string& tree);
  // Registers the factory of kLayouts, kFieldTypes or kPictures; null
  // removes it. Returns the one it replaced. kEntries is refused (the cache
  // makes those itself) and returns null.
  static CollectionFactory SetFactory(CacheKind kind, CollectionFactory factory);
  static bool HasFactory(CacheKind kind);

  // Collection lookups. Throw DispatchError (kCollectionNotAvailable without
  // a factory; whatever making the collection raises).
  Ref<IDispatch> GetLayouts(std::string_view tree);
  Ref<IDispatch> GetFieldTypes(std::string_view tree);
  Ref<IDispatch> GetPictures();
  // The collection's Item(name); its errors pass on (604 for an unknown layout).
  Ref<IDispatch> GetLayout(std::string_view tree, std::string_view name);
  Ref<IDispatch> GetFieldType(std::string_view tree, std::string_view name);

  // The kept object of kind under key (lowered here) with its countdown set
  // again, or make()'s new object, kept and handed out. make may throw; then
  // nothing is kept.
  template <class Make>
  Ref<IDispatch> Keep(CacheKind kind, std::string key, Make&& make);
  // Calls visit(IDispatch*) on every kept object of kind.
  template <class Visit>
  void ForEachKept(CacheKind kind, Visit&& visit);

  // The control's sort settings as the entries listings use them.
  void SetSorting(bool sorted, std::string_view sort_by);
  bool sorted_entries() const noexcept { return sorted_entries_; }
  const std::string& sort_by() const noexcept { return sort_by_; }

  // The module's find iteration; EndFind ends it (a control ending).
  FindIteration& find() noexcept { return find_; }
  void EndFind() noexcept { find_.End(); }

  // One tick of the ageing timer.
  void Age();
  // Drops every node.
  void Clear();
  std::size_t node_count() const noexcept { return nodes_.size(); }

  CriticalSection& lock() noexcept { return lock_; }

 private:
  template <class T, class... Args>
  friend Ref<T> MakeRef(Args&&... args);

  RiVizCache();
  ~RiVizCache() override;

  Ref<IDispatch> LookupTreeCollection(CacheKind kind, std::string_view prefix,
                                      std::string_view tree);

  // The find iteration with the full name it was started for and the
  // direction of its last read.
  FindIteration find_;
  HiddenWindow window_;
  std::unordered_map<std::string, CacheNode> nodes_;
  CriticalSection lock_;
  bool sorted_entries_ = false;
  std::string sort_by_;
};

template <class Make>
Ref<IDispatch> RiVizCache::Keep(CacheKind kind, std::string key, Make&& make) {
  ascii::LowerInPlace(key);
  auto found = nodes_.find(key);
  if (found != nodes_.end()) {
    found->second.countdown = kCountdown;
    return found->second.object;
  }
  Ref<IDispatch> object = make();
  nodes_.emplace(std::move(key), CacheNode{object, kCountdown, kind});
  return object;
}

template <class Visit>
void RiVizCache::ForEachKept(CacheKind kind, Visit&& visit) {
  for (auto& [key, node] : nodes_) {
    if (node.kind == kind) visit(node.object.get());
  }
}

}  // namespace riviz
