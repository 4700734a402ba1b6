// Stored secrets as each role meets them: the administrator sets each
// through the API behind lighttpd; a "user" and a guest then read the
// settings that hold it, the member itself and the dashboard, and never see
// it. A custom role reads a secret where it may change it: one that may
// change every setting holding a secret saves each form it was shown as it
// was, and the secrets stay; one that only reads gets the forms without them.
#include <json/json.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "HttpClient.h"
#include "LoggedInApi.h"
#include "ServiceRig.h"
#include "TestJson.h"
#include "TestRoot.h"
#include "nrv/System.h"
#include "nrv/Text.h"

namespace {
namespace ApiStoredSecretsCases {

using namespace NRV::Testing;

using TestJson::compact;

// The password of all four extra accounts that prepareRoot adds.
const char* const READER_PASSWORD = "Reader-pw5";
// The entry points whose settings hold stored secrets.
const char* const SECRET_WORDS[] = {"appStore", "ddns", "gps", "ipsecTunnels", "lora", "loraNetwork", "mqttBroker",
                                    "ovpnTunnels", "ni", "ppp", "radius", "remoteAccess", "remoteManagement", "sms",
                                    "smtp", "snmp", "users", "wifi"};

// One secret as it is stored and where it is read.
struct Secret {
    // The exact text searched for in answer bodies.
    std::string value;
    std::string memberPath;  // the GET path of the member itself
};

// A change the administrator makes, and the secrets it stores.
struct SecretChange {
    // A label, shown only in failure messages.
    const char* what;
    const char* method;
    // The API path, as send and sendWith take it.
    std::string path;
    std::string body;
    // Every secret this change stores, each with the path where the administrator reads it back.
    std::vector<Secret> secrets;
};

// An ethernet interface as it is stored.
const char* const ETHERNET = R"({"name": "eth0", "type": "WAN", "nitype": "ETHER", "available": false,
    "bridge": "--", "ipv4": {"mode": "DHCP", "ip": "", "mask": "", "gateway": "", "dns1": "", "dns2": "",
    "wanMasquerade": true}, "ipv6": {"enabled": false, "mode": "AUTO", "ip": [], "fixedIp": [], "linkLocalIp": [],
    "gateway": "", "dns1": "", "dns2": "", "prefixDelegationEnabled": false, "delegatedPrefixLength": 64},
    "dot1x": {"enabled": false, "authType": "", "status": "unauthorized", "params": {"identity": "",
    "password": "", "anonymousIdentity": "", "caCertificate": "", "clientCertificate": "", "privateKey": "",
    "privateKeyPassword": "", "domainMatch": "", "subjectMatch": "", "innerAuthType": "", "peapVersion": -1}}})";

// Starts from the stored ethernet entry and fills the three dot1x secrets. It returns compact
// JSON, which is used as the PUT body for ni/nis/0.
std::string ethernetWith8021xSecrets(const std::string& password, const std::string& privateKey,
                                     const std::string& privateKeyPassword) {
    Json::Value entry = parseJsonBody(ETHERNET);
    Json::Value& params = entry["dot1x"]["params"];
    params["password"] = password;
    params["privateKey"] = privateKey;
    params["privateKeyPassword"] = privateKeyPassword;
    return compact(entry);
}

// Holds five secrets: one v3 server user's two pass phrases, a v2c receiver's community and a v3
// receiver's two pass phrases. The engine id is spliced in from its own string.
std::string snmpSettings() {
    const char* const engine = "0x8000e7b5800a0b0c0d0e0f1011";
    return std::string(R"({"server": {"enabled": false, "allowedAddresses": [], "users": [
        {"label": "ops", "enabled": true, "version": "v3", "username": "opsuser", "community": "", "authProto": "MD5",
         "authPass": "Snmp-User-Auth-23", "privProto": "DES", "privPass": "Snmp-User-Priv-24"}]},
        "traps": {"enabled": false, "engineId": ")") + engine + R"(", "receivers": [
        {"label": "v2c", "enabled": false, "version": "v2c", "community": "Snmp-Community-12", "username": "",
         "authProto": "", "authPass": "", "privProto": "", "privPass": "", "address": "10.1.2.3"},
        {"label": "v3", "enabled": false, "version": "v3", "community": "", "username": "shauser",
         "authProto": "SHA1", "authPass": "Snmp-AuthPass-13", "privProto": "AES-128", "privPass": "Snmp-PrivPass-13",
         "address": "10.1.2.3"}]}})";
}

