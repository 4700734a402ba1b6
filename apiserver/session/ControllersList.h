#pragma once
// Start-up step that creates the served controller of one manifest entry
// point and keeps it in the controllers storage.
//
// Written against what it needs of its collaborators, so that it does not
// depend on their full classes:
//   Handle   shares ownership of the controller (constructed from the raw
//            pointer the factory hands over; copies share it);
//   storage  the controllers storage's list of handles;
//   manifest the manifest's entry points in file order;
//   Factory  has create(name, parameters) returning a new object or null
//            (ControllerFactoryInterface by default).
#include <algorithm>
#include <string>
#include <vector>

#include <json/json.h>

#include <nrv/Logger.h>

#include "core/ControllerFactoryInterface.h"

namespace NRV {
namespace API {

// Every refusal is a warning and an empty handle; the caller decides.
template <typename Handle, typename Factory = ControllerFactoryInterface>
Handle ControllersList(std::vector<Handle>& storage, const std::string& entryPoint,
                       const std::vector<std::string>& manifest, Factory* factory) {
    if (std::find(manifest.begin(), manifest.end(), entryPoint) == manifest.end()) {
        NRV_LOG_WARNING("[CTRLIST] Controller with [%s] entry point was not found in the manifest.",
                        entryPoint.c_str());
        return Handle();
    }
    if (factory == nullptr) {
        NRV_LOG_WARNING("[CTRLIST] Controller factory is NULL.");
        return Handle();
    }
    auto* controller = factory->create(entryPoint, Json::Value());
    if (controller == nullptr) {
        NRV_LOG_WARNING("[CTRLIST] [%s] Controller was not created by factory.", entryPoint.c_str());
        return Handle();
    }
    const Handle handle(controller);
    storage.push_back(handle);
    return handle;
}

}  // namespace API
}  // namespace NRV
