// The logs through lighttpd and apiserver with a logged-in administrator:
// the list of names, each kind of log answer, the log archive with the
// firewall, IPsec and system state, the cellular diagnostics archive, and
// the refusal of every change, also with names planted in /var/tmp where
// logs and the archive were once made. iptables, ipsec, ifconfig and the
// diagnostics collector are recording stand-ins; zip is the real one.
#include <json/json.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "HttpClient.h"
#include "LoggedInApi.h"
#include "PlantedNames.h"
#include "ServiceRig.h"
#include "TestJson.h"
#include "TestRoot.h"
#include "nrv/Paths.h"
#include "nrv/System.h"
#include "nrv/Text.h"

namespace {
namespace ApiLogCases {

using namespace NRV::Testing;

using TestJson::compact;

const char* const FILTER_LISTING = "Chain INPUT (policy DROP)\n";
const char* const NAT_LISTING = "Chain POSTROUTING (policy ACCEPT)\nMASQUERADE all -- * ppp0\n";

std::string failure(int code, const std::string& text) {
    Json::Value envelope(Json::objectValue);
    envelope["status"] = "fail";
    envelope["code"] = code;
    envelope["error"] = text;
    return compact(envelope);
}

// The names of an archive's entries, one per line, as unzip lists them.
std::string archiveEntries(const std::string& boardPath) {
    std::string output;
    NRV::System::runShell("unzip -Z1 " + NRV::System::shellQuote(NRV::Paths::map(boardPath)), output);
    return output;
}

std::string archiveEntry(const std::string& boardPath, const std::string& entry) {
    std::string output;
    NRV::System::runShell("unzip -p " + NRV::System::shellQuote(NRV::Paths::map(boardPath)) + " " +
                              NRV::System::shellQuote(entry),
                          output);
    return output;
}

std::string fileNameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

bool hasLine(const std::string& text, const std::string& line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

class ApiLog : public LoggedInApi {
protected:
    void prepareRoot() override {
        LoggedInApi::prepareRoot();
        NRV::System::runShell("rm -rf " + NRV::System::shellQuote(NRV::Paths::map("/calls")));
        writeBoardFile("/var/log/messages",
                       "kernel: eth0 up\nTUNNEL_MNGR: gre1 up\npppd[812]: Connect: ppp0 <--> /dev/ttyUSB3\n"
                       "wwand: link up\n");
        writeBoardFile("/var/log/messages.0", "kernel: booting\n");
        writeBoardFile("/var/log/ppp_trace", "ppp trace\n");
        writeBoardFile("/var/log/ppp_trace0", "older ppp trace");  // no final line feed
        writeBoardFile("/var/log/ipsec.log", "charon: tunnel up\n");
        writeBoardFile("/var/config/eth.leases", "1 00:11:22:33:44:55 192.168.2.10 host1\n");
        writeBoardFile("/var/config/wlan.leases", "2 66:77:88:99:aa:bb 192.168.3.10 host2\n");
        writeBoardFile("/sys/class/net/eth0/flags", "0x1043\n");
        writeBoardFile("/var/config/traffic/eth0.json", R"({"rx": 1, "tx": 2})");
        writeBoardFile("/fixtures/iptables/filter.out", FILTER_LISTING);
        writeBoardFile("/fixtures/iptables/nat.out", NAT_LISTING);
        writeBoardFile("/fixtures/ipsec/status.out", "Security Associations (1 up, 0 connecting)\n");
    }

    // A GET that may answer with a redirect instead of JSON.
    HttpReply getRaw(const std::string& path) {
        HttpRequest request;
        request.url = rig.url("/api/" + path);
        request.sourceAddress = m_settings.remote;
        request.headers = {"Cookie: token=" + token};
        return httpRequest(request);
    }

    Json::Value resultOf(const std::string& path) {
        const ApiReply answer = send("GET", path);
        EXPECT_EQ(200, answer.reply.status) << path << " " << answer.reply.body;
        return answer.envelope["result"];
    }
};

TEST_F(ApiLog, ListsTheLogNamesForAnyOtherSelector) {
    const Json::Value list = parseJsonBody(R"({"logList": ["bluetooth", "cellular", "dhcp", "dns", "ethernet",
        "ipSecurity", "mqtt", "ppp", "scadaBacnetOut", "sensorWeave", "system", "traceAtLogs", "tracePpp",
        "traceTcpClient", "traceTcpServer", "wifi", "download", "diagCellDownload"]})");
    ASSERT_EQ(18u, list["logList"].size());
    for (const char* path : {"log", "log/serial", "log/system/extra"}) {
        EXPECT_EQ(compact(list), compact(resultOf(path))) << path;
    }
}

TEST_F(ApiLog, AnswersEachLogInItsOwnForm) {
    // Only this test's leases: the server's start lays out a sample lease file.
    removeBoardPath("/var/config/dnsmasq_dhcp_br0.leases");
    const struct {
        const char* name;
        const char* result;  // JSON
    } cases[] = {
        {"system", R"(["kernel: booting\n", "kernel: eth0 up\nTUNNEL_MNGR: gre1 up\npppd[812]: Connect: ppp0 <--> /dev/ttyUSB3\nwwand: link up\n"])"},
        {"ppp", R"("ppp trace\n")"},
        {"tracePpp", R"(["ppp trace\n", "older ppp trace\n"])"},
        {"ipSecurity", R"({"log": "charon: tunnel up\n"})"},
        // Not listed, yet fetched by name: the tunnel lines of the system log.
        {"gre", R"("TUNNEL_MNGR: gre1 up\n")"},
        {"cellular", R"("pppd[812]: Connect: ppp0 <--> /dev/ttyUSB3\nwwand: link up\n")"},
        {"dhcp", R"("1 00:11:22:33:44:55 192.168.2.10 host1\n2 66:77:88:99:aa:bb 192.168.3.10 host2\n")"},
        {"wifi", R"("")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compact(parseJsonBody(c.result)), compact(resultOf(std::string("log/") + c.name))) << c.name;
    }
    // Produced logs leave no file behind.
    for (const char* file : {"/var/log/tnl-stats", "/var/tmp/cellular_log", "/var/tmp/dhcp.leases"}) {
        EXPECT_FALSE(NRV::System::fileExists(NRV::Paths::map(file))) << file;
    }

    const Json::Value ethernet = resultOf("log/ethernet");
    ASSERT_TRUE(ethernet.isString());
    EXPECT_EQ(0u, ethernet.asString().rfind("eth0      Link encap:Ethernet", 0)) << ethernet.asString();
    EXPECT_EQ(0u, recordedCalls("ifconfig").rfind("\n", 0)) << recordedCalls("ifconfig");
    EXPECT_FALSE(NRV::System::fileExists(NRV::Paths::map("/var/tmp/ethernet_log")));

    // Without the rotated log its text is empty.
    removeBoardPath("/var/log/messages.0");
    const Json::Value system = resultOf("log/system");
    ASSERT_EQ(2u, system.size());
    EXPECT_EQ("", system[0].asString());
}

TEST_F(ApiLog, DownloadArchivesTheLogsWithFirewallIpsecAndSystemState) {
    // Other programs' files in /var/tmp stay, and stay out of the archive.
    writeBoardFile("/var/tmp/logger.state", "kept\n");
    writeBoardFile("/var/tmp/log/stale.txt", "not copied by this archive\n");
    const HttpReply offered = getRaw("log/download");
    const std::string archive = downloadOf(offered);
    ASSERT_EQ(0u, fileNameOf(archive).rfind("log_", 0)) << offered.status << " " << offered.body;
    EXPECT_EQ(".zip", archive.substr(archive.size() - 4));

    const std::string entries = archiveEntries(archive);
    for (const char* entry : {"log/messages", "log/firewall.log", "log/firewall-nat.log", "log/ipsec.status",
                              "log/system.json", "traffic/", "traffic/eth0.json"}) {
        EXPECT_TRUE(hasLine(entries, entry)) << entry << " in\n" << entries;
    }
    EXPECT_FALSE(hasLine(entries, "log/stale.txt")) << entries;
    EXPECT_EQ(FILTER_LISTING, archiveEntry(archive, "log/firewall.log"));
    EXPECT_EQ(NAT_LISTING, archiveEntry(archive, "log/firewall-nat.log"));
    EXPECT_EQ("-L -n -v\n-L -n -v -t nat\n", recordedCalls("iptables"));
    EXPECT_EQ("status\n", recordedCalls("ipsec"));
    const Json::Value system = parseJsonBody(archiveEntry(archive, "log/system.json"));
    EXPECT_TRUE(system.isMember("system")) << compact(system);
    EXPECT_EQ("kept\n", readBoardFile("/var/tmp/logger.state"));
    EXPECT_FALSE(NRV::System::fileExists(NRV::Paths::map("/var/tmp/log.zip")));

    // The web server hands the archive out, and it goes a while later.
    const HttpReply fetched = httpGet(rig.url(archive.substr(std::string("/var/www").size())));
    EXPECT_EQ(200, fetched.status);
    // Its folder goes with it.
    const std::string folder = archive.substr(0, archive.rfind('/'));
    EXPECT_TRUE(waitFor([&] { return !NRV::System::fileExists(NRV::Paths::map(folder)); }, 60000));

    // Without a download folder no archive can be built: no redirect.
    removeBoardPath("/var/www/tmp");
    writeBoardFile("/var/www/tmp", "a file where the folder belongs");
    const HttpReply failed = getRaw("log/download");
    EXPECT_EQ(500, failed.status) << failed.body;
    EXPECT_EQ(failed.headers.end(), failed.headers.find("location"));
    EXPECT_EQ(failure(500, "log archive could not be built"), compact(parseJsonBody(failed.body)));
    // The root is shared by the tests of this program: the folder comes back.
    removeBoardPath("/var/www/tmp");
}

TEST_F(ApiLog, CellularDiagnosticsAreOfferedOnlyWhenTheCollectorWroteThem) {
    const HttpReply offered = getRaw("log/diagCellDownload");
    const std::string archive = downloadOf(offered);
    ASSERT_EQ(0u, fileNameOf(archive).rfind("cell_diag_", 0)) << offered.status << " " << offered.body;
    EXPECT_EQ(".zip", archive.substr(archive.size() - 4));
    EXPECT_EQ(NRV::Paths::map(archive) + "\n", recordedCalls("cell-radio-diagnostics"));
    EXPECT_TRUE(hasLine(archiveEntries(archive), "diagnostics.txt"));

    writeBoardFile("/fixtures/cell-radio-diagnostics/exit", "3\n");
    const HttpReply failed = getRaw("log/diagCellDownload");
    EXPECT_EQ(500, failed.status) << failed.body;
    EXPECT_EQ(failed.headers.end(), failed.headers.find("location"));
    EXPECT_EQ(failure(500, "cellular diagnostics archive could not be built"), compact(parseJsonBody(failed.body)));
}

class ApiLogPlants : public ApiLog, public ::testing::WithParamInterface<PlantedName::Kind> {};

TEST_P(ApiLogPlants, ProducedLogsAndTheArchiveAvoidThePlantedNames) {
    // The logs produced by a command, answered before anything is planted.
    const char* const produced[] = {"ethernet", "cellular", "dhcp", "gre"};
    std::vector<std::string> answers;
    for (const char* name : produced) answers.push_back(compact(resultOf(std::string("log/") + name)));

    // The fixed names in /var/tmp where those logs and the archive were once
    // made, which anyone could make first.
    std::vector<std::unique_ptr<PlantedName>> planted;
    for (const char* name : {"/var/tmp/ethernet_log", "/var/tmp/cellular_log", "/var/tmp/dhcp.leases",
                             "/var/tmp/log", "/var/tmp/traffic", "/var/tmp/log.zip"}) {
        planted.emplace_back(new PlantedName(name, GetParam()));
    }
    const auto untouched = [&](const std::string& step) {
        for (const auto& name : planted) EXPECT_TRUE(name->isUntouched()) << step;
    };
    const std::vector<std::string> before = boardFolderEntries("/var/tmp");

    for (std::size_t i = 0; i < answers.size(); ++i) {
        EXPECT_EQ(answers[i], compact(resultOf(std::string("log/") + produced[i]))) << produced[i];
    }
    untouched("produced logs");

    const std::string archive = downloadOf(getRaw("log/download"));
    ASSERT_EQ(0u, fileNameOf(archive).rfind("log_", 0)) << archive;
    const std::string entries = archiveEntries(archive);
    for (const char* entry : {"log/messages", "log/firewall.log", "log/firewall-nat.log", "log/ipsec.status",
                              "log/system.json", "traffic/", "traffic/eth0.json"}) {
        EXPECT_TRUE(hasLine(entries, entry)) << entry << " in\n" << entries;
    }
    EXPECT_EQ(std::string::npos, entries.find("theirs")) << entries;
    EXPECT_EQ(FILTER_LISTING, archiveEntry(archive, "log/firewall.log"));
    // The request after a download is when the work files it named would go.
    EXPECT_EQ(200, send("GET", "log").reply.status);
    untouched("archive");
    EXPECT_EQ(before, boardFolderEntries("/var/tmp"));

    // An archive that fails leaves nothing behind either.
    writeBoardFile("/usr/bin/zip", "#!/bin/sh\nexit 12\n", 0755);
    const HttpReply failed = getRaw("log/download");
    EXPECT_EQ(failure(500, "log archive could not be built"), compact(parseJsonBody(failed.body)));
    EXPECT_EQ(200, send("GET", "log").reply.status);
    untouched("failed archive");
    EXPECT_EQ(before, boardFolderEntries("/var/tmp"));
}

INSTANTIATE_TEST_SUITE_P(PlantedKinds, ApiLogPlants, ::testing::ValuesIn(PlantedName::everyKind()),
                         PlantedName::testNameOf);

// Work folders of an archive that an earlier run left behind, and a link that
// someone else planted under such a folder name.
const char* const LEFT_FOLDER = "/var/tmp/log-archive.Ab12Cd";
const char* const PLANTED_LEFT_FOLDER = "/var/tmp/log-archive.Zz98Yx";

TEST_F(ApiLog, ArchiveRemovesTheWorkFoldersOfAnEarlierRunButNoPlantedLink) {
    writeBoardFile(std::string(LEFT_FOLDER) + "/log/messages", "copied by an earlier run\n");
    const PlantedName planted(PLANTED_LEFT_FOLDER, PlantedName::LINK_TO_FOLDER);
    const std::string archive = downloadOf(getRaw("log/download"));
    EXPECT_TRUE(hasLine(archiveEntries(archive), "log/messages")) << archive;
    EXPECT_FALSE(NRV::System::fileExists(mapIntoRoot(LEFT_FOLDER)));
    EXPECT_TRUE(planted.isUntouched());
}

TEST_F(ApiLog, RefusesEveryChange) {
    const struct {
        const char* method;
        const char* path;
        const char* body;
        const char* text;
    } cases[] = {
        {"PUT", "log", R"({"system": ""})", "Log does not handle put."},
        {"PUT", "log/system", R"({"a": 1})", "Log does not handle put."},
        {"POST", "log/system", R"({"a": 1})", "Log does not handle post."},
        {"DELETE", "log/system", "", "Log does not handle delete."},
        {"DELETE", "log", "", "Log does not handle delete."},
    };
    for (const auto& c : cases) {
        const ApiReply answer = send(c.method, c.path, c.body);
        EXPECT_EQ(failure(405, c.text), compact(answer.envelope)) << c.method << " " << c.path;
    }
    EXPECT_EQ("kernel: booting\n", readBoardFile("/var/log/messages.0"));
}

}  // namespace ApiLogCases
}  // namespace
