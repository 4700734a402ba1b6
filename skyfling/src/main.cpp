// skyfling: sends a firmware image to LoRaWAN end devices through a
// multicast group, as fragments with parity.
#include "Run.h"

int main(int argc, char** argv) { return Skyfling::run(argc, argv); }