// Built once, on the first call. storeSecrets sends the changes in this order. mqttBroker, wifi
// and loraNetwork are each written twice, and the secrets of both writes are expected back
// afterwards, so a later change must not drop an earlier one's secret.
const std::vector<SecretChange>& secretChanges() {
    static const std::vector<SecretChange> table = {
        {"mail relay password", "PUT", "smtp", R"({"enabled": true, "password": "Smtp-Secret-1"})",
         {{"Smtp-Secret-1", "smtp/password"}}},
        {"dynamic DNS password", "PUT", "ddns", R"({"authentication": {"username": "gw", "password": "Ddns-Secret-2"}})",
         {{"Ddns-Secret-2", "ddns/authentication/password"}}},
        {"LoRa network pass phrase, MQTT password and console token", "PUT", "loraNetwork",
         R"({"network": {"passphrase": "Lora-Phrase-3"}, "mqtt": {"password": "Lora-Mqtt-4"},
             "pellmarConsole": {"token": "Console-Token-5"}})",
         {{"Lora-Phrase-3", "loraNetwork/network/passphrase"},
          {"Lora-Mqtt-4", "loraNetwork/mqtt/password"},
          {"Console-Token-5", "loraNetwork/pellmarConsole/token"}}},
        {"allow-listed device's AppKey", "PUT", "loraNetwork/whitelist",
         R"({"enabled": true, "devices": [{"deveui": "0080000000000002", "appeui": "00999999a0000000",
             "appkey": "0fabf4db4fc9e28984e52b5d08b5f9df", "class": "A"}]})",
         // Its members are not reached one by one.
         {{"0fabf4db4fc9e28984e52b5d08b5f9df", "loraNetwork/whitelist/devices/0"}}},
        {"MQTT bridge password", "PUT", "mqttBroker",
         R"({"bridge": {"authMethod": "userPass", "username": "gw", "password": "Bridge-Secret-8"}})",
         {{"Bridge-Secret-8", "mqttBroker/bridge/password"}}},
        {"MQTT bridge pre-shared key", "PUT", "mqttBroker",
         R"({"bridge": {"authMethod": "psk", "identity": "gw", "psk": "0a1b2c3d4e5f6071"}})",
         {{"0a1b2c3d4e5f6071", "mqttBroker/bridge/psk"}}},
        {"Wi-Fi access point PSK", "PUT", "wifi", R"({"ap": {"security": {"mode": "WPA2-PSK", "psk": "Wifi-Secret-10"}}})",
         {{"Wifi-Secret-10", "wifi/ap/security/psk"}}},
        {"Wi-Fi saved network PSK", "PUT", "wifi",
         R"({"client": {"savedNetworks": [{"name": "Office", "ssid": "office", "security": {"mode": "WPA2-PSK",
             "psk": "Saved-Secret-11", "username": "", "password": ""}}]}})",
         {{"Saved-Secret-11", "wifi/client/savedNetworks/0/security/psk"}}},
        {"SNMP community and SNMPv3 pass phrases", "PUT", "snmp", snmpSettings(),
         {{"Snmp-User-Auth-23", "snmp/server/users/0/authPass"},
          {"Snmp-User-Priv-24", "snmp/server/users/0/privPass"},
          {"Snmp-Community-12", "snmp/traps/receivers/0/community"},
          {"Snmp-AuthPass-13", "snmp/traps/receivers/1/authPass"},
          {"Snmp-PrivPass-13", "snmp/traps/receivers/1/privPass"}}},
        {"cellular PAP password", "PUT", "ppp",
         R"({"authentication": {"type": "PAP", "username": "gw", "password": "Ppp-Secret-14"}})",
         {{"Ppp-Secret-14", "ppp/authentication/password"}}},
        {"IPsec pre-shared key", "POST", "ipsecTunnels",
         R"({"name": "t1", "description": "", "enabled": true, "remoteWanIp": "vpn.example.com",
             "remoteSubnets": [{"ip": "10.1.0.0", "mask": 16}], "localSubnets": [{"ip": "192.168.2.0", "mask": 24}],
             "ikelife": 3600, "perfectForwardSecrecy": true, "encryptMethod": "aes128", "remoteId": "",
             "localId": "", "retries": 3, "psk": "Ipsec-Psk-15", "uid": false, "keylife": 28800,
             "compression": false, "type": "tunnel", "allowAllTraffic": true, "authMethod": "psk", "caCert": "",
             "localCert": "", "localPrivKey": ""})",
         {{"Ipsec-Psk-15", "ipsecTunnels/0/psk"}}},
        {"OpenVPN inline key", "POST", "ovpnTunnels",
         R"({"enabled": true, "name": "o1", "description": "", "type": "CLIENT",
             "config": "client\nremote vpn.example.com 1194\n<key>\nOvpn-Key-16\n</key>\n"})",
         {{"Ovpn-Key-16", "ovpnTunnels/0/config"}}},
        {"SMS command password", "PUT", "sms",
         R"({"smsCommands": {"password": {"useCustomPassword": true, "customText": "s3cret17"}}})",
         {{"s3cret17", "sms/smsCommands/password/customText"}}},
        {"remote management account key", "PUT", "remoteManagement",
         R"({"accountKey": "Account-Key-18", "serverName": "dm.example.com"})",
         {{"Account-Key-18", "remoteManagement/accountKey"}}},
        {"802.1X password, private key and its password", "PUT", "ni/nis/0",
         ethernetWith8021xSecrets("Dot1x-Secret-20", "Dot1x-Private-Key-21", "Dot1x-Key-Secret-22"),
         {{"Dot1x-Secret-20", "ni/nis/0/dot1x/params/password"},
          {"Dot1x-Private-Key-21", "ni/nis/0/dot1x/params/privateKey"},
          {"Dot1x-Key-Secret-22", "ni/nis/0/dot1x/params/privateKeyPassword"}}},
        {"RADIUS shared secret", "PUT", "radius",
         R"({"authEnabled": true, "host": "10.0.0.5", "authPort": 1812, "secret": "Shared-Secret-19"})",
         {{"Shared-Secret-19", "radius/secret"}}},
    };
    // Callers get a reference to the one static table.
    return table;
}

