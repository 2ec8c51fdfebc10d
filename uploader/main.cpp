#include <cstdio>

#include "platform/system.h"
#include "uploader/program.h"

int main(int argc, char** argv) {
  if (uploader::AsksForHelp(argc, argv)) {
    std::fwrite(uploader::kHelpText.data(), 1, uploader::kHelpText.size(), stdout);
    return 0;
  }
  // The system passes the arguments apart from the program name; none at all
  // is what an empty argument text is on Windows.
  return uploader::RunProgram(platform::nativeSystem(), argc > 1);
}
