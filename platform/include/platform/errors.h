// Error codes, message-box values, registry value types and code pages,
// numbered as on Windows on every operating system. Boxes, pages and logs show
// these numbers, so a failure reads the same whichever backend produced it.
//
// The names are nested and spelled so that no macro of the Windows headers can
// reach them (`ERROR_FILE_NOT_FOUND` there, `error::FileNotFound` here): a
// Win32 backend includes <windows.h> and this header side by side.
//
// One list gives each code its number and the project's own text for it; the
// POSIX backend answers from that text alone, the Windows one falls back to it
// when the system has none.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

using ErrorCode = std::uint32_t;

// Win32 error codes, WinINet's (12000 + n) among them.
#define VARDO_WIN32_ERRORS(X) \
  X(Success, 0, "The operation succeeded.")                                                             \
  X(InvalidFunction, 1, "The function is not valid here.")                                              \
  X(FileNotFound, 2, "The file could not be found.")                                                    \
  X(PathNotFound, 3, "The folder could not be found.")                                                  \
  X(TooManyOpenFiles, 4, "Too many files are open.")                                                    \
  X(AccessDenied, 5, "Access was denied.")                                                              \
  X(InvalidHandle, 6, "The handle is not valid.")                                                       \
  X(NotEnoughMemory, 8, "There is not enough memory for this operation.")                               \
  X(InvalidData, 13, "The data is not valid.")                                                          \
  X(OutOfMemory, 14, "The system ran out of memory.")                                                   \
  X(NotSameDevice, 17, "The file cannot be moved to another drive or file system.")                     \
  X(WriteProtect, 19, "The medium is write-protected.")                                                 \
  X(BadCommand, 22, "The device does not know the command.")                                            \
  X(BadLength, 24, "A length given to the system is wrong.")                                            \
  X(Seek, 25, "The position in the file could not be set.")                                             \
  X(WriteFault, 29, "Writing to the device failed.")                                                    \
  X(ReadFault, 30, "Reading from the device failed.")                                                   \
  X(GenFailure, 31, "The device is not working.")                                                       \
  X(SharingViolation, 32, "The file is in use by another program.")                                     \
  X(LockViolation, 33, "Part of the file is locked by another program.")                                \
  X(HandleEof, 38, "The end of the file was reached.")                                                  \
  X(HandleDiskFull, 39, "The disk is full.")                                                            \
  X(NotSupported, 50, "This request is not supported.")                                                 \
  X(FileExists, 80, "The file already exists.")                                                         \
  X(InvalidParameter, 87, "A parameter is not valid.")                                                  \
  X(BrokenPipe, 109, "The other end of the pipe has closed.")                                           \
  X(OpenFailed, 110, "The file or device could not be opened.")                                         \
  X(BufferOverflow, 111, "The file name is too long.")                                                  \
  X(DiskFull, 112, "There is not enough space on the disk.")                                            \
  X(CallNotImplemented, 120, "This function is not available on this system.")                          \
  X(InsufficientBuffer, 122, "The buffer is too small for the data.")                                   \
  X(InvalidName, 123, "The file name, folder name or volume label is not valid.")                       \
  X(ModNotFound, 126, "The library could not be found.")                                                \
  X(ProcNotFound, 127, "The library does not provide the requested function.")                          \
  X(NegativeSeek, 131, "The position would lie before the start of the file.")                          \
  X(DirNotEmpty, 145, "The folder is not empty.")                                                       \
  X(BadArguments, 160, "The arguments are not valid.")                                                  \
  X(BadPathname, 161, "The path is not valid.")                                                         \
  X(Busy, 170, "The resource is busy.")                                                                 \
  X(AlreadyExists, 183, "It already exists.")                                                           \
  X(BadExeFormat, 193, "The file is not a program or library this system can load.")                    \
  X(EnvvarNotFound, 203, "The environment variable is not set.")                                        \
  X(FilenameExcedRange, 206, "The file name or path is too long.")                                      \
  X(FileTooLarge, 223, "The file is too large.")                                                        \
  X(MoreData, 234, "More data is available than the buffer holds.")                                     \
  X(NoMoreItems, 259, "There are no more items.")                                                       \
  X(Directory, 267, "The folder name is not valid.")                                                    \
  X(DependentServicesRunning, 1051, "Other running services depend on this service.")                 \
  X(InvalidServiceControl, 1052, "The service does not know this control.")                            \
  X(ServiceRequestTimeout, 1053, "The service did not answer the request in time.")                     \
  X(ServiceAlreadyRunning, 1056, "The service is already running.")                                     \
  X(InvalidServiceAccount, 1057, "The account name is not valid or does not exist.")                    \
  X(ServiceDisabled, 1058, "The service is disabled and cannot be started.")                            \
  X(ServiceDoesNotExist, 1060, "The service does not exist.")                                           \
  X(ServiceCannotAcceptCtrl, 1061, "The service cannot take control requests now.")                     \
  X(ServiceNotActive, 1062, "The service is not running.")                                              \
  X(ServiceSpecificError, 1066, "The service ended with an error of its own.")                         \
  X(ServiceLogonFailed, 1069, "The service could not log on with its account.")                         \
  X(ServiceMarkedForDelete, 1072, "The service is being deleted.")                                      \
  X(ServiceExists, 1073, "The service already exists.")                                                 \
  X(DuplicateServiceName, 1078, "Another service already has this name or display name.")               \
  X(InvalidServiceName, 1213, "The service name is not valid.")                                         \
  X(NoneMapped, 1332, "The account name could not be found.")                                           \
  X(ServiceManagerUnavailable, 1722, "The service manager cannot be reached.")                          \
  X(DllInitFailed, 1114, "The library failed to start.")                                                \
  X(NoUnicodeTranslation, 1113, "The text has characters that cannot be converted.")                    \
  X(Cancelled, 1223, "The operation was cancelled by the user.")                                        \
  X(Timeout, 1460, "The operation took too long and was stopped.")                                      \
  X(FunctionFailed, 1627, "The function failed while running.")                                         \
  X(MessageExceedsMaxSize, 4336, "The answer is larger than this program accepts.")                      \
  X(InternetTimeout, 12002, "The server took too long to answer.")                                      \
  X(InternetInternalError, 12004, "The internet connection failed inside this program.")                \
  X(InternetInvalidUrl, 12005, "The address is not valid.")                                             \
  X(InternetUnrecognizedScheme, 12006, "The address uses a protocol this program cannot use.")          \
  X(InternetNameNotResolved, 12007, "The server name could not be found.")                              \
  X(InternetIncorrectPassword, 12014, "The server did not accept the user name or password.")           \
  X(InternetOperationCancelled, 12017, "The connection was cancelled.")                                 \
  X(InternetIncorrectHandleType, 12018, "The connection handle is of the wrong kind.")                  \
  X(InternetIncorrectHandleState, 12019, "The connection is not in a state for this request.") \
  X(InternetCannotConnect, 12029, "No connection to the server could be made.")                         \
  X(InternetConnectionAborted, 12030, "The connection to the server was broken off.")                   \
  X(InternetConnectionReset, 12031, "The server reset the connection.")                                 \
  X(InternetForceRetry, 12032, "The request has to be sent again.")                                     \
  X(InternetSecCertDateInvalid, 12037, "The server's certificate has expired or is not yet valid.")     \
  X(InternetSecCertCnInvalid, 12038, "The server's certificate is for a different name.")               \
  X(InternetHttpToHttpsOnRedir, 12039, "The server redirected to a secure address.")                    \
  X(InternetPostIsNonSecure, 12043, "The data would be sent over a connection that is not secure.")     \
  X(InternetInvalidCa, 12045, "The server's certificate comes from an authority that is not trusted.")  \
  X(InternetSecCertErrors, 12055, "The server's certificate has errors.")                               \
  X(InternetSecCertNoRev, 12056, "Whether the server's certificate was revoked could not be checked.")  \
  X(InternetSecCertRevoked, 12170, "The server's certificate has been revoked.")                        \
  X(InternetSecurityChannelError, 12157, "The secure channel to the server failed.") \
  X(HttpInvalidServerResponse, 12152, "The server's answer could not be understood.")