// Every level of the settings that hold a member, from the entry point down
// to the member itself.
std::vector<std::string> levelsDownTo(const std::string& memberPath) {
    // For "snmp/server/users/0/authPass" this gives "snmp", "snmp/server", "snmp/server/users",
    // "snmp/server/users/0" and then the full path. A path without a slash gives only itself.
    std::vector<std::string> paths;
    for (std::size_t slash = memberPath.find('/'); slash != std::string::npos; slash = memberPath.find('/', slash + 1))
        paths.push_back(memberPath.substr(0, slash));
    paths.push_back(memberPath);
    return paths;
}

// Reads the accounts straight from the stored document, not through the API.
Json::Value storedUsers() { return parseJsonBody(readBoardFile("/var/config/db.json"))["users"]; }

// Returns the first account with that name, or a null value when there is none.
Json::Value storedUser(const std::string& name) {
    for (const Json::Value& user : storedUsers())
        if (user["name"].asString() == name) return user;
    return Json::Value();
}

// Levels that no client saves as it reads them: the Wi-Fi answer adds the
// chip's facts, and network interfaces are saved one at a time.
const char* const NOT_SAVED_AS_READ[] = {"wifi", "ni", "ni/nis", "ni/nis/0/dot1x", "ni/nis/0/dot1x/params"};

