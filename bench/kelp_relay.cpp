// Relay throughput of kelpcore's loop: relay requests go in as UDP
// datagrams on loopback, the loop (in this process, as kelpcore runs it)
// makes each a signed HTTPS call to the stand-in cloud service over one
// kept-alive TLS connection, and the reply is taken off the MQTT send queue
// where the MQTT thread would find it. Measured from the datagram sent to
// the reply queued, once with one request at a time and once with
// --window requests outstanding.
//
//   kelp_relay [--requests N] [--window W]
//
// Reports requests per second and the median and 99th percentile of the
// time per request. Not run by ctest.
#include <curl/curl.h>
#include <json/json.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "HttpStandIn.h"
#include "KelpServer.h"
#include "Lora/EventQueue.h"
#include "Process/SharedHttp.h"
#include "Process/StopFlag.h"
#include "ServiceRig.h"
#include "Util/NetworkServerConfig.h"
#include "nrv/Logger.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* const IDENTITY = "00112233-4455-6677-8899-aabbccddeeff0012345678";

struct Options {
    int requests = 2000;
    int window = 16;
};

Options readOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--requests") options.requests = std::max(1, std::atoi(argv[i + 1]));
        else if (name == "--window") options.window = std::max(1, std::atoi(argv[i + 1]));
    }
    return options;
}

bool udpPortBound(int port) {
    std::ifstream file("/proc/net/udp");
    std::stringstream text;
    text << file.rdbuf();
    char local[32];
    std::snprintf(local, sizeof local, "0100007F:%04X", port);
    return text.str().find(local) != std::string::npos;
}

class RelayDriver {
public:
    explicit RelayDriver(int port) : m_socket(::socket(AF_INET, SOCK_DGRAM, 0)) {
        m_to.sin_family = AF_INET;
        m_to.sin_port = htons(static_cast<uint16_t>(port));
        m_to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    ~RelayDriver() { ::close(m_socket); }

    void send(int index) {
        const std::string datagram = "{\"path\":\"m1/gateways/0011223344556677/bench/" + std::to_string(index) +
                                     "\",\"request\":{\"gateway\":\"0011223344556677\",\"rssi\":-71,\"snr\":9.5}}";
        m_sentAt[index] = Clock::now();
        ::sendto(m_socket, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&m_to), sizeof m_to);
    }

    // Takes one reply off the queue; its request's time, or a negative
    // number when none came within the wait.
    double takeReply() {
        if (!mqttSendQueue().waitForMessage(5000)) return -1;
        NRV::AutoPtr<MqttQueuedMessage> reply = mqttSendQueue().takeFront();
        if (!reply) return -1;
        const Clock::time_point now = Clock::now();
        Json::Value value;
        Json::Reader().parse(reinterpret_cast<const char*>(reply->payload.get()), value);
        const std::string path = value["path"].asString();
        const int index = std::atoi(path.substr(path.rfind('/') + 1).c_str());
        return std::chrono::duration<double, std::milli>(now - m_sentAt[index]).count();
    }

private:
    int m_socket;
    sockaddr_in m_to{};
    std::map<int, Clock::time_point> m_sentAt;
};

void run(const char* title, RelayDriver& driver, int requests, int window, int& next) {
    std::vector<double> times;
    const Clock::time_point start = Clock::now();
    int sent = 0;
    while (sent < window && sent < requests) driver.send(next + sent++);
    while (static_cast<int>(times.size()) < requests) {
        const double time = driver.takeReply();
        if (time < 0) {
            std::printf("%s: a reply did not come, stopping\n", title);
            break;
        }
        times.push_back(time);
        if (sent < requests) driver.send(next + sent++);
    }
    next += sent;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::sort(times.begin(), times.end());
    if (times.empty()) return;
    std::printf("%-28s %6zu requests  %8.1f requests/s  median %7.3f ms  p99 %7.3f ms\n", title, times.size(),
                static_cast<double>(times.size()) / seconds, times[times.size() / 2],
                times[std::min(times.size() - 1, times.size() * 99 / 100)]);
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = readOptions(argc, argv);
    NRV::Logger::setPrintLevel(NRV::Logger::ERROR_LEVEL);

    char directory[] = "/tmp/kelp-bench-XXXXXX";
    if (::mkdtemp(directory) == nullptr) return 1;
    const HttpStandIn::TestCertificates certificates = HttpStandIn::TestCertificates::make(directory);
    HttpStandIn::Server cloud(certificates);
    cloud.answer(200, R"({"interval":60,"commands":[]})");

    const int port = NRV::Testing::freePort(true);
    Json::Value& config = networkServerConfig();
    config["udp"]["kelpPort"] = port;
    config["network"]["kelpServer"] = cloud.url("/api/");
    config["network"]["joinServerCheck"] = true;
    config["network"]["joinServerCertFile"] = certificates.caFile;
    setGatewayIdentityText(IDENTITY);
    curl_global_init(CURL_GLOBAL_ALL);
    if (!createSharedHttp()) return 1;

    std::thread relay([] { KelpReceiveFunction(); });
    while (!udpPortBound(port)) std::this_thread::sleep_for(std::chrono::milliseconds(10));

    RelayDriver driver(port);
    int next = 0;
    run("warm-up (TLS handshake)", driver, 20, 1, next);
    run("one at a time", driver, options.requests, 1, next);
    char title[64];
    std::snprintf(title, sizeof title, "window of %d", options.window);
    run(title, driver, options.requests, options.window, next);
    std::printf("%zu calls on %zu connection(s)\n", cloud.requestCount(), cloud.connectionCount());

    requestProcessStop();
    relay.join();
    releaseSharedHttp();
    std::string command = std::string("rm -rf ") + directory;
    return std::system(command.c_str()) == 0 ? 0 : 1;
}
