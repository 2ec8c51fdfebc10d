// The built library as an installer loads it: exactly its ten entry points,
// nothing it does not use, its log kept from load to unload.
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

// Collects the whole standard output of a shell command. If popen fails the result is empty, which
// the callers' comparisons then report as a mismatch.
std::string run(const std::string& command) {
  std::string out;
  if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

TEST(KalmetLibrary, ExportsExactlyTheTenEntryPoints) {
  // With --defined-only, imports such as libc functions are left out; in posix format each line
  // begins with the symbol's name.
  std::istringstream lines(run(std::string("nm -D --defined-only --format=posix ") + KALMET_LIBRARY_PATH));
  std::set<std::string> names;
  std::string line;
  while (std::getline(lines, line)) {
    // The name is everything before the first space; a line without a space is kept whole, and
    // empty names are dropped.
    const std::string name = line.substr(0, line.find(' '));
    if (!name.empty()) names.insert(name);
  }
  EXPECT_EQ(names, (std::set<std::string>{"ServiceCreate", "ServiceStart", "ServiceStop",
                                          "ServiceRemove", "GetServiceState", "StartServiceEx",
                                          "StopServiceEx", "Kalmet_DebugOn", "Kalmet_DebugOff",
                                          "Kalmet_SetLogFile"}));
}

TEST(KalmetLibrary, NeedsNoHttpOrXmlLibrary) {
  // readelf -d prints the dynamic section, whose NEEDED entries name the shared libraries loaded
  // with this one.
  const std::string dynamic = run(std::string("readelf -d ") + KALMET_LIBRARY_PATH);
  // Without any NEEDED entry the absence checks below would pass on useless output, so the test
  // stops here.
  ASSERT_NE(dynamic.find("NEEDED"), std::string::npos) << dynamic;
  EXPECT_NE(dynamic.find("libsystemd"), std::string::npos);
  EXPECT_EQ(dynamic.find("libcurl"), std::string::npos) << dynamic;
  EXPECT_EQ(dynamic.find("libexpat"), std::string::npos) << dynamic;
}

// Loads the library in a child with TEMP set to `folder`, runs `calls`, and
// unloads it; the child's exit code is what `calls` returned.
int inChild(const std::string& folder, int (*calls)(void* library)) {
  // A child process gives each test its own load and unload, so the log's last line is written
  // before the parent reads the file, and no library state carries over between tests.
  const pid_t child = ::fork();
  if (child == 0) {
    ::setenv("TEMP", folder.c_str(), 1);
    void* library = ::dlopen(KALMET_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    // 100 lies outside the codes `calls` returns, so a failed load can be told apart from them.
    if (library == nullptr) ::_exit(100);
    const int result = calls(library);
    ::dlclose(library);
    // Only the low eight bits of the status reach the parent, so every code used here stays within
    // 0..255.
    std::exit(result);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child ended by a signal yields -1, which no `calls` produces.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

template <class F>
F bind(void* library, const char* name) {
  // dlsym gives null for a name the library does not export.
  return reinterpret_cast<F>(::dlsym(library, name));
}

std::string readAll(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(KalmetLibrary, LogsFromLoadToUnloadInTheTempFolder) {
  // The pid in the name keeps concurrent runs of this test out of each other's folders.
  const auto folder = std::filesystem::temp_directory_path() /
                      ("kalmet-library-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const int result = inChild(folder.string(), [](void* library) {
    auto debugOn = bind<int32_t (*)()>(library, "Kalmet_DebugOn");
    auto state = bind<int32_t (*)(const char*)>(library, "GetServiceState");
    auto startEx = bind<uint32_t (*)(const char*, uint32_t)>(library, "StartServiceEx");
    // Codes 101 to 104 tell which step failed inside the child.
    if (debugOn == nullptr || state == nullptr || startEx == nullptr) return 101;
    if (debugOn() != 1) return 102;
    if (state("kalmet-no-such-service") != 0) return 103;
    // No service manager is reachable from the test's own namespace unless
    // systemd runs the machine: either way the service is not started.
    return startEx("kalmet-no-such-service", 1) != 0 ? 0 : 104;
  });
  EXPECT_EQ(result, 0);
  // The log is in this folder because the child set TEMP before loading, and the log fixes its
  // default path when it is created.
  const std::string log = readAll(folder / "kalmet.log");
  EXPECT_NE(log.find("====================Logging on================================="),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(">>>> Start Service: kalmet-no-such-service"), std::string::npos) << log;
  // Three breaks: the two in the text plus the one every info line adds. The line appears only
  // because unloading wrote it while debug logging was still on.
  EXPECT_NE(log.find("====================Logging off================================\n\n\n"),
            std::string::npos)
      << log;
  std::filesystem::remove_all(folder);
}

TEST(KalmetLibrary, AnUnwritableLogFolderChangesNoResult) {
  // No folder can be created under /proc, so every log write fails; the results must match those
  // of a working log.
  const int result = inChild("/proc/kalmet-cannot-write-here", [](void* library) {
    auto debugOn = bind<int32_t (*)()>(library, "Kalmet_DebugOn");
    auto debugOff = bind<int32_t (*)()>(library, "Kalmet_DebugOff");
    auto setLog = bind<void (*)(const char*)>(library, "Kalmet_SetLogFile");
    auto start = bind<int32_t (*)(const char*)>(library, "ServiceStart");
    if (debugOn() != 1) return 1;
    setLog("other.log");
    // The service does not exist, so the start reports failure whether or not the log could be
    // written.
    if (start("kalmet-no-such-service") != 0) return 2;
    return debugOff() == 0 ? 0 : 3;
  });
  EXPECT_EQ(result, 0);
}

}  // namespace
