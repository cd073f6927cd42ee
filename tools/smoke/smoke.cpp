// riviz-smoke: starts the platform layer, finds the directory client and says what it found.
#include <chrono>
#include <cstdio>
#include <string>

#include "platform/library.h"
#include "platform/message_queue.h"
#include "platform/version_info.h"
#include "resources/string_table.h"

using namespace riviz;

int main() {
  std::printf("%s\n", std::string(LoadString(IDS_CONTROL_NAME).value_or("?")).c_str());

  const std::string client(LoadString(IDS_CLIENT_LIBRARY).value_or(""));
  Library library = Library::Load(client);
  if (!library) {
    std::printf("%s: not found\n", client.c_str());
    return 1;
  }
  std::string path = library.Path().value_or("?");
  std::optional<FixedFileInfo> info = ReadFixedFileInfo(path);
  if (info) {
    std::printf("%s: %s, version %u.%u.%u.%u\n", client.c_str(), path.c_str(),
                info->file_version_ms >> 16, info->file_version_ms & 0xFFFF,
                info->file_version_ls >> 16, info->file_version_ls & 0xFFFF);
  } else {
    std::printf("%s: %s, no version information\n", client.c_str(), path.c_str());
  }

  // One timer tick through a hidden window, delivered by this thread's pump.
  int ticks = 0;
  HWND window = CreateHiddenWindow([&](HWND, UINT msg, WPARAM, LPARAM) {
    if (msg == WM_TIMER) ++ticks;
  });
  SetTimer(window, 1, 10);
  while (ticks == 0) PumpMessages(std::chrono::milliseconds(100));
  DestroyWindow(window);
  std::printf("message loop: timer delivered\n");
  return 0;
}
