/*
 * Holds the entry logic the executable calls: the help text, the check for a help request, and
 * RunProgram. RunProgram either shows the usage box or runs one upload session, and both paths
 * return 0.
 */
#include "uploader/program.h"

#include "platform/system.h"
#include "uploader/upload_session.h"

namespace uploader {

// Printed to standard output when the only argument is --help or -h.
const std::string_view kHelpText =
    "usage: Dravik -file <local_file_path> -server <server_url> [options]\n"
    "Uploads one printer meta file to the server's FileUploadWS service in chunks,\n"
    "opens the server's wizard page in the web browser and watches that browser.\n"
    "The print driver starts it once per document; failures are shown in message\n"
    "boxes and on the server's error page, and the exit code is always 0.\n"
    "  -file PATH             the document; required\n"
    "  -server URL            scheme, host and port that every address starts with\n"
    "  -webservice PATH       service path (default /FileUploadWS/FileUploadWS.dll)\n"
    "  -wizard PATH           wizard page (default /tolvane/webaccess/printdriver.xuf)\n"
    "  -error PATH            error page (default /tolvane/webaccess/uploaderror.aspx)\n"
    "  -skin NAME, -lang CODE passed on to the pages\n"
    "  -timeout SECONDS       time-out of each request (default 60)\n"
    "  -delete no             keep the document after the upload (default: delete it)\n"
    "  -chunksize KBYTES      size of one upload chunk (default 64)\n"
    "  -submitdoc LIBRARY     submit plug-in to run on the document first\n"
    "  -printer NAME          caption of the error boxes (default Dravik)\n"
    "  -checkwizard no        do not take an ended browser for a cancelled wizard\n"
    "  -association .EXT|TYPE whose open command shows the pages (default .htm)\n"
    "  -debug 1..6            level of the diagnostic message boxes\n"
    "Options are looked up by exact name; the first occurrence wins. See Dravik(1).\n";

bool AsksForHelp(int argc, const char* const* argv) {
  // Only a lone argument can ask for help; with more arguments the line goes to the upload
  // instead.
  if (argc != 2 || argv == nullptr || argv[1] == nullptr) return false;
  const std::string_view argument = argv[1];
  return argument == "--help" || argument == "-h";
}

int RunProgram(platform::System& system, bool hasArgumentText) {
  // With no argument text there is nothing to upload, so the usage box is shown instead.
  if (!hasArgumentText) {
    system.desktop().messageBox(kUsageText, kUsageCaption,
                              platform::mb::IconInformation | platform::mb::Ok);
    return 0;
  }
  // The session reads its options from the system's command line, not from argv.
  CUploadSession session(system);
  session.Run();
  return 0;
}

}  // namespace uploader
