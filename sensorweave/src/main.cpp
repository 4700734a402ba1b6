// sensorweave: decodes the uplinks of managed sensors, stores and publishes
// the decoded records, and queues the downlinks asked for in the database.
#include "DecoderService.h"
#include "FreedMemory.h"

int main(int argc, char* argv[]) {
    FreedMemory::setUp();
    DecoderService& service = DecoderService::instance();
    initLogger();
    if (!service.parseOptions(argc, argv)) return -1;
    return service.run();
}
