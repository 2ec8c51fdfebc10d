/*
 * Deletes keys and values under HKLM for tests by running the Windows reg tool with /f, which
 * skips its confirmation prompt. Success means only that the process started and waitForEnd(30000)
 * returned true; reg's own exit code is not read.
 */
#include "test_support/machine_registry.h"

#include <memory>
#include <string>

#include "platform/native.h"
#include "platform/processes.h"

namespace test_support {
namespace {

bool run(const std::string& command) {
  std::unique_ptr<platform::Process> process;
  return platform::native::processes().start(command, process) == platform::error::Success &&
         process->waitForEnd(30000);
}

}  // namespace

bool deleteMachineKey(std::string_view path) {
  return run("reg delete \"HKLM\\" + std::string(path) + "\" /f");
}

bool deleteMachineValue(std::string_view path, std::string_view name) {
  return run("reg delete \"HKLM\\" + std::string(path) + "\" /v \"" + std::string(name) +
             "\" /f");
}

}  // namespace test_support
