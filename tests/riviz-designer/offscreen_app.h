// The one QApplication of the in-process widget tests, on Qt's offscreen platform, made before the first test and ended after the last.
#pragma once

namespace riviz::testing {

// Runs what the event loop holds (deferred drawing, queued calls), as it would before a paint.
void Settle();

}  // namespace riviz::testing
