// FilterCursor: the owner of one client filter cursor while its tokens are gathered.
//
// The cursor is freed when its owner ends, on every path, once its tokens are
// in a request buffer (KrDSPutFilter). A failed allocation or token raises
// through the client error mapping (CheckDir).
// Threading: used on the thread of the context its tokens are put with.
#pragma once

#include <cstdint>

#include "dircli/include/kr_dircli.h"
#include "dircli/include/kr_handles.h"

namespace riviz {

class FilterCursor {
 public:
  FilterCursor();
  FilterCursor(const FilterCursor&) = delete;
  FilterCursor& operator=(const FilterCursor&) = delete;
  ~FilterCursor() = default;

  // Appends one token; returns the cursor so that a term reads as one chain.
  FilterCursor& Add(std::uint32_t token, const char* value = nullptr, std::uint32_t syntax = 0);

  KrFilterHandle handle() const noexcept { return filter_.get(); }

 private:
  kr::Filter filter_;
};

}  // namespace riviz
