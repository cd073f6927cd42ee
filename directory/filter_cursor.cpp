// FilterCursor: allocating, filling and freeing a client filter cursor.
#include "directory/filter_cursor.h"

#include "directory/dir_error.h"

namespace riviz {

FilterCursor::FilterCursor() { CheckDir(KrDSAllocFilter(&handle_)); }

FilterCursor::~FilterCursor() {
  if (handle_) KrDSFreeFilter(handle_, 0);
}

FilterCursor& FilterCursor::Add(std::uint32_t token, const char* value, std::uint32_t syntax) {
  CheckDir(KrDSAddFilterToken(handle_, token, value, syntax));
  return *this;
}

}  // namespace riviz
