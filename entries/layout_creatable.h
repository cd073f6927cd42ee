// IsLayoutCreatable: whether entries of a layout may be created, asked of the layouts collection or, without one, of the client.
//
// With a layouts collection registered in the cache, the answer is the
// layout's Createable from the cache's GetLayout. Until then the layout's
// definition flags are read through the client. An unknown layout raises
// message 604; other client failures raise through RaiseDirError.
// Threading: the host's thread.
#pragma once

#include <string_view>

#include "directory/full_name.h"

namespace riviz {

// name: any full name of the tree the layout belongs to.
bool IsLayoutCreatable(const FullName& name, std::string_view layout);

}  // namespace riviz
