// CEnumEntries: the IEnumVARIANT behind KrEntries._NewEnum, over a list of its own.
//
// Next yields each entry of the list as a VT_DISPATCH entry object, from
// position 0 on, and returns S_FALSE once the position lies past the last
// entry (also when the list raises "No more entries."), so a for-each ends
// cleanly. Any other failure returns E_OUTOFMEMORY, with the list's own
// message for hosts to take (TakeEnumError). Skip moves the position
// without making entries; Reset goes back to 0 and lists again; Clone is
// not supported (E_NOTIMPL).
// Ownership: the enumerator holds its list. Threading: the host's thread.
#pragma once

#include <cstdint>

#include "automation/enum_variant.h"
#include "automation/object.h"
#include "entries/kr_entries.h"

namespace riviz {

class CEnumEntries final : public EnumVariantBase {
 public:
  // list: listed already or stale; the enumerator takes it over.
  explicit CEnumEntries(Ref<KrEntries> list);

 private:
  ~CEnumEntries() override;

  bool Fetch(Variant* item) override;
  std::uint32_t Advance(std::uint32_t count) override;
  void Restart() override;
  HRESULT ErrorResult(const DispatchError& e) override;

  Ref<KrEntries> list_;
  std::int64_t current_ = 0;
};

}  // namespace riviz
