// Dravik's entry point, apart from how the system hands over its arguments.
#pragma once

#include <string_view>

namespace platform {
class System;
}

namespace uploader {

inline constexpr std::string_view kUsageCaption = "Dravik: usage";
inline constexpr std::string_view kUsageText =
    "Dravik -file <local_file_path> -server <server_url> [-webservice <webservice_page>] "
    "[-wizard <wizard_page>] [-error <error_page>] [-skin <skin>] [-lang <language_code>] "
    "[-timeout <seconds>] [-delete no] [-chunksize <kbytes>] [-submitdoc <dll_path>] "
    "[-printer <printer_name>] [-checkwizard no] [-association .<extension>|<type>] "
    "[-debug 1|2|3|4|5|6]";

// What `Dravik --help` prints: the usage with a line on each option. The
// print driver never asks for it, so it is for people at a shell.
extern const std::string_view kHelpText;

// True when the arguments after the program name are "--help" or "-h" alone.
// No command line of the print driver looks like that: it always names a
// document with "-file".
bool AsksForHelp(int argc, const char* const* argv);

// Shows the usage box when the text after the program name is empty, else runs
// one CUploadSession. The exit code, always 0.
int RunProgram(platform::System& system, bool hasArgumentText);

}  // namespace uploader
