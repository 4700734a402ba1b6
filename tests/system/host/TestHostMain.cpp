// apiserver's entry with the test controllers in place of the gateway's.
#include <curl/curl.h>

#include "TestControllers.h"
#include "session/Application.h"

int main(int argc, char* argv[]) {
    curl_global_init(CURL_GLOBAL_ALL);
    NRV::TestHost::TestControllerFactory factory;
    NRV::GWX::Application& application = NRV::GWX::Application::instance();
    application.setVersion("test");
    application.setControllerFactory(&factory);
    application.parseOptions(argc, argv);
    application.initialize();
    application.run();
    application.shutdown();
    curl_global_cleanup();
    return 0;
}
