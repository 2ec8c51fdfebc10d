// A child for the process tests, written only against the standard library
// so that it is the same program on every system:
//   contract_child wait STOPFILE   waits until STOPFILE holds a number, then
//                                  ends with that number as its exit code
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  if (argc != 3 || std::string(argv[1]) != "wait") return 2;
  // Bounded, so a broken test cannot leave it behind for long.
  for (int i = 0; i < 60000; ++i) {
    std::ifstream in(argv[2]);
    int code = 0;
    if (in >> code) return code;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 3;
}
