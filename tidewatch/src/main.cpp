// tidewatch: starts the firmware-update and multicast tools at the times
// their schedule files name, answers device clock requests and turns cloud
// operations into schedule files.
#include "Daemon.h"

int main(int argc, char** argv) { return Tidewatch::run(argc, argv); }
