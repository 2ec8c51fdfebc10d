/*
 * Hands out process-wide POSIX clock, environment, files and system-message ports, each a
 * function-local static built on first call and kept until exit.
 */
#include "platform/native_ports.h"

#include "posix_ports.h"

namespace platform {

Clock& nativeClock() {
  static posix::PosixClock clock;
  return clock;
}

Environment& nativeEnvironment() {
  static posix::PosixEnvironment environment;
  return environment;
}

Files& nativeFiles() {
  static posix::PosixFiles files;
  return files;
}

SystemMessages& nativeSystemMessages() {
  static posix::PosixSystemMessages messages;
  return messages;
}

}  // namespace platform
