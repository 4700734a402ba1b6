// Entry of the API server: a FastCGI responder behind the board's web server.
#include "session/ProgramEntry.h"

int main(int argc, char* argv[]) {
    // The gateway's controller factory arrives with the controllers; until
    // then no controller is served.
    return NRV::GWX::runProgram(argc, argv, nullptr);
}
