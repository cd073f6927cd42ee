// Waiting for stream writes whose handles were closed but whose content is still being committed.
//
// Any thread. Costs one atomic load while no stream write is in progress.
#pragma once

#include <string>

namespace dircli {

// Returns once every stream writer of this store whose handle is closed has committed;
// writers still open are not waited for.
void WaitForStreamCommits(const std::string& store_path);

}  // namespace dircli
