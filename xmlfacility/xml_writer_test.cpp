/*
 * Drives the text writer from createXmlWriter, over a string stream or a string, and compares its
 * output byte for byte. The fixture installs a fake system before the writer exists, so ANSI
 * conversion follows the fake's code page, which tests change to force conversions and their
 * failure. The tests cover pending attributes, escaping in text and attributes, null strings,
 * base64 output that must equal the encoder's text passed through characters(), reuse across
 * documents, and which kinds get a writer.
 */
#include "xmlfacility/xml_writer.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "platform/testing/fake_system.h"

namespace {

constexpr const char* kDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>";

// The element the writer puts in text for a control byte; the namespace string here is the one the
// writer's constant must hold.
std::string controlElement(int byte) {
  return "<ascii" + std::to_string(byte) + " xmlns=\"urn:vardo-xml-facility:char\" />";
}

// Members are built in declaration order: the fake system and its scope first, then the stream,
// then the writer, which refers to out_.
class XmlWriterTest : public ::testing::Test {
 protected:
  platform::testing::FakeSystem fake_;
  platform::ScopedSystem scope_{fake_};
  std::ostringstream out_;
  std::unique_ptr<XmlWriter> writer_ = createXmlWriter(out_, 3);
};

TEST_F(XmlWriterTest, DocumentPiecesFollowEachOtherWithoutAnyByteBetween) {
  ASSERT_NE(writer_, nullptr);
  EXPECT_EQ(writer_->startDocument(), 0);
  EXPECT_EQ(writer_->addAttribute("xmlns:soap", "http://x/"), 0);
  // An empty element is written as a start and an end tag, not a self-closing one.
  EXPECT_EQ(writer_->writeEmptyElement("soap:Envelope"), 0);
  EXPECT_EQ(out_.str(),
            std::string(kDeclaration) + "<soap:Envelope xmlns:soap=\"http://x/\"></soap:Envelope>");
}

// Repeated names are kept in order, clearAttributes and endDocument both drop pending ones, and
// endDocument does not stop later writing.
TEST_F(XmlWriterTest, PendingAttributesGoIntoTheNextStartTagOnly) {
  writer_->addAttribute("b", "1");
  writer_->addAttribute("a", "2");
  writer_->addAttribute("b", "3");
  writer_->startElement("e");
  writer_->startElement("f");
  writer_->addAttribute("dropped", "x");
  writer_->clearAttributes();
  writer_->endElement("f");
  writer_->addAttribute("gone", "y");
  EXPECT_EQ(writer_->endDocument(), 0);
  writer_->startElement("g");
  EXPECT_EQ(out_.str(), "<e b=\"1\" a=\"2\" b=\"3\"><f></f><g>");
}

TEST_F(XmlWriterTest, TextAndAttributeValuesAreEscaped) {
  struct Case {
    std::string input;
    std::string text;       // as element text
    std::string attribute;  // as an attribute value
  };
  // LF stays literal in text but becomes a reference in an attribute; 0x7F and UTF-8 multibyte
  // sequences are not special.
  const Case cases[] = {
      {"plain", "plain", "plain"},
      {"\"&'<>", "&quot;&amp;&apos;&lt;&gt;", "&quot;&amp;&apos;&lt;&gt;"},
      {"a\tb", "a" + controlElement(9) + "b", "a&#9;b"},
      {"a\nb", "a\nb", "a&#10;b"},
      {"a\rb", "a" + controlElement(13) + "b", "a&#13;b"},
      {"\x01\x1f", controlElement(1) + controlElement(31), "??"},
      {"\x7f", "\x7f", "\x7f"},
      {"caf\xc3\xa9", "caf\xc3\xa9", "caf\xc3\xa9"},
  };
  for (const Case& c : cases) {
    out_.str("");
    writer_->characters(c.input.c_str());
    EXPECT_EQ(out_.str(), c.text) << c.input;
    out_.str("");
    writer_->addAttribute("v", c.input.c_str());
    // Each round's start tag is left open; only the bytes since the reset are compared.
    writer_->startElement("e");
    EXPECT_EQ(out_.str(), "<e v=\"" + c.attribute + "\">") << c.input;
  }
  // Names are converted but never escaped.
  out_.str("");
  writer_->endElement("a&b");
  EXPECT_EQ(out_.str(), "</a&b>");
}

TEST_F(XmlWriterTest, AnsiTextIsWrittenAsUtf8) {
  // With code page 1252, 0xE9 becomes C3 A9 in names, attribute names and text, and 0x80 becomes
  // three UTF-8 bytes.
  fake_.codePages.ansi = 1252;
  writer_->addAttribute("n\xe9", "\x80");
  writer_->startElement("\xe9");
  writer_->characters("\xe9");
  writer_->endElement("\xe9");
  EXPECT_EQ(out_.str(), "<\xc3\xa9 n\xc3\xa9=\"\xe2\x82\xac\">\xc3\xa9</\xc3\xa9>");
}

TEST_F(XmlWriterTest, FailedConversionWritesNothingAndIsReported) {
  fake_.codePages.ansi = 54321;  // a code page this system cannot convert
  writer_->addAttribute("a", "\xe9");
  // The start tag fails before any byte goes out, so no end tag follows.
  EXPECT_NE(writer_->writeEmptyElement("e"), 0);
  EXPECT_NE(writer_->characters("\xe9"), 0);
  EXPECT_EQ(out_.str(), "");
  // ASCII needs no conversion and still goes out.
  EXPECT_EQ(writer_->characters("ok"), 0);
  EXPECT_EQ(out_.str(), "ok");
}

TEST_F(XmlWriterTest, NullStringsCountAsEmpty) {
  writer_->addAttribute(nullptr, nullptr);
  writer_->startElement(nullptr);
  writer_->characters(nullptr);
  // The null name and value both become empty, which yields this tag.
  EXPECT_EQ(out_.str(), "< =\"\">");
}

// Base64 text written straight into the output must read exactly as the
// encoder's text handed to characters() does, into a stream (which takes it a
// block at a time) and into a text (which takes it in one piece), and with
// line breaks, whose CR has to be escaped.
TEST_F(XmlWriterTest, Base64TextIsTheEncodersTextAsCharacters) {
  // Two full 3072-byte blocks and two more bytes, so the stream path writes three blocks and the
  // last holds a partial group.
  std::string bytes(3 * 1024 * 2 + 2, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + 7);
  std::string target = "kept|";
  // The target starts with text so that the test sees base64Characters append rather than replace.
  std::unique_ptr<XmlWriter> textWriter = createXmlWriter(target, 3);
  ASSERT_NE(textWriter, nullptr);
  // Flags 0 allows line breaks and so takes the base path through characters().
  for (const int flags : {Base64NoLineBreaks, Base64NoLineBreaks | Base64NoPadding, 0}) {
    // Length 0 writes nothing; 1 and 2 end in a partial group; 3072 is one full block and 3073
    // spills one byte into a second.
    for (const std::size_t length : {0, 1, 2, 3, 3 * 1024, 3 * 1024 + 1, 3 * 1024 * 2 + 2}) {
      SCOPED_TRACE("flags " + std::to_string(flags) + ", " + std::to_string(length) + " bytes");
      const auto size = static_cast<std::int32_t>(length);
      std::int32_t encodedLength = base64EncodedLength(size, flags);
      // Allocates one byte more than the predicted length, then cuts back to what the encoder
      // reports.
      std::string encoded(static_cast<std::size_t>(encodedLength) + 1, '\0');
      ASSERT_EQ(base64Encode(bytes.data(), size, encoded.data(), &encodedLength, flags), 1);
      encoded.resize(static_cast<std::size_t>(encodedLength));
      out_.str("");
      ASSERT_EQ(writer_->characters(encoded.c_str()), 0);
      const std::string expected = out_.str();

      out_.str("");
      EXPECT_EQ(writer_->base64Characters(bytes.data(), size, flags), 0);
      EXPECT_EQ(out_.str(), expected);
      target = "kept|";
      EXPECT_EQ(textWriter->base64Characters(bytes.data(), size, flags), 0);
      EXPECT_EQ(target, "kept|" + expected);
    }
  }
}

TEST_F(XmlWriterTest, Base64TextRefusesWhatCannotBeEncoded) {
  out_.str("");
  // Null data with a length, or a negative length, is refused on both paths before anything is
  // written.
  EXPECT_NE(writer_->base64Characters(nullptr, 3, Base64NoLineBreaks), 0);
  EXPECT_NE(writer_->base64Characters("abc", -1, Base64NoLineBreaks), 0);
  EXPECT_NE(writer_->base64Characters(nullptr, 3, 0), 0);
  EXPECT_EQ(out_.str(), "");
}

// A writer kept for one document after another: each starts with no
// attribute of the one before, however many that one had.
TEST(XmlTextWriterOnTextTest, ServesOneDocumentAfterAnother) {
  platform::testing::FakeSystem fake;
  platform::ScopedSystem scope{fake};
  std::string text;
  XmlTextWriter writer(text);
  writer.startDocument();
  writer.addAttribute("a", "1");
  writer.addAttribute("b", "a value long enough to live outside the string itself");
  writer.addAttribute("c", "3");
  writer.writeEmptyElement("e");
  // This pending attribute is dropped by endDocument, so f carries only x.
  writer.addAttribute("d", "<4>");
  writer.endDocument();
  EXPECT_EQ(text, std::string(kDeclaration) +
                      "<e a=\"1\" b=\"a value long enough to live outside the string itself\" "
                      "c=\"3\"></e>");
  // The writer keeps writing into the same string after it is cleared.
  text.clear();
  writer.addAttribute("x", "&");
  writer.startElement("f");
  writer.characters("t");
  writer.endElement("f");
  EXPECT_EQ(text, "<f x=\"&amp;\">t</f>");
}

// Both overloads refuse 1, 2, 4 and -1.
TEST(CreateXmlWriterTest, OnlyDefaultAndExpatKindsHaveAWriter) {
  std::ostringstream out;
  std::string text;
  for (const int kind : {0, 3}) {
    EXPECT_NE(createXmlWriter(out, kind), nullptr) << kind;
    EXPECT_NE(createXmlWriter(text, kind), nullptr) << kind;
  }
  for (const int kind : {1, 2, 4, -1}) {
    EXPECT_EQ(createXmlWriter(out, kind), nullptr) << kind;
    EXPECT_EQ(createXmlWriter(text, kind), nullptr) << kind;
  }
}

}  // namespace