// The administrator is logged in by the base fixture. The other accounts log in inside each test.
class ApiStoredSecrets : public LoggedInApi {
protected:
    // Besides the administrator: "olga" of the role "user", "gus", a guest,
    // "kim" of the custom role "keeper" and "vera" of the custom role
    // "viewer" (see defineRole).
    void prepareRoot() override {
        LoggedInApi::prepareRoot();
        // If the base setup failed fatally, no document is prepared on top of it.
        if (HasFatalFailure()) return;
        writeBoardFile("/sys/devices/platform/nrv-io/lora/product-id", "NRV-LORA-915\n");
        // The document is read, changed in memory and written back once at the end, with mode
        // 0600.
        Json::Value document = parseJsonBody(readBoardFile("/var/config/db.json"));
        ASSERT_TRUE(document["users"].isArray());
        // A board with a cellular modem and Wi-Fi, in its shipped settings.
        document["system"]["capabilities"]["cell"] = true;
        document["system"]["capabilities"]["cellPpp"] = true;
        // The Wi-Fi settings are taken from the shipped defaults.
        document["wifi"] = parseJsonBody(readBoardFile("/etc/db_default.json"))["wifi"];
        document["system"]["capabilities"]["wifi"] = true;
        document["system"]["hardwareVersion"] = "GWX7-0.1";
        // These accounts are stored before "keeper" and "viewer" exist. Those roles are defined by
        // the tests that log in kim or vera.
        for (const auto& reader : {std::make_pair("olga", "user"), std::make_pair("gus", "guest"),
                                   std::make_pair("kim", "keeper"), std::make_pair("vera", "viewer")})
            document["users"].append(accountRecord(reader.first, reader.second, READER_PASSWORD));
        // One ethernet interface, and no interface tool that answers: its
        // settings are read without the live state.
        document["ni"] = parseJsonBody(std::string(R"({"__v": 3, "nis": [)") + ETHERNET + "]}");
        // No DHCP server entries are stored.
        document["dhcp"]["dhcps"] = Json::Value(Json::arrayValue);
        writeBoardFile("/calls/ifconfig-all.exit", "1");
        writeBoardFile("/var/config/db.json", document.toStyledString(), 0600);
    }

    // The administrator makes every change of the table; answers the
    // secrets stored.
    std::vector<Secret> storeSecrets() {
        // A refused change is only a non-fatal failure, and its secrets are still collected.
        // Callers therefore stop on HasFailure before relying on the list.
        std::vector<Secret> stored;
        for (const SecretChange& change : secretChanges()) {
            const ApiReply answer = send(change.method, change.path, change.body);
            EXPECT_EQ(200, answer.reply.status) << change.what << ": " << answer.reply.body;
            stored.insert(stored.end(), change.secrets.begin(), change.secrets.end());
        }
        return stored;
    }

    // A role that reads everything; "keeper" may also change every setting
    // that holds a stored secret.
    void defineRole(const std::string& name, bool changesSecretSettings) {
        // Starting from the administrator preset gives every endpoint that preset lists.
        const ApiReply preset = send("GET", "customRoles/preset/admin");
        ASSERT_EQ(200, preset.reply.status) << preset.reply.body;
        Json::Value role = preset.envelope["result"];
        role["name"] = name;
        role["description"] = changesSecretSettings ? "changes the settings that hold secrets" : "reads";
        for (const std::string& endpoint : role["permissions"].getMemberNames()) {
            bool writes = false;
            // Write flags are set only for the keeper role, and only on the endpoints named in
            // SECRET_WORDS.
            for (const char* word : SECRET_WORDS) writes = writes || (changesSecretSettings && endpoint == word);
            Json::Value flags(Json::arrayValue);
            // The first flag is always true, so the role reads everything. The other four are all
            // the same value: writes.
            for (const bool flag : {true, writes, writes, writes, writes}) flags.append(flag);
            role["permissions"][endpoint] = flags;
        }
        // Defined by the administrator, through send.
        const ApiReply defined = send("POST", "customRoles", compact(role));
        ASSERT_EQ(200, defined.reply.status) << defined.reply.body;
    }
};

