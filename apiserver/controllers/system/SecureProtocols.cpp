/*
 * Keeps the TLS and SSH settings of each secure service as one entry of the array collection
 * "secureProtocols", keyed by name. SecureProtocol checks an entry by its type, openssl or
 * openssh. On reads the controller adds lists computed on the board: available suites, ciphers and
 * MACs, cached under /var/run/config, and deprecated ones from deny-list files. Migration brings
 * each delta entry up to SUPPORTED_VERSION through migrateOpenssl or migrateOpenssh and stamps
 * __v. It keeps only entries the model accepts and merges them ahead of base entries with other
 * names.
 */
#include "controllers/system/SecureProtocols.h"

#include <fstream>
#include <set>
#include <vector>

#include <nrv/AutoPtr.h>
#include <nrv/Logger.h>
#include <nrv/Paths.h>
#include <nrv/System.h>
#include <nrv/Text.h>

#include "core/ConfigurationDatabase.h"

namespace NRV {
namespace GWX {

namespace {

const char* const COLLECTION = "secureProtocols";
const char* const MODEL_NAME = "secureProtocol";

const char* const KEY_NAME = "name";
const char* const KEY_TYPE = "type";
// Member in which migration stamps the entry's version.
const char* const KEY_VERSION = "__v";
const char* const KEY_PROTOCOL = "protocol";
const char* const KEY_TLS1_1 = "tls1_1";
const char* const KEY_TLS1_2 = "tls1_2";
const char* const KEY_TLS1_3 = "tls1_3";
const char* const KEY_CIPHER_SUITE = "cipherSuite";
const char* const KEY_CIPHER_SUITE_TLS13 = "cipherSuiteTls13";
const char* const KEY_CIPHER_SUITE_DEPRECATED = "cipherSuiteDeprecated";
const char* const KEY_CIPHER_SUITE_AVAILABLE = "cipherSuiteAvailable";
const char* const KEY_CIPHER_SUITE_AVAILABLE_TLS13 = "cipherSuiteAvailableTls13";
const char* const KEY_CLIENT = "client";
const char* const KEY_VERIFY = "verify";
const char* const KEY_CIPHER = "cipher";
const char* const KEY_MAC = "mac";
const char* const KEY_CIPHER_DEPRECATED = "cipherDeprecated";
const char* const KEY_MAC_DEPRECATED = "macDeprecated";
const char* const KEY_CIPHER_AVAILABLE = "cipherAvailable";
const char* const KEY_MAC_AVAILABLE = "macAvailable";

const char* const TYPE_OPENSSL = "openssl";
const char* const TYPE_OPENSSH = "openssh";
// Entry name for which migration leaves TLS 1.3 off by default.
const char* const WEB_SERVER = "lighttpd";

// Version-1 defaults, and what each later version adds.
const char* const V1_CIPHER_SUITE =
    "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-SHA:DHE-RSA-AES256-GCM-SHA384:AES256-SHA:ECDHE-RSA-AES128-GCM-"
    "SHA256:ECDHE-RSA-AES128-SHA:DHE-RSA-AES128-GCM-SHA256:DHE-RSA-AES128-SHA:AES128-SHA";
const char* const V1_SSH_CIPHERS = "aes128-ctr,aes256-ctr";
const char* const V1_SSH_MACS = "hmac-sha1,hmac-sha2-256,hmac-sha2-512";
const char* const V2_TLS13_SUITES = "TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256:TLS_AES_128_GCM_SHA256";

// How many object levels below an entry fillKey searches for a computed member.
const unsigned MEMBER_SEARCH_DEPTH = 4;

// A computed list: the command that makes it and the file it is cached in
// until the next boot. `trimmed` lists lose surrounding white space.
struct CachedList {
    const char* member;
    const char* cacheFile;
    bool trimmed;
};

// Members listed here are filled from command output; fillKey checks this table before DENY_LISTS.
const CachedList CACHED_LISTS[] = {
    {KEY_CIPHER_SUITE_AVAILABLE, "/var/run/config/opensslciphers", true},
    {KEY_CIPHER_SUITE_AVAILABLE_TLS13, "/var/run/config/opensslciphersTls1_3", true},
    {KEY_CIPHER_AVAILABLE, "/var/run/config/opensshciphers", false},
    {KEY_MAC_AVAILABLE, "/var/run/config/opensshmacs", false},
};

// The deny-list file of each deprecated list.
struct DenyList {
    const char* member;
    const char* file;
};

// Each deprecated member is filled with the non-empty lines of its file; a missing file fails the
// fill.
const DenyList DENY_LISTS[] = {
    {KEY_CIPHER_SUITE_DEPRECATED, "/etc/ssl/deprecated_ciphersuites"},
    {KEY_CIPHER_DEPRECATED, "/etc/ssh/deprecated_ciphers"},
    {KEY_MAC_DEPRECATED, "/etc/ssh/deprecated_macs"},
};

// `ssh -Q <query>` keeping only the names the allow-list holds as whole
// lines, joined with commas and no final line end.
std::string sshQuery(const std::string& query, const std::string& allowList) {
    // ssh -Q prints one name per line; grep -x keeps lines equal to a line of the allow-list, sed
    // joins them with commas, and tr drops the last line end, e.g. "aes128-ctr" and "aes256-ctr"
    // give "aes128-ctr,aes256-ctr".
    return System::shellCommand("ssh", {"-Q", query}) + " | grep -x -f " +
           System::shellQuote(Paths::map(allowList)) + " | sed ':a;N;$!ba;s/\\n/,/g' | tr -d '\\n'";
}

// Only called for the four CACHED_LISTS members; any member other than the first three gets the
// MAC query.
std::string commandFor(const std::string& member) {
    if (member == KEY_CIPHER_SUITE_AVAILABLE) return System::shellCommand("nrv-ciphers", {"available"});
    if (member == KEY_CIPHER_SUITE_AVAILABLE_TLS13) return System::shellCommand("nrv-ciphers", {"available", "tls1.3"});
    if (member == KEY_CIPHER_AVAILABLE) return sshQuery("cipher", "/etc/ssh/allowed_ciphers");
    return sshQuery("mac", "/etc/ssh/allowed_macs");
}

// The command's output, from the cache file while that holds something,
// else from a run of the command into the cache file.
bool readCachedOutput(const std::string& command, const std::string& cacheFile, std::string& output) {
    const std::string file = Paths::map(cacheFile);
    // An empty cache file counts as missing, so a command that printed nothing runs again on the
    // next read.
    if (System::readFile(file, output) && !output.empty()) return true;
    // The redirect replaces whatever the cache file held.
    const std::string line = command + " > " + System::shellQuote(file);
    if (System::runShell(line) != 0) {
        NRV_LOG_ERROR("[SECURE_PROTOCOL][DOGET] can't execute command: %s", line.c_str());
        return false;
    }
    // Output read after a successful run is returned even when empty.
    if (!System::readFile(file, output)) {
        NRV_LOG_ERROR("[SECURE_PROTOCOL][DOGET] can't open file: %s", file.c_str());
        return false;
    }
    return true;
}

// The non-empty lines of a deny-list file.
bool loadToArray(const std::string& boardPath, Json::Value& lines) {
    // The array is reset before the file is opened, so a missing file leaves an empty array as
    // well as a false result.
    lines = Json::Value(Json::arrayValue);
    std::ifstream in(Paths::map(boardPath));
    if (!in) {
        NRV_LOG_ERROR("[SECURE_PROTOCOL][loadToArray] File not exist %s", boardPath.c_str());
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        // A trailing CR is removed so files with CRLF endings give the same names.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.append(line);
    }
    return true;
}

// The member `name` of `node` or, depth first in member order, of the
// objects inside it down to `depth` levels.
Json::Value* findMember(Json::Value& node, const std::string& name, unsigned depth) {
    // Depth 0 looks only at node's own members and each level down costs one, so with
    // MEMBER_SEARCH_DEPTH 4 a member up to four objects deep is found; arrays are not searched.
    if (!node.isObject()) return nullptr;
    if (node.isMember(name)) return &node[name];
    if (depth == 0) return nullptr;
    for (const std::string& key : node.getMemberNames()) {
        Json::Value* found = findMember(node[key], name, depth - 1);
        if (found != nullptr) return found;
    }
    return nullptr;
}

std::string textOf(const Json::Value& entry, const char* member) {
    // A missing or non-string member gives an empty text, so callers compare names without type
    // checks.
    const Json::Value* value = entry.find(member, member + std::char_traits<char>::length(member));
    return value != nullptr && value->isString() ? value->asString() : std::string();
}

// TLS additions go in front of the old list.
std::string prependSuites(const std::string& addition, const std::string& old) {
    // E.g. prependSuites("A", "") is "A" and prependSuites("A", "B:C") is "A:B:C".
    return old.empty() ? addition : addition + ":" + old;
}

void migrateOpenssl(Json::Value& entry, unsigned version) {
    // Missing members get defaults: client verification off, an empty deprecated list and an empty
    // available TLS 1.3 list.
    if (!entry.isMember(KEY_CLIENT)) entry[KEY_CLIENT][KEY_VERIFY] = false;
    if (!entry.isMember(KEY_CIPHER_SUITE_DEPRECATED)) entry[KEY_CIPHER_SUITE_DEPRECATED] = Json::arrayValue;
    if (!entry.isMember(KEY_CIPHER_SUITE_AVAILABLE_TLS13)) entry[KEY_CIPHER_SUITE_AVAILABLE_TLS13] = "";
    Json::Value& protocol = entry[KEY_PROTOCOL];
    // TLS 1.3 defaults to on for every entry except the web server; a protocol that is neither
    // null nor an object is left for validation.
    if (protocol.isNull() || (protocol.isObject() && !protocol.isMember(KEY_TLS1_3)))
        protocol[KEY_TLS1_3] = textOf(entry, KEY_NAME) != WEB_SERVER;

    std::string suites = textOf(entry, KEY_CIPHER_SUITE);
    std::string tls13 = textOf(entry, KEY_CIPHER_SUITE_TLS13);
    // A version-1 entry with no suite list takes the version-1 default, and its TLS 1.3 list is
    // cleared, so the step to version 2 leaves exactly V2_TLS13_SUITES.
    if (version == 1) {
        if (suites.empty()) suites = V1_CIPHER_SUITE;
        tls13.clear();
    }
    // Each step from the entry's version up to SUPPORTED_VERSION applies its addition; only step 2
    // has one, so an entry already at version 2 or later keeps its lists.
    for (unsigned next = version + 1; next <= SecureProtocol::SUPPORTED_VERSION; ++next) {
        if (next == 2) tls13 = prependSuites(V2_TLS13_SUITES, tls13);
    }
    // Both lists are written back even when unchanged, so a missing list becomes an empty text.
    entry[KEY_CIPHER_SUITE] = suites;
    entry[KEY_CIPHER_SUITE_TLS13] = tls13;
}

void migrateOpenssh(Json::Value& entry, unsigned version) {
    if (version == 1) {
        // Only a stored empty text takes the default; a missing one stays missing.
        if (entry.isMember(KEY_CIPHER) && entry[KEY_CIPHER] == Json::Value("")) entry[KEY_CIPHER] = V1_SSH_CIPHERS;
        if (entry.isMember(KEY_MAC) && entry[KEY_MAC] == Json::Value("")) entry[KEY_MAC] = V1_SSH_MACS;
    }
    for (unsigned next = version + 1; next <= SecureProtocol::SUPPORTED_VERSION; ++next) {
        if (next != 2) continue;
        const std::string cipher = textOf(entry, KEY_CIPHER);
        entry[KEY_CIPHER] = cipher.empty() ? std::string(SecureProtocol::CHACHA20_POLY1305)
                                           : cipher + "," + SecureProtocol::CHACHA20_POLY1305;
    }
    // Deprecated lists are added as empty arrays whatever the version.
    if (!entry.isMember(KEY_CIPHER_DEPRECATED)) entry[KEY_CIPHER_DEPRECATED] = Json::arrayValue;
    if (!entry.isMember(KEY_MAC_DEPRECATED)) entry[KEY_MAC_DEPRECATED] = Json::arrayValue;
}

// Empty elements are dropped, so "/secureProtocols/sshd/" and "secureProtocols/sshd" give the same
// two elements.
std::vector<std::string> pathElements(const std::string& path) {
    std::vector<std::string> elements;
    for (const std::string& element : Text::split(path, '/'))
        if (!element.empty()) elements.push_back(element);
    return elements;
}

}  // namespace

// ---- Model --------------------------------------------------------------------

const char* const SecureProtocol::CHACHA20_POLY1305 = "chacha20-poly1305@openssh.com";

// The collection is an array whose entries are told apart by their name member.
SecureProtocol::SecureProtocol()
    : Model(Builder(MODEL_NAME, COLLECTION).setArrayCollection(KEY_NAME).resolveDefaults()) {}

// Builds the default model, then replaces its whole JSON content with data.
SecureProtocol::SecureProtocol(const Json::Value& data) : SecureProtocol() { Json::Value::operator=(data); }

unsigned SecureProtocol::getSupportedVersion() const { return SUPPORTED_VERSION; }

// Unknown names, and entries without a string name, fall back to "Transport"; the display name
// only prefixes refusal texts.
std::string SecureProtocol::getDisplayName(const Json::Value& entry) {
    const std::string name = textOf(entry, KEY_NAME);
    if (name == "lighttpd") return "HTTPs";
    if (name == "sshd") return "SSH";
    if (name == "ser-cli-serial") return "Serial Port";
    if (name == "ser-cli-bluetooth") return "Bluetooth";
    return "Transport";
}

bool SecureProtocol::doValidate() {
    // Name and type must be strings before the type picks the checks.
    if (!validateString(KEY_NAME, MAX_STRING_LENGTH) || !validateString(KEY_TYPE, MAX_STRING_LENGTH)) return false;
    const std::string type = textOf(*this, KEY_TYPE);
    const std::string displayName = getDisplayName(*this);
    if (type == TYPE_OPENSSL) return validateOpenssl(displayName);
    if (type == TYPE_OPENSSH) return validateOpenssh(displayName);
    NRV_LOG_ERROR("[SECURE_PROTOCOL][doValidate] unknown object type %s", type.c_str());
    return fail("[type] must be openssl or openssh");
}

bool SecureProtocol::validateOpenssl(const std::string& displayName) {
    const Json::Value& data = *this;
    const Json::Value& protocol = data[KEY_PROTOCOL];
    // Each flag is checked before any is read as a boolean.
    for (const char* version : {KEY_TLS1_1, KEY_TLS1_2, KEY_TLS1_3})
        if (!validateBoolIn(protocol, version)) return false;
    const bool tls11 = protocol[KEY_TLS1_1].asBool();
    const bool tls12 = protocol[KEY_TLS1_2].asBool();
    const bool tls13 = protocol[KEY_TLS1_3].asBool();
    if (!tls11 && !tls12 && !tls13) return fail(displayName + " security protocol is not set");
    if (!validateString(KEY_CIPHER_SUITE, MAX_LIST_LENGTH)) return false;
    // The general suite list is needed only with TLS 1.1 or 1.2 on, the TLS 1.3 list only with TLS
    // 1.3 on; with only TLS 1.3 on, cipherSuite may be empty.
    if ((tls11 || tls12) && data[KEY_CIPHER_SUITE].asString().empty())
        return fail(displayName + " [" + KEY_CIPHER_SUITE + "] cannot be empty");
    if (!validateString(KEY_CIPHER_SUITE_TLS13, MAX_LIST_LENGTH)) return false;
    if (tls13 && data[KEY_CIPHER_SUITE_TLS13].asString().empty())
        return fail(displayName + " [" + KEY_CIPHER_SUITE_TLS13 + "] cannot be empty");
    return validateArray(KEY_CIPHER_SUITE_DEPRECATED) && validateObject(KEY_PROTOCOL) && validateObject(KEY_CLIENT) &&
           validateBoolIn(data[KEY_CLIENT], KEY_VERIFY);
}

bool SecureProtocol::validateOpenssh(const std::string& displayName) {
    const Json::Value& data = *this;
    if (!validateString(KEY_CIPHER, MAX_LIST_LENGTH)) return false;
    const std::string cipher = data[KEY_CIPHER].asString();
    if (cipher.empty()) return fail(displayName + " [" + KEY_CIPHER + "] cannot be empty");
    if (!validateString(KEY_MAC, MAX_LIST_LENGTH)) return false;
    // The MAC list may be empty only when the cipher list is exactly the single ChaCha20 cipher.
    if (data[KEY_MAC].asString().empty() && cipher != CHACHA20_POLY1305)
        return fail(displayName + " [" + KEY_MAC + "] cannot be empty");
    return validateArray(KEY_CIPHER_DEPRECATED) && validateArray(KEY_MAC_DEPRECATED);
}

// ---- Controller -----------------------------------------------------------------

SecureProtocolsController::SecureProtocolsController() : Controller(Builder(COLLECTION, MODEL_NAME).build()) {}

// The member must already be present in the entry, up to MEMBER_SEARCH_DEPTH levels down; fillKey
// only replaces it. Available lists come from cached command output, trimmed for the OpenSSL ones,
// deprecated lists from their files, and a member in neither table fails.
bool SecureProtocolsController::fillKey(const std::string& member, Json::Value& entry) {
    Json::Value* target = findMember(entry, member, MEMBER_SEARCH_DEPTH);
    if (target == nullptr) return false;
    for (const CachedList& list : CACHED_LISTS) {
        if (member != list.member) continue;
        std::string output;
        if (!readCachedOutput(commandFor(member), list.cacheFile, output)) return false;
        *target = list.trimmed ? Text::trim(output) : output;
        return true;
    }
    for (const DenyList& list : DENY_LISTS) {
        if (member == list.member) return loadToArray(list.file, *target);
    }
    return false;
}

bool SecureProtocolsController::fillComputedKeys(Json::Value& entry) {
    // "type" is four characters long, so this finds that member without adding it.
    const Json::Value* type = entry.isObject() ? entry.find(KEY_TYPE, KEY_TYPE + 4) : nullptr;
    if (type == nullptr) {
        NRV_LOG_ERROR("[SECURE_PROTOCOL][DOGET] object doesn't contain KEY_TYPE");
        return false;
    }
    std::vector<const char*> members;
    // The members depend on the type; the first fill that fails stops the entry, leaving the
    // members filled before it already replaced.
    if (*type == Json::Value(TYPE_OPENSSL)) {
        members = {KEY_CIPHER_SUITE_AVAILABLE, KEY_CIPHER_SUITE_DEPRECATED, KEY_CIPHER_SUITE_AVAILABLE_TLS13};
    } else if (*type == Json::Value(TYPE_OPENSSH)) {
        members = {KEY_CIPHER_AVAILABLE, KEY_MAC_AVAILABLE, KEY_CIPHER_DEPRECATED, KEY_MAC_DEPRECATED};
    } else {
        NRV_LOG_ERROR("[SECURE_PROTOCOL][DOGET] unknown object type %s",
                      NRV::Text::forLog(type->toStyledString()).c_str());
        return false;
    }
    for (const char* member : members)
        if (!fillKey(member, entry)) return false;
    return true;
}

bool SecureProtocolsController::fillAll(Json::Value& value) {
    if (!value.isArray()) return fillComputedKeys(value);
    bool filled = true;
    // fillComputedKeys is called before the && so every element is attempted after a failure; the
    // result is false if any failed.
    for (Json::Value& element : value) filled = fillComputedKeys(element) && filled;
    return filled;
}

// A list that cannot be produced leaves the stored data in the answer; the
// read itself still succeeds.
bool SecureProtocolsController::doGet(const std::string& path, const Json::Value& request) {
    if (!Controller::doGet(path, request)) return false;
    // Works on a copy so that a failed fill, which may have replaced some members, leaves the base
    // result unchanged.
    Json::Value filled = response.getResult();
    if (fillAll(filled)) response.setResult(filled);
    return true;
}

const NRV::API::Response& SecureProtocolsController::getDefaults(const std::string& path, const Json::Value&) {
    // With a second path element, e.g. "secureProtocols/sshd", only the default entry named "sshd"
    // is answered; among entries sharing the name the last wins, and none gives 404.
    Json::Value defaults = Database::getDefaultCollection(COLLECTION);
    const std::vector<std::string> elements = pathElements(path);
    if (elements.size() >= 2) {
        Json::Value selected;
        if (defaults.isArray()) {
            for (const Json::Value& entry : defaults)
                if (entry.isObject() && entry[KEY_NAME] == Json::Value(elements[1])) selected = entry;
        }
        if (selected.isNull()) {
            response.setError("data not found: unable to get path", 404);
            return response;
        }
        defaults = selected;
    }
    response.setSuccess();
    Json::Value filled = defaults;
    // As in doGet, the computed lists are added only when every fill succeeds.
    response.setResult(fillAll(filled) ? filled : defaults);
    return response;
}

bool SecureProtocolsController::doMigrate(Json::Value& destination, const Json::Value& delta) {
    // The model reads each entry's version and validates the migrated entry.
    AutoPtr<NRV::API::Model> created(createModel());
    SecureProtocol* model = dynamic_cast<SecureProtocol*>(created.get());
    if (model == nullptr) {
        NRV_LOG_ERROR("[SECURE_PROTOCOL][MIGRATION] Model [%s] does not exist.  Skipping migration.", MODEL_NAME);
        return false;
    }
    // 15 is the length of "secureProtocols"; a delta without that member is not an error.
    const Json::Value* changes = delta.isObject() ? delta.find(COLLECTION, COLLECTION + 15) : nullptr;
    if (changes == nullptr) {
        NRV_LOG_WARNING("[SECURE_PROTOCOL][MIGRATION] Changes layer does not contain collection [%s]. Skipping.",
                        COLLECTION);
        return true;
    }
    // destination may be null; indexing it with COLLECTION below makes it an object.
    if (!changes->isArray() || !(destination.isObject() || destination.isNull())) {
        NRV_LOG_ERROR("[SECURE_PROTOCOL][MIGRATION] Model [%s] expects delta layer's collection [%s] to be an array.",
                      MODEL_NAME, COLLECTION);
        NRV_LOG_ERROR("[SECURE_PROTOCOL] Model [%s] failed to migrate.", MODEL_NAME);
        return false;
    }

    Json::Value migrated(Json::arrayValue);
    std::set<std::string> migratedNames;
    // Entries are copies, so the delta layer itself is not changed.
    for (Json::Value entry : *changes) {
        if (!entry.isObject()) {
            NRV_LOG_ERROR("[SECURE_PROTOCOL][MIGRATION] One element of [%s] collection is skipped as invalid.",
                          COLLECTION);
            continue;
        }
        *model = entry;
        unsigned version = model->getVersion();
        // An entry whose reported version is 0 is migrated as version 1.
        if (version < 1) version = 1;
        // Every object whose type is not openssl is migrated as openssh; validation then refuses
        // unknown types.
        if (entry[KEY_TYPE] == Json::Value(TYPE_OPENSSL)) migrateOpenssl(entry, version);
        else migrateOpenssh(entry, version);
        // With SUPPORTED_VERSION stamped, a later run applies no step again.
        entry[KEY_VERSION] = SecureProtocol::SUPPORTED_VERSION;

        *model = entry;
        if (!model->isValid()) {
            // The base layer's entry of that name stays in its place.
            NRV_LOG_ERROR("[SECURE_PROTOCOL][MIGRATION] One element of [%s] collection is skipped as invalid.",
                          COLLECTION);
            continue;
        }
        // Names come only from accepted entries, so a refused entry never displaces its base
        // entry.
        migratedNames.insert(textOf(entry, KEY_NAME));
        migrated.append(entry);
    }
    Json::Value& base = destination[COLLECTION];
    // Base entries follow the migrated ones in their own order; those with a migrated name are
    // dropped and non-objects are kept, e.g. migrated [sshd] and base [lighttpd, sshd] give [sshd,
    // lighttpd].
    if (base.isArray()) {
        for (const Json::Value& entry : base)
            if (!entry.isObject() || migratedNames.count(textOf(entry, KEY_NAME)) == 0) migrated.append(entry);
    }
    // A base that is missing or not an array ends up as the migrated entries alone.
    base.swap(migrated);
    return true;
}

}  // namespace GWX
}  // namespace NRV
