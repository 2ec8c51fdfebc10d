/*
 * Runs the optional -submitdoc plug-in library on the document before the upload. SubmitDocument
 * returns true when no library is named or when the plug-in accepts the document. Each failure
 * shows a warning box, opens the matching server error page and shows a level-1 diagnostic box,
 * then returns false, and Run stops before opening the file.
 */
#include <memory>

#include "platform/system.h"
#include "uploader/messages.h"
#include "uploader/plugin_contract.h"
#include "uploader/upload_session.h"

namespace uploader {

bool CUploadSession::SubmitDocument(const std::string& documentPath) {
  const std::string& libraryPath = options_.submitDocPath;
  if (libraryPath.empty()) return true;

  // A library path cut to its buffer names another library; that one is never
  // loaded and run.
  std::unique_ptr<platform::Library> library;
  // A cut path is rejected with the system's name-too-long code, without calling load.
  if (const platform::ErrorCode error = options_.submitDocPathCut
                                            ? platform::error::FilenameExcedRange
                                            : system_.libraries().load(libraryPath, library);
      error != platform::error::Success) {
    ShowSystemError(system_, options_.messageCaption, error, libraryPath);
    ErrorFacts facts;
    facts.libraryPath = libraryPath;
    facts.systemError = FormatSystemError(system_, error);
    OpenErrorPage(ErrorPage::CannotLoadLibrary, facts);
    ShowMessage(system_, 1, "Dravik(1): SubmitDoc cannot load library", libraryPath,
                platform::mb::IconWarning);
    return false;
  }

  // A library without the initialize function is taken as initialized; a zero result from that
  // function counts as failure.
  if (const auto initialize = library->function<InitializeAProc>(kInitializeProcName);
      initialize != nullptr && initialize(0, 0) == 0) {
    ShowSystemError(system_, options_.messageCaption, platform::error::DllInitFailed, libraryPath);
    ErrorFacts facts;
    facts.libraryPath = libraryPath;
    OpenErrorPage(ErrorPage::CannotInitializeLibrary, facts);
    ShowMessage(system_, 1, "Dravik(1): SubmitDoc initialisation failed", libraryPath,
                platform::mb::IconWarning);
    // A library that refused to start up is not asked to shut down.
    return false;
  }
  const auto uninitialize = library->function<UninitializeProc>(kUninitializeProcName);

  ErrorPage refusal;
  ErrorFacts facts;
  facts.libraryPath = libraryPath;
  platform::ErrorCode error = platform::error::Success;
  // The lookup writes its system error into error, which the warning box and the page then report.
  const auto submitDoc = library->function<SubmitDocAProc>(kSubmitDocProcName, &error);
  if (submitDoc == nullptr) {
    ShowSystemError(system_, options_.messageCaption, error, kSubmitDocProcName);
    refusal = ErrorPage::CannotRetrieveProcedure;
    facts.systemError = FormatSystemError(system_, error);
  } else if (submitDoc(nullptr, documentPath.c_str(), -1, 0) != 0) {
    // uninitialize runs before the library object is destroyed at return.
    if (uninitialize != nullptr) uninitialize();
    return true;
  } else {
    ShowSystemError(system_, options_.messageCaption, platform::error::FunctionFailed,
                    kSubmitDocProcName);
    refusal = ErrorPage::SubmitDocFailed;
    facts.filePath = documentPath;
  }

  OpenErrorPage(refusal, facts);
  ShowMessage(system_, 1, "Dravik(1): SubmitDoc failed", documentPath, platform::mb::IconWarning);
  // Reached both when SubmitDoc is missing and when the plug-in refuses the document, so both
  // cases shut the library down.
  if (uninitialize != nullptr) uninitialize();
  return false;
}

}  // namespace uploader
