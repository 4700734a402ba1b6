// apiserver's entry with the test controllers in place of the gateway's.
#include "TestControllers.h"
#include "session/ProgramEntry.h"

int main(int argc, char* argv[]) {
    NRV::TestHost::TestControllerFactory factory;
    return NRV::GWX::runProgram(argc, argv, &factory);
}
