// The reference FileUploadWS server: StartUpload, UploadChunk and EndUpload
// over SOAP 1.1, the wizard and error pages as readable HTML, a JSON line per
// request, and faults injected from the command line. See README.md.
#include <dirent.h>
#include <expat.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "vardo/version.h"

namespace {

namespace fs = std::filesystem;

// The server listens on the loopback address only.
constexpr const char* kHost = "127.0.0.1";
constexpr const char* kServiceNamespace = "urn:FileUploadWSService";

// A fault planned for the Nth service request (0 = every request).
struct Injection {
  // Status, SoapFault, Html500, NotXml, NoSessionHeader, NoReturn and Redirect shape the answer in
  // answer(). Slow and StallRead only delay. Endless, Cut, Close, NotHttp, HugeHeader and Drip are
  // written by writeRaw on the raw socket.
  enum class Kind {
    Status,
    SoapFault,
    Html500,
    NotXml,
    NoSessionHeader,
    NoReturn,
    Slow,
    Redirect,
    StallRead,
    // Written straight to the connection, past the HTTP library.
    Endless,
    Cut,
    Close,
    NotHttp,
    HugeHeader,
    Drip,
  };
  Kind kind;
  std::uint64_t request = 0;
  // The status code used by Status and Redirect.
  int status = 0;
  // This field holds the body for Status, the fault detail for SoapFault and the Location for
  // Redirect.
  std::string text;
  // The milliseconds for Slow, StallRead and Drip. HugeHeader reuses it as its count of filler
  // header bytes.
  int delayMs = 0;
};

// What an answer written straight to the connection does.
struct RawAnswer {
  // Close writes nothing, and the socket is only shut down.
  Injection::Kind kind = Injection::Kind::Close;
  std::string head;  // status line and headers, up to the empty line
  std::string body;
  int delayMs = 0;
  // Filler header bytes for HugeHeader, sent in 1000-byte lines.
  std::uint64_t headerBytes = 0;
};

// An endless answer stops by itself after this long or this much.
constexpr auto kEndlessFor = std::chrono::seconds(120);
// 64 GiB.
constexpr std::uint64_t kEndlessBytes = std::uint64_t{64} << 30;

struct Options {
  // Port 0 lets the system pick a free port. The chosen port is printed on standard output.
  int port = 0;
  fs::path store;
  fs::path log;
  std::string servicePath = "/FileUploadWS/FileUploadWS.dll";
  std::string wizardPath = "/tolvane/webaccess/printdriver.xuf";
  std::string errorPath = "/tolvane/webaccess/uploaderror.aspx";
  std::string credentials;  // "user:password" when login is required
  // When above zero, the port is printed first, and listening starts only after this many seconds.
  int refuseSeconds = 0;
  bool tls = false;
  std::vector<Injection> injections;
};

struct Session {
  std::string filename;
  // Kept as the text the client sent, never parsed as a number.
  std::string filesize;
  // The total of decoded chunk bytes appended to the session's .data file.
  std::uint64_t received = 0;
  std::uint64_t chunks = 0;
  // Set by EndUpload. After that, both further chunks and a second EndUpload are refused.
  bool ended = false;
};

constexpr const char* kUsage =
    "usage: uploadws-server --store DIR [--port N] [--log FILE] [--service PATH]\n"
    "       [--wizard PATH] [--error PATH] [--auth USER:PASSWORD] [--refuse SECONDS]\n"
    "       [--status N:CODE[:BODY]] [--soap-fault N[:DETAIL]] [--html-500 N]\n"
    "       [--not-xml N] [--no-session-header N] [--no-return N] [--slow N:MS]\n"
    "       [--redirect N:CODE:LOCATION] [--stall-read N:MS] [--endless N] [--cut N]\n"
    "       [--close N] [--not-http N] [--huge-header N[:BYTES]] [--drip N:MS] [--tls]\n"
    "       uploadws-server --help | --version\n";

// Every command-line error ends the process here with exit code 2.
[[noreturn]] void usage(const std::string& problem) {
  std::cerr << "uploadws-server: " << problem << "\n" << kUsage;
  std::exit(2);
}

std::uint64_t requestNumber(const std::string& text) {
  // "*" means every request and maps to 0. A literal 0 is rejected below, so "every" can only be
  // written as "*".
  if (text == "*") return 0;
  char* end = nullptr;
  unsigned long long n = std::strtoull(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || n == 0) usage("bad request number: " + text);
  return n;
}

int number(const std::string& text) {
  char* end = nullptr;
  long n = std::strtol(text.c_str(), &end, 10);
  // Limits values to 0 through 100000000, so the cast to int cannot lose digits.
  if (text.empty() || *end != '\0' || n < 0 || n > 100'000'000) usage("bad number: " + text);
  return static_cast<int>(n);
}

// Splits "N:REST" into N and REST (REST may be empty).
std::pair<std::uint64_t, std::string> numbered(const std::string& value) {
  // For example, "3:503:busy" gives 3 and "503:busy". Without a colon, substr(0, npos) takes the
  // whole text and rest is empty.
  std::size_t colon = value.find(':');
  std::string rest = colon == std::string::npos ? std::string() : value.substr(colon + 1);
  return {requestNumber(value.substr(0, colon)), rest};
}

std::string bodyArgument(const std::string& text) {
  // "@path" takes the body from that file, while any other text is the body itself.
  if (text.empty() || text[0] != '@') return text;
  std::ifstream in(text.substr(1), std::ios::binary);
  if (!in) usage("cannot read " + text.substr(1));
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

Options parseOptions(int argc, char** argv) {
  Options o;
  // --help and --version are recognised only as the sole argument.
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::cout << kUsage << "Listens on 127.0.0.1; the first line of standard output is the port.\n";
    std::exit(0);
  }
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::cout << "uploadws-server " << VARDO_VERSION << "\n";
    std::exit(0);
  }
  for (int i = 1; i < argc; ++i) {
    std::string name = argv[i];
    // --tls is the only option that takes no value.
    if (name == "--tls") {
      o.tls = true;
      continue;
    }
    if (i + 1 >= argc) usage("missing value for " + name);
    std::string value = argv[++i];
    using K = Injection::Kind;
    if (name == "--port") {
      o.port = number(value);
    } else if (name == "--store") {
      o.store = value;
    } else if (name == "--log") {
      o.log = value;
    } else if (name == "--service") {
      o.servicePath = value;
    } else if (name == "--wizard") {
      o.wizardPath = value;
    } else if (name == "--error") {
      o.errorPath = value;
    } else if (name == "--auth") {
      if (value.find(':') == std::string::npos) usage("--auth wants USER:PASSWORD");
      o.credentials = value;
    } else if (name == "--refuse") {
      o.refuseSeconds = number(value);
    } else if (name == "--status") {
      auto [n, rest] = numbered(value);
      std::size_t colon = rest.find(':');
      Injection inj{K::Status, n};
      // For example, "--status 2:503:@page.html" answers service request 2 with status 503 and the
      // file's contents. Without a body part, the text stays empty.
      inj.status = number(rest.substr(0, colon));
      if (colon != std::string::npos) inj.text = bodyArgument(rest.substr(colon + 1));
      o.injections.push_back(inj);
    } else if (name == "--soap-fault") {
      auto [n, rest] = numbered(value);
      Injection inj{K::SoapFault, n};
      inj.text = rest.empty() ? "Injected fault" : rest;
      o.injections.push_back(inj);
    } else if (name == "--slow") {
      auto [n, rest] = numbered(value);
      Injection inj{K::Slow, n};
      inj.delayMs = number(rest);
      o.injections.push_back(inj);
    } else if (name == "--redirect") {
      auto [n, rest] = numbered(value);
      std::size_t colon = rest.find(':');
      if (colon == std::string::npos) usage("--redirect wants N:CODE:LOCATION");
      Injection inj{K::Redirect, n};
      inj.status = number(rest.substr(0, colon));
      inj.text = rest.substr(colon + 1);
      o.injections.push_back(inj);
    } else if (name == "--stall-read" || name == "--drip") {
      auto [n, rest] = numbered(value);
      Injection inj{name == "--drip" ? K::Drip : K::StallRead, n};
      inj.delayMs = number(rest);
      o.injections.push_back(inj);
    } else if (name == "--huge-header") {
      auto [n, rest] = numbered(value);
      Injection inj{K::HugeHeader, n};
      // The byte count defaults to 1 MiB and is stored in delayMs.
      inj.delayMs = rest.empty() ? (1 << 20) : number(rest);
      o.injections.push_back(inj);
    } else if (name == "--endless") {
      o.injections.push_back({K::Endless, requestNumber(value)});
    } else if (name == "--cut") {
      o.injections.push_back({K::Cut, requestNumber(value)});
    } else if (name == "--close") {
      o.injections.push_back({K::Close, requestNumber(value)});
    } else if (name == "--not-http") {
      o.injections.push_back({K::NotHttp, requestNumber(value)});
    } else if (name == "--html-500") {
      o.injections.push_back({K::Html500, requestNumber(value)});
    } else if (name == "--not-xml") {
      o.injections.push_back({K::NotXml, requestNumber(value)});
    } else if (name == "--no-session-header") {
      o.injections.push_back({K::NoSessionHeader, requestNumber(value)});
    } else if (name == "--no-return") {
      o.injections.push_back({K::NoReturn, requestNumber(value)});
    } else {
      usage("unknown option " + name);
    }
  }
  if (o.store.empty()) usage("--store is required");
  // The request log defaults to requests.jsonl inside the store.
  if (o.log.empty()) o.log = o.store / "requests.jsonl";
  return o;
}

