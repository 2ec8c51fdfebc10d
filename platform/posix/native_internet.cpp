// The native Internet port, apart from its backend so that the backend file
// stays the HTTP code alone.
#include "platform/native.h"

namespace platform::native {

Internet& internet() {
  static const std::unique_ptr<Internet> port = createNativeInternet(desktop(), environment());
  return *port;
}

}  // namespace platform::native
