#include "uploader/header_probe.h"

#include "spool/header.h"

namespace uploader {

HeaderStatistics ProbeHeader(std::span<const std::byte> header) {
  HeaderStatistics statistics;
  static_assert(kHeaderProbeSize == spool::kLongHeaderSize);
  if (header.size() != kHeaderProbeSize) return statistics;
  const auto parsed = spool::parseHeader(
      spool::Bytes(reinterpret_cast<const std::uint8_t*>(header.data()), header.size()));
  if (!parsed || !parsed->promisesStatistics()) return statistics;
  if (parsed->sizeRatio < 100) statistics.compressionRate = 100 - parsed->sizeRatio;
  // Signed like every count the pages show; a count beyond that range is
  // written as the producer's bits say.
  if (parsed->pageCountPlusOne > 1)
    statistics.pageCount = static_cast<std::int32_t>(parsed->pageCountPlusOne - 1);
  return statistics;
}

}  // namespace uploader
