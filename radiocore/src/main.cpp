// radiocore, the LoRaWAN network server of the gateway.
#include "Process/NetworkServerProcess.h"

int main(int argc, char** argv) {
    NetworkServerProcess process;
    return process.run(argc, argv);
}
