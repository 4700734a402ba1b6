#pragma once
// The join-server reachability test: one POST of "{}" to the URL with the
// board's curl, driven by a private configuration file, and whether a JSON
// answer came back. HTTPS servers are verified against the CA bundle.
#include <string>

namespace NRV {
namespace GWX {
namespace JoinServer {

// The CA bundle (board path) HTTPS join servers are verified with.
extern const char* const DEFAULT_CA_BUNDLE;
void setCaBundle(const std::string& boardPath);
const std::string& caBundle();

// The longest a test may take, in seconds.
extern const int MAX_SECONDS;

// True when curl ran, exited with 0 and printed JSON. Otherwise `reason`
// holds curl's text for its failure, or stays empty (an empty or refused
// URL, a local failure, an answer that is no JSON). A URL holding a double
// quote, a backslash or a control character is refused.
bool ping(const std::string& url, std::string& reason);

}  // namespace JoinServer
}  // namespace GWX
}  // namespace NRV
