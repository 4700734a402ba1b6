// Entry of the API server: a FastCGI responder behind the board's web server.
#include <curl/curl.h>

#include "session/Application.h"

int main(int argc, char* argv[]) {
    curl_global_init(CURL_GLOBAL_ALL);
    NRV::GWX::Application& application = NRV::GWX::Application::instance();
    application.setVersion("6.3.0");
    application.parseOptions(argc, argv);
    application.initialize();
    application.run();
    application.shutdown();
    curl_global_cleanup();
    return 0;
}
