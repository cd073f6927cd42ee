// WaitCursor: the thread's count of open scopes and its renderer hook.
#include "platform/wait_cursor.h"

#include <utility>

namespace riviz {
namespace {

thread_local int depth = 0;
thread_local std::function<void(bool)> hook;

}  // namespace

WaitCursor::WaitCursor() {
  if (depth++ == 0 && hook) hook(true);
}

WaitCursor::~WaitCursor() {
  if (--depth == 0 && hook) hook(false);
}

int WaitCursor::Depth() noexcept { return depth; }

void WaitCursor::SetWaitCursorShown(std::function<void(bool)> shown) { hook = std::move(shown); }

}  // namespace riviz
