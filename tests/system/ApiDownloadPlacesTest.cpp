// Downloads through lighttpd as a stranger meets them: while the
// administrator's configuration archive and LoRa group file wait for the
// redirect to be followed, a client that never logged in finds neither at
// the address their names alone give, nor in a listing of the folders.
#include <json/json.h>

#include <gtest/gtest.h>

#include <string>

#include "HttpClient.h"
#include "LoggedInApi.h"
#include "ServiceRig.h"
#include "TestRoot.h"

namespace {
namespace ApiDownloadPlacesCases {

using namespace NRV::Testing;

// Another address than the administrator's, with no session.
const char* const STRANGER = "127.0.0.7";
const char* const GROUP = "/var/config/lora/.groups/group_aa-01";

class ApiDownloadPlaces : public LoggedInApi {
protected:
    // The tests of this program share one root: the export tool as it comes,
    // and one stored group only while this test runs.
    void prepareRoot() override {
        LoggedInApi::prepareRoot();
        if (HasFatalFailure()) return;
        for (const char* suffix : {".output", ".status"}) removeBoardPath(std::string("/calls/export_config") + suffix);
        writeBoardFile(GROUP, R"({"groupeui":"aa-01","name":"first"})");
    }

    void TearDown() override { removeBoardPath(GROUP); }

    // The administrator's POST /api/command/<word>, its redirect not followed.
    HttpReply offer(const std::string& word) {
        HttpRequest request;
        request.method = "POST";
        request.url = rig.url("/api/command/" + word);
        request.sourceAddress = m_settings.remote;
        request.headers = {"Cookie: token=" + token};
        return httpRequest(request);
    }

    HttpReply fetch(const std::string& path, const std::string& source, const std::string& session) {
        HttpRequest request;
        request.url = rig.url(path);
        request.sourceAddress = source;
        if (!session.empty()) request.headers = {"Cookie: token=" + session};
        return httpRequest(request);
    }
};

TEST_F(ApiDownloadPlaces, OnlyTheRedirectedClientFindsTheDownload) {
    const struct {
        const char* word;
        const char* namePrefix;
    } downloads[] = {
        {"download_config", "config_"},
        {"download_groups", "groups_all_"},
    };
    for (const auto& d : downloads) {
        const HttpReply offered = offer(d.word);
        ASSERT_EQ(307, offered.status) << d.word << ": " << offered.body;
        const std::string location = offered.headers.at("location");
        const std::string content = readBoardFile("/var/www" + location);
        const std::string name = location.substr(location.rfind('/') + 1);
        ASSERT_EQ(0u, name.rfind(d.namePrefix, 0)) << location;
        const std::string folder = location.substr(0, location.rfind('/') + 1);
        const std::string folderName = folder.substr(std::string("/tmp/").size());

        // The stranger: neither the address of the name alone, nor a listing.
        for (const std::string& guess : {"/tmp/" + name, std::string("/tmp/"), folder}) {
            const HttpReply tried = fetch(guess, STRANGER, "");
            EXPECT_NE(200, tried.status) << d.word << " " << guess << ": " << tried.body.substr(0, 200);
            EXPECT_EQ(std::string::npos, tried.body.find(name)) << d.word << " " << guess;
            if (!folderName.empty()) {
                EXPECT_EQ(std::string::npos, tried.body.find(folderName)) << d.word << " " << guess;
            }
        }

        // The administrator follows the redirect and gets the file, kept in
        // a folder of its own.
        EXPECT_NE("", downloadOf(offered)) << location;
        ASSERT_FALSE(content.empty()) << location;
        const HttpReply fetched = fetch(location, m_settings.remote, token);
        EXPECT_EQ(200, fetched.status) << d.word;
        EXPECT_TRUE(content == fetched.body) << d.word;
    }
}

}  // namespace ApiDownloadPlacesCases
}  // namespace
