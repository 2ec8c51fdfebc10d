/*
 * Tests the message helpers against a fake system whose scripted desktop records each box's
 * caption, text and style and hands out queued answers. The ShowMessage table runs the
 * process-wide levels through sequences of box levels and answers. The other tests pin the exact
 * texts of warning boxes, system error numbers, SOAP state texts and number formats.
 */
#include "uploader/messages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform/testing/fake_system.h"

namespace uploader {
namespace {

using platform::testing::FakeSystem;
using platform::testing::ScriptedDesktop;

// Collects the captions of the boxes shown, in order, so one comparison checks both which boxes
// appeared and their sequence.
std::vector<std::string> captions(const ScriptedDesktop& desktop) {
  std::vector<std::string> out;
  for (const ScriptedDesktop::Box& box : desktop.boxes) out.push_back(box.caption);
  return out;
}

// One ShowMessage scenario: the debug level set into both globals, the answers the desktop gives
// in turn, the box levels asked for, and the captions expected on screen.
struct LevelCase {
  const char* description;
  std::int32_t debug;
  std::vector<int> answers;
  std::vector<std::int32_t> levelsAsked;
  std::vector<std::string> shown;
};

TEST(ShowMessage, ShowsUpToTheLevelAndCancelSilences) {
  const std::vector<std::int32_t> oneTwoOneTwo = {1, 2, 1, 2};
  // Trace of the last case, at level 2: L1 answered Ok keeps 2, and L2 answered Cancel drops the
  // gate to 1. The next L2 is then skipped, L1 answered Ok restores 2, and so the final L2 shows.
  const LevelCase cases[] = {
      {"no -debug shows nothing", 0, {}, oneTwoOneTwo, {}},
      {"level 1 shows only level-1 boxes", 1, {}, oneTwoOneTwo, {"L1", "L1"}},
      {"level 6 behaves like 2", 6, {}, oneTwoOneTwo, {"L1", "L2", "L1", "L2"}},
      {"cancel on level 1 silences every diagnostic box",
       6,
       {platform::answer::Cancel},
       oneTwoOneTwo,
       {"L1"}},
      {"cancel on level 2 lasts until a level-1 box is confirmed",
       2,
       {platform::answer::Ok, platform::answer::Cancel, platform::answer::Ok},
       {1, 2, 2, 1, 2},
       {"L1", "L2", "L1", "L2"}},
  };
  for (const LevelCase& c : cases) {
    SCOPED_TRACE(c.description);
    FakeSystem fake;
    fake.desktop.answers.assign(c.answers.begin(), c.answers.end());
    // Both globals are process-wide and outlive each case, so every case sets them afresh.
    debugLevel = messageLevel = c.debug;
    for (const std::int32_t level : c.levelsAsked) {
      ShowMessage(fake, level, "L" + std::to_string(level), std::nullopt,
                  platform::mb::IconWarning);
    }
    EXPECT_EQ(captions(fake.desktop), c.shown);
    for (const ScriptedDesktop::Box& box : fake.desktop.boxes) {
      // Every diagnostic box gets OkCancel added to its style, and a missing text shows as empty.
      EXPECT_EQ(box.style, platform::mb::IconWarning | platform::mb::OkCancel);
      EXPECT_EQ(box.text, "");
    }
  }
}

TEST(ShowMessage, ABoxThatCannotBeShownRestoresTheChosenLevel) {
  FakeSystem fake;
  debugLevel = 2;
  messageLevel = 1;
  // The failing desktop yields no Cancel answer, so the gate set to 1 goes back to the chosen 2.
  fake.desktop.failing = true;
  ShowMessage(fake, 1, "c", "t", platform::mb::IconWarning);
  EXPECT_EQ(messageLevel, 2);
}

class SystemErrorTest : public ::testing::Test {
 protected:
  SystemErrorTest() {
    // Only codes 5 and 12029 have system texts in the fake; all other codes format to bare
    // numbers.
    fake.systemMessages.texts = {{5, "Access is denied."}, {12029, "Cannot connect."}};
    // Resets the globals, which earlier tests may have changed.
    debugLevel = messageLevel = 0;
  }
  FakeSystem fake;
};

TEST_F(SystemErrorTest, FormatsCodesInDecimalOrHexWithTheSystemText) {
  EXPECT_EQ(FormatSystemError(fake, 0), "");
  EXPECT_EQ(FormatSystemError(fake, 5), "5: Access is denied.\r\n");
  EXPECT_EQ(FormatSystemError(fake, 12029), "12029: Cannot connect.\r\n");
  EXPECT_EQ(FormatSystemError(fake, 160), "160");
  // hresult::Fail lies above 0x7FFFFFFF, so it prints in hex; 0x7FFFFFFF is the largest code
  // printed in decimal.
  EXPECT_EQ(FormatSystemError(fake, platform::hresult::Fail), "0x80004005");
  EXPECT_EQ(FormatSystemError(fake, 0x7FFFFFFF), "2147483647");
  EXPECT_EQ(FormatSystemError(fake, 0xFFFFFFFF), "0xFFFFFFFF");
}

TEST_F(SystemErrorTest, WarningBoxIsAlwaysShownUnderThePrinterCaption) {
  // The caption is the run's: "-printer", or the program's name (see
  // ReadOptions); the levels of the diagnostic boxes don't hide this box.
  ShowSystemError(fake, "Dravik", 5, "C:\\doc.pmf");
  // Code 0 with no detail leaves the box text a single line break.
  ShowSystemError(fake, "Dravik", 0, std::nullopt);
  ShowSystemError(fake, "Office Printer", 160, "line");
  ASSERT_EQ(fake.desktop.boxes.size(), 3u);
  EXPECT_EQ(fake.desktop.boxes[0].caption, "Dravik");
  EXPECT_EQ(fake.desktop.boxes[0].text, "5: Access is denied.\r\n\nC:\\doc.pmf");
  EXPECT_EQ(fake.desktop.boxes[0].style, platform::mb::IconWarning | platform::mb::Ok);
  EXPECT_EQ(fake.desktop.boxes[1].text, "\n");
  EXPECT_EQ(fake.desktop.boxes[2].caption, "Office Printer");
  EXPECT_EQ(fake.desktop.boxes[2].text, "160\nline");
}

TEST_F(SystemErrorTest, RegistryErrorJoinsThePathUnderItsOwnCaption) {
  // The empty caption suppresses this report, which is why only two boxes follow.
  ReportRegistryError(fake, "", 2, {"HKEY_CLASSES_ROOT", ".htm"});
  ReportRegistryError(fake, "Printer", 2, {"HKEY_CLASSES_ROOT", "htmlfile", "shell"});
  ReportRegistryError(fake, "Printer", 5, {"browser \"x\""});
  ASSERT_EQ(fake.desktop.boxes.size(), 2u);
  EXPECT_EQ(fake.desktop.boxes[0].caption, "Printer");
  // Code 2 has no fake text, so the box starts with the bare number.
  EXPECT_EQ(fake.desktop.boxes[0].text, "2\nHKEY_CLASSES_ROOT\\htmlfile\\shell");
  EXPECT_EQ(fake.desktop.boxes[1].text, "5: Access is denied.\r\n\nbrowser \"x\"");
}

TEST(FormatSoapError, WordsEveryStateAndAppendsTheFaultDetailToSoapFaults) {
  FakeSystem fake;
  const std::pair<std::int32_t, std::string> states[] = {
      {0, ""},
      {1, "SOAP error 1: Initialization failed."},
      {2, "SOAP error 2: Out of memory."},
      {3, "SOAP error 3: Failed to generate the response."},
      {4, "SOAP error 4: Failed to connect to the server."},
      {5, "SOAP error 5: Failed to send the message."},
      {6, "SOAP error 6: Server error."},
      {7, "SOAP error 7: The server returned a SOAP fault."},
      {8, "SOAP error 8: Failed to parse a SOAP fault."},
      {9, "SOAP error 9: Failed while reading the response."},
      {10, "SOAP error 10: Failed while parsing the response."},
      {11, "SOAP error 11: "},
      {-1, "SOAP error -1: "},
  };
  // Each state is checked without a detail. Every state except the fault state is also checked
  // with a detail, which must be ignored.
  for (const auto& [state, text] : states) {
    SCOPED_TRACE(state);
    EXPECT_EQ(FormatSoapError(fake.codePages, state, std::nullopt), text);
    // Only a SOAP fault carries the detail.
    if (state != 7) {
      EXPECT_EQ(FormatSoapError(fake.codePages, state, u"detail"), text);
    }
  }
  // An empty detail still adds the separating space.
  EXPECT_EQ(FormatSoapError(fake.codePages, 7, u""),
            "SOAP error 7: The server returned a SOAP fault. ");
  // With the ANSI page set to 1252, the accented letters convert to single 0xE9 bytes.
  fake.codePages.ansi = 1252;
  EXPECT_EQ(FormatSoapError(fake.codePages, 7, u"Quota d\u00e9pass\u00e9"),
            "SOAP error 7: The server returned a SOAP fault. Quota d\xe9pass\xe9");
}

TEST(FormatNumbers, SignedDecimalAndFull64BitSizes) {
  EXPECT_EQ(FormatNumber(0), "0");
  EXPECT_EQ(FormatNumber(-2147483647 - 1), "-2147483648");
  // The bit pattern 0xC0000000 read as a signed value prints negative.
  EXPECT_EQ(FormatNumber(static_cast<std::int32_t>(0xC0000000u)), "-1073741824");
  // Rejoining high 1 and low 0 shows that the high word counts in units of 2^32.
  EXPECT_EQ(FormatSize64(0, 1), "4294967296");
  EXPECT_EQ(FormatSize64(5, 0), "5");
  EXPECT_EQ(FormatSize64(0xFFFFFFFF, 0xFFFFFFFF), "18446744073709551615");
}

}  // namespace
}  // namespace uploader
