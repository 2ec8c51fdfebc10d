/*
 * Reads a SOAP fault response through a namespace-aware SAX reader into a CSoapFaultInfo record.
 * readSoapFault clears the record, installs a MainHandler on the reader and parses the stream.
 * MainHandler enforces the Envelope, Body, Fault order. On each field element it hands the reader
 * to a CaptureHandler, which gathers the field's whole content, markup included, and hands it back
 * as one text. Unknown elements met after a field go to a SkipHandler. All three handlers share
 * one ReaderState, so a namespace declaration seen by any of them updates the prefix that
 * faultcode is checked against.
 */
#include "uploadclient/soap_fault.h"

namespace uploadclient {
namespace {

// Stage values must rise in document order: a structural element is refused unless its value
// exceeds the current stage, and take switches on the exact value.
constexpr std::uint32_t kStageEnvelope = 1;
constexpr std::uint32_t kStageBodyOrHeader = 2;
constexpr std::uint32_t kStageFault = 4;
constexpr std::uint32_t kStageFaultCode = 8;
constexpr std::uint32_t kStageFaultString = 16;
constexpr std::uint32_t kStageFaultActor = 32;
constexpr std::uint32_t kStageDetail = 64;
// Set by an unknown element once fields have begun; it is above every other stage, so any later
// Envelope, Body, Header or Fault fails the order check.
constexpr std::uint32_t kStageSkipped = 256;
// Below this stage no fault element has started, so an unknown element means
// the document is not a fault.
constexpr std::uint32_t kFirstFieldStage = 5;

// marker becomes the stage when the element starts. Structural entries are checked for namespace
// and order; the others are captured as fields whatever their namespace.
struct ElementEntry {
  std::u16string_view localName;
  std::uint32_t marker;
  bool structural;  // must be in the envelope namespace, in order
};

// Matched by local name only. Body and Header share a stage, so whichever comes first makes the
// other fail, since 2 <= 2.
constexpr ElementEntry kElements[] = {
    {u"Envelope", kStageEnvelope, true},      {u"Body", kStageBodyOrHeader, true},
    {u"Header", kStageBodyOrHeader, true},    {u"Fault", kStageFault, true},
    {u"faultcode", kStageFaultCode, false},   {u"faultstring", kStageFaultString, false},
    {u"faultactor", kStageFaultActor, false}, {u"detail", kStageDetail, false},
};

struct FaultCodeEntry {
  std::u16string_view localName;
  std::int32_t code;
};

// Maps the local part of a faultcode to record.code. A local part that is not listed leaves code
// at 0, while faultCode still keeps the text.
constexpr FaultCodeEntry kFaultCodes[] = {
    {u"VersionMismatch", 100}, {u"MustUnderstand", 200}, {u"Client", 300}, {u"Server", 400}};

// One per parse, living in readSoapFault's frame. stage is the last matched marker and is 0 before
// Envelope. textTaken lets MainHandler accept only the first text after an element event.
// envelopePrefix is the latest prefix bound to the envelope namespace; it is empty until one is
// declared, and also empty for a default declaration. collected is the capture buffer.
struct ReaderState {
  NamespaceSaxReader& reader;
  CSoapFaultInfo& record;
  std::uint32_t stage = 0;
  bool textTaken = false;
  std::u16string envelopePrefix;
  std::u16string collected;
};

// Remembers the prefix bound to the envelope namespace; every handler shares
// this because declarations may appear on any element.
bool notePrefix(ReaderState& state, std::u16string_view prefix, std::u16string_view uri) {
  // Never stops the parse. A later declaration replaces an earlier one even when it sits inside a
  // skipped or captured element, so the prefix checked is the one most recently read.
  if (uri == kSoapEnvelopeNamespace) state.envelopePrefix = prefix;
  return true;
}

class MainHandler;

// Takes over inside a field element and gives its whole content, markup of
// nested elements re-created, to the main handler as one text.
class CaptureHandler final : public SaxContentHandler {
 public:
  CaptureHandler(ReaderState& state, SaxContentHandler& main) : state_(state), main_(main) {}

