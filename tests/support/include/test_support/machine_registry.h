// Clean-up of what a Windows test wrote into the machine's registry: the
// Registry port has no deletion (nothing in the system deletes keys), so the
// system's own reg tool does it, started through the Processes port.
#pragma once

#include <string_view>

namespace test_support {

// Removes HKEY_LOCAL_MACHINE\<path> with everything below it; false when the
// tool could not be run or did not finish.
bool deleteMachineKey(std::string_view path);
// Removes the value `name` of HKEY_LOCAL_MACHINE\<path>.
bool deleteMachineValue(std::string_view path, std::string_view name);

}  // namespace test_support