TEST_F(ApiStoredSecrets, OnlyTheAdministratorReadsThemBack) {
    const std::vector<Secret> stored = storeSecrets();
    // If any administrator change failed, the checks below would look for secrets that were never
    // stored.
    ASSERT_FALSE(HasFailure());

    const std::string olga = login("olga", READER_PASSWORD);
    const std::string gus = login("gus", READER_PASSWORD);
    ASSERT_FALSE(olga.empty());
    ASSERT_FALSE(gus.empty());
    for (const Secret& secret : stored) {
        // The administrator reads each member itself, which confirms the secret really is stored.
        const ApiReply own = send("GET", secret.memberPath);
        EXPECT_EQ(200, own.reply.status) << secret.memberPath << ": " << own.reply.body;
        EXPECT_NE(std::string::npos, own.reply.body.find(secret.value)) << secret.memberPath;

        // The settings that hold it, every level from the entry point down
        // to the member, and the dashboard.
        std::vector<std::string> paths = levelsDownTo(secret.memberPath);
        paths.push_back("stats/dashboard");
        // Each reader's own session token is used. The secret must be absent whatever the status,
        // so a refused request passes too.
        for (const auto& reader : {std::make_pair("user", olga), std::make_pair("guest", gus)}) {
            for (const std::string& path : paths) {
                const ApiReply answer = sendWith(reader.second, "GET", path);
                EXPECT_EQ(std::string::npos, answer.reply.body.find(secret.value))
                    << reader.first << " reads " << path << ": " << answer.reply.body;
            }
        }
    }
    // The read-only role still reads the rest of those settings.
    const ApiReply smtp = sendWith(olga, "GET", "smtp");
    ASSERT_EQ(200, smtp.reply.status) << smtp.reply.body;
    // The read-only role sees "enabled" but gets no "password" member.
    EXPECT_TRUE(smtp.envelope["result"]["enabled"].asBool());
    EXPECT_FALSE(smtp.envelope["result"].isMember("password"));
    const ApiReply tunnels = sendWith(olga, "GET", "ovpnTunnels");
    ASSERT_EQ(200, tunnels.reply.status) << tunnels.reply.body;
    // The stored config ends with a <key> block holding the key. The reader gets only the lines
    // before it.
    EXPECT_EQ("client\nremote vpn.example.com 1194\n", tunnels.envelope["result"][0]["config"].asString());
    // The member itself is refused outright.
    EXPECT_EQ(403, sendWith(olga, "GET", "smtp/password").reply.status);
}

TEST_F(ApiStoredSecrets, ARoleThatMayChangeThemSavesEachFormItWasShownAsItWas) {
    // The role is defined before the secrets are stored.
    defineRole("keeper", true);
    const std::vector<Secret> stored = storeSecrets();
    ASSERT_FALSE(HasFailure());
    // Snapshot taken after the changes, so only kim's saves can alter it.
    const Json::Value usersBefore = storedUsers();
    const std::string kim = login("kim", READER_PASSWORD);
    ASSERT_FALSE(kim.empty());

    // Each form that holds a secret, from the entry point down to the one
    // element, as a client shows it and saves it back; and the users.
    std::vector<std::string> forms;
    for (const Secret& secret : stored) {
        const std::vector<std::string> levels = levelsDownTo(secret.memberPath);
        // Every level above the member must show the secret to kim.
        for (std::size_t n = 0; n + 1 < levels.size(); ++n) {
            const ApiReply shown = sendWith(kim, "GET", levels[n]);
            ASSERT_EQ(200, shown.reply.status) << levels[n] << ": " << shown.reply.body;
            EXPECT_NE(std::string::npos, shown.reply.body.find(secret.value)) << levels[n];
            // Levels listed in NOT_SAVED_AS_READ are read but not saved back. A level shared by
            // several secrets, such as "snmp", is added to the forms only once.
            const bool saved = std::find(std::begin(NOT_SAVED_AS_READ), std::end(NOT_SAVED_AS_READ), levels[n]) ==
                               std::end(NOT_SAVED_AS_READ);
            if (saved && std::find(forms.begin(), forms.end(), levels[n]) == forms.end()) forms.push_back(levels[n]);
        }
    }
    // Saving the account list and one account back must not touch any stored password.
    forms.push_back("users");
    forms.push_back("users/olga");
    for (const std::string& form : forms) {
        const ApiReply shown = sendWith(kim, "GET", form);
        ASSERT_EQ(200, shown.reply.status) << form << ": " << shown.reply.body;
        // The body is exactly the result kim was shown.
        const ApiReply saved = sendWith(kim, "PUT", form, compact(shown.envelope["result"]));
        EXPECT_EQ(200, saved.reply.status) << form << ": " << saved.reply.body;
    }

    // The administrator must still read every secret after kim's saves.
    for (const Secret& secret : stored) {
        const ApiReply own = send("GET", secret.memberPath);
        EXPECT_EQ(200, own.reply.status) << secret.memberPath << ": " << own.reply.body;
        EXPECT_NE(std::string::npos, own.reply.body.find(secret.value)) << secret.memberPath << ": " << own.reply.body;
    }
    const Json::Value usersAfter = storedUsers();
    // The stored accounts are compared in order, password by password.
    ASSERT_EQ(usersBefore.size(), usersAfter.size());
    for (Json::ArrayIndex n = 0; n < usersBefore.size(); ++n)
        EXPECT_EQ(usersBefore[n]["password"], usersAfter[n]["password"]) << usersBefore[n]["name"];
    // olga's unchanged password still logs her in.
    EXPECT_FALSE(login("olga", READER_PASSWORD).empty());
}

