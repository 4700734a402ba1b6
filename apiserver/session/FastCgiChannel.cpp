#include "session/FastCgiChannel.h"

#include <climits>
#include <cstdlib>

#include <fastcgi.h>

namespace NRV {
namespace API {

namespace {

// Input still unread when a request ends beyond this (a body that was not
// wanted) is left to the library's careful close.
const int DRAIN_LIMIT = 64 * 1024;

}  // namespace

FastCgiChannel::FastCgiChannel() {
    FCGX_Init();
    FCGX_InitRequest(&m_request, 0, 0);
}

FastCgiChannel::~FastCgiChannel() {
    finishRequest();
    FCGX_Free(&m_request, 1);
}

bool FastCgiChannel::accept() {
    finishRequest();
    // A web server that asks for it (FCGI_KEEP_CONN) keeps the connection
    // for its next request: the library then reads that request from it.
    m_accepted = FCGX_Accept_r(&m_request) >= 0;
    return m_accepted;
}

void FastCgiChannel::finishRequest() {
    if (!m_accepted) return;
    m_accepted = false;
    // Closing a connection that still has input on its way could reset it
    // and lose the answer, so the library's close waits for the web server
    // to close first: a whole round trip per request with nothing served
    // meanwhile. Once the request's input has been read to its end nothing
    // more comes, and the connection can simply be closed.
    if (reachEndOfInput()) FCGX_Detach(&m_request);
    FCGX_Finish_r(&m_request);
}

// Reads what is left of the request's input when little is left; true when
// its end has been seen.
bool FastCgiChannel::reachEndOfInput() {
    if (m_request.in == nullptr || FCGX_GetError(m_request.in) != 0) return false;
    if (FCGX_HasSeenEOF(m_request.in) != 0) return true;
    // Only a responder is sure to be sent the end of its input.
    if (m_request.role != FCGI_RESPONDER) return false;
    const char* length = FCGX_GetParam("CONTENT_LENGTH", m_request.envp);
    if (length != nullptr && std::atol(length) > DRAIN_LIMIT) return false;
    char discard[4096];
    int drained = 0;
    while (drained <= DRAIN_LIMIT) {
        const int count = FCGX_GetStr(discard, static_cast<int>(sizeof discard), m_request.in);
        if (count <= 0) break;
        drained += count;
    }
    return FCGX_HasSeenEOF(m_request.in) != 0 && FCGX_GetError(m_request.in) == 0;
}

std::vector<std::string> FastCgiChannel::environment() const {
    std::vector<std::string> entries;
    if (!m_accepted) return entries;
    for (char** entry = m_request.envp; entry != nullptr && *entry != nullptr; ++entry) entries.emplace_back(*entry);
    return entries;
}

std::size_t FastCgiChannel::read(char* buffer, std::size_t size) {
    if (!m_accepted || m_request.in == nullptr) return 0;
    const int wanted = size > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
    const int count = FCGX_GetStr(buffer, wanted, m_request.in);
    return count > 0 ? static_cast<std::size_t>(count) : 0;
}

bool FastCgiChannel::hasReadError() const {
    return m_accepted && m_request.in != nullptr && FCGX_GetError(m_request.in) != 0;
}

void FastCgiChannel::writeOutput(const std::string& text) {
    if (m_accepted && m_request.out != nullptr && !text.empty())
        FCGX_PutStr(text.data(), static_cast<int>(text.size()), m_request.out);
}

void FastCgiChannel::writeError(const std::string& text) {
    if (m_accepted && m_request.err != nullptr && !text.empty())
        FCGX_PutStr(text.data(), static_cast<int>(text.size()), m_request.err);
}

}  // namespace API
}  // namespace NRV
