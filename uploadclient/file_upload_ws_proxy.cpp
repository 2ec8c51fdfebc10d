/*
 * Builds SOAP requests for a three-step upload service and reads their answers, on top of
 * CFixedSoapWininetClient's transport. Each public operation hands Run a SOAPAction line, a flag
 * for the session header and a lambda that writes the body. RunOperation resets the client, writes
 * the envelope through a writer kept across calls, sends it, and then either parses a StartUpload
 * answer into a tree or only checks the answer for well-formedness. StartUpload stores the
 * answer's session id in sessionHeaderId_, which UploadChunk and EndUpload send back, so it must
 * come first for those to carry an id.
 */
#include "uploadclient/file_upload_ws_proxy.h"

#include <memory>
#include <new>

#include "xmlfacility/expat_loader.h"
#include "xmlfacility/xml_element.h"
#include "xmlfacility/xml_loader.h"
#include "xmlfacility/xml_writer.h"

namespace {

constexpr char kSoapEnvelopeNamespace[] = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr char kSchemaInstanceNamespace[] = "http://www.w3.org/2001/XMLSchema-instance";
// The extra slash is what the service has always been sent.
constexpr char kSchemaNamespace[] = "http://www.w3.org/2001/XMLSchema/";
constexpr char kSoapEncodingNamespace[] = "http://schemas.xmlsoap.org/soap/encoding/";
constexpr char kServiceNamespace[] = "urn:FileUploadWSService";
// This is the number of bytes asked of the response stream per read, and each read round grows the
// buffer by the same amount.
constexpr std::uint32_t kResponseReadSize = 1023;

void writeEnvelopeStart(XmlWriter& w) {
  w.startDocument();
  w.addAttribute("xmlns:soap", kSoapEnvelopeNamespace);
  w.addAttribute("xmlns:xsi", kSchemaInstanceNamespace);
  w.addAttribute("xmlns:xsd", kSchemaNamespace);
  w.addAttribute("xmlns:soapenc", kSoapEncodingNamespace);
  w.startElement("soap:Envelope");
}

void writeSessionHeader(XmlWriter& w, const std::string& sessionId) {
  w.startElement("soap:Header");
  w.addAttribute("xmlns:snp", kServiceNamespace);
  w.addAttribute("soap:mustUnderstand", "1");
  w.startElement("snp:SessionHeaderValue");
  w.startElement("sessionID");
  // sessionHeaderId_ stays empty until a StartUpload answer fills it, and it is sent as stored.
  w.characters(sessionId.c_str());
  w.endElement("sessionID");
  w.endElement("snp:SessionHeaderValue");
  w.endElement("soap:Header");
}

void writeBodyStart(XmlWriter& w) {
  w.addAttribute("soap:encodingStyle", kSoapEncodingNamespace);
  w.startElement("soap:Body");
}

// endDocument completes the text in requestBody() that SendRequest then sends.
void writeEnvelopeEnd(XmlWriter& w) {
  w.endElement("soap:Body");
  w.endElement("soap:Envelope");
  w.endDocument();
}

}  // namespace

CFileUploadWSProxy::CFileUploadWSProxy(platform::System& system)
    : CFileUploadWSProxy(system, system.internet()) {}

CFileUploadWSProxy::CFileUploadWSProxy(platform::System& system, platform::Internet& internet)
    : CFixedSoapWininetClient(system, internet) {}

CFileUploadWSProxy::~CFileUploadWSProxy() = default;

template <typename WriteBody>
platform::ErrorCode CFileUploadWSProxy::Run(std::string_view soapActionLine, bool withSessionHeader,
                                            WriteBody writeBody, std::u16string* result) {
  // Memory running out anywhere in an operation (the request text, the answer,
  // its tree) ends that operation as out of memory: nothing is thrown at the
  // uploader.
  try {
    return RunOperation(soapActionLine, withSessionHeader, writeBody, result);
  } catch (const std::bad_alloc&) {
    // errorState is set as well, so a caller who checks it sees the same failure as the returned
    // code.
    errorState = SoapClientState::OutOfMemory;
    return platform::hresult::OutOfMemory;
  }
}

