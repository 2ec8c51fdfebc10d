/*
 * Drives one upload from the parsed options to the deleted document. Run checks the -file path and
 * lets the submit plug-in see the document; Upload then opens it. Transfer probes the header,
 * starts the server upload and opens the wizard page in the browser. It sends chunks until end of
 * file, a read error, an ended browser or a failed request, then ends the upload unless a chunk
 * failed. fileSize, bytesSent and sessionId are shared by these steps and by the error pages,
 * whose addresses Context builds, and every failure gets a warning box, a level-gated diagnostic
 * box and a server error page.
 */
#include "uploader/upload_session.h"

#include <array>
#include <cstdlib>
#include <limits>
#include <span>

#include "platform/system.h"
#include "uploadclient/file_upload_ws_proxy.h"
#include "uploader/browser.h"
#include "uploader/header_probe.h"
#include "uploader/messages.h"

namespace uploader {

namespace {

// The one buffer that holds document data: a chunk at a time.
class ChunkBuffer {
 public:
  // A size the file reads can't take counts as memory that can't be had.
  explicit ChunkBuffer(std::uint64_t size) {
    if (size == 0 || size > std::numeric_limits<std::uint32_t>::max()) return;
    // Allocated with malloc to pair with the Free deleter below; size_ stays 0 if the allocation
    // fails.
    bytes_.reset(static_cast<std::byte*>(std::malloc(static_cast<std::size_t>(size))));
    if (bytes_ != nullptr) size_ = static_cast<std::uint32_t>(size);
  }

  bool valid() const { return bytes_ != nullptr; }
  std::byte* data() { return bytes_.get(); }
  std::uint32_t size() const { return size_; }
  // Lets Transfer free the chunk before EndUpload.
  void release() {
    bytes_.reset();
    size_ = 0;
  }

