#include "platform/terminal.h"
#include "win32_api.h"

namespace platform {

// A console answers GetConsoleMode; a file, a pipe or no handle at all (a
// program of the GUI subsystem) does not.
bool standardErrorIsTerminal() {
  const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  return error != nullptr && error != INVALID_HANDLE_VALUE &&
         ::GetFileType(error) == FILE_TYPE_CHAR && ::GetConsoleMode(error, &mode) != 0;
}

}  // namespace platform
