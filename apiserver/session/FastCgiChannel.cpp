#include "session/FastCgiChannel.h"

#include <climits>

#include <fcgiapp.h>

namespace NRV {
namespace API {

bool FastCgiChannel::accept() {
    // The library finishes the previous request inside the next accept.
    return FCGX_Accept(&m_in, &m_out, &m_err, &m_environment) >= 0;
}

std::vector<std::string> FastCgiChannel::environment() const {
    std::vector<std::string> entries;
    for (char** entry = m_environment; entry != nullptr && *entry != nullptr; ++entry) entries.emplace_back(*entry);
    return entries;
}

std::size_t FastCgiChannel::read(char* buffer, std::size_t size) {
    if (m_in == nullptr) return 0;
    const int wanted = size > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
    const int count = FCGX_GetStr(buffer, wanted, m_in);
    return count > 0 ? static_cast<std::size_t>(count) : 0;
}

bool FastCgiChannel::hasReadError() const { return m_in != nullptr && FCGX_GetError(m_in) != 0; }

void FastCgiChannel::writeOutput(const std::string& text) {
    if (m_out != nullptr && !text.empty()) FCGX_PutStr(text.data(), static_cast<int>(text.size()), m_out);
}

void FastCgiChannel::writeError(const std::string& text) {
    if (m_err != nullptr && !text.empty()) FCGX_PutStr(text.data(), static_cast<int>(text.size()), m_err);
}

}  // namespace API
}  // namespace NRV
