#pragma once
// The Docker Engine as the API sees it: read-only GETs of its REST API over
// the local socket "/var/run/docker.sock". Stateless; one process-wide
// instance.
#include <cstddef>
#include <string>

#include <json/json.h>

namespace NRV {
namespace GWX {

class DockerApi {
public:
    static DockerApi& instance();

    // GET of the resource `resourcePath` (no leading "/"), with one query
    // parameter per string member of `request` named "docker_<name>". On
    // status 200 with a strict JSON reply: `answer` is the reply, `error`
    // empty, true. Otherwise false with `error` set: the reply's "message",
    // or a fixed text when there is none, the reply is no JSON, the resource
    // path is not a plain one or the Engine cannot be reached; an Engine
    // error answer also sets `answer` to null.
    bool get(const std::string& resourcePath, const Json::Value& request, Json::Value& answer, std::string& error);

    // True for a path of plain elements: no "?", "#", no "." or ".." element
    // and no empty one (so no leading, trailing or doubled "/").
    static bool isPlainResourcePath(const std::string& resourcePath);

    // The URL handed to libcurl: "v1.39/<path>" and the query of the
    // "docker_" members (sorted by name), path elements, names and values
    // percent-encoded. It has no scheme: libcurl takes "v1.39" for the host
    // (sent as the Host header) and asks the Engine for "/<path>?<query>".
    static std::string url(const std::string& resourcePath, const Json::Value& request);

    // libcurl's write callback: appends the bytes to the std::string at
    // `body`; without one it takes nothing, which ends the transfer.
    static std::size_t writeCallback(char* data, std::size_t size, std::size_t count, void* body);

    // How long one Engine request may take, in seconds: the request thread
    // must not hang on a stuck Engine.
    static const long TIMEOUT_SECONDS = 30;

private:
    DockerApi() = default;
};

}  // namespace GWX
}  // namespace NRV
