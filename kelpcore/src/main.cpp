// kelpcore, the relay between the gateway's programs and the cloud
// network-server service.
#include "KelpServer.h"

int main(int argc, char** argv) { return runKelpServer(argc, argv); }
