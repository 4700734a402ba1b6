#pragma once
// The connection of the session handler to its web server, one request at a
// time: the FastCGI library in service, a scripted stand-in in tests.
#include <cstddef>
#include <string>
#include <vector>

namespace NRV {
namespace API {

class RequestChannel {
public:
    virtual ~RequestChannel() = default;

    // Waits for the next request; false when no more requests come.
    virtual bool accept() = 0;
    // The request's environment as NAME=VALUE entries.
    virtual std::vector<std::string> environment() const = 0;
    // Reads up to `size` body bytes; fewer only at the end of the body or on
    // an error.
    virtual std::size_t read(char* buffer, std::size_t size) = 0;
    // Whether reading the body failed.
    virtual bool hasReadError() const = 0;
    virtual void writeOutput(const std::string& text) = 0;
    virtual void writeError(const std::string& text) = 0;
};

}  // namespace API
}  // namespace NRV
