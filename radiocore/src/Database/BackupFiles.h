#pragma once
// Compression and checksums of the database backup copies, in the formats
// of the board's gzip and md5sum tools.
#include <string>

namespace BackupFiles {

// The gzip form of `data`.
bool gzipCompress(const std::string& data, std::string& compressed);
// Unpacks a gzip file's content. False for anything but one complete gzip
// stream whose length and CRC check hold (a truncated or damaged copy).
bool gzipDecompress(const std::string& compressed, std::string& data);
// 32 lower-case hex digits.
std::string md5Hex(const std::string& data);
// The line md5sum writes for a file: "<hex>  <name>\n".
std::string md5sumLine(const std::string& hex, const std::string& name);
// The checksum of an md5sum line: its text up to the first two blanks.
std::string md5sumHex(const std::string& line);

}  // namespace BackupFiles