TEST_F(ApiStoredSecrets, ARoleThatOnlyReadsGetsTheFormsWithoutThem) {
    defineRole("viewer", false);
    const std::vector<Secret> stored = storeSecrets();
    ASSERT_FALSE(HasFailure());
    const std::string vera = login("vera", READER_PASSWORD);
    ASSERT_FALSE(vera.empty());
    for (const Secret& secret : stored) {
        std::vector<std::string> paths = levelsDownTo(secret.memberPath);
        // The member itself is checked apart from the levels above it. Only the secret's absence
        // is required there, since its status may be a refusal.
        const std::string member = paths.back();
        paths.pop_back();
        paths.push_back("stats/dashboard");
        for (const std::string& path : paths) {
            const ApiReply answer = sendWith(vera, "GET", path);
            // Every level above the member and the dashboard must answer 200 without the secret.
            EXPECT_EQ(200, answer.reply.status) << path << ": " << answer.reply.body;
            EXPECT_EQ(std::string::npos, answer.reply.body.find(secret.value)) << path << ": " << answer.reply.body;
        }
        const ApiReply own = sendWith(vera, "GET", member);
        EXPECT_EQ(std::string::npos, own.reply.body.find(secret.value)) << member;
    }
    // Like "user", the viewer is refused the member outright.
    EXPECT_EQ(403, sendWith(vera, "GET", "smtp/password").reply.status);
}

TEST_F(ApiStoredSecrets, APasswordChangedOnTheDeviceEndsTheAccountsSessions) {
    const std::string olga = login("olga", READER_PASSWORD);
    const std::string gus = login("gus", READER_PASSWORD);
    ASSERT_FALSE(olga.empty() || gus.empty());
    // A program on the device changes olga's system password and has the
    // API take it over.
    const std::string shadow = readBoardFile("/var/config/shadow");
    const std::string oldHash = storedUser("olga")["password"].asString();
    // The shadow line for olga must carry the same hash as the stored account, or the replacement
    // below would change nothing.
    ASSERT_NE(std::string::npos, shadow.find("olga:" + oldHash + ":"));
    const std::string newHash = passwordHash("Changed-pw6");
    // Only olga's line changes, and the file is written back with mode 0600.
    writeBoardFile("/var/config/shadow", NRV::Text::replace(shadow, "olga:" + oldHash, "olga:" + newHash), 0600);
    // The command is sent over the local socket, as a program on the device sends it.
    const ApiReply synced = localApiRequest(rig.localSocket(), "POST", "/api/command/sync_passwd");
    ASSERT_EQ(200, synced.reply.status) << synced.reply.body;
    // The stored account now carries the hash from the shadow file.
    ASSERT_EQ(newHash, storedUser("olga")["password"].asString());

    // olga's earlier session token is refused with 401.
    EXPECT_EQ(401, sendWith(olga, "GET", "whoami").reply.status);
    // An account whose password stayed keeps its session.
    EXPECT_EQ(200, sendWith(gus, "GET", "whoami").reply.status);
    // The new password logs olga in.
    EXPECT_FALSE(login("olga", "Changed-pw6").empty());
}

}  // namespace ApiStoredSecretsCases
}  // namespace
