/*
 * Runs the pmftool commands through their stream-taking forms and checks exit codes, standard
 * output and exact error text. Each Pmftool test gets its own temporary folder, named from the
 * random seed and the test name, and tear-down removes it. buildFile writes a text description and
 * runs build on it. info, dump and fonts then read the resulting file, and their output is
 * cross-checked against inspect() on the same bytes. The Progress test drives a hand-advanced
 * clock. The shrink test records shrinkDocument's progress callbacks and checks their order. The
 * descriptions name DejaVu fonts by absolute path, so those files must exist.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>
#include <vector>

#include "inspect.h"
#include "platform/native.h"
#include "platform/system.h"
#include "plugin/shrink_document.h"
#include "progress.h"
#include "spool/catalogue.h"

namespace pmftool {
namespace {

namespace fs = std::filesystem;

// Absolute with a drive where paths have one, since descriptions name their
// fonts relative to their own folder.
const std::string kSans =
    std::filesystem::absolute("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf").string();
const std::string kMono =
    std::filesystem::absolute("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf").string();

// A description that uses every record code.
std::string everyCode(const std::string& headerLine) {
  // Covers each hand-written record form: fonts with and without data, text runs, objects,
  // replays, a delete and filler. It sits between two page lines inside start and end.
  std::string d = headerLine + "\nstart\nmarker kind=0 value=100\npage\n" + "font " + kSans +
                  "\nfont " + kMono + " code=29 name=\"Mono\"\n" + "font " + kSans +
                  " code=36 id=9 nodata\n"
                  "text \"Hello\"\n"
                  "text codes=41,20AC wide items=1\n"
                  "blob id=1 size=100\n"
                  "blob id=1 reuse long\n"
                  "textobj id=2 \"obj\"\n"
                  "points id=3 count=4 value=7\n"
                  "group id=4 entries=1:0:0,2:5:5 replay\n"
                  "replay id=2\n"
                  "replay id=3 at=10,20\n"
                  "delete id=1\n"
                  "filler 2\n";
  // Appends one raw record per catalogue code. Only codes whose entry has a length field get
  // var=5. This lets info --json be checked for every code.
  for (const spool::CatalogueEntry& e : spool::catalogue()) {
    d += "record " + std::to_string(e.code) + (e.hasLengthField() ? " var=5" : "") + "\n";
  }
  return d + "page\nend\n";
}

class Pmftool : public ::testing::Test {
 protected:
  void SetUp() override {
    // Putting the random seed and the test name in the folder name keeps repeated or parallel runs
    // from sharing a folder.
    dir_ = fs::temp_directory_path() /
           ("pmftool_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  std::string write(const std::string& name, const std::string& text) const {
    // Binary mode writes the description byte for byte, with no newline translation.
    std::ofstream(path(name), std::ios::binary) << text;
    return path(name);
  }

  struct Run {
    int code;
    std::string out;
    std::string err;
  };
  // Calls a command with string streams in place of the console, so a test can compare the exit
  // code and both outputs exactly.
  Run run(int (*command)(const Args&, std::ostream&, std::ostream&), const Args& args) {
    std::ostringstream out, err;
    int code = command(args, out, err);
    return {code, out.str(), err.str()};
  }

  // Uses EXPECT rather than ASSERT, so a failed build is reported and the path is still returned.
  // The later steps on that path then fail with their own message.
  std::string buildFile(const std::string& description, const std::string& name) {
    Run r = run(build, {write(name + ".txt", description), path(name)});
    EXPECT_EQ(r.code, 0) << r.err;
    return path(name);
  }

  fs::path dir_;
};

TEST_F(Pmftool, BuildThenInfoAndDumpSeeEveryCode) {
  // The same description is built under three header settings. Version, compression and record set
  // must not change what info and dump report.
  for (const char* headerLine : {"header version=5 compressed=1 recordSetParameter=3",
                                 "header version=1", "header version=3 compressed=2"}) {
    const std::string file = buildFile(everyCode(headerLine), "every.pmf");

    Run text = run(info, {file});
    ASSERT_EQ(text.code, 0) << text.err;
    EXPECT_NE(text.out.find("pages: 3\n"), std::string::npos) << text.out;
    // The font line without code= is listed as code 30. Its embedded data is exactly as long as
    // the font file on disk.
    EXPECT_NE(text.out.find("\"DejaVuSans\" code 30 flags 0x4 codepage 1252 data " +
                            std::to_string(fs::file_size(kSans)) + " bytes"),
              std::string::npos)
        << text.out;
    // The nodata font keeps its code and id but carries zero bytes.
    EXPECT_NE(text.out.find("\"DejaVuSans\" code 36 id 9 flags 0x4 codepage 1252 data 0 bytes"),
              std::string::npos);
    EXPECT_NE(text.out.find("objects defined: blob 3, text 2, font 2, point list 1, group 2"),
              std::string::npos)
        << text.out;

    Run json = run(info, {file, "--json"});
    ASSERT_EQ(json.code, 0) << json.err;
    // The JSON form must have a key for each catalogue code, as each one was written by everyCode.
    for (const spool::CatalogueEntry& e : spool::catalogue()) {
      EXPECT_NE(json.out.find("\"" + std::to_string(e.code) + "\": "), std::string::npos)
          << "code " << int(e.code) << " missing from " << json.out;
    }

    Run d = run(dump, {file});
    ASSERT_EQ(d.code, 0) << d.err;
    std::istringstream lines(d.out);
    std::string line;
    std::vector<std::string> all;
    while (std::getline(lines, line)) all.push_back(line);
    Inspection seen;
    std::string error;
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(readWholeFile(file, bytes, error));
    ASSERT_TRUE(inspect(bytes, false, nullptr, seen, error)) << error;
    // dump prints one header line plus one line per record. The line count must therefore equal
    // inspect's record count plus one.
    EXPECT_EQ(all.size(), seen.records + 1);
    EXPECT_EQ(all[0].rfind("header version=", 0), 0u);
    auto has = [&](const std::string& needle) { return d.out.find(needle) != std::string::npos; };
    EXPECT_TRUE(has("text run                 fixed=60 var=6 flags=0x0 n=5 m=0 g=0 text=\"Hello\""))
        << d.out;
    EXPECT_TRUE(has("flags=0x1000000 n=0 m=1 g=2 codes=0041,20AC"));
    EXPECT_TRUE(has("short font file          fixed=24 var="));
    EXPECT_TRUE(has("name=\"Mono\" flags=0x4 codepage=1252 data="));
    EXPECT_TRUE(has("id=4 flags=0x1 entries=1:0:0,2:5:5"));
    EXPECT_TRUE(has("id=3 at=10,20"));
    EXPECT_TRUE(has("         0   1 document start           fixed=20 var=0"));
  }
}

// The same description is built without and with compression. The compressed file must be smaller,
// yet record counts and record bytes must match.
TEST_F(Pmftool, PlainAndCompressedBodiesInspectAlike) {
  Inspection plain, compressed;
  std::string error;
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(readWholeFile(buildFile(everyCode("header compressed=0"), "p.pmf"), bytes, error));
  ASSERT_TRUE(inspect(bytes, false, nullptr, plain, error)) << error;
  ASSERT_TRUE(readWholeFile(buildFile(everyCode("header compressed=1"), "c.pmf"), bytes, error));
  ASSERT_TRUE(inspect(bytes, false, nullptr, compressed, error)) << error;
  EXPECT_LT(compressed.fileSize, plain.fileSize);
  EXPECT_EQ(plain.counts, compressed.counts);
  EXPECT_EQ(plain.recordBytes, compressed.recordBytes);
}

TEST_F(Pmftool, FontsWritesTheEmbeddedBytes) {
  // Four fonts are given. One has nodata, one has a name with a space, and one is raw bytes with
  // no font file behind it.
  const std::string file = buildFile(
      "start\nfont " + kSans + "\nfont " + kSans + " nodata\nfont " + kMono +
          " code=36 id=1 name=\"Mono Regular\"\nfont data=00010203 flags=0 name=\"raw\"\nend\n",
      "fonts.pmf");
  Run r = run(fonts, {file, path("out")});
  ASSERT_EQ(r.code, 0) << r.err;
  auto read = [](const fs::path& p) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(readWholeFile(p.string(), bytes, error)) << p;
    return std::string(bytes.begin(), bytes.end());
  };
  // Output files are numbered among the fonts actually written, and a space in a name becomes an
  // underscore.
  EXPECT_EQ(read(dir_ / "out" / "01-DejaVuSans.ttf"), read(kSans));
  EXPECT_EQ(read(dir_ / "out" / "02-Mono_Regular.ttf"), read(kMono));
  EXPECT_EQ(read(dir_ / "out" / "03-raw.bin"), std::string("\0\1\2\3", 4));
  // Exactly three files are written, so the nodata font produces none.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "out"), fs::directory_iterator()), 3);
}

TEST_F(Pmftool, BadInputIsReportedWithWhereAndWhat) {
  struct Case {
    const char* name;
    std::string description;
    std::string message;
  };
  // Each case is a description that builds, paired with the exact message info and dump must give.
  // Here the offset and error number are part of the message.
  const Case cases[] = {
      {"unknown code", "start\nraw 03\n",
       "unknown record code 0x03 at record stream offset 21 (error 22)"},
      {"cut record", "start\nraw 04000000\n",
       "file ends inside record 0x04 at record stream offset 21 (error 24)"},
      {"text counts beyond the string",
       "raw 06" + std::string(44 * 2, '0') + "05000000" + std::string(8 * 2, '0') + "00000000",
       "record stream offset 0: text run has counts beyond its string"},
      {"record set 0", "header recordSet=0\nstart\n", "header names record set 0"},
  };
  for (const Case& c : cases) {
    const std::string file = buildFile(c.description, "bad.pmf");
    // Both reading commands must fail the same way, with exit code 1 and the file path before the
    // message.
    for (auto command : {info, dump}) {
      Run r = run(command, {file});
      EXPECT_EQ(r.code, 1) << c.name;
      EXPECT_EQ(r.err, "pmftool: " + file + ": " + c.message + "\n") << c.name;
    }
  }
  // A file shorter than the header is reported as an early end inside the header.
  std::ofstream(path("short.pmf")) << "VARDO PRINTER";
  EXPECT_EQ(run(info, {path("short.pmf")}).err,
            "pmftool: " + path("short.pmf") + ": file ends inside the header (error 24)\n");
  EXPECT_EQ(run(info, {path("missing.pmf")}).err,
            "pmftool: " + path("missing.pmf") + ": cannot open\n");

  // build reports the description's path and line. The relative font name is resolved against the
  // description's own folder, giving dir_/nothere.ttf.
  Run desc = run(build, {write("d.txt", "start\nfont nothere.ttf\n"), path("x.pmf")});
  EXPECT_EQ(desc.code, 1);
  EXPECT_EQ(desc.err, "pmftool: " + path("d.txt") + ":2: cannot read font file " +
                          (dir_ / "nothere.ttf").string() + "\n");
}

TEST_F(Pmftool, WrongUsageExitsWithTwo) {
  // A missing argument, an extra argument or an unknown flag must each give code 2 and the usage
  // on standard error.
  const std::pair<int (*)(const Args&, std::ostream&, std::ostream&), Args> cases[] = {
      {info, {}}, {info, {"a", "b"}}, {info, {"a", "--xml"}},
      {dump, {}}, {build, {"only"}},  {fonts, {"a"}},
  };
  for (const auto& [command, args] : cases) {
    Run r = run(command, args);
    EXPECT_EQ(r.code, 2) << ::testing::PrintToString(args);
    EXPECT_EQ(r.err.rfind("usage: pmftool ", 0), 0u);
  }
}

// The progress line: nothing off a terminal, nothing for work that ends
// within the first interval, at most one line per interval, and a clean line
// for what is printed after it.
TEST(Progress, DrawsAtMostOncePerIntervalAndOnlyWhenShown) {
  using namespace std::chrono_literals;
  // The clock starts at the epoch and moves only when the test adds to now.
  auto now = std::chrono::steady_clock::time_point{};
  const Progress::Clock clock = [&now] { return now; };

  std::ostringstream hidden;
  {
    Progress progress(hidden, false, clock);
    // Ten seconds pass across these calls, but with shown false nothing is ever written.
    for (int i = 0; i < 10; ++i, now += 1s) progress.update("reading", i, 10);
  }
  EXPECT_EQ(hidden.str(), "");

  std::ostringstream quick;
  {
    Progress progress(quick, true, clock);
    progress.update("reading", 5, 10);
    // The constructor set the first draw for one full interval after the start. An update 1 ms
    // before that is still too early.
    now += Progress::kInterval - 1ms;
    progress.update("reading", 10, 10);
  }
  EXPECT_EQ(quick.str(), "") << "work done within the first interval shows nothing";

  std::ostringstream shown;
  Progress progress(shown, true, clock);
  // A new Progress built at the current now needs one full interval before it draws anything.
  now += Progress::kInterval;
  // 3 MiB of 12 MiB gives 25 percent, shown as "3.0 of 12.0 MiB". The line is 39 characters long.
  progress.update("reading", 3 << 20, 12 << 20);
  EXPECT_EQ(shown.str(), "\rpmftool: reading  25% (3.0 of 12.0 MiB)");
  // A hundred updates 1 ms apart all fall within the interval after the last draw, so none of them
  // is drawn.
  for (int i = 0; i < 100; ++i) {
    now += 1ms;
    progress.update("reading", 4 << 20, 12 << 20);
  }
  EXPECT_EQ(shown.str(), "\rpmftool: reading  25% (3.0 of 12.0 MiB)") << "within the interval";
  now += Progress::kInterval;
  shown.str("");
  // Total 0 drops the percentage. The 29-character line is padded with 10 spaces to cover the
  // earlier 39.
  progress.update("subsetting the fonts", 0, 0);
  // The shorter line covers the longer one's tail.
  EXPECT_EQ(shown.str(), "\rpmftool: subsetting the fonts" + std::string(10, ' '));
  shown.str("");
  progress.clear();
  // clear blanks the widest width drawn, 39, and returns the cursor to the start of the line.
  EXPECT_EQ(shown.str(), "\r" + std::string(39, ' ') + "\r");
  shown.str("");
  progress.clear();
  EXPECT_EQ(shown.str(), "") << "nothing to take away twice";
}

TEST_F(Pmftool, ShrinkTellsItsProgressInOrder) {
  // Compression is on, and the description has a text run in an embedded font and a 200000-byte
  // random blob.
  const std::string file =
      buildFile("header version=5 compressed=1\nstart\npage\nfont " + kSans +
                    "\ntext \"Hello\"\nblob id=1 size=200000 random\nend\n",
                "progress.pmf");
  const std::uint64_t size = fs::file_size(file);
  std::vector<std::tuple<glypter::ShrinkPhase, std::uint64_t, std::uint64_t>> calls;
  glypter::ShrinkOptions options;
  options.progress = [&calls](glypter::ShrinkPhase phase, std::uint64_t done, std::uint64_t total) {
    calls.emplace_back(phase, done, total);
  };
  // The ports pmftool's own main installs.
  platform::System system(
      {.files = &platform::native::files(), .codePages = &platform::native::codePages()});
  const platform::ScopedSystem installed(system);
  const glypter::ShrinkOutcome outcome = glypter::shrinkDocument(system, file, options);
  ASSERT_EQ(outcome.result, 1) << outcome.detail;
  ASSERT_TRUE(outcome.rewritten);

  // Each pass counts the whole file up, in order, then the next begins.
  std::vector<glypter::ShrinkPhase> phases;
  std::uint64_t last = 0;
  for (const auto& [phase, done, total] : calls) {
    // A change of phase starts a new pass. The previous byte-counting pass must have reached the
    // file size.
    if (phases.empty() || phases.back() != phase) {
      if (!phases.empty() && phases.back() != glypter::ShrinkPhase::Subset) {
        EXPECT_EQ(last, size) << "a pass ended before the end of the file";
      }
      phases.push_back(phase);
      last = 0;
    }
    // Subset calls are not checked against the file's byte counts: only Scan and Rewrite must
    // count up to the file size.
    if (phase == glypter::ShrinkPhase::Subset) continue;
    EXPECT_EQ(total, size);
    EXPECT_GT(done, last);
    last = done;
  }
  // The last pass, Rewrite, must also end exactly at the file size.
  EXPECT_EQ(last, size);
  // Each phase must appear as one unbroken run, and in this order.
  EXPECT_EQ(phases, (std::vector<glypter::ShrinkPhase>{glypter::ShrinkPhase::Scan,
                                                       glypter::ShrinkPhase::Subset,
                                                       glypter::ShrinkPhase::Rewrite}));
}

}  // namespace
}  // namespace pmftool