  // Must run before each capture, so that the first end tag reached at depth 0 is the field's own.
  void begin() { depth_ = 0; }

  bool startPrefixMapping(std::u16string_view prefix, std::u16string_view uri) override {
    return notePrefix(state_, prefix, uri);
  }
  bool startElement(std::u16string_view, std::u16string_view, std::u16string_view qName,
                    std::span<const SaxAttribute> attributes) override {
    // Counts elements opened inside the field; the field's own start tag went to MainHandler, not
    // here.
    ++depth_;
    std::u16string& out = state_.collected;
    // Re-creates the start tag by qualified name, with attributes in the order the reader lists
    // them and values as delivered. An empty element arrives as a start and an end, so <d:empty/>
    // comes back as <d:empty></d:empty>.
    out += u'<';
    out += qName;
    for (const SaxAttribute& a : attributes) {
      out += u' ';
      out += a.qualifiedName;
      out += u"=\"";
      out += a.value;
      out += u'"';
    }
    out += u'>';
    return true;
  }
  bool endElement(std::u16string_view uri, std::u16string_view localName,
                  std::u16string_view qName) override {
    // Depth 0 is the field's closing tag. The reader goes back to MainHandler first; then the
    // whole buffer is passed as a single characters call for take to store, and the end tag is
    // forwarded. A field with no content still delivers an empty text here.
    if (depth_ == 0) {
      state_.reader.setContentHandler(&main_);
      if (!main_.characters(state_.collected)) return false;
      return main_.endElement(uri, localName, qName);
    }
    --depth_;
    state_.collected += u"</";
    state_.collected += qName;
    state_.collected += u'>';
    return true;
  }
  bool characters(std::u16string_view text) override {
    // Text may come in several calls, split at read boundaries or around entities and CDATA; all
    // of it is appended.
    state_.collected += text;
    return true;
  }

 private:
  ReaderState& state_;
  SaxContentHandler& main_;
  std::uint32_t depth_ = 0;
};

// Ignores an unknown element with everything inside it.
class SkipHandler final : public SaxContentHandler {
 public:
  SkipHandler(ReaderState& state, SaxContentHandler& main) : state_(state), main_(main) {}

  void begin() { depth_ = 0; }

  bool startPrefixMapping(std::u16string_view prefix, std::u16string_view uri) override {
    return notePrefix(state_, prefix, uri);
  }
  bool startElement(std::u16string_view, std::u16string_view, std::u16string_view,
                    std::span<const SaxAttribute>) override {
    // Nested elements, including ones with the skipped element's own name, only change the depth.
    ++depth_;
    return true;
  }
  bool endElement(std::u16string_view, std::u16string_view, std::u16string_view) override {
    // The end tag at depth 0 closes the skipped element itself. MainHandler resumes with stage
    // still at kStageSkipped, so any text that follows is dropped by take.
    if (depth_ == 0) {
      state_.reader.setContentHandler(&main_);
    } else {
      --depth_;
    }
    return true;
  }
  bool characters(std::u16string_view) override { return true; }

 private:
  ReaderState& state_;
  SaxContentHandler& main_;
  std::uint32_t depth_ = 0;
};

class MainHandler final : public SaxContentHandler {
 public:
  // capture_ and skip_ keep a reference to this handler so that they can hand control back; being
  // members, they are built fresh for each parse.
  explicit MainHandler(ReaderState& state)
      : state_(state), capture_(state, *this), skip_(state, *this) {}

  bool startPrefixMapping(std::u16string_view prefix, std::u16string_view uri) override {
    return notePrefix(state_, prefix, uri);
  }

