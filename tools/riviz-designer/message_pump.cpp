// Pumping the platform's message queue when Qt sees its descriptor readable.
#include "tools/riviz-designer/message_pump.h"

#include <chrono>

#include "platform/message_queue.h"

namespace riviz::designer {

MessagePump::MessagePump()
    : notifier_(std::make_unique<QSocketNotifier>(MessageQueueFd(), QSocketNotifier::Read)) {
  QObject::connect(notifier_.get(), &QSocketNotifier::activated,
                   [] { PumpMessages(std::chrono::milliseconds(0)); });
}

MessagePump::~MessagePump() = default;

}  // namespace riviz::designer
