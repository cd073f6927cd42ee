// FilterCursor: allocating, filling and freeing a client filter cursor.
#include "directory/filter_cursor.h"

#include "directory/dir_error.h"

namespace riviz {

FilterCursor::FilterCursor() { CheckDir(KrDSAllocFilter(filter_.Receive())); }

FilterCursor& FilterCursor::Add(std::uint32_t token, const char* value, std::uint32_t syntax) {
  CheckDir(KrDSAddFilterToken(handle(), token, value, syntax));
  return *this;
}

}  // namespace riviz
