#pragma once
// Maps a request to a controller operation by the first element of its path.
// A request without a path that names "fields" asks several controllers and
// merges their results into one answer. A JSON text in the "data" query
// parameter replaces the request data.
#include <cstdint>
#include <map>
#include <string>

#include <json/json.h>

#include <nrv/SharedPointer.h>

#include "core/Controller.h"
#include "session/Response.h"
#include "session/UserRole.h"

namespace NRV {
namespace API {

class Router {
public:
    typedef NRV::SharedPointer<Controller> ControllerHandle;

    Router();
    virtual ~Router();
    Router(const Router&) = delete;
    Router& operator=(const Router&) = delete;

    // The empty name sets the default controller; a name already registered
    // is refused and keeps its controller.
    bool addController(const std::string& entryPoint, const ControllerHandle& controller);
    // The registered controller, else the default one, else an empty handle.
    ControllerHandle findController(const std::string& entryPoint) const;

    // `method` is a controller operation code (0 to 3). The answer is the
    // caller's own, handed over without a copy of it.
    Response dispatch(const UserRole& role, uint8_t method, const std::string& path, const Json::Value& data,
                      const Json::Value& request);

protected:
    // Runs the controller operation of the method and takes its answer over;
    // throws NRV::API::Exception for a code outside 0 to 3.
    virtual Response doRequest(const ControllerHandle& controller, const UserRole& role, uint8_t method,
                               const std::string& path, const Json::Value& data, const Json::Value& request);

private:
    void dispatchSingle(Response& answer, const UserRole& role, uint8_t method, const std::string& path,
                        const Json::Value& data, const Json::Value& request, const char* methodText);
    void dispatchFields(Response& answer, const UserRole& role, uint8_t method, const std::string& fields,
                        const Json::Value& data, const Json::Value& request, const char* methodText);
    // Sets a 400 answer from the "data" parameter; false when it is unusable.
    static bool parseDataParameter(const Json::Value& parameter, Json::Value& parsed, Response& answer);

    ControllerHandle m_defaultController;
    std::map<std::string, ControllerHandle> m_routes;
};

}  // namespace API
}  // namespace NRV
