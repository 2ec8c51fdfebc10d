// pmftool info FILE [--json]: the header, what the records hold, and the
// statistics the producer stored.
#include <iostream>
#include <sstream>

#include "inspect.h"
#include "progress.h"
#include "spool/catalogue.h"

namespace pmftool {

namespace {

// Both tables are indexed by ObjectKind, so their order must follow kBlob, kText, kFont,
// kPointList, kGroup. The names are for the text report and the keys for the JSON one.
const char* const kKindNames[kObjectKinds] = {"blob", "text", "font", "point list", "group"};
const char* const kKindKeys[kObjectKinds] = {"blob", "text", "font", "pointList", "group"};

std::string jsonString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u >= 0x7F) {
      // Names are ANSI text in an unknown code page: bytes, not characters.
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04X", u);
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Writes the whole Inspection as one JSON object. Unary plus promotes small integer fields to int,
// so a one-byte ratio prints as a number, not a character.
void printJson(const std::string& path, const Inspection& r, std::ostream& out) {
  const spool::MetaFileHeader& h = r.header;
  out << "{\n  \"file\": " << jsonString(path) << ",\n  \"size\": " << r.fileSize
      << ",\n  \"header\": {\"version\": " << h.version << ", \"compressed\": " << h.compressed
      << ", \"recordSetParameter\": " << h.recordSetParameter << ", \"recordSet\": " << h.recordSet
      << ", \"pageCountPlusOne\": " << h.pageCountPlusOne << ", \"sizeRatio\": " << +h.sizeRatio
      << ", \"blobRatio\": " << +h.blobRatio << ", \"textObjectRatio\": " << +h.textObjectRatio
      << ", \"pointListRatio\": " << +h.pointListRatio
      << "},\n  \"recordStreamBytes\": " << r.recordBytes << ",\n  \"records\": " << r.records
      << ",\n  \"recordsByCode\": {";
  // The first flag decides whether a comma separator goes before each entry. It is reset before
  // each list.
  bool first = true;
  // Only codes listed in the catalogue and seen at least once are written, keyed by the code
  // number as a string. A counted code missing from the catalogue does not appear.
  for (const spool::CatalogueEntry& e : spool::catalogue()) {
    if (r.counts[e.code] == 0) continue;
    out << (first ? "" : ", ") << "\"" << +e.code << "\": " << r.counts[e.code];
    first = false;
  }
  out << "},\n  \"pages\": " << r.pages << ",\n  \"fonts\": [";
  first = true;
  for (const FontInfo& f : r.fonts) {
    out << (first ? "\n" : ",\n") << "    {\"offset\": " << f.offset << ", \"code\": " << +f.code
        << ", \"name\": " << jsonString(f.name);
    // A font without an object id has no objectId key at all, rather than a null.
    if (f.objectId) out << ", \"objectId\": " << *f.objectId;
    out << ", \"flags\": " << f.flags << ", \"codePage\": " << f.codePage
        << ", \"dataLength\": " << f.dataLength << ", \"secondPartLength\": " << f.secondPartLength
        << "}";
    first = false;
  }
  // A non-empty font list gets a newline and indent before the closing bracket. An empty one
  // prints as [].
  out << (first ? "" : "\n  ") << "],\n  \"objects\": {\"defined\": {";
  for (int k = 0; k < kObjectKinds; ++k) {
    out << (k ? ", " : "") << "\"" << kKindKeys[k] << "\": " << r.defined[k];
  }
  out << "}, \"blobReuses\": " << r.blobReuses << ", \"replays\": " << r.replays
      << ", \"deletes\": " << r.deletes << "}\n}\n";
}

// Text form of the same data. Header statistics are shown only for a long header, and the ratios
// are followed by a note on what they measure.
void printText(const std::string& path, const Inspection& r, std::ostream& out) {
  const spool::MetaFileHeader& h = r.header;
  out << "file: " << path << " (" << r.fileSize << " bytes)\n"
      << "header: version " << h.version << ", compressed " << h.compressed
      << (h.isCompressed() ? " (zlib body)" : " (plain body)") << ", recordSetParameter "
      << h.recordSetParameter << ", recordSet " << h.recordSet << "\n";
  if (h.isLong()) {
    out << "stored statistics"
        << (h.version < spool::kStatisticsVersion ? " (not promised below version 5)" : "")
        << ": pageCountPlusOne " << h.pageCountPlusOne << ", sizeRatio " << +h.sizeRatio
        << "%, blobRatio " << +h.blobRatio << "%, textObjectRatio " << +h.textObjectRatio
        << "%, pointListRatio " << +h.pointListRatio << "%\n"
        << "  (the ratios are the producer's object cache at work: the records' size as a share\n"
        << "  of what they would take with every cached object written out at each use)\n";
  } else {
    out << "stored statistics: none (short header)\n";
  }
  out << "record stream: " << r.recordBytes << " bytes in " << r.records << " records\n"
      << "pages: " << r.pages << "\nrecords by code:\n";
  for (const spool::CatalogueEntry& e : spool::catalogue()) {
    if (r.counts[e.code] == 0) continue;
    // Pads single-digit codes with a space so the names line up.
    out << "  " << (e.code < 10 ? " " : "") << +e.code << " " << e.name << ": " << r.counts[e.code]
        << "\n";
  }
  out << "fonts: " << r.fonts.size() << "\n";
  for (const FontInfo& f : r.fonts) {
    char flags[16];
    // Flags are formatted in hex into a small buffer first, since the stream would print them in
    // decimal.
    std::snprintf(flags, sizeof flags, "0x%X", f.flags);
    out << "  " << quoted(f.name) << " code " << +f.code;
    if (f.objectId) out << " id " << *f.objectId;
    out << " flags " << flags << " codepage " << f.codePage << " data " << f.dataLength
        << " bytes second part " << f.secondPartLength << " bytes\n";
  }
  out << "objects defined:";
  for (int k = 0; k < kObjectKinds; ++k)
    out << (k ? ", " : " ") << kKindNames[k] << " " << r.defined[k];
  out << "\nobjects used again: blob reuses " << r.blobReuses << ", replays " << r.replays
      << ", deletes " << r.deletes << "\n";
}

}  // namespace

// --json may appear anywhere. Exactly one argument not starting with '-' is the path, and anything
// else, including a second path, is a usage error with status 2.
int info(const Args& args, std::ostream& out, std::ostream& err) {
  bool json = false;
  std::string path;
  for (const std::string& a : args) {
    if (a == "--json") {
      json = true;
    } else if (path.empty() && !a.empty() && a[0] != '-') {
      path = a;
    } else {
      err << "usage: pmftool info FILE [--json]\n";
      return 2;
    }
  }
  if (path.empty()) {
    err << "usage: pmftool info FILE [--json]\n";
    return 2;
  }
  std::vector<std::uint8_t> bytes;
  std::string error;
  Inspection result;
  bool ok = false;
  {
    Progress progress = terminalProgress();
    // inspect runs only if the whole file was read. It keeps no font data and has no record
    // visitor.
    ok = readWholeFile(path, bytes, error) &&
         inspect(bytes, false, nullptr, result, error,
                 [&progress](std::uint64_t done, std::uint64_t total) {
                   progress.update("reading", done, total);
                 });
  }
  if (!ok) {
    // inspect's messages leave out the file name, so the path is put in front here. A read or
    // parse failure exits with 1.
    err << "pmftool: " << path << ": " << error << "\n";
    return 1;
  }
  if (json) {
    printJson(path, result, out);
  } else {
    printText(path, result, out);
  }
  return 0;
}

// Binds the testable command to the process's standard streams.
int runInfo(const Args& args) { return info(args, std::cout, std::cerr); }

}  // namespace pmftool
