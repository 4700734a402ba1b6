#pragma once
// The one exception of the API framework: raised only for states the request
// loop never produces (an operation code outside the four known ones).
#include <exception>
#include <string>

namespace NRV {
namespace API {

class Exception : public std::exception {
public:
    explicit Exception(const std::string& message) : m_message(message) {}
    ~Exception() override = default;
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
};

}  // namespace API
}  // namespace NRV
