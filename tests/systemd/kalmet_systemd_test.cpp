// The command-line tool as a shell installer script uses it.
#include "guest_fixture.h"

namespace kalmet_systemd {
namespace {

// Runs a shell command with its error output merged into the returned text; status gets the exit
// code, or -1 if the command did not exit normally.
std::string capture(const std::string& command, int* status) {
  std::string out;
  std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int raw = ::pclose(pipe);
  *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

class KalmetTool : public GuestTest {};

TEST_F(KalmetTool, AServiceFromCreationToRemoval) {
  // TEMP=/tmp makes the tool's logs go to /tmp: a bare --log cli.log is read back below as
  // /tmp/cli.log.
  const std::string tool = std::string("TEMP=/tmp ") + KALMET_TOOL_PATH;
  int status = 0;
  EXPECT_EQ(capture(tool + " create '/bin/sleep 1000' --name kt-cli --display 'CLI test' --start demand",
                    &status),
            "");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(capture(tool + " state kt-cli", &status), "1 stopped\n");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(capture(tool + " --debug --log cli.log start-ex kt-cli 5", &status), "");
  EXPECT_EQ(status, 0);
  EXPECT_NE(read("/tmp/cli.log").find(">>>> Start Service: kt-cli"), std::string::npos);
  EXPECT_EQ(capture(tool + " state kt-cli", &status), "4 running\n");
  EXPECT_EQ(capture(tool + " stop-ex kt-cli 5", &status), "");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(capture(tool + " remove kt-cli", &status), "");
  EXPECT_EQ(status, 0);
  // Asking about a service that is gone prints 0 unknown and exits with 1, while an existing one
  // exits with 0.
  EXPECT_EQ(capture(tool + " state kt-cli", &status), "0 unknown\n");
  EXPECT_EQ(status, 1);

  // A failed start names the error and where the log is.
  const std::string failure = capture(tool + " start kt-cli", &status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(failure,
            "kalmet: start failed: error 1060 (The service does not exist.)\n"
            "kalmet: the log is /tmp/kalmet.log\n");
  EXPECT_NE(read("/tmp/kalmet.log").find("kt-cli: OpenService() failed"), std::string::npos);
  // An unknown command prints the usage text and exits with 2.
  EXPECT_EQ(capture(tool + " frobnicate x", &status).rfind("usage: kalmet", 0), 0u);
  EXPECT_EQ(status, 2);
}

}  // namespace
}  // namespace kalmet_systemd
