#include "servicemgr/kalmet_log.h"

namespace kalmet {

// The log is a text-mode file there: each line ends in CR LF.
LogConventions nativeLogConventions() { return {PathStyle::Windows, "\r\n", "C:\\"}; }

}  // namespace kalmet
