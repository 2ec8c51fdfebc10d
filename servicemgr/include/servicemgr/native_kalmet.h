// The library's one state per process: the system's own ports and the log,
// created when the library is loaded and ended when it is unloaded.
#pragma once

#include "servicemgr/service_operations.h"

namespace kalmet {

Context& nativeContext();

}  // namespace kalmet
