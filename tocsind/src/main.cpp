// tocsind: the alert daemon.
#include <iostream>

#include <unistd.h>

#include "AlertServer.h"
#include "Options.h"
#include "nrv/Logger.h"

int main(int argc, char** argv) {
    Options& options = Options::instance();
    const OptionsOutcome outcome = parseOptions(options, argc, argv, std::cout);
    std::cout.flush();
    if (outcome != OptionsOutcome::RUN)
        return 1;

    NRV::Logger::setup(NRV::Logger::SYSLOG, "tocsind", 0, 0);
    if (options.useStderr)
        NRV::Logger::setup(NRV::Logger::STANDARD_ERROR);
    NRV::Logger::setPrintLevel(options.printLevel, false);
    NRV_LOG_INFO("tocsind run");

    if (options.daemon && daemon(1, 1) != 0) {
        NRV_LOG_ERROR("daemonize failed");
        return 1;
    }

    int status = 1;
    {
        AlertServer server;
        if (server.init() && server.run())
            status = 0;
    }
    NRV::Logger::flush();
    return status;
}
