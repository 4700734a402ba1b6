/*
 * Keeps the OpenVPN tunnel collection and reads or rewrites tunnel configuration texts line by
 * line. Migration merges each delta tunnel into the destination by its name, with spaces turned
 * into underscores. For every kind but CUSTOM, it runs the text through stripDeprecated, which
 * checks lines against the three fixed lists. Any removal produces a notice through
 * postChangedNotice and a log line. getTunnelParam reads a text without changing it, and
 * doApplyNow only signals the tunnel manager.
 */
#include "controllers/network/OvpnTunnelsController.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <nrv/Logger.h>
#include <nrv/System.h>
#include <nrv/Text.h>

#include "controllers/network/OvpnTunnel.h"
#include "controllers/network/TunnelNotice.h"
#include "core/JsonPath.h"

namespace NRV {
namespace GWX {

using namespace OvpnKeys;

namespace {

const std::string ENTRY_POINT = "ovpnTunnels";
const std::string MODEL_NAME = "ovpnTunnel";
const std::string COLLECTION = "ovpnTunnels";

// Entries are compared whole and case-sensitively, so "sha" or "SHA256" never match "SHA".
const char* const DEPRECATED_DIGESTS[] = {"DSA",    "DSA-SHA",   "DSA-SHA1", "DSA-SHA1-old", "ecdsa-with-SHA1",
                                          "RSA-SHA", "RSA-SHA1-2", "SHA"};
const char* const DEPRECATED_CIPHERS[] = {"RC5-CBC"};
const char* const DEPRECATED_TLS_CIPHERS[] = {"TLS-DHE-RSA-WITH-CAMELLIA-256-CBC-SHA",
                                              "TLS-DHE-RSA-WITH-CAMELLIA-128-CBC-SHA"};

template <std::size_t N>
bool isListed(const char* const (&list)[N], const std::string& name) {
    return std::any_of(std::begin(list), std::end(list), [&](const char* entry) { return name == entry; });
}

// The words of a line up to a comment, split at white space.
std::vector<std::string> wordsOf(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream stream(line);
    std::string word;
    while (stream >> word) {
        // Every extracted word is non-empty, so word[0] exists. A comment counts only where a word
        // begins, so "a;b" stays one word while "; note" ends the line. The stream also treats CR
        // as white space, so CR LF texts need no special case here.
        if (word[0] == ';' || word[0] == '#') break;
        words.push_back(word);
    }
    return words;
}

// The lines of a configuration text; a final line feed ends the last line
// rather than starting an empty one, so that a rebuilt text keeps its length.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines = NRV::Text::split(text, '\n');
    // Example: "a\nb\n" splits into "a", "b" and "", and the empty last piece is dropped, so
    // stripDeprecated rebuilds "a\nb\n". A text without a final line feed gains one.
    if (!lines.empty() && lines.back().empty() && !text.empty() && text.back() == '\n') lines.pop_back();
    return lines;
}

std::string textOf(const Json::Value& node, const std::string& key) {
    const Json::Value* member = NRV::API::findMember(node, key);
    return member != nullptr && member->isString() ? member->asString() : std::string();
}

// What a configuration lost to the lists of what is no longer supported.
struct Removed {
    std::string digest;
    std::string cipher;
    std::string tlsCiphers;