  bool startElement(std::u16string_view uri, std::u16string_view localName, std::u16string_view,
                    std::span<const SaxAttribute>) override {
    // Each start resets textTaken, so the next text this handler receives is the one that counts.
    state_.textTaken = false;
    for (const ElementEntry& e : kElements) {
      // A structural element must be in the envelope namespace and have a marker above the stage:
      // Envelope (1), then Body or Header (2), then Fault (4). A Fault met after a field, with the
      // stage at 8 or more, is refused.
      if (e.localName != localName) continue;
      if (e.structural) {
        if (uri != kSoapEnvelopeNamespace || e.marker <= state_.stage) return false;
        state_.stage = e.marker;
        return true;
      }
      // Fields are accepted in any namespace and in any order, even before Fault or after a skip;
      // their marker selects the record field in take.
      state_.stage = e.marker;
      state_.collected.clear();
      capture_.begin();
      state_.reader.setContentHandler(&capture_);
      return true;
    }
    // Before any field (stage 0, 1, 2 or 4), an unknown element means the document is not a fault,
    // and the parse is refused.
    if (state_.stage < kFirstFieldStage) return false;
    state_.stage = kStageSkipped;
    skip_.begin();
    state_.reader.setContentHandler(&skip_);
    return true;
  }

  // Needs no check: order is enforced at start tags, and field end tags arrive from CaptureHandler
  // only after its text.
  bool endElement(std::u16string_view, std::u16string_view, std::u16string_view) override {
    return true;
  }

  bool characters(std::u16string_view text) override {
    // Only the first text after a start or end event is taken. Later text is accepted and ignored,
    // for example stray text after a field, whose captured text already set the flag.
    if (state_.textTaken) return true;
    bool accepted = take(text);
    state_.textTaken = true;
    return accepted;
  }

 private:
  // Returns false to refuse the document in three cases: a second value for a field, a faultcode
  // without the envelope prefix, or a stage that is not listed.
  bool take(std::u16string_view text) {
    CSoapFaultInfo& record = state_.record;
    switch (state_.stage) {
      case kStageEnvelope:
      case kStageBodyOrHeader:
      case kStageFault:
      case kStageSkipped:
        return true;
      case kStageFaultCode: {
        // A known code already read refuses any further faultcode; an unknown one left code at 0
        // and so lets another through. With envelopePrefix "soap", "soap:Server" splits at index 4
        // into "soap" and "Server" and gives 400. "x:Server", " soap:Server" and an empty text all
        // fail.
        if (record.code != 0) return false;
        std::size_t colon = text.find(u':');
        if (colon == std::u16string_view::npos) return false;
        if (text.substr(0, colon) != state_.envelopePrefix) return false;
        std::u16string_view local = text.substr(colon + 1);
        for (const FaultCodeEntry& f : kFaultCodes) {
          if (f.localName == local) record.code = f.code;
        }
        // Keeps the whole qualified text, and is replaced by each later faultcode that passes.
        record.faultCode = text;
        return true;
      }
      case kStageFaultString:
        return store(record.faultString, text);
      case kStageFaultActor:
        return store(record.faultActor, text);
      case kStageDetail:
        return store(record.detail, text);
      default:
        return false;
    }
  }

  static bool store(std::u16string& field, std::u16string_view text) {
    // A field that already holds text refuses a second value. An empty first value leaves the
    // field empty, so a later value is still accepted.
    if (!field.empty()) return false;
    field = text;
    return true;
  }

  ReaderState& state_;
  CaptureHandler capture_;
  SkipHandler skip_;
};

}  // namespace

platform::ErrorCode readSoapFault(ResponseStream& stream, NamespaceSaxReader& reader,
                                  CSoapFaultInfo& record) {
  // Cleared first, so nothing from an earlier call survives. A refused or broken parse keeps
  // whatever was stored before it stopped.
  record.clear();
  ReaderState state{reader, record};
  MainHandler main(state);
  reader.setContentHandler(&main);
  platform::ErrorCode result = reader.parse(stream);
  // Detaches the handler, which dies with this frame, whatever parse returned.
  reader.setContentHandler(nullptr);
  return result;
}

}  // namespace uploadclient