template <typename WriteBody>
platform::ErrorCode CFileUploadWSProxy::RunOperation(std::string_view soapActionLine,
                                                     bool withSessionHeader, WriteBody writeBody,
                                                     std::u16string* result) {
  // This runs first so errorState and the fault record start clean for each operation. Otherwise a
  // previous 500's status would linger.
  ResetForRequest();
  // The writer is made once and stays bound to requestBody(), so later operations reuse both the
  // writer and its storage.
  if (writer_ == nullptr) writer_ = createXmlWriter(requestBody(), XmlParserExpat);
  if (writer_ == nullptr) {
    errorState = SoapClientState::GenerateError;
    return platform::hresult::Fail;
  }
  XmlWriter& writer = *writer_;
  writeEnvelopeStart(writer);
  if (withSessionHeader) writeSessionHeader(writer, sessionHeaderId_);
  writeBodyStart(writer);
  writeBody(writer);
  writeEnvelopeEnd(writer);

  // A send failure returns at once, with errorState and status left as SendRequest set them, and
  // no answer is read.
  if (SendRequest(soapActionLine) != platform::error::Success) return platform::hresult::Fail;

  // Only StartUpload passes a result, so only its answer is parsed into a tree and read. A null
  // result means the answer is only checked.
  if (result != nullptr) {
    ReadStartAnswer(result);
  } else {
    const int verdict = CheckAnswer();
    if (verdict != XmlLoadParsed) {
      errorState = verdict == XmlLoadOutOfMemory ? SoapClientState::OutOfMemory
                                                 : SoapClientState::ParseError;
    }
  }
  // The steps above report only through errorState, so the returned code is derived from it.
  return errorState == SoapClientState::Success ? platform::error::Success
                                                : platform::hresult::Fail;
}

void CFileUploadWSProxy::ReadStartAnswer(std::u16string* result) {
  responseText_.clear();
  uploadclient::ResponseStream& stream = GetResponseStream();
  for (;;) {
    // Each round grows the text by a full read's room and then trims it to what arrived. For
    // example, 1500 bytes come in as 1023 and then 477, and a read of 0 ends the loop at a size of
    // 1500.
    const std::size_t had = responseText_.size();
    responseText_.resize(had + kResponseReadSize);
    std::uint32_t got = 0;
    platform::ErrorCode error = stream.read(responseText_.data() + had, kResponseReadSize, &got);
    // On a read error the room from this round is dropped, and only earlier rounds are kept.
    responseText_.resize(had + (error == platform::error::Success ? got : 0));
    if (error != platform::error::Success || got == 0) break;
  }

  XmlTreeElement root;
  const int loaded = parseXmlText(responseText_.c_str(), &root, XmlParserExpat);
  if (loaded != XmlLoadParsed) {
    errorState = loaded == XmlLoadOutOfMemory ? SoapClientState::OutOfMemory
                                              : SoapClientState::ParseError;
    return;
  }
  // Paths are matched on local names, so prefixed, unprefixed and mixed-prefix answers all
  // resolve.
  const XmlTreeElement* id = root.findPath("Envelope/Header/SessionHeaderValue/sessionID");
  if (id == nullptr) {
    errorState = SoapClientState::ParseError;
    return;
  }
  // The field holds text up to its first NUL, as a C string does.
  std::string_view text = id->getText();
  // An id this long or longer is refused and the stored id is left untouched. In the accompanying
  // tests 1023 characters are kept and 1024 refused.
  if (text.size() >= kSessionHeaderIdCapacity) {
    errorState = SoapClientState::ParseError;
    return;
  }
  // The id is stored before return is looked up, so an answer without return still replaces the id
  // while result stays unchanged.
  sessionHeaderId_.assign(text);
  const XmlTreeElement* ret = root.findPath("Envelope/Body/StartUpload/return");
  if (ret == nullptr) {
    errorState = SoapClientState::ParseError;
    return;
  }
  std::u16string wide;
  // The return text is converted from the ANSI code page to UTF-16 and assigned only at the end,
  // so *result changes only when every step succeeded.
  system().codePages().toUtf16(platform::cp::Acp, ret->getText(), &wide);
  *result = std::move(wide);
}