// Status codes (HRESULT) that carry a text. Shown in hexadecimal because they
// are >= 0x80000000.
#define VARDO_HRESULTS(X) \
  X(NotImpl, 0x80004001u, "This function is not implemented.")                       \
  X(NoInterface, 0x80004002u, "The object does not offer the requested interface.")  \
  X(Pointer, 0x80004003u, "A pointer is not valid.")                                 \
  X(Fail, 0x80004005u, "The operation failed.")                                      \
  X(ClassNotRegistered, 0x80040154u, "The component is not installed on this system.") \
  X(OutOfMemory, 0x8007000Eu, "Memory ran out.")                                     \
  X(InvalidArg, 0x80070057u, "An argument is not valid.")

namespace error {
// Each list entry becomes one inline constexpr ErrorCode with the entry's name and number; the
// text field is dropped here. Because the constants are inline constexpr, every file that includes
// this header shares one definition of each. Names must be unique within a namespace or the build
// fails. Two names with the same number would still compile.
#define VARDO_DEFINE_CODE(name, value, text) inline constexpr ErrorCode name = value;
// Fills namespace error with the Win32 and WinINet codes, such as error::FileNotFound = 2 and
// error::InternetTimeout = 12002. The list is not in numeric order (1722 comes before 1114, and
// 12170 before 12157), and the constants do not depend on that order. A name such as OutOfMemory
// can also appear in namespace hresult with another value, because the two namespaces keep them
// apart.
VARDO_WIN32_ERRORS(VARDO_DEFINE_CODE)
}  // namespace error

