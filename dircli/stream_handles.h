// Stream handles of backends other than the store, made by stream.cpp so that KrDSCloseStream and KrDSAbandonStream treat every stream alike.
//
// Any thread. The handles are file descriptors the caller owns, as the store's are.
#pragma once

#include <functional>
#include <string_view>

#include "dircli/status.h"

namespace dircli {

// A read handle holding data: a private in-memory file, positioned at its start.
Result<int> OpenStreamReadHandle(std::string_view data);

// A write handle. Once every copy of it is closed, what was written is handed to commit, on a
// thread of its own, which must not touch the opener's context; KrDSCloseStream waits for
// commit and answers its result, and after KrDSAbandonStream it is not called at all.
Result<int> OpenStreamWriteHandle(std::function<Status(std::string_view data)> commit);

}  // namespace dircli