    bool any() const { return !digest.empty() || !cipher.empty() || !tlsCiphers.empty(); }
};

std::string stripDeprecated(const std::string& config, Removed& removed) {
    std::string rebuilt;
    for (const std::string& line : linesOf(config)) {
        // A text written with CR LF line ends is judged without the CR.
        const bool crlf = !line.empty() && line.back() == '\r';
        const std::vector<std::string> words = NRV::Text::split(crlf ? line.substr(0, line.size() - 1) : line, ' ');
        bool keep = true;
        // Only the first two space-separated words decide. If several lines drop a digest or a
        // cipher, the notice names the last one, while every removed TLS cipher is listed.
        if (words.size() >= 2) {
            if (words[0] == "auth" && OvpnTunnelsController::isDeprecatedAuth(words[1])) {
                removed.digest = words[1];
                keep = false;
            } else if (words[0] == "cipher" && OvpnTunnelsController::isDeprecatedCipher(words[1])) {
                removed.cipher = words[1];
                keep = false;
            } else if (words[0] == "tls-cipher") {
                bool found = false;
                for (const std::string& piece : NRV::Text::split(words[1], ':')) {
                    if (!OvpnTunnelsController::isDeprecatedTlsCipher(piece)) continue;
                    removed.tlsCiphers += (removed.tlsCiphers.empty() ? "" : ":") + piece;
                    found = true;
                }
                // One deprecated entry drops the whole tls-cipher line, its supported entries
                // included.
                keep = !found;
            } else if (words[0] == "tls-ciphersuites") {
                // A tls-ciphersuites line goes only once a tls-cipher line above it has lost
                // something, so its place matters: one written before the tls-cipher line stays.
                keep = removed.tlsCiphers.empty();
            }
        }
        if (keep) rebuilt += line + "\n";
    }
    return rebuilt;
}

std::string noticeFor(const std::string& name, const Removed& removed) {
    std::vector<std::string> parts;
    if (!removed.digest.empty()) parts.push_back("Hash " + removed.digest);
    if (!removed.cipher.empty()) parts.push_back("Encryption Cipher " + removed.cipher);
    if (!removed.tlsCiphers.empty()) parts.push_back("TLS Ciphers: " + removed.tlsCiphers);
    // Example: digest "SHA" and cipher "RC5-CBC" give "(Hash SHA and Encryption Cipher RC5-CBC)"
    // in the text.
    return "WARNING: The configuration of the OpenVPN tunnel " + name + " used the settings (" +
           NRV::Text::join(parts, " and ") +
           ") that are no longer supported due to security reasons. The settings changed to DEFAULT.";
}

// The tunnel names of a collection, for the logs (configurations may hold keys).
std::string namesOf(const Json::Value& tunnels) {
    std::vector<std::string> names;
    if (tunnels.isArray())
        for (const Json::Value& tunnel : tunnels) names.push_back(textOf(tunnel, NAME));
    return "[" + NRV::Text::join(names, ", ") + "]";
}

}  // namespace

OvpnTunnelsController::OvpnTunnelsController() : Controller(Builder(ENTRY_POINT, MODEL_NAME).build()) {}

bool OvpnTunnelsController::isDeprecatedAuth(const std::string& digest) {
    return isListed(DEPRECATED_DIGESTS, digest);
}

bool OvpnTunnelsController::isDeprecatedCipher(const std::string& cipher) {
    return isListed(DEPRECATED_CIPHERS, cipher);
}

bool OvpnTunnelsController::isDeprecatedTlsCipher(const std::string& cipher) {
    return isListed(DEPRECATED_TLS_CIPHERS, cipher);
}

bool OvpnTunnelsController::doApplyNow() {
    // The trailing "&" leaves the signal to the shell in the background, so the request does not
    // wait for pkill and always reports success.
    NRV::System::runShell(NRV::System::shellCommand("pkill", {"nrv-tnlmngr", "-HUP"}) + " &");
    return true;
}

Json::Value OvpnTunnelsController::getTunnelParam(const std::string& config) const {
    Json::Value param(Json::objectValue);
    param[TYPE] = UNDEFINED;
    bool useStatic = true;
    // The type comes from the first deciding line. A lone "client" or "tls-client", or any
    // "remote" line, means CLIENT; a "port" line of exactly two words means SERVER. "proto" and
    // "dev" keep their last value, and "<ca>", "tls-client" or "tls-server" anywhere clears
    // use_static. Example: "port 1194\nremote vpn 1194" is SERVER.
    for (const std::string& line : NRV::Text::split(config, '\n')) {
        const std::vector<std::string> words = wordsOf(line);
        if (words.empty()) continue;
        if (words.size() >= 2 && words[0] == PROTO) param[PROTO] = words[1];
        if (words.size() >= 2 && words[0] == DEV) param[DEV] = words[1];
        if (words[0] == INLINE_CA || words[0] == "tls-client" || words[0] == "tls-server") useStatic = false;
        if (param[TYPE].asString() != UNDEFINED) continue;
        if (words.size() == 1 && (words[0] == "client" || words[0] == "tls-client")) param[TYPE] = CLIENT;
        else if (words.size() >= 2 && words[0] == "remote") param[TYPE] = CLIENT;
        else if (words.size() == 2 && words[0] == "port") param[TYPE] = SERVER;
    }
    NRV_LOG_DEBUG("[OVPNTUNNELS_CONTROLLER][getTunnelParam] all: %s",
                  NRV::Text::forLog(param.toStyledString()).c_str());
    // use_static is added after the debug line, so the log never shows it. It stays true when no
    // TLS marker appears.
    param[USE_STATIC] = useStatic;
    return param;
}

bool OvpnTunnelsController::doMigrate(Json::Value& destination, const Json::Value& delta) {
    const Json::Value* changes = NRV::API::findMember(delta, COLLECTION);
    // When there is nothing to merge, or the destination has another shape, this reports success
    // and leaves the destination unchanged.
    if (changes == nullptr || !changes->isArray() || !(destination.isObject() || destination.isNull())) return true;
    Json::Value& tunnels = destination[COLLECTION];
    if (!tunnels.isArray()) tunnels = Json::Value(Json::arrayValue);

    for (const Json::Value& element : *changes) {
        if (!element.isObject()) continue;
        Json::Value copy = element;
        const std::string name = textOf(element, NAME);
        // Example: "my tunnel" is stored as "my_tunnel", while the notice and its identifier keep
        // the original name.
        copy[NAME] = NRV::Text::replace(name, " ", "_");

        // Only CUSTOM configurations are left as written; an element without a string "type" is
        // stripped too.
        if (textOf(element, TYPE) != CUSTOM) {
            Removed removed;
            copy[CONFIG] = stripDeprecated(textOf(element, CONFIG), removed);
            if (removed.any()) {
                const std::string notice = noticeFor(name, removed);
                postChangedNotice(name, notice);
                NRV_LOG_INFO("[OVPNTUNNELS_CONTROLLER][doMigrate] %s", notice.c_str());
            }
        }

        // A tunnel the destination already holds (the same layer merged again)
        // is replaced, never listed twice.
        Json::ArrayIndex index = 0;
        Json::Value query(Json::objectValue);
        query[NAME] = copy[NAME];
        // The lookup uses the renamed name, so "my tunnel" replaces an existing "my_tunnel".
        if (Json::Value* existing = NRV::API::findArrayElement(tunnels, query, index)) *existing = copy;
        else tunnels.append(copy);
    }
    NRV_LOG_DEBUG("[OVPNTUNNELS_CONTROLLER][doMigrate] defaultData: %s", namesOf(tunnels).c_str());
    NRV_LOG_DEBUG("[OVPNTUNNELS_CONTROLLER][doMigrate] currentData: %s", namesOf(*changes).c_str());
    return true;
}

void OvpnTunnelsController::postChangedNotice(const std::string& tunnelName, const std::string& text) {
    // The notice identifier joins "OVPN" and the given name, e.g. "OVPNvpn1". On failure,
    // migration goes on.
    if (!TunnelNotice::post("OVPN" + tunnelName, text))
        NRV_LOG_ERROR("[OVPNTUNNELS_CONTROLLER][doMigrate] Failed to send notification message.");
}

}  // namespace GWX
}  // namespace NRV