std::string xmlEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

bool validUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the number of continuation bytes. For example, 0xE2 has the
    // top bits 1110, so two follow. Any other lead pattern, a stray continuation byte included, is
    // rejected.
    std::size_t extra = c < 0x80         ? 0
                        : (c >> 5) == 6  ? 1
                        : (c >> 4) == 14 ? 2
                        : (c >> 3) == 30 ? 3
                                         : 4;
    if (extra == 4) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      // The sequence must fit in the text, and each continuation byte must have the top bits 10.
      if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    }
    i += extra + 1;
  }
  return true;
}

std::string jsonString(std::string_view s) {
  std::string out = "\"";
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64Encode(std::string_view data) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  // Packs up to three bytes into 24 bits and emits four 6-bit digits. For example, "ab" gives
  // 0x616200, which is "YWI=".
  for (std::size_t i = 0; i < data.size(); i += 3) {
    std::uint32_t v = static_cast<unsigned char>(data[i]) << 16;
    if (i + 1 < data.size()) v |= static_cast<unsigned char>(data[i + 1]) << 8;
    if (i + 2 < data.size()) v |= static_cast<unsigned char>(data[i + 2]);
    out += kBase64[(v >> 18) & 63];
    out += kBase64[(v >> 12) & 63];
    out += i + 1 < data.size() ? kBase64[(v >> 6) & 63] : '=';
    out += i + 2 < data.size() ? kBase64[v & 63] : '=';
  }
  return out;
}

