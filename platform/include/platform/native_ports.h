// The names Kalmet's composition roots use for the small native ports; each
// is the one platform::native gives (see native.h), so every root of a
// process shares one instance.
#pragma once

#include "platform/native.h"

namespace platform {

inline Clock& nativeClock() { return native::clock(); }
inline Environment& nativeEnvironment() { return native::environment(); }
inline Files& nativeFiles() { return native::files(); }
inline SystemMessages& nativeSystemMessages() { return native::systemMessages(); }

}  // namespace platform