namespace hresult {
// The two success values are written out by hand because the list below holds only failure codes
// that carry a text. Ok is 0, the same number as error::Success, and hresultFromWin32 leaves 0
// unchanged, so a successful Win32 result and a successful HRESULT compare equal.
inline constexpr ErrorCode Ok = 0;
// False is 1 with the high bit clear, so it still counts as success as an HRESULT. Its number
// equals error::InvalidFunction, so a bare ErrorCode of 1 does not say which namespace it came
// from.
inline constexpr ErrorCode False = 1;
// The HRESULT list reuses the same helper, which is then undefined so that it does not leak into
// files that include this header. Two entries are Win32 codes wrapped by hresultFromWin32:
// OutOfMemory is 14 wrapped (0x8007000E), and InvalidArg is 87 wrapped (0x80070057).
VARDO_HRESULTS(VARDO_DEFINE_CODE)
#undef VARDO_DEFINE_CODE
}  // namespace hresult

// Message-box styles.
namespace mb {
// Ok is zero, so it cannot be tested with a bitwise AND. Compare (style & TypeMask) == mb::Ok
// instead. A style with no button bits shows a single OK button.
inline constexpr std::uint32_t Ok = 0x00000000u;
// OkCancel lets messageBox answer either answer::Ok or answer::Cancel.
inline constexpr std::uint32_t OkCancel = 0x00000001u;
// The icon values are small numbers inside the IconMask nibble, not independent flags.
inline constexpr std::uint32_t IconError = 0x00000010u;
inline constexpr std::uint32_t IconQuestion = 0x00000020u;
// IconWarning (0x30) has the bits of IconError (0x10) and IconQuestion (0x20) together. So (style
// & IconError) != 0 is also true for a warning, and an icon must be found by comparing style &
// IconMask with one of these values.
inline constexpr std::uint32_t IconWarning = 0x00000030u;
inline constexpr std::uint32_t IconInformation = 0x00000040u;
// TypeMask isolates the button set in the low four bits. For example, OkCancel | IconWarning =
// 0x31: masked with TypeMask it gives 1 (OkCancel), and masked with IconMask it gives 0x30
// (IconWarning).
inline constexpr std::uint32_t TypeMask = 0x0000000Fu;
// IconMask covers bits 4 to 7; bits above it are left to other style flags and are ignored by both
// masks.
inline constexpr std::uint32_t IconMask = 0x000000F0u;
}  // namespace mb