// The value of each byte in the base64 alphabet, -1 for every other byte: a
// look-up per character keeps large chunks from costing the server more than
// the client.
const std::array<std::int8_t, 256>& base64Values() {
  static const std::array<std::int8_t, 256> values = [] {
    std::array<std::int8_t, 256> table;
    table.fill(-1);
    for (int i = 0; i < 64; ++i) {
      table[static_cast<unsigned char>(kBase64[i])] = static_cast<std::int8_t>(i);
    }
    return table;
  }();
  return values;
}

// Strict: the alphabet, padding only at the end, a multiple of four.
std::optional<std::string> base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  const std::array<std::int8_t, 256>& values = base64Values();
  std::size_t pad = 0;
  // A trailing '=' sets the pad. A second '=' before it makes two. Since the length is a nonzero
  // multiple of four here, text[size - 2] exists.
  if (!text.empty() && text.back() == '=') pad = text[text.size() - 2] == '=' ? 2 : 1;
  // Four characters give three bytes, less the padding. For example, "YWI=" decodes to 4 / 4 * 3 -
  // 1 = 2 bytes.
  std::string out(text.size() / 4 * 3 - pad, '\0');
  char* to = out.data();
  const auto* from = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t groups = text.size() / 4;
  // Whole groups first: one combined sign test finds any byte outside the
  // alphabet, the padding of the last group included.
  for (std::size_t g = 0; g + 1 < groups || (g < groups && pad == 0); ++g, from += 4) {
    const int a = values[from[0]], b = values[from[1]], c = values[from[2]], d = values[from[3]];
    // A character outside the alphabet maps to -1, so any negative value makes the OR negative. An
    // '=' inside the whole groups is rejected this way.
    if ((a | b | c | d) < 0) return std::nullopt;
    const auto v = static_cast<std::uint32_t>(a << 18 | b << 12 | c << 6 | d);
    *to++ = static_cast<char>(v >> 16);
    *to++ = static_cast<char>(v >> 8);
    *to++ = static_cast<char>(v);
  }
  if (pad != 0) {
    const int a = values[from[0]], b = values[from[1]];
    // With two pad characters, the third character is '=' and is not looked up. It counts as zero
    // bits.
    const int c = pad == 1 ? values[from[2]] : 0;
    if ((a | b | c) < 0) return std::nullopt;
    const auto v = static_cast<std::uint32_t>(a << 18 | b << 12 | c << 6);
    *to++ = static_cast<char>(v >> 16);
    if (pad == 1) *to++ = static_cast<char>(v >> 8);
  }
  return out;
}

// The text of each element of a request, by local name (first one wins).
struct RequestDocument {
  std::map<std::string, std::string> texts;
  // A stack of the local names of open elements. Character data goes to the innermost one.
  std::vector<std::string> open;
  // The local name of the first element, which answer() requires to be Envelope.
  std::string root;
};

bool readRequestDocument(const std::string& body, RequestDocument& doc) {
  XML_Parser parser = XML_ParserCreate(nullptr);
  if (parser == nullptr) return false;
  XML_SetUserData(parser, &doc);
  XML_SetElementHandler(
      parser,
      [](void* self, const XML_Char* name, const XML_Char**) {
        auto* d = static_cast<RequestDocument*>(self);
        std::string local = name;
        // The namespace prefix is dropped, so "soap:Envelope" and "Envelope" look alike.
        if (std::size_t colon = local.rfind(':'); colon != std::string::npos) {
          local = local.substr(colon + 1);
        }
        if (d->open.empty() && d->root.empty()) d->root = local;
        d->open.push_back(local);
        // An element with no text still gets an entry, holding an empty string.
        d->texts.try_emplace(local);
      },
      [](void* self, const XML_Char*) { static_cast<RequestDocument*>(self)->open.pop_back(); });
  XML_SetCharacterDataHandler(parser, [](void* self, const XML_Char* s, int len) {
    auto* d = static_cast<RequestDocument*>(self);
    if (!d->open.empty()) d->texts[d->open.back()].append(s, static_cast<std::size_t>(len));
  });
  // The whole body is parsed in one final call.
  bool ok =
      XML_Parse(parser, body.data(), static_cast<int>(body.size()), XML_TRUE) == XML_STATUS_OK;
  XML_ParserFree(parser);
  return ok;
}

