// Whether a person is watching the program's standard error. Tools draw
// progress there only then: a log file or a pipe should not fill up with
// carriage returns.
#pragma once

namespace platform {

bool standardErrorIsTerminal();

}  // namespace platform
