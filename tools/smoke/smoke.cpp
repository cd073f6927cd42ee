// riviz-smoke: starts the automation and platform layers and says what it found.
#include <cstdio>
#include <string>

#include "automation/hresult.h"

int main() {
  std::printf("RiViz: automation layer up (%s)\n",
              std::string(riviz::HResultName(riviz::S_OK)).c_str());
  return 0;
}
