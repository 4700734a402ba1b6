/*
 * Shows and removes the gateways that the server holds in memory. forEachGateway walks the current
 * gateway list by index, and copies each gateway's address and protocol version under the list
 * lock. It then hands each entry to a visitor that builds a table row or a JSON object. Deleting
 * removes the gateway from the list and then checks that no database row remains for its EUI. The
 * file registers itself as the "gateway" and "gateways" commands.
 */
#include "GatewayCommands.h"

#include "Streamed.h"

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CommandParser.h"
#include "CommandTable.h"
#include "ConsoleOutput.h"
#include "Database/LoraDatabase.h"
#include "ListOutput.h"
#include "Lora/ChannelPlan.h"
#include "Lora/GatewayMemoryList.h"
#include "Util/HexText.h"
#include "Util/TextUtil.h"
#include "Util/TimeRecord.h"

namespace {

// What one line or object shows of a gateway. Address and version are taken
// under the list lock; status and counters are written by the packet threads
// without a lock and may mix two updates.
struct GatewayEntry {
    // Shared ownership keeps the gateway alive while the entry is printed, after the list lock is
    // released.
    std::shared_ptr<Gateway> gateway;
    sockaddr_in address{};
    int protocolVersion = 0;
};

// The gateways one by one, each entry read under the list's lock; ends at
// the end of the list.
template <typename Visit>
void forEachGateway(Visit visit) {
    const std::shared_ptr<GatewayMemoryList> list = currentGatewayList();
    if (!list) return;
    // The lock is taken again for each index and released before visit, so writing output never
    // holds the list lock. A removal between two steps shifts later gateways down by one index.
    for (std::size_t index = 0;; ++index) {
        GatewayEntry entry;
        {
            NRV::LockGuard guard(list->lock());
            entry.gateway = list->gatewayAt(index);
            // An empty pointer at an index marks the end of the list.
            if (!entry.gateway) return;
            entry.address = entry.gateway->pullAddress();
            entry.protocolVersion = entry.gateway->protocolVersion();
        }
        visit(entry);
    }
}

// Counters the gateway has not reported show as 0.
uint32_t valueOrZero(const Nullable<uint32_t>& value) { return value.valueOr(0); }

// One column per cell of gatewayCells, in the same order: ten of each.
const TableWriter GATEWAY_TABLE({{"Mac Addr", 25}, {"IP Address", 17}, {"IP Port", 9}, {"Version", 9},
                                 {"Last Seen", 26}, {"Rx OK", 9}, {"Rx Fwd", 9}, {"Rx Cnt", 9}, {"Tx Cnt", 9},
                                 {"Ack Rate", 9}});

std::vector<std::string> gatewayCells(const GatewayEntry& entry) {
    const GatewayStat& status = entry.gateway->status;
    return {euiText(entry.gateway->eui()),
            ipv4ToString(sockaddrIpHostOrder(entry.address)),
            std::to_string(ntohs(entry.address.sin_port)),
            std::to_string(entry.protocolVersion),
            formatIsoTime(status.time),
            std::to_string(valueOrZero(status.rxok)),
            std::to_string(valueOrZero(status.rxfw)),
            std::to_string(valueOrZero(status.rxnb)),
            std::to_string(valueOrZero(status.txnb)),
            streamed(status.ackr.valueOr(0.0f))};
}

Json::Value gatewayJson(const GatewayEntry& entry) {
    Gateway& gateway = *entry.gateway;
    const GatewayStat& status = gateway.status;
    const GatewayCounters& counters = gateway.counters;
    const GatewayChannelCounters& channels = counters.channels;
    Json::Value object(Json::objectValue);
    object["gweui"] = euiText(gateway.eui());
    object["ip_addr"] = ipv4ToString(sockaddrIpHostOrder(entry.address));
    object["ip_port"] = Json::Int(ntohs(entry.address.sin_port));
    object["version"] = Json::Int(entry.protocolVersion);
    object["total_channels"] = Json::Int(counters.total_channels);
    object["downlinks"] = Json::UInt(counters.downlinks);
    object["downlinks_ack_requested"] = Json::UInt(counters.downlinks_ack_requested);
    object["uplinks"] = Json::UInt(counters.uplinks);
    object["uplinks_ok"] = Json::UInt(counters.uplinks_ok);
    object["uplinks_nok_mic"] = Json::UInt(counters.uplinks_nok_mic);
    object["uplinks_nok_unknown"] = Json::UInt(counters.uplinks_nok_unknown);
    object["mic_fails"] = Json::UInt(counters.mic_fails);
    object["crc_errors"] = Json::UInt(counters.crc_errors);
    // Channel counters 0 to 7 and 16 to 23, named in pairs: index n is written as rx_ch_n and
    // rx_ch_(n+16).
    const uint32_t firstRadio[] = {channels.rx_ch_0, channels.rx_ch_1, channels.rx_ch_2, channels.rx_ch_3,
                                   channels.rx_ch_4, channels.rx_ch_5, channels.rx_ch_6, channels.rx_ch_7};
    const uint32_t secondRadio[] = {channels.rx_ch_16, channels.rx_ch_17, channels.rx_ch_18, channels.rx_ch_19,
                                    channels.rx_ch_20, channels.rx_ch_21, channels.rx_ch_22, channels.rx_ch_23};
    for (unsigned channel = 0; channel < 8; ++channel) {
        object["rx_ch_" + std::to_string(channel)] = Json::UInt(firstRadio[channel]);
        object["rx_ch_" + std::to_string(channel + 16)] = Json::UInt(secondRadio[channel]);
    }
    object["rx_ch_hbw"] = Json::UInt(channels.rx_ch_hbw);
    object["rx_ch_fsk"] = Json::UInt(channels.rx_ch_fsk);
    object["rx_ch_hbw_2"] = Json::UInt(channels.rx_ch_hbw_2);
    object["rx_ch_fsk_2"] = Json::UInt(channels.rx_ch_fsk_2);
    object["downlink_count"] = Json::UInt(valueOrZero(status.dwnb));
    object["tx_count"] = Json::UInt(valueOrZero(status.txnb));
    object["last_seen"] = formatIsoTime(status.time);
    object["ack_rate"] = static_cast<double>(status.ackr.valueOr(0.0f));
    object["rx_ok"] = Json::UInt(valueOrZero(status.rxok));
    object["rx_forwarded"] = Json::UInt(valueOrZero(status.rxfw));
    object["rx_count"] = Json::UInt(valueOrZero(status.rxnb));
    // Duty cycle budgets appear only while a channel plan is loaded and has duty cycle enabled.
    // There is one budget per band, cut to an unsigned 32-bit value.
    if (Lora::currentChannelPlan != nullptr && Lora::currentChannelPlan->isDutyCycleEnabled()) {
        Json::Value budgets(Json::arrayValue);
        for (std::size_t band = 0; band < DUTY_CYCLE_BANDS; ++band)
            budgets.append(Json::UInt(static_cast<uint32_t>(gateway.bandBudget(band))));
        object["duty_cycle"] = budgets;
    }
    return object;
}

void listGateways(CommandParser& parser) {
    // Any word other than "json", the empty word included, gives the table and is consumed.
    if (parser.popWord() != "json") {
        GATEWAY_TABLE.writeHeader();
        forEachGateway([](const GatewayEntry& entry) { GATEWAY_TABLE.writeRow(gatewayCells(entry)); });
        return;
    }
    ListOutput output(ListOutput::Form::JSON);
    output.begin();
    forEachGateway([&output](const GatewayEntry& entry) { output.add(gatewayJson(entry)); });
    output.end();
}

bool gatewayStored(ILoraDatabase& database, uint64_t eui) {
    // The EUI is matched as 16 hex digits. A failed query counts as not stored.
    LoraDatabase::Client client(&database.connection(), "SELECT COUNT(*) FROM gateways WHERE gateway_eui = ?;",
                                {uint64ToHex(eui, 16)});
    return client.next() && std::atoi(client.column(0).c_str()) != 0;
}

// Takes the gateway out of the list and its rows out of the database.
// Threads that hold the gateway keep it until they let go of it.
void deleteGateway(CommandParser& parser) {
    const std::string word = parser.popWord();
    if (word.empty()) {
        ConsoleWriteText(std::string("usage: gateways delete <GW-EUI>\n"));
        return;
    }
    uint8_t bytes[8];
    // The bytes are taken whatever the read returns.
    hexToBytes(word, bytes, sizeof bytes, true);
    uint64_t eui = 0;
    // The bytes are folded with the first byte as the most significant: 00-80-00-00-00-00-e1-9c
    // gives 0x00800000_0000E19C.
    for (uint8_t byte : bytes) eui = (eui << 8) | byte;

    const std::shared_ptr<GatewayMemoryList> list = currentGatewayList();
    // Failing to find the gateway in the list, or having no list at all, answers "not found"
    // before the database is looked at.
    if (!list || !list->removeGateway(eui)) {
        writeEnvelope(failEnvelope("Gateway " + word + " not found"));
        return;
    }
    ILoraDatabase* database = currentDatabase();
    // The database part is judged by whether rows for the EUI are still left. With no database
    // open, removing the gateway from the list is enough for success.
    if (database != nullptr && gatewayStored(*database, eui)) {
        writeEnvelope(failEnvelope("Gateway " + word + " could not be deleted from the database"));
        return;
    }
    writeEnvelope(successEnvelope());
}

// A static object that registers GatewayCommand for both words at the GATEWAY place in the command
// order.
const ConsoleCommands gatewayRegistration(CommandOrder::GATEWAY, {"gateway", "gateways"}, GatewayCommand);

}  // namespace

void GatewayCommand(CommandParser& parser) {
    const std::string word = parser.popWord();
    // "list" or no word at all gives a listing. So "gateway json" is a syntax error, while
    // "gateway list json" gives JSON.
    if (word.empty() || word == "list") listGateways(parser);
    else if (word == "delete") deleteGateway(parser);
    else throw CommandParser::SyntaxError(parser);
}
