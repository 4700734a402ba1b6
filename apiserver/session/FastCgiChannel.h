#pragma once
// Requests of the FastCGI library, accepted on standard input (where the web
// server or the listen-socket set-up put the socket).
#include <fcgiapp.h>

#include "session/RequestChannel.h"

namespace NRV {
namespace API {

class FastCgiChannel : public RequestChannel {
public:
    FastCgiChannel();
    ~FastCgiChannel() override;
    FastCgiChannel(const FastCgiChannel&) = delete;
    FastCgiChannel& operator=(const FastCgiChannel&) = delete;

    bool accept() override;
    std::vector<std::string> environment() const override;
    std::size_t read(char* buffer, std::size_t size) override;
    bool hasReadError() const override;
    void writeOutput(const std::string& text) override;
    void writeError(const std::string& text) override;

private:
    void finishRequest();
    bool reachEndOfInput();

    FCGX_Request m_request;
    bool m_accepted = false;
};

}  // namespace API
}  // namespace NRV
