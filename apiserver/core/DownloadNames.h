#pragma once
// Names of the files that downloads leave under the web server's folder.
#include <string>

namespace NRV {
namespace API {

// Download names come from configuration texts (product, firmware): every
// character but a letter, a digit, ".", "_" or "-" becomes "_", so the name
// stays one file of the download folder and one safe header value.
std::string plainFileName(const std::string& name);

}  // namespace API
}  // namespace NRV
