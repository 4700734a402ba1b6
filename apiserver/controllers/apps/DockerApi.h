#pragma once
// The Docker Engine as the API sees it: read-only GETs of its REST API over
// the local socket "/var/run/docker.sock". Stateless; one process-wide
// instance.
#include <string>

#include <json/json.h>

namespace NRV {
namespace GWX {

class DockerApi {
public:
    static DockerApi& instance();

    // GET of "v1.39/" + `resourcePath`, with one query parameter per string
    // member of `request` named "docker_<name>" (names and values
    // percent-encoded). On status 200 with a JSON reply: `answer` is the
    // reply, `error` empty, true. Otherwise false with `error` set: the
    // reply's "message", or a fixed text when there is none, the reply is no
    // JSON, the resource path is not a plain one or the Engine cannot be
    // reached.
    bool get(const std::string& resourcePath, const Json::Value& request, Json::Value& answer, std::string& error);

    // True for a path of plain elements: no "?", "#", no "." or ".." element
    // and no empty one (so no leading, trailing or doubled "/").
    static bool isPlainResourcePath(const std::string& resourcePath);

    // The request target for the Engine: "/v1.39/<path>" with every path
    // element and the query of the "docker_" members percent-encoded.
    static std::string requestTarget(const std::string& resourcePath, const Json::Value& request);

    // How long one Engine request may take, in seconds: the request thread
    // must not hang on a stuck Engine.
    static const long TIMEOUT_SECONDS = 10;

private:
    DockerApi() = default;
};

}  // namespace GWX
}  // namespace NRV