// Binds the soap prefix to the SOAP 1.1 envelope and snp to the service namespace. An empty header
// leaves out soap:Header.
std::string envelope(const std::string& header, const std::string& body) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
      "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "xmlns:snp=\"";
  out += kServiceNamespace;
  out += "\">";
  if (!header.empty()) out += "<soap:Header>" + header + "</soap:Header>";
  return out + "<soap:Body>" + body + "</soap:Body></soap:Envelope>";
}

// A key and a certificate signed by that key, for 127.0.0.1 and localhost:
// a peer whose certificate no client trusts until its user says so.
bool makeSelfSignedCertificate(EVP_PKEY*& key, X509*& certificate) {
  // The caller frees key and certificate whether or not this succeeds. Either one may be null.
  key = EVP_EC_gen("P-256");
  certificate = X509_new();
  if (key == nullptr || certificate == nullptr) return false;
  // The value 2 is X.509 version 3, since the field counts from zero.
  X509_set_version(certificate, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
  // The certificate is valid from an hour before now to a week after.
  X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate), 7 * 24 * 3600);
  X509_set_pubkey(certificate, key);
  X509_NAME* name = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // The issuer is the subject itself, so the certificate is signed by its own key.
  X509_set_issuer_name(certificate, name);
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* names = X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name,
                                              "IP:127.0.0.1,DNS:localhost");
  if (names == nullptr) return false;
  X509_add_ext(certificate, names, -1);
  X509_EXTENSION_free(names);
  return X509_sign(certificate, key, EVP_sha256()) > 0;
}

// The socket of the connection a request came on: the one whose far end is
// the request's remote port and whose near end is the server's port.
int connectionSocket(const httplib::Request& q, int serverPort) {
  DIR* folder = opendir("/proc/self/fd");
  if (folder == nullptr) return -1;
  int found = -1;
  while (dirent* entry = readdir(folder)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    // Skips entries whose names are not numbers, and the descriptor of the listing itself.
    if (end == entry->d_name || *end != '\0' || fd == dirfd(folder)) continue;
    sockaddr_in peer{};
    sockaddr_in local{};
    socklen_t peerLength = sizeof peer;
    socklen_t localLength = sizeof local;
    // Non-sockets, the listening socket (which has no peer) and non-IPv4 sockets fail these tests
    // and are skipped.
    if (getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0 ||
        getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &localLength) != 0 ||
        peer.sin_family != AF_INET) {
      continue;
    }
    if (ntohs(peer.sin_port) == q.remote_port && ntohs(local.sin_port) == serverPort) {
      found = static_cast<int>(fd);
      break;
    }
  }
  closedir(folder);
  return found;
}

bool sendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE. A short send loops
    // to send the rest.
    const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

const char* reasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      // Any status other than these three gets the generic phrase "Status".
      return "Status";
  }
}

// code is "Server" or "Client", written as soap:Server or soap:Client. Both text and detail are
// XML-escaped.
std::string soapFault(const std::string& code, const std::string& text, const std::string& detail) {
  return envelope("", "<soap:Fault><faultcode>soap:" + code + "</faultcode><faultstring>" +
                          xmlEscape(text) + "</faultstring><detail>" + xmlEscape(detail) +
                          "</detail></soap:Fault>");
}

// One instance serves every connection. sequence_, serviceRequests_, arrivals_, sessions_ and the
// log are shared and used only under mutex_, while sleeps happen outside it.
class Server {
 public:
  explicit Server(Options options) : options_(std::move(options)) {
    // The store folder must exist before StartUpload writes session files into it.
    fs::create_directories(options_.store);
    // "none" keeps no request log: a benchmark's peer must not spend its time
    // writing every body out again.
    if (options_.log != "none") {
      log_.open(options_.log, std::ios::binary | std::ios::app);
      if (!log_) usage("cannot write " + options_.log.string());
    }
  }

