// The operating system's own backend of each small port, one per process,
// created on first use. For composition roots that need only some ports:
// nativeSystem() carries them all, the HTTP stack included.
#pragma once

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/system_messages.h"

namespace platform {

Clock& nativeClock();
Environment& nativeEnvironment();
Files& nativeFiles();
SystemMessages& nativeSystemMessages();

}  // namespace platform
