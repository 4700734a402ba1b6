/*
 * Replaces each byte outside A-Z, a-z, 0-9, ".", "_" and "-" with "_", keeping the length: "fw
 * 1/2.bin" becomes "fw_1_2.bin".
 */
#include "core/DownloadNames.h"

namespace NRV {
namespace API {

std::string plainFileName(const std::string& name) {
    std::string plain = name;
    for (char& c : plain) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                             c == '.' || c == '_' || c == '-';
        if (!allowed) c = '_';
    }
    return plain;
}

}  // namespace API
}  // namespace NRV