 private:
  struct Free {
    void operator()(std::byte* bytes) const { std::free(bytes); }
  };
  std::unique_ptr<std::byte, Free> bytes_;
  std::uint32_t size_ = 0;
};

}  // namespace

CUploadSession::CUploadSession(platform::System& system)
    : CUploadSession(system, ReadOptions(system.environment().commandLine())) {}

CUploadSession::CUploadSession(platform::System& system, Options options)
    : server(options.server),
      webServicePath(options.webServicePath),
      wizardPath(options.wizardPath),
      errorPath(options.errorPath),
      languageCode(options.languageCode),
      skinName(options.skinName),
      system_(system),
      options_(std::move(options)) {
  // Sets both process-wide levels, so ShowMessage's gate follows -debug from the first box on.
  debugLevel = options_.debugLevel;
  messageLevel = debugLevel;
}

void CUploadSession::Run() {
  const std::string& documentPath = options_.documentPath;
  // When -file is missing, the warning box quotes the whole command line so the user sees what was
  // passed.
  if (documentPath.empty()) {
    ShowSystemError(system_, options_.messageCaption, platform::error::BadArguments,
                    options_.commandLine);
    ShowMessage(system_, 1, "Dravik(1): file option missing", "-file", platform::mb::IconWarning);
    OpenErrorPage(ErrorPage::MissingFileOption, {});
    return;
  }
  if (options_.documentPathCut) {
    // A path cut to its buffer names another file, which the plug-in would
    // rewrite and the upload delete: it fails the way the system fails to
    // open a path that long.
    const platform::ErrorCode error = platform::error::FilenameExcedRange;
    ShowSystemError(system_, options_.messageCaption, error, documentPath);
    ShowMessage(system_, 1, "CreateFile failed", documentPath, platform::mb::IconWarning);
    ErrorFacts facts;
    facts.filePath = documentPath;
    facts.systemError = FormatSystemError(system_, error);
    OpenErrorPage(ErrorPage::CannotOpenFile, facts);
    return;
  }
  // SubmitDocument has already shown its own reports; this adds only a diagnostic box.
  if (!SubmitDocument(documentPath)) {
    ShowMessage(system_, 1, "Dravik(1): invalid document", documentPath, platform::mb::IconWarning);
    return;
  }
  Upload(documentPath);
}

void CUploadSession::Upload(const std::string& documentPath) {
  std::unique_ptr<platform::File> document;
  std::uint64_t size = 0;
  // OpenDocument reports its own failures, and in that case nothing is uploaded or deleted.
  if (!OpenDocument(documentPath, document, size)) return;
  {
    // The client's readers may use the system's XML components, which need
    // the apartment for the client's whole life. Its result goes unchecked:
    // a thread already inside one goes on in it.
    std::unique_ptr<platform::ComApartment> apartment;
    system_.xmlComponents().enterApartment(apartment);
    CFileUploadWSProxy client(system_);
    {
      std::unique_ptr<platform::Process> browser;
      // The browser handle lives only for the transfer and is dropped before the document is
      // closed.
      Transfer(documentPath, *document, client, browser);
    }
    // Closed before the delete: a document still open could not go on
    // systems that lock open files.
    document.reset();
    // Deletion follows any outcome of Transfer, including a failed StartUpload or chunk, and its
    // result is ignored.
    if (options_.deleteDocument) {
      // The print driver's spool file is temporary; a file that is already
      // gone is not worth a box.
      system_.files().remove(documentPath);
    }
  }
}

bool CUploadSession::OpenDocument(const std::string& documentPath,
                                  std::unique_ptr<platform::File>& document, std::uint64_t& size) {
  platform::FileOpenOptions options;
  options.access = platform::kAccessRead;
  options.share = platform::kShareRead;
  options.disposition = platform::FileDisposition::OpenExisting;
  options.sequentialScan = true;
  // Opens only a file that already exists, read-only and sharing read access with other readers.
  if (const platform::ErrorCode error = system_.files().open(documentPath, options, document)) {
    ReportFileFailure(error, documentPath, "CreateFile failed", ErrorPage::CannotOpenFile);
    return false;
  }
  if (const platform::ErrorCode error = document->size(&size)) {
    ReportFileFailure(error, documentPath, "GetFileSize failed", ErrorPage::CannotGetFileSize);
    return false;
  }
  // fileSize keeps the low 32 bits. A 5 GiB file (0x140000000) has high word 1 and is refused, and
  // FormatSize64 rejoins the halves as 5368709120 for the error page.
  fileSize = static_cast<std::uint32_t>(size);
  const auto high = static_cast<std::uint32_t>(size >> 32);
  if (high != 0) {
    ShowSystemError(system_, options_.messageCaption, platform::error::InvalidData, documentPath);
    ShowMessage(system_, 1, "File too large", documentPath, platform::mb::IconWarning);
    ErrorFacts facts;
    facts.fileSize = FormatSize64(fileSize, high);
    facts.filePath = documentPath;
    OpenErrorPage(ErrorPage::FileTooLarge, facts);
    return false;
  }
  return true;
}

void CUploadSession::ReportFileFailure(platform::ErrorCode error, const std::string& documentPath,
                                       std::string_view caption, ErrorPage page) {
  ShowSystemError(system_, options_.messageCaption, error, documentPath);
  ShowMessage(system_, 1, caption, documentPath, platform::mb::IconWarning);
  ErrorFacts facts;
  facts.filePath = documentPath;
  facts.systemError = FormatSystemError(system_, error);
  OpenErrorPage(page, facts);
}

void CUploadSession::Transfer(const std::string& documentPath, platform::File& document,
                              CFileUploadWSProxy& client,
                              std::unique_ptr<platform::Process>& browser) {
  // Without -timeout the client keeps its own time-out.
  if (options_.timeoutMilliseconds) client.timeout = *options_.timeoutMilliseconds;
  // Computed in 64 bits so a large kilobyte count can't wrap before ChunkBuffer checks it; 64
  // kilobytes give 65536 bytes.
  const std::uint64_t chunkBytes = options_.chunkSizeKilobytes * std::uint64_t{1024};

  std::array<std::byte, kHeaderProbeSize> header{};
  HeaderStatistics statistics;
  std::uint32_t got = 0;
  // A failed probe read leaves the statistics at their defaults, which reach the wizard page as
  // empty fields.
  if (document.read(header.data(), kHeaderProbeSize, &got) == platform::error::Success) {
    // Rewinds so that the first chunk starts at byte 0 and the probed header is uploaded too.
    document.seek(0, platform::SeekOrigin::Begin);
    statistics = ProbeHeader(std::span(header).first(got));
  }

  const std::string webServiceUrl = WebServiceUrl(server, webServicePath);
  client.SetUrl(webServiceUrl);

  std::u16string returnedId;
  if (const platform::ErrorCode status = client.StartUpload(
          documentPath.c_str(), static_cast<std::int32_t>(fileSize), &returnedId);
      status != platform::error::Success) {
    ReportServiceFailure(client, status, "StartUpload failed", ErrorPage::StartUploadFailed,
                         documentPath, webServiceUrl);
    return;
  }
  // The server's UTF-16 session id, converted to the ANSI page, goes into every page address that
  // Context builds from now on.
  system_.codePages().fromUtf16(platform::cp::Acp, returnedId, &sessionId);

  const bool watchWizard = options_.checkWizard;
  const std::string size = FormatNumber(static_cast<std::int32_t>(fileSize));
  // A zero statistic is sent as an empty field rather than as 0.
  const std::string compressionRate =
      statistics.compressionRate != 0 ? FormatNumber(statistics.compressionRate) : std::string();
  const std::string pageCount =
      statistics.pageCount != 0 ? FormatNumber(statistics.pageCount) : std::string();
  const std::string wizardUrl =
      WizardPageUrl(Context(), wizardPath,
                    WizardFacts{FileNameOf(documentPath), size, compressionRate, pageCount});
  // The browser process is kept only when -checkwizard allows watching. If the page can't be
  // opened, no chunk is sent and EndUpload isn't called.
  if (!OpenUrl(wizardUrl, watchWizard ? &browser : nullptr)) {
    ShowMessage(system_, 1, "Dravik(1): Cannot browse to the wizard page", wizardUrl,
                platform::mb::IconWarning);
    return;
  }

  ChunkBuffer chunk(chunkBytes);
  bool chunkFailed = false;
  for (bool stop = false; !stop;) {
    // An invalid buffer enters the loop as a not-enough-memory read error, so it is reported like
    // any other read failure.
    platform::ErrorCode error = chunk.valid() ? document.read(chunk.data(), chunk.size(), &got)
                                              : platform::error::NotEnoughMemory;
    // The order of the checks matters: read error, end of file, ended browser, then the send. A
    // cancelled wizard therefore stops before the chunk just read goes out.
    if (error != platform::error::Success) {
      ShowSystemError(system_, options_.messageCaption, error, documentPath);
      ErrorFacts facts;
      facts.filePath = documentPath;
      facts.fileSize = size;
      facts.fileOffset = FormatNumber(static_cast<std::int32_t>(bytesSent));
      facts.systemError = FormatSystemError(system_, error);
      OpenErrorPage(ErrorPage::CannotReadFile, facts);
      stop = true;
    } else if (got == 0) {
      stop = true;
    } else if (browser != nullptr && browser->hasEnded()) {
      ShowSystemError(system_, options_.messageCaption, platform::error::Cancelled, wizardUrl);
      stop = true;
      ShowMessage(system_, 1, "Dravik(1): UploadChunk aborted", "The wizzard has been cancelled",
                  platform::mb::IconWarning);
    } else if (const platform::ErrorCode status = client.UploadChunk(got, chunk.data());
               status != platform::error::Success) {
      chunkFailed = true;
      ReportServiceFailure(client, status, "Dravik(1): UploadChunk failed",
                           ErrorPage::UploadChunkFailed, documentPath, webServiceUrl);
      stop = true;
    } else {
      // bytesSent counts only chunks the server accepted; error pages report it as the file
      // offset.
      bytesSent += got;
    }
  }
  chunk.release();

  // Only a failed chunk skips EndUpload. After a read error, end of file or a cancelled wizard,
  // the upload is still ended.
  if (chunkFailed) return;
  if (const platform::ErrorCode status = client.EndUpload(); status != platform::error::Success) {
    ReportServiceFailure(client, status, "EndUpload failed", ErrorPage::EndUploadFailed,
                         documentPath, webServiceUrl);
  }
}

void CUploadSession::ReportServiceFailure(CFileUploadWSProxy& client, platform::ErrorCode status,
                                          std::string_view caption, ErrorPage page,
                                          const std::string& documentPath,
                                          const std::string& webServiceUrl) {
  // The client's own last error, when it has one, takes precedence over the returned status.
  const platform::ErrorCode code =
      client.lastError != platform::error::Success ? client.lastError : status;
  const auto state = static_cast<std::int32_t>(client.errorState);
  ShowSystemError(system_, options_.messageCaption, code, webServiceUrl);
  // The diagnostic box shows the SOAP text with the fault detail appended. The page gets the text
  // without the detail and receives the detail as its own field.
  ShowMessage(system_, 1, caption,
              FormatSoapError(system_.codePages(), state, client.faultInfo.detail),
              platform::mb::IconWarning);
  ErrorFacts facts;
  facts.failure = FormatSoapError(system_.codePages(), state, std::nullopt);
  system_.codePages().fromUtf16(platform::cp::Acp, client.faultInfo.detail, &facts.errorDetail);
  facts.fileName = FileNameOf(documentPath);
  facts.fileSize = FormatNumber(static_cast<std::int32_t>(fileSize));
  facts.fileOffset = FormatNumber(static_cast<std::int32_t>(bytesSent));
  facts.url = webServiceUrl;
  facts.connection = client.GetFailedStepText();
  facts.status = client.GetStatusText();
  facts.systemError = FormatSystemError(system_, code);
  OpenErrorPage(page, facts);
}

bool CUploadSession::OpenUrl(std::string_view url, std::unique_ptr<platform::Process>* slot) {
  std::unique_ptr<platform::Process> process =
      LaunchAssociation(system_, options_.messageCaption, url, options_.association);
  // A failed launch shows only a level-2 diagnostic box; callers decide everything else.
  if (!process) {
    ShowMessage(system_, 2, "Dravik(2): OpenURL", "Browse failed", platform::mb::IconWarning);
    return false;
  }
  // Without a slot, the process handle is dropped here.
  if (slot != nullptr) *slot = std::move(process);
  return true;
}

PageContext CUploadSession::Context() const {
  // Server, session id, language and skin are the parts that every page address shares.
  return PageContext{server, sessionId, languageCode, skinName};
}

void CUploadSession::OpenErrorPage(ErrorPage page, const ErrorFacts& facts) {
  // The error page's launch result is not checked, and no browser handle is kept.
  OpenUrl(ErrorPageUrl(Context(), errorPath, page, facts), nullptr);
}

}  // namespace uploader
