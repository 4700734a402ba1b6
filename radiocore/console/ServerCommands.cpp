// Commands on the server as a whole: failover, database backup, the cloud
// service, ping and the recent join-server exchanges.
#include "CommandParser.h"
#include "CommandTable.h"
#include "ConsoleOutput.h"
#include "Database/LoraDatabase.h"
#include "Lora/JoinServerLog.h"
#include "Process/PendingServices.h"
#include "Redundancy/Redundancy.h"
#include "nrv/Logger.h"
#include "nrv/System.h"

namespace {

void FailoverCommand(CommandParser& parser) {
    Redundancy* role = redundancyRole();
    if (role == nullptr || !role->isEnabled()) {
        ConsoleWriteShort("Redundancy is not enabled\r\n");
        return;
    }
    // Only the primary's thread reads the requests: on a secondary they
    // change nothing.
    Redundancy_Primary* primary = dynamic_cast<Redundancy_Primary*>(role);
    const std::string word = parser.popWord();
    if (word == "start") {
        if (primary != nullptr) primary->setForceFailover(true);
        ConsoleWriteShort("Forcing failover\r\n");
    } else if (word == "stop") {
        if (primary != nullptr) primary->setStopFailover(true);
        ConsoleWriteShort("Stopping failover\r\n");
    } else {
        throw CommandParser::SyntaxError(parser);
    }
}

void DatabaseCommand(CommandParser& parser) {
    if (parser.popWord() != "backup") throw CommandParser::SyntaxError(parser);
    ILoraDatabase* database = currentDatabase();
    if (database == nullptr || database->BackupDatabase(0) != 0) {
        NRV_LOG_ERROR("Database backup from the console failed");
        ConsoleWriteShort("ERROR\r\n");
        return;
    }
    ConsoleWriteShort("OK\r\n");
}

void KelpCommand(CommandParser& parser) {
    const std::string word = parser.popWord();
    if (word == "checkin") {
        ConsoleWriteShort(kelpCheckIn() ? "OK\r\n" : "ERROR\r\n");
    } else if (word == "restart") {
        const int status =
            NRV::System::runShell(NRV::System::shellCommand("/etc/init.d/radiocore", {"restart"}) + " &");
        ConsoleWriteShort(status == 0 ? "OK\r\n" : "ERROR\r\n");
    } else {
        throw CommandParser::SyntaxError(parser);
    }
}

void PingCommand(CommandParser&) { ConsoleWriteText(std::string("NRV KELP Server is alive\n")); }

void JoinCommand(CommandParser&) {
    ConsoleWriteText(std::string("["));
    const std::deque<std::string> exchanges = Lora::takeJoinServerExchanges();
    for (std::size_t index = 0; index < exchanges.size(); ++index) {
        if (index > 0) ConsoleWriteText(std::string(","));
        ConsoleWriteText(exchanges[index]);
    }
    ConsoleWriteText(std::string("]"));
}

const ConsoleCommands joinRegistration(CommandOrder::JOIN, {"join"}, JoinCommand);
const ConsoleCommands databaseRegistration(CommandOrder::DATABASE, {"database"}, DatabaseCommand);
const ConsoleCommands kelpRegistration(CommandOrder::KELP, {"kelp"}, KelpCommand);
const ConsoleCommands pingRegistration(CommandOrder::PING, {"ping"}, PingCommand);
const ConsoleCommands failoverRegistration(CommandOrder::FAILOVER, {"failover"}, FailoverCommand);

}  // namespace
