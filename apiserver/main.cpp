// Entry of the API server: a FastCGI responder behind the board's web server.
#include "core/ControllerFactory.h"
#include "session/ProgramEntry.h"

int main(int argc, char* argv[]) {
    return NRV::GWX::runProgram(argc, argv, &NRV::GWX::ControllerFactory::instance());
}