// Message-box answers.
namespace answer {
// These are the button numbers that Desktop::messageBox returns. Neither is 0, which messageBox
// keeps for "no box could be shown", so a caller has to handle three cases, not two.
inline constexpr int Ok = 1;
// Cancel is also what a box with OkCancel gives when the user closes it without choosing.
inline constexpr int Cancel = 2;
}  // namespace answer

// Registry value types.
namespace reg {
// None marks a value stored without a type; its data has to be read as raw bytes.
inline constexpr std::uint32_t None = 0;
// Sz holds plain text, read back as it was written.
inline constexpr std::uint32_t Sz = 1;
// ExpandSz holds text with %NAME% references that are left unexpanded in the registry.
// Environment::expandStrings resolves them, and unknown names stay as they are.
inline constexpr std::uint32_t ExpandSz = 2;
// Binary holds raw bytes with no length or format rule of its own.
inline constexpr std::uint32_t Binary = 3;
// Dword is a 32-bit number.
inline constexpr std::uint32_t Dword = 4;
// MultiSz is a sequence of texts. The numbers skipped between the entries (5, 6, 8 to 10) are
// types this header gives no name to.
inline constexpr std::uint32_t MultiSz = 7;
// Qword is a 64-bit number, numbered 11 as on Windows.
inline constexpr std::uint32_t Qword = 11;
}  // namespace reg

// Code pages with a fixed meaning.
namespace cp {
// Acp, OemCp and ThreadAcp are not real code pages. CodePages::toUtf16 resolves them to the
// system's own pages, so the page that is actually used depends on the machine.
inline constexpr std::uint32_t Acp = 0;
// OemCp resolves to CodePages::oemCodePage(), which can differ from the ANSI page on the same
// system.
inline constexpr std::uint32_t OemCp = 1;
// ThreadAcp (3) is also resolved by CodePages::toUtf16 to one of the system's pages. Value 2 is
// not named here.
inline constexpr std::uint32_t ThreadAcp = 3;
// Utf8 is a real page number. It is also what ansiCodePage and oemCodePage report where the locale
// is UTF-8, so after resolution Acp may equal Utf8.
inline constexpr std::uint32_t Utf8 = 65001;
}  // namespace cp

// An HRESULT that carries a Win32 code, as HRESULT_FROM_WIN32 makes it.
constexpr ErrorCode hresultFromWin32(ErrorCode code) {
  // Zero and any value with the high bit already set pass through unchanged, so wrapping twice is
  // harmless. Any other code keeps only its low 16 bits under 0x80070000. For example, 5
  // (AccessDenied) becomes 0x80070005, 12002 (0x2EE2) becomes 0x80072EE2, and 0x80004005 stays as
  // it is. A code above 0xFFFF loses its high bits: 0x12345 becomes 0x80072345.
  return (code == 0 || (code & 0x80000000u) != 0) ? code : ((code & 0xFFFFu) | 0x80070000u);
}

// The project's own text for a code (an HRESULT that only wraps a Win32 code
// reads as that code), or nothing when the list has none.
std::optional<std::string_view> ownMessage(ErrorCode code);

// Calls `visit` with every code the list has a text for, and that text.
void forEachOwnMessage(void (*visit)(ErrorCode code, std::string_view text, void* context),
                       void* context);

}  // namespace platform