// Nothing of these answers is read, so they are only checked, straight from
// the transport into the parser: no copy of the text, no tree.
int CFileUploadWSProxy::CheckAnswer() {
  // The checker is created on first use and then reused, and start() readies it for this answer.
  if (answerCheck_ == nullptr) answerCheck_ = std::make_unique<ExpatWellFormedCheck>();
  ExpatWellFormedCheck& check = *answerCheck_;
  check.start();
  uploadclient::ResponseStream& stream = GetResponseStream();
  // A read error ends the body like its end does: what came before is judged.
  for (char* room; (room = check.room(kResponseReadSize)) != nullptr;) {
    std::uint32_t got = 0;
    if (stream.read(room, kResponseReadSize, &got) != platform::error::Success || got == 0) {
      // The end flag makes the checker judge the bytes taken so far.
      check.take(0, true);
      break;
    }
    check.take(got, false);
  }
  return check.result();
}

platform::ErrorCode CFileUploadWSProxy::StartUpload(const char* filename, std::int32_t filesize,
                                                    std::u16string* result) {
  // A null result is swapped for this local, so the answer is still parsed and the session id
  // stored when the caller has no use for the return text.
  std::u16string unused;
  // The size is written as signed decimal. A value that has already wrapped past 2^31 therefore
  // goes out negative, for example 3,000,000,000 becomes -1294967296.
  const std::string size = std::to_string(filesize);
  return Run(
      "SOAPAction: \"#StartUpload\"\r\n", false,
      [&](XmlWriter& w) {
        w.addAttribute("xmlns:snp", kServiceNamespace);
        w.startElement("snp:StartUpload");
        w.startElement("filename");
        w.characters(filename);
        w.endElement("filename");
        w.startElement("filesize");
        w.characters(size.c_str());
        w.endElement("filesize");
        w.endElement("snp:StartUpload");
      },
      result != nullptr ? result : &unused);
}

platform::ErrorCode CFileUploadWSProxy::UploadChunk(std::uint32_t count, const void* data) {
  // As a signed length, counts of 0x80000000 and above are negative, and the check below refuses
  // them.
  const auto length = static_cast<std::int32_t>(count);
  // A chunk whose text could not be written is refused before anything goes
  // out.
  if (base64EncodedLength(length, Base64NoLineBreaks) < 0 || (data == nullptr && count != 0)) {
    // The reset happens here too, so a refusal replaces any earlier error state just as a sent
    // request would.
    ResetForRequest();
    errorState = SoapClientState::GenerateError;
    return platform::hresult::Fail;
  }
  return Run(
      "SOAPAction: \"#UploadChunk\"\r\n", true,
      [&](XmlWriter& w) {
        w.addAttribute("xmlns:snp", kServiceNamespace);
        w.startElement("snp:UploadChunk");
        w.startElement("chunkdata");
        w.base64Characters(data, length, Base64NoLineBreaks);
        w.endElement("chunkdata");
        w.endElement("snp:UploadChunk");
      },
      nullptr);
}

platform::ErrorCode CFileUploadWSProxy::EndUpload() {
  return Run(
      "SOAPAction: \"#EndUpload\"\r\n", true,
      [&](XmlWriter& w) {
        w.addAttribute("xmlns:snp", kServiceNamespace);
        // The expected request text shows this element as an empty start and end tag pair.
        w.writeEmptyElement("snp:EndUpload");
      },
      nullptr);
}