  int run() {
    std::unique_ptr<httplib::Server> server;
    if (options_.tls) {
      EVP_PKEY* key = nullptr;
      X509* certificate = nullptr;
      const bool made = makeSelfSignedCertificate(key, certificate);
      // The server is created only when the certificate was made. The `!made ||` test below then
      // keeps a null server from being dereferenced.
      if (made) server = std::make_unique<httplib::SSLServer>(certificate, key);
      X509_free(certificate);
      EVP_PKEY_free(key);
      if (!made || !server->is_valid()) return fail("cannot set up TLS");
    } else {
      server = std::make_unique<httplib::Server>();
    }
    httplib::Server& http = *server;
    http.set_keep_alive_max_count(1000);
    http.set_tcp_nodelay(true);
    // Request bodies up to 256 MiB are accepted.
    http.set_payload_max_length(256u << 20);
    // Every POST goes to service, which answers 404 for anything but the service path. Every GET
    // goes to page.
    http.Post(".*", [this](const httplib::Request& q, httplib::Response& r) { service(q, r); });
    http.Get(".*", [this](const httplib::Request& q, httplib::Response& r) { page(q, r); });
    // Runs before the request's body is read: the place to stop reading.
    http.set_pre_routing_handler([this](const httplib::Request& q, httplib::Response&) {
      int stall = 0;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // Counted as they arrive: a request whose body never comes is never
        // answered, and the next one is still the next.
        if (isServiceRequest(q)) {
          // arrivals_ is kept apart from serviceRequests_ because a stalled request may never
          // reach service. That would throw off the count that the other injections use.
          if (const Injection* i = injection(++arrivals_, Injection::Kind::StallRead)) {
            stall = i->delayMs;
          }
        }
      }
      // The sleep happens outside the lock, so other connections go on while this request's body
      // waits unread.
      if (stall > 0) std::this_thread::sleep_for(std::chrono::milliseconds(stall));
      // Unhandled lets normal routing continue, with the body read and service called.
      return httplib::Server::HandlerResponse::Unhandled;
    });

