// The command line of Dravik: the option table, the readings of option values
// and the options of one run read in one pass. Everything the program is told
// arrives here; nothing is rejected as a whole, values are cut to their
// option's capacity.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/command_line.h"

namespace uploader {

// An option's name (with its leading "-") and the capacity of the buffer its
// value is copied into, terminator included: at most capacity - 1 characters
// of a value are kept.
struct OptionSpec {
  std::string_view name;
  std::size_t capacity;
};

inline constexpr OptionSpec kFileOption{"-file", 260};
inline constexpr OptionSpec kServerOption{"-server", 1024};
inline constexpr OptionSpec kWebServiceOption{"-webservice", 1024};
inline constexpr OptionSpec kWizardOption{"-wizard", 1024};
inline constexpr OptionSpec kErrorOption{"-error", 1024};
inline constexpr OptionSpec kLangOption{"-lang", 128};
inline constexpr OptionSpec kSkinOption{"-skin", 128};
inline constexpr OptionSpec kTimeoutOption{"-timeout", 128};
inline constexpr OptionSpec kChunkSizeOption{"-chunksize", 128};
inline constexpr OptionSpec kDeleteOption{"-delete", 128};
inline constexpr OptionSpec kCheckWizardOption{"-checkwizard", 128};
inline constexpr OptionSpec kSubmitDocOption{"-submitdoc", 260};
inline constexpr OptionSpec kPrinterOption{"-printer", 128};
inline constexpr OptionSpec kAssociationOption{"-association", 128};
inline constexpr OptionSpec kDebugOption{"-debug", 128};

inline constexpr std::string_view kDefaultWebServicePath = "/FileUploadWS/FileUploadWS.dll";
inline constexpr std::string_view kDefaultWizardPath = "/tolvane/webaccess/printdriver.xuf";
inline constexpr std::string_view kDefaultErrorPath = "/tolvane/webaccess/uploaderror.aspx";
inline constexpr std::uint32_t kDefaultChunkSizeKilobytes = 64;

// The token reader and the option lookup are the dialect that the command
// lines of the POSIX environment and of the test fakes are written in; they
// live with that writer.
using platform::FindOption;
using platform::ReadToken;

// Lenient decimal reading: every digit counts, everything else is skipped, so
// "1m30" reads 130. 32-bit arithmetic, wrapping beyond it.
std::uint32_t ParseDigits(std::string_view text);

// The "-debug" reading: the leading decimal digits only, 0 when there are none.
std::int32_t ParseLeadingDigits(std::string_view text);

// True only when `value` is "no" in any case: the word that switches "-delete"
// and "-checkwizard" off.
bool IsSwitchedOff(std::string_view value);

// What the command line tells one run, read once at start-up: every value cut
// to its option's capacity, the defaults and the readings applied.
struct Options {
  // The whole line as the system gave it: the box of a missing "-file" shows it.
  std::string commandLine;
  std::string documentPath;
  // The value was longer than "-file" holds, so what is kept names another
  // file.
  bool documentPathCut = false;
  std::string server;
  // The defaults replace an empty value as well as a missing one.
  std::string webServicePath;
  std::string wizardPath;
  std::string errorPath;
  std::string languageCode;
  std::string skinName;
  // Set only by a non-empty "-timeout": the client keeps its own defaults
  // otherwise.
  std::optional<std::uint32_t> timeoutMilliseconds;
  // Never 0: chunks of nothing would end the session as if the document were
  // empty and then delete it unsent.
  std::uint32_t chunkSizeKilobytes = kDefaultChunkSizeKilobytes;
  bool deleteDocument = true;
  bool checkWizard = true;
  std::string submitDocPath;
  // Likewise for the library that "-submitdoc" names.
  bool submitDocPathCut = false;
  // "-printer", or the program's name: the caption of the warning boxes.
  std::string messageCaption;
  std::string association;
  std::int32_t debugLevel = 0;
};

// Reads every option of `commandLine` in one walk, by FindOption's rules.
Options ReadOptions(std::string_view commandLine);

}  // namespace uploader
