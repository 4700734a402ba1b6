#pragma once
// Requests of the FastCGI library, accepted on standard input (where the web
// server or the listen-socket set-up put the socket).
#include "session/RequestChannel.h"

struct FCGX_Stream;

namespace NRV {
namespace API {

class FastCgiChannel : public RequestChannel {
public:
    FastCgiChannel() = default;
    FastCgiChannel(const FastCgiChannel&) = delete;
    FastCgiChannel& operator=(const FastCgiChannel&) = delete;

    bool accept() override;
    std::vector<std::string> environment() const override;
    std::size_t read(char* buffer, std::size_t size) override;
    bool hasReadError() const override;
    void writeOutput(const std::string& text) override;
    void writeError(const std::string& text) override;

private:
    FCGX_Stream* m_in = nullptr;
    FCGX_Stream* m_out = nullptr;
    FCGX_Stream* m_err = nullptr;
    char** m_environment = nullptr;
};

}  // namespace API
}  // namespace NRV