    // port_ records the listening port. service reads it when locating a request's connection.
    int& port = port_;
    port = options_.port;
    // Refuse mode prints the port before anything listens on it. Clients connecting during
    // refuseSeconds are refused.
    if (options_.refuseSeconds > 0) {
      if (port == 0) port = reservePort();
      // std::endl flushes, so a parent reading the first line of output gets the port at once.
      std::cout << port << std::endl;
      std::this_thread::sleep_for(std::chrono::seconds(options_.refuseSeconds));
      if (!http.bind_to_port(kHost, port))
        return fail("cannot listen on port " + std::to_string(port));
    } else if (port == 0) {
      port = http.bind_to_any_port(kHost);
      if (port < 0) return fail("cannot listen");
      std::cout << port << std::endl;
    } else {
      if (!http.bind_to_port(kHost, port))
        return fail("cannot listen on port " + std::to_string(port));
      std::cout << port << std::endl;
    }
    // Blocks serving requests until the server stops. A clean stop returns 0.
    return http.listen_after_bind() ? 0 : 1;
  }

  bool isServiceRequest(const httplib::Request& q) const {
    // Only a POST to the service path with the query parameter Handler=Default counts as a service
    // request.
    return q.method == "POST" && q.path == options_.servicePath &&
           q.get_param_value("Handler") == "Default";
  }

 private:
  static int fail(const std::string& what) {
    std::cerr << "uploadws-server: " << what << "\n";
    return 1;
  }

  // Finds a free port for a server that does not listen yet: connections are
  // refused until it does.
  static int reservePort() {
    // Binds a free port, runs the server until it is up, stops it and returns the port number,
    // which is then left unbound.
    httplib::Server probe;
    int port = probe.bind_to_any_port(kHost);
    std::thread t([&] { probe.listen_after_bind(); });
    while (!probe.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    probe.stop();
    t.join();
    return port;
  }

  const Injection* injection(std::uint64_t n, Injection::Kind kind) const {
    for (const Injection& i : options_.injections) {
      // Returns the first injection of that kind, in command-line order, whose request number is n
      // or 0.
      if (i.kind == kind && (i.request == 0 || i.request == n)) return &i;
    }
    return nullptr;
  }

  void logRequest(std::uint64_t sequence, const httplib::Request& q, int status) {
    if (!log_.is_open()) return;
    // Writes one JSON object per line. n is the sequence number shared with GET pages.
    std::string line = "{\"n\":" + std::to_string(sequence) +
                       ",\"method\":" + jsonString(q.method) +
                       ",\"target\":" + jsonString(q.target) +
                       ",\"version\":" + jsonString(q.version) + ",\"headers\":[";
    bool first = true;
    for (const auto& [name, value] : q.headers) {
      // These names carry the connection's addresses and ports, not headers the client sent, so
      // they are left out.
      if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
          name == "LOCAL_PORT") {
        continue;
      }
      line += (first ? "[" : ",[") + jsonString(name) + "," + jsonString(value) + "]";
      first = false;
    }
    line += "],\"status\":" + std::to_string(status);
    // The body appears as text only when it is valid UTF-8. The base64 form is always present, so
    // binary bodies survive.
    if (validUtf8(q.body)) line += ",\"body\":" + jsonString(q.body);
    line += ",\"body_base64\":\"" + base64Encode(q.body) + "\"}\n";
    log_ << line;
    // Flushing each line makes the log readable while the server runs.
    log_.flush();
  }

  bool authorised(const httplib::Request& q) const {
    if (options_.credentials.empty()) return true;
    // The header must equal exactly "Basic " followed by the base64 of USER:PASSWORD.
    return q.get_header_value("Authorization") == "Basic " + base64Encode(options_.credentials);
  }

  std::string newSessionId() {
    std::random_device device;
    std::mt19937_64 random(device());
    char buf[40];
    // Two 64-bit draws give 32 hex characters.
    std::snprintf(buf, sizeof buf, "%016llx%016llx", static_cast<unsigned long long>(random()),
                  static_cast<unsigned long long>(random()));
    return buf;
  }

  void service(const httplib::Request& q, httplib::Response& r) {
    std::uint64_t n = 0;
    int delay = 0;
    std::optional<RawAnswer> raw;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // sequence_ numbers every request, pages included. Service requests are also numbered by
      // serviceRequests_, which is what the injections count.
      n = ++sequence_;
      if (!isServiceRequest(q)) {
        r.status = 404;
        r.set_content("<html><body><h1>404 Not Found</h1></body></html>", "text/html");
      } else {
        // answer uses serviceRequests_ + 1, the same number the increment on the next line
        // produces, so all injections for one request agree.
        answer(n, q, r);
        if (const Injection* slow = injection(++serviceRequests_, Injection::Kind::Slow)) {
          delay = slow->delayMs;
        }
        // The raw answer is built from the answer r that the library would otherwise send.
        raw = rawAnswer(serviceRequests_, r);
      }
      // Close and NotHttp never send an HTTP status line, so the log records status 0.
      const bool noStatus =
          raw && (raw->kind == Injection::Kind::Close || raw->kind == Injection::Kind::NotHttp);
      logRequest(n, q, noStatus ? 0 : r.status);
    }
    // The Slow delay also happens outside the lock, so other requests are not held up.
    if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    if (raw) {
      // The library's own answer then finds the connection shut and is lost.
      const int fd = connectionSocket(q, port_);
      if (fd < 0) {
        std::cerr << "uploadws-server: the connection of request " << n << " is not found\n";
        return;
      }
      // Shutting down both directions ends the connection, for Close without any bytes written.
      writeRaw(fd, *raw);
      ::shutdown(fd, SHUT_RDWR);
    }
  }

  // The faults that HTTP cannot express, built from the answer `r` that the
  // request would have had.
  std::optional<RawAnswer> rawAnswer(std::uint64_t number, const httplib::Response& r) const {
    using K = Injection::Kind;
    for (const Injection& i : options_.injections) {
      // The first raw-kind injection matching this request wins, and the others are ignored.
      if (i.request != 0 && i.request != number) continue;
      if (i.kind != K::Endless && i.kind != K::Cut && i.kind != K::Close && i.kind != K::NotHttp &&
          i.kind != K::HugeHeader && i.kind != K::Drip) {
        continue;
      }
      RawAnswer raw;
      raw.kind = i.kind;
      const std::string type = r.get_header_value("Content-Type");
      const std::string statusLine =
          "HTTP/1.0 " + std::to_string(r.status) + " " + reasonPhrase(r.status) + "\r\n";
      const std::string headers = "Content-Type: " + type + "\r\nContent-Length: " +
                                  std::to_string(r.body.size()) + "\r\n";
      switch (i.kind) {
        case K::Endless:
          // There is no Content-Length, and the body opens an element that is never closed.
          // writeRaw then keeps streaming filler.
          raw.head = "HTTP/1.0 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\n\r\n";
          raw.body = "<a>";
          break;
        case K::Cut:
          raw.head = statusLine + headers + "\r\n";
          // Content-Length announces the whole body but only half is sent. For example, 300 bytes
          // are announced and 150 sent.
          raw.body = r.body.substr(0, r.body.size() / 2);
          break;
        case K::Close:
          break;
        case K::NotHttp:
          // The status line names SOAP/1.1 instead of HTTP, with no Content-Length.
          raw.head = "SOAP/1.1 " + std::to_string(r.status) + " " + reasonPhrase(r.status) +
                     "\r\nContent-Type: " + type + "\r\n\r\n";
          raw.body = r.body;
          break;
        case K::HugeHeader:
          // There is no blank line yet, so the filler lines writeRaw sends still belong to the
          // header block.
          raw.head = statusLine + headers;
          raw.headerBytes = static_cast<std::uint64_t>(i.delayMs);
          raw.body = r.body;
          break;
        case K::Drip:
          raw.head = statusLine + headers + "\r\n";
          raw.body = r.body;
          raw.delayMs = i.delayMs;
          break;
        default:
          break;
      }
      return raw;
    }
    return std::nullopt;
  }

  static void writeRaw(int fd, const RawAnswer& raw) {
    using K = Injection::Kind;
    switch (raw.kind) {
      case K::Endless: {
        if (!sendAll(fd, raw.head + raw.body)) return;
        const std::string block(64 << 10, 'x');
        const auto until = std::chrono::steady_clock::now() + kEndlessFor;
        // Sends 64 KiB blocks until 120 seconds pass, 64 GiB have gone or a send fails.
        for (std::uint64_t sent = 0; sent < kEndlessBytes && std::chrono::steady_clock::now() < until;
             sent += block.size()) {
          if (!sendAll(fd, block)) return;
        }
        return;
      }
      case K::HugeHeader: {
        if (!sendAll(fd, raw.head)) return;
        // Each filler line is 10 + 988 + 2 = 1000 bytes. The default 1 MiB takes ceil(1048576 /
        // 1000) = 1049 lines.
        const std::string line = "X-Filler: " + std::string(988, 'f') + "\r\n";
        for (std::uint64_t sent = 0; sent < raw.headerBytes; sent += line.size()) {
          if (!sendAll(fd, line)) return;
        }
        sendAll(fd, "\r\n" + raw.body);
        return;
      }
      case K::Drip: {
        const std::string all = raw.head + raw.body;
        // Sends one byte at a time with the delay after each. For example, a 1000-byte answer at
        // 10 ms takes about ten seconds.
        for (char c : all) {
          if (!sendAll(fd, std::string_view(&c, 1))) return;
          std::this_thread::sleep_for(std::chrono::milliseconds(raw.delayMs));
        }
        return;
      }
      default:
        // Cut and NotHttp are sent in one piece. Close has an empty head and body, so nothing goes
        // out.
        sendAll(fd, raw.head + raw.body);
        return;
    }
  }

  // Called with the lock held; `serviceRequests_ + 1` is this request's number.
  void answer(std::uint64_t, const httplib::Request& q, httplib::Response& r) {
    using K = Injection::Kind;
    // Authorisation is checked first. After that, only the first matching fault applies, in the
    // order Redirect, Status, SoapFault, Html500, NotXml.
    const std::uint64_t n = serviceRequests_ + 1;
    if (!authorised(q)) {
      r.status = 401;
      r.set_header("WWW-Authenticate", "Basic realm=\"FileUploadWS\"");
      r.set_content("<html><body><h1>401 Unauthorized</h1></body></html>", "text/html");
      return;
    }
    if (const Injection* i = injection(n, K::Redirect)) {
      r.status = i->status;
      r.set_header("Location", i->text);
      r.set_content("<html><body><h1>Moved</h1></body></html>", "text/html");
      return;
    }
    if (const Injection* i = injection(n, K::Status)) {
      r.status = i->status;
      // A body starting with an XML declaration is sent as XML, and any other body as HTML.
      bool xml = i->text.rfind("<?xml", 0) == 0;
      r.set_content(i->text, xml ? "text/xml; charset=utf-8" : "text/html");
      return;
    }
    if (const Injection* i = injection(n, K::SoapFault)) {
      r.status = 500;
      r.set_content(soapFault("Server", "Injected fault", i->text), "text/xml; charset=utf-8");
      return;
    }
    if (injection(n, K::Html500) != nullptr) {
      r.status = 500;
      r.set_content(
          "<html><head><title>Server Error</title></head><body><h1>Internal Server "
          "Error</h1><p>The upload could not be processed.<br></p></body></html>",
          "text/html");
      return;
    }
    if (injection(n, K::NotXml) != nullptr) {
      r.status = 200;
      r.set_content("this is not XML & never was", "text/plain");
      return;
    }

    RequestDocument doc;
    // The body must parse as XML, and its root must be Envelope in any namespace.
    if (!readRequestDocument(q.body, doc) || doc.root != "Envelope") {
      r.status = 500;
      r.set_content(soapFault("Client", "The request is not a SOAP envelope", ""),
                    "text/xml; charset=utf-8");
      return;
    }
    // The action is compared with its quotes included, as in "\"#StartUpload\"".
    std::string action = q.get_header_value("SOAPAction");
    r.status = 200;
    if (action == "\"#StartUpload\"") {
      std::string sid = newSessionId();
      Session& s = sessions_[sid];
      s.filename = doc.texts["filename"];
      s.filesize = doc.texts["filesize"];
      // Creates or empties the session's data file, so chunks always append to a fresh file.
      std::ofstream(options_.store / (sid + ".data"), std::ios::binary | std::ios::trunc);
      writeMeta(sid, s);
      std::string header;
      // NoSessionHeader and NoReturn each drop one of the two places where the session ID is
      // returned.
      if (injection(n, K::NoSessionHeader) == nullptr) {
        header =
            "<snp:SessionHeaderValue><sessionID>" + sid + "</sessionID></snp:SessionHeaderValue>";
      }
      std::string ret = injection(n, K::NoReturn) == nullptr ? "<return>" + sid + "</return>" : "";
      r.set_content(envelope(header, "<snp:StartUpload>" + ret + "</snp:StartUpload>"),
                    "text/xml; charset=utf-8");
      return;
    }
    bool chunk = action == "\"#UploadChunk\"";
    if (!chunk && action != "\"#EndUpload\"") {
      r.status = 500;
      r.set_content(soapFault("Client", "Unknown SOAPAction", action), "text/xml; charset=utf-8");
      return;
    }
    std::string sid = doc.texts["sessionID"];
    auto found = sessions_.find(sid);
    // An unknown ID and an ended session get the same fault.
    if (found == sessions_.end() || found->second.ended) {
      r.status = 500;
      r.set_content(
          soapFault("Client", "Unknown upload session", "Session '" + sid + "' is not open"),
          "text/xml; charset=utf-8");
      return;
    }
    Session& s = found->second;
    if (chunk) {
      // A missing chunkdata element reads as an empty string. It decodes to zero bytes, yet still
      // counts as a chunk.
      std::optional<std::string> bytes = base64Decode(doc.texts["chunkdata"]);
      if (!bytes) {
        r.status = 500;
        r.set_content(soapFault("Client", "chunkdata is not base64", ""),
                      "text/xml; charset=utf-8");
        return;
      }
      // Decoded bytes are appended to the session's data file as they come.
      std::ofstream(options_.store / (sid + ".data"), std::ios::binary | std::ios::app) << *bytes;
      s.received += bytes->size();
      ++s.chunks;
    } else {
      s.ended = true;
    }
    writeMeta(sid, s);
    const char* op = chunk ? "UploadChunk" : "EndUpload";
    // Both answers return the running total of bytes received.
    r.set_content(
        envelope("", std::string("<snp:") + op + "Response><return>" + std::to_string(s.received) +
                         "</return></snp:" + op + "Response>"),
        "text/xml; charset=utf-8");
  }

  void writeMeta(const std::string& sid, const Session& s) {
    // The session's metadata file is rewritten whole after each change.
    std::ofstream meta(options_.store / (sid + ".json"), std::ios::binary | std::ios::trunc);
    meta << "{\"sessionID\":" << jsonString(sid) << ",\"filename\":" << jsonString(s.filename)
         << ",\"filesize\":" << jsonString(s.filesize) << ",\"received\":" << s.received
         << ",\"chunks\":" << s.chunks << ",\"ended\":" << (s.ended ? "true" : "false") << "}\n";
  }

  // The title is escaped here. content is inserted as given, so callers escape what goes into it.
  static std::string htmlPage(const std::string& title, const std::string& content) {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + xmlEscape(title) +
           "</title></head><body><h1>" + xmlEscape(title) + "</h1>" + content + "</body></html>\n";
  }

  static std::string parameterTable(const httplib::Request& q) {
    std::string rows;
    for (const auto& [name, value] : q.params) {
      rows += "<tr><th>" + xmlEscape(name) + "</th><td>" + xmlEscape(value) + "</td></tr>";
    }
    return "<table>" + rows + "</table>";
  }

  void page(const httplib::Request& q, httplib::Response& r) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::uint64_t n = ++sequence_;
    if (q.path == options_.wizardPath) {
      // The wizard page shows the session named by the sid query parameter, if it exists.
      std::string sid = q.get_param_value("sid");
      std::string progress = "<p>No such upload session.</p>";
      if (auto found = sessions_.find(sid); found != sessions_.end()) {
        const Session& s = found->second;
        progress = "<p id=\"progress\">" + xmlEscape(s.filename) + ": " +
                   std::to_string(s.received) + " of " + xmlEscape(s.filesize) + " bytes in " +
                   std::to_string(s.chunks) + " chunks, " + (s.ended ? "complete" : "uploading") +
                   "</p>";
      }
      r.set_content(htmlPage("Upload wizard", progress + parameterTable(q)),
                    "text/html; charset=utf-8");
    } else if (q.path == options_.errorPath) {
      // The error page only echoes its query parameters.
      r.set_content(htmlPage("Upload error", parameterTable(q)), "text/html; charset=utf-8");
    } else {
      r.status = 404;
      r.set_content(htmlPage("Not found", ""), "text/html; charset=utf-8");
    }
    // Pages are logged as well, in the same sequence as service requests.
    logRequest(n, q, r.status);
  }

  Options options_;
  // Guards every counter, sessions_ and the log, as the library's threads serve connections at
  // once.
  std::mutex mutex_;
  std::ofstream log_;
  std::uint64_t sequence_ = 0;
  // The numbering that every injection except StallRead is matched against.
  std::uint64_t serviceRequests_ = 0;
  // The arrival count that StallRead is matched against.
  std::uint64_t arrivals_ = 0;
  int port_ = 0;
  // Sessions are kept for the server's lifetime. An ended session stays listed so the wizard page
  // can still show it.
  std::map<std::string, Session> sessions_;
};

}  // namespace

int main(int argc, char** argv) {
  // parseOptions exits on any usage error, so the Server is only built from valid options.
  Server server(parseOptions(argc, argv));
  return server.run();
}
