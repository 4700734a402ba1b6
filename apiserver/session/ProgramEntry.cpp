/*
 * Runs the whole program in a fixed order: curl global set-up, then options, initialization, the
 * request loop and shutdown of the Application singleton, then curl cleanup.
 */
#include "session/ProgramEntry.h"

#include <curl/curl.h>

#include "session/Application.h"

namespace NRV {
namespace GWX {

int runProgram(int argc, char* argv[], NRV::API::ControllerFactoryInterface* factory) {
    curl_global_init(CURL_GLOBAL_ALL);
    Application& application = Application::instance();
    application.setVersion("6.3.0");
    application.setControllerFactory(factory);
    application.parseOptions(argc, argv);
    application.initialize();
    application.run();
    application.shutdown();
    curl_global_cleanup();
    // Zero whatever the run did.
    return 0;
}

}  // namespace GWX
}  // namespace NRV
