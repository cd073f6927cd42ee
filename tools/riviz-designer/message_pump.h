// MessagePump: the GUI thread's message queue run from Qt's event loop: its descriptor watched by a QSocketNotifier, the queue pumped when it is readable.
//
// The control's background work (an asynchronous search) hands its results
// back through posted messages; with a pump alive they are delivered on the
// GUI thread between Qt's own events, and nothing runs behind its back.
// Threading: made and used on the GUI thread; one per thread.
#pragma once

#include <QSocketNotifier>
#include <memory>

namespace riviz::designer {

class MessagePump {
 public:
  MessagePump();
  ~MessagePump();
  MessagePump(const MessagePump&) = delete;
  MessagePump& operator=(const MessagePump&) = delete;

 private:
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace riviz::designer
