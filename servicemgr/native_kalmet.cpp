/*
 * Holds one process-wide NativeKalmet and hands out its Context by reference.
 */
#include "servicemgr/native_kalmet.h"

namespace kalmet {
namespace {

NativeKalmet g_kalmet;

}  // namespace

Context& nativeContext() { return g_kalmet.context; }

}  // namespace kalmet
