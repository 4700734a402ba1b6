#pragma once
// The sensorweave process: its options, the components it creates, starts
// and stops, and the main loop that drains the bus every 250 ms.
#include <memory>
#include <string>

#include "BusProcessor.h"
#include "ServiceOptions.h"

class LoRaWANDecoder;
class LoRaWANHandler;
class DatabaseHandler;
class EventQueueHandler;

class DecoderService {
public:
    // The process's object, created on the first call.
    static DecoderService& instance();

    // Applies the command line: true when the service may run. Prints the
    // usage text and ends the process (status 0) for no argument or --help.
    bool parseOptions(int argc, char* argv[]);
    // 0 after an orderly stop, -1 when the sensor map cannot be loaded.
    int run();

    // SIGINT and SIGTERM end the main loop after the message in hand; the
    // messages still queued are dropped.
    static void onSignal(int signalNumber);

    DecoderService(const DecoderService&) = delete;
    DecoderService& operator=(const DecoderService&) = delete;
    ~DecoderService();

private:
    DecoderService();
    // Broker settings from the "mqtt" object of the --device-config file,
    // when one was named.
    void configureBroker();

    std::string m_deviceConfigPath;
    std::unique_ptr<LoRaWANDecoder> m_decoder;
    std::unique_ptr<LoRaWANHandler> m_lorawanHandler;
    std::unique_ptr<DatabaseHandler> m_databaseHandler;
    std::unique_ptr<EventQueueHandler> m_eventQueueHandler;
    BusProcessor m_bus;
};

// The logger as the service starts with it: syslog at info level.
void initLogger();
// Writes the usage text to standard output.
void printUsage(const char* programName);
