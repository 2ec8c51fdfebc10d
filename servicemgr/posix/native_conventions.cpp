/*
 * Gives log conventions for POSIX builds: Posix path style, "\n" and "/".
 */
#include "servicemgr/kalmet_log.h"

namespace kalmet {

LogConventions nativeLogConventions() { return {PathStyle::Posix, "\n", "/"}; }

}  // namespace kalmet
