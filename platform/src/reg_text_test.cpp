/*
 * Tests for applyRegText and for the tree's query rules. Each test builds a fresh RegistryTree,
 * applies .reg text to it, then reads values back through open and queryValue. The expected bytes
 * of string values end in one NUL byte. Key and value names are often looked up in a different
 * case from the file, which shows that lookups ignore ASCII case.
 */
#include "reg_text.h"

#include <gtest/gtest.h>

namespace platform::detail {
namespace {

// Outcome of one lookup: code is the error from open or queryValue, and type and data are filled
// only when both succeed.
struct Read {
  ErrorCode code;
  std::uint32_t type = 0;
  std::string data;
};

// Opens the key read-only and copies the value into a 256-byte stack buffer. A larger value would
// come back as MoreData with empty data.
Read query(RegistryTree& tree, RegistryRoot root, std::string_view key, std::string_view name) {
  std::unique_ptr<RegistryKey> open;
  Read result{tree.open(root, key, false, open)};
  if (result.code != error::Success) return result;
  char buffer[256];
  std::uint32_t size = sizeof buffer;
  result.code = open->queryValue(name, &result.type, buffer, &size);
  // After success, size holds the number of bytes actually copied, so data gets exactly the stored
  // bytes.
  if (result.code == error::Success) result.data.assign(buffer, size);
  return result;
}

using namespace std::string_literals;

// The text mixes CRLF and LF line ends and starts with a UTF-8 mark. It has a comment line, the
// HKCR short root name, and a hex(2) line continued by a trailing backslash. A value is set and
// then deleted with =-, and a key sits under HKEY_CURRENT_CONFIG. None of these count as a bad
// line.
TEST(RegText, ReadsEveryKindOfEntry) {
  RegistryTree tree;
  const auto result = applyRegText(
      "\xEF\xBB\xBF"
      "REGEDIT4\r\n"
      "\r\n"
      "; a comment\r\n"
      "[HKEY_CLASSES_ROOT\\.htm]\r\n"
      "@=\"htmlfile\"\r\n"
      "\r\n"
      "[HKCR\\htmlfile\\shell\\open\\command]\r\n"
      "@=\"\\\"C:\\\\Program Files\\\\b.exe\\\" \\\"%1\\\"\"\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\KOVAL\\Vennel]\n"
      "\"PreferredXMLParser\"=\"expat\"\n"
      "\"Count\"=dword:0000001F\n"
      "\"Path\"=hex(2):25,54,45,4d,\\\n"
      "  50,25,00\n"
      "\"Raw\"=hex:01,ff\n"
      "\"Gone\"=\"x\"\n"
      "\"Gone\"=-\n"
      "[HKEY_CURRENT_CONFIG\\Ignored]\n"
      "\"a\"=\"b\"\n",
      tree);
  EXPECT_EQ(result.code, error::Success);
  EXPECT_EQ(result.firstBadLine, 0u);

  // Dword data is stored little-endian, so dword:0000001F reads back as 1F 00 00 00. In a REGEDIT4
  // file the hex(2) bytes 25,54,45,4d,50,25,00 are kept as-is, giving "%TEMP%" plus NUL. hex:01,ff
  // gives two raw bytes with no terminator.
  const struct {
    RegistryRoot root;
    const char* key;
    const char* name;
    std::uint32_t type;
    std::string data;
  } cases[] = {
      {RegistryRoot::ClassesRoot, ".HTM", "", reg::Sz, "htmlfile\0"s},
      {RegistryRoot::ClassesRoot, "HTMLFile\\Shell\\Open\\Command", "", reg::Sz,
       "\"C:\\Program Files\\b.exe\" \"%1\"\0"s},
      {RegistryRoot::LocalMachine, "software\\koval\\vennel", "preferredxmlparser", reg::Sz,
       "expat\0"s},
      {RegistryRoot::LocalMachine, "SOFTWARE\\KOVAL\\Vennel", "Count", reg::Dword, "\x1F\0\0\0"s},
      {RegistryRoot::LocalMachine, "SOFTWARE\\KOVAL\\Vennel", "Path", reg::ExpandSz, "%TEMP%\0"s},
      {RegistryRoot::LocalMachine, "SOFTWARE\\KOVAL\\Vennel", "Raw", reg::Binary, "\x01\xFF"s},
  };
  for (const auto& c : cases) {
    const Read read = query(tree, c.root, c.key, c.name);
    EXPECT_EQ(read.code, error::Success) << c.key << " " << c.name;
    EXPECT_EQ(read.type, c.type) << c.key << " " << c.name;
    EXPECT_EQ(read.data, c.data) << c.key << " " << c.name;
  }
  // "Gone" is written and then removed by the later =- line of the same key, so the query finds
  // nothing.
  EXPECT_EQ(query(tree, RegistryRoot::LocalMachine, "SOFTWARE\\KOVAL\\Vennel", "Gone").code,
            error::FileNotFound);
  // This checks only that the HKEY_CURRENT_CONFIG key did not land under ClassesRoot.
  EXPECT_EQ(tree.find(RegistryRoot::ClassesRoot, "Ignored"), nullptr);
}

// In a version 5.00 file, hex(2) bytes are UTF-16LE and come out as UTF-8. For example,
// e9,00,25,00,00,00 is U+00E9, '%' and NUL, which becomes C3 A9 25 00. Escaped quotes inside a
// value name are unescaped.
TEST(RegText, TheNewerFormatHoldsStringDataAsUtf16) {
  RegistryTree tree;
  // "é%" as UTF-16LE, then the terminator.
  const std::string text =
      "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\K]\n"
      "\"E\"=hex(2):e9,00,25,00,00,00\n"
      "\"Name \\\"quoted\\\"\"=\"caf\xC3\xA9\"\n";
  EXPECT_EQ(applyRegText(text, tree).code, error::Success);
  EXPECT_EQ(query(tree, RegistryRoot::CurrentUser, "K", "E").data, "\xC3\xA9%\0"s);
  EXPECT_EQ(query(tree, RegistryRoot::CurrentUser, "K", "Name \"quoted\"").data, "caf\xC3\xA9\0"s);

  // The same file as the editor saves it: UTF-16LE with its mark.
  std::string utf16 = "\xFF\xFE";
  // Widens each ASCII byte to UTF-16LE by appending a zero byte after it, after the FF FE mark.
  for (char c :
       std::string("Windows Registry Editor Version 5.00\r\n[HKEY_USERS\\U]\r\n@=\"v\"\r\n")) {
    utf16.push_back(c);
    utf16.push_back('\0');
  }
  EXPECT_EQ(applyRegText(utf16, tree).code, error::Success);
  EXPECT_EQ(query(tree, RegistryRoot::Users, "U", "").data, "v\0"s);
}

// Text with no header is refused as a whole, so the key is not created. Empty text is refused the
// same way.
TEST(RegText, RefusesAFileWithoutHeaderAndSkipsBadLines) {
  RegistryTree tree;
  const auto noHeader = applyRegText("[HKEY_CURRENT_USER\\K]\n@=\"v\"\n", tree);
  EXPECT_EQ(noHeader.code, error::InvalidData);
  EXPECT_EQ(tree.find(RegistryRoot::CurrentUser, "K"), nullptr);
  EXPECT_EQ(applyRegText("", tree).code, error::InvalidData);

  const auto bad = applyRegText(
      "REGEDIT4\n[HKEY_CURRENT_USER\\K]\n\"a\"=dword:123456789\n\"b\"=hex:1,2\n"
      "\"c\"=\"unclosed\n\"d\" \"e\"\n\"ok\"=\"yes\"\n[HKEY_CURRENT_USER\\Broken\n",
      tree);
  EXPECT_EQ(bad.code, error::InvalidData);
  EXPECT_EQ(bad.firstBadLine, 3u);
  EXPECT_EQ(query(tree, RegistryRoot::CurrentUser, "K", "ok").data, "yes\0"s);
  for (const char* name : {"a", "b", "c", "d"}) {
    EXPECT_EQ(query(tree, RegistryRoot::CurrentUser, "K", name).code, error::FileNotFound) << name;
  }
}

// The second call works on the same tree. Deleting A\B also removes C below it, while the sibling
// A\D stays.
TEST(RegText, AKeyDeletionRemovesTheWholeSubtree) {
  RegistryTree tree;
  applyRegText("REGEDIT4\n[HKCU\\A\\B\\C]\n@=\"x\"\n[HKCU\\A\\D]\n", tree);
  applyRegText("REGEDIT4\n[-HKEY_CURRENT_USER\\A\\B]\n", tree);
  EXPECT_EQ(tree.find(RegistryRoot::CurrentUser, "A\\B"), nullptr);
  EXPECT_NE(tree.find(RegistryRoot::CurrentUser, "A\\D"), nullptr);
}

// With null data the size query reports 6 for "hello" plus its NUL. A 3-byte buffer gives MoreData
// and still reports 6. Data without a size pointer is InvalidParameter. Because the key was opened
// read-only, createSubKey and setValue answer AccessDenied.
TEST(RegistryTree, QueriesFollowTheRegQueryValueRules) {
  RegistryTree tree;
  applyRegText("REGEDIT4\n[HKCU\\K]\n@=\"hello\"\n", tree);
  std::unique_ptr<RegistryKey> key;
  ASSERT_EQ(tree.open(RegistryRoot::CurrentUser, "K", false, key), error::Success);
  std::uint32_t type = 0, size = 0;
  EXPECT_EQ(key->queryValue("", &type, nullptr, &size), error::Success);
  EXPECT_EQ(size, 6u);
  char small[3] = {'x', 'x', 'x'};
  size = sizeof small;
  EXPECT_EQ(key->queryValue("", &type, small, &size), error::MoreData);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(key->queryValue("", &type, small, nullptr), error::InvalidParameter);
  EXPECT_EQ(key->queryValue("missing", &type, nullptr, &size), error::FileNotFound);
  std::unique_ptr<RegistryKey> sub;
  EXPECT_EQ(key->openSubKey("nothing", sub), error::FileNotFound);
  EXPECT_EQ(key->createSubKey("new", sub), error::AccessDenied);
  EXPECT_EQ(key->setValue("v", reg::Sz, "a", 2), error::AccessDenied);
}

}  // namespace
}  // namespace platform::detail
