// flockcast: sends short messages to LoRaWAN end devices through a
// multicast group.
#include "Run.h"

int main(int argc, char** argv) { return Flockcast::run(argc, argv); }
