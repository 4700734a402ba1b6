// Start-up: the controllers manifest, the role permission files and one
// controller per entry point, registered with the router.
#include <cstdlib>

#include "core/Controller.h"
#include "core/ControllerFactoryInterface.h"
#include "nrv/Logger.h"
#include "session/ControllersList.h"
#include "session/PermissionManager.h"
#include "session/SessionHandler.h"

namespace NRV {
namespace API {

namespace {

// Looked up in the controllers directory, so the manifest path is that directory plus
// "/manifest.json".
const char* const MANIFEST_FILE = "manifest.json";
// Each role here needs its own file named "permissions-<role>.json" in the controllers directory,
// for example "permissions-admin.json", and must be defined once all files are read.
const char* const PREDEFINED_ROLES[] = {"admin", "user", "guest"};
// The server cannot serve anything sensible without these files.
const int EXIT_CONFIGURATION_MISSING = 255;

}  // namespace

// A missing manifest or role file ends the process with exit code 255, an entry point whose
// controller is not created is skipped with a warning, and false comes only when the router
// refuses a controller.
bool SessionHandler::loadControllers(ControllerFactoryInterface* factory) {
    std::string error;
    if (!m_manifest.load(m_controllersDirectory + "/" + MANIFEST_FILE, error)) {
        NRV_LOG_ERROR("[SESSION] %s.", error.c_str());
        std::exit(EXIT_CONFIGURATION_MISSING);
    }
    NRV_LOG_INFO("[SESSION] The controllers manifest is successfully loaded.");

    PermissionManager& permissions = PermissionManager::instance();
    for (const char* role : PREDEFINED_ROLES) {
        const std::string path = m_controllersDirectory + "/permissions-" + role + ".json";
        if (!permissions.loadRoleFile(path, false, error)) {
            NRV_LOG_ERROR("[SESSION] %s", error.c_str());
            NRV_LOG_ERROR("[SESSION] Failed to load [%s] role permission file.", role);
            std::exit(EXIT_CONFIGURATION_MISSING);
        }
        NRV_LOG_INFO("[SESSION] The [%s] role permissions are successfully loaded.", role);
    }
    // Checked in a second pass after every file has loaded, because a file that loads without
    // error does not prove that its role got defined.
    for (const char* role : PREDEFINED_ROLES) {
        if (!permissions.hasRole(role)) {
            NRV_LOG_ERROR("[SESSION] Failed to load pre-defined user roles.");
            std::exit(EXIT_CONFIGURATION_MISSING);
        }
    }
    NRV_LOG_INFO("[SESSION] All pre-defined user roles are loaded.");

    const std::vector<std::string>& entryPoints = m_manifest.getEntryPoints();
    for (const std::string& entryPoint : entryPoints) {
        // The manifest's own entry points are passed as the list to search, so the membership test
        // always passes and an empty handle here means a null factory or a refused create.
        SharedPointer<Controller> controller = ControllersList(m_controllers, entryPoint, entryPoints, factory);
        if (controller.isNull()) {
            NRV_LOG_WARNING("[SESSION] [%s] Controller was not created by the factory.", entryPoint.c_str());
            continue;
        }
        controller->setPermissionManager(&permissions);
        if (!m_router.addController(entryPoint, controller)) {
            NRV_LOG_ERROR("[SESSION] Controller for [%s] entry point was not created.", entryPoint.c_str());
            // Stops at the first refusal; controllers registered before it stay with the router.
            controller.release();
            return false;
        }
    }
    return true;
}

}  // namespace API
}  // namespace NRV
