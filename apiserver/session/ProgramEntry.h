#pragma once
// The API server's program entry: library set-up, options, start-up, the
// request loop and shut-down. Shared by apiserver and test hosts that serve
// other controllers.
namespace NRV {
namespace API {
class ControllerFactoryInterface;
}
namespace GWX {

// Runs the whole program with the given controller factory; the exit status.
int runProgram(int argc, char* argv[], NRV::API::ControllerFactoryInterface* factory);

}  // namespace GWX
}  // namespace NRV
