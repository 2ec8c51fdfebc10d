// pmftool: look into, make and shrink printer meta files, and subset fonts by hand.
#include <cstdio>
#include <cstring>

#include "commands.h"
#include "platform/native.h"
#include "platform/system.h"
#include "vardo/version.h"

namespace {

// Each row ties a command name to its handler, the usage line that printUsage prints and a short
// description. main looks up argv[1] here, so a row added to this table is both runnable and
// listed in the help.
struct Command {
  const char* name;
  int (*run)(const pmftool::Args&);
  const char* usage;
  const char* what;
};

constexpr Command kCommands[] = {
    {"info", pmftool::runInfo, "info FILE [--json]",
     "header, record counts, pages, fonts, objects, stored statistics"},
    {"dump", pmftool::runDump, "dump FILE", "one line per record"},
    {"build", pmftool::runBuild, "build DESCRIPTION OUT", "a meta file from a text description"},
    {"fonts", pmftool::runFonts, "fonts FILE DIR", "writes the embedded fonts to DIR"},
    {"subset", pmftool::runSubset, "subset FONT OUT (--text TEXT | --codes HEX[,HEX...])",
     "runs the TrueType subsetter on a font file"},
    {"shrink", pmftool::runShrink, "shrink FILE [--dry-run]",
     "does Glypter's work on FILE and tells what it did"},
};

// Prints one usage entry per row of kCommands, in table order. --help sends it to standard output;
// wrong usage sends it to standard error.
void printUsage(std::FILE* to) {
  std::fputs("usage: pmftool COMMAND ...\n", to);
  for (const Command& c : kCommands) std::fprintf(to, "  pmftool %s\n      %s\n", c.usage, c.what);
  std::fputs("  pmftool --help | --version\n"
             "Exit codes: 0 success, 1 bad input or a failure, 2 wrong usage.\n",
             to);
}

// Common exit for a missing or unknown command. It prints the usage to standard error and returns
// 2, the code the usage text gives for wrong usage.
int wrongUsage() {
  printUsage(stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // With no command at all, the run counts as wrong usage.
  if (argc < 2) return wrongUsage();
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    printUsage(stdout);
    return 0;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    std::printf("pmftool %s\n", VARDO_VERSION);
    return 0;
  }
  // A font tool reads and writes files and converts text; it links no other
  // backend, so it starts as fast as the loader allows.
  platform::System system(
      {.files = &platform::native::files(), .codePages = &platform::native::codePages()});
  // The installed system stays in place until main returns, so it covers the whole of the chosen
  // command's run.
  const platform::ScopedSystem installed(system);
  for (const Command& c : kCommands) {
    // The handler gets only the arguments after the command name. For example, "pmftool info f.pmf
    // --json" passes {"f.pmf", "--json"}. The first row whose name matches wins.
    if (std::strcmp(argv[1], c.name) == 0) return c.run(pmftool::Args(argv + 2, argv + argc));
  }
  std::fprintf(stderr, "pmftool: unknown command '%s'\n", argv[1]);
  return wrongUsage();
}
