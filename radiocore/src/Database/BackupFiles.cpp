#include "Database/BackupFiles.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>

#include "nrv/Text.h"

namespace BackupFiles {

namespace {

const int GZIP_WINDOW_BITS = 15 + 16;  // zlib's window with the gzip wrapper
const std::size_t CHUNK = 64 * 1024;
// A damaged trailer must not make a decompression reserve more than this.
const std::size_t MAX_RESERVED_SIZE = 256 * 1024 * 1024;

// The size a gzip file's trailer states for its content (modulo 2^32), to
// reserve at once: a string doubling its way up to a large database copies
// it twice over and faults every page in again.
std::size_t statedSize(const std::string& compressed) {
    if (compressed.size() < 18) return 0;  // header and trailer
    std::size_t size = 0;
    for (std::size_t index = compressed.size(); index > compressed.size() - 4; --index)
        size = size << 8 | static_cast<unsigned char>(compressed[index - 1]);
    return std::min(size, MAX_RESERVED_SIZE);
}

}  // namespace

bool gzipCompress(const std::string& data, std::string& compressed) {
    compressed.clear();
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, GZIP_WINDOW_BITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return false;
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    compressed.reserve(deflateBound(&stream, static_cast<uLong>(data.size())));
    char buffer[CHUNK];
    int result;
    do {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        result = deflate(&stream, Z_FINISH);
        compressed.append(buffer, sizeof buffer - stream.avail_out);
    } while (result == Z_OK || result == Z_BUF_ERROR);
    deflateEnd(&stream);
    return result == Z_STREAM_END;
}

bool gzipDecompress(const std::string& compressed, std::string& data) {
    data.clear();
    data.reserve(statedSize(compressed));
    z_stream stream{};
    if (inflateInit2(&stream, GZIP_WINDOW_BITS) != Z_OK) return false;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    char buffer[CHUNK];
    int result;
    do {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        data.append(buffer, sizeof buffer - stream.avail_out);
    } while (result == Z_OK);
    const bool complete = result == Z_STREAM_END && stream.avail_in == 0;
    inflateEnd(&stream);
    if (!complete) data.clear();
    return complete;
}

std::string md5Hex(const std::string& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr) != 1) return std::string();
    return NRV::Text::formatHex(digest, length);
}

std::string md5sumLine(const std::string& hex, const std::string& name) {
    return hex + "  " + name + "\n";
}

std::string md5sumHex(const std::string& line) {
    return line.substr(0, line.find("  "));
}

}  // namespace BackupFiles
