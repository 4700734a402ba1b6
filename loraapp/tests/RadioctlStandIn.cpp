/*
 * Builds a scripted radioctl inside the test root. reply() only collects a command, its output and
 * its exit status. install() writes each output to a numbered fixture file and emits a shell
 * script whose case arms cat that file and exit with the stored status. The script refuses any
 * call whose first argument is not -x, and logs the remaining words before matching, so commands()
 * sees every call, matched or not.
 */
#include "RadioctlStandIn.h"

#include "TestRoot.h"
#include "nrv/System.h"
#include "nrv/Text.h"

namespace NRV {
namespace Testing {

RadioctlStandIn& RadioctlStandIn::reply(const std::string& command, const std::string& output, int exitStatus) {
    m_replies.push_back({command, output, exitStatus});
    return *this;
}

void RadioctlStandIn::install() const {
    std::string script =
        "#!/bin/sh\n"
        "[ \"$1\" = -x ] || exit 2\n"
        "shift\n"
        "printf '%s\\n' \"$*\" >>\"$NRV_ROOT/calls/radioctl.log\"\n"
        "case \"$*\" in\n";
    for (std::size_t i = 0; i < m_replies.size(); ++i) {
        const Reply& reply = m_replies[i];
        // The output sits in its own file, indexed by reply position, so it reaches the script
        // through cat and never needs shell quoting.
        const std::string file = "/fixtures/radioctl/" + std::to_string(i);
        writeBoardFile(file, reply.output);
        // A trailing "*" is cut off, the rest is quoted, and the star is put back outside the
        // quotes, so only that star acts as a glob. For example, "session*" matches "session list
        // json".
        const bool prefix = Text::endsWith(reply.command, "*");
        const std::string literal = prefix ? reply.command.substr(0, reply.command.size() - 1) : reply.command;
        script += "  " + System::shellQuote(literal) + (prefix ? "*" : "") + ") cat \"$NRV_ROOT" + file +
                  "\"; exit " + std::to_string(reply.exitStatus) + ";;\n";
    }
    // Arms are tried in reply() order, so an earlier prefix shadows a later reply; an unmatched
    // command prints nothing and exits 1.
    script += "esac\nexit 1\n";
    writeBoardFile("/calls/radioctl.log", "");
    writeBoardFile("/usr/bin/radioctl", script, 0755);
}

std::vector<std::string> RadioctlStandIn::commands() {
    std::vector<std::string> lines;
    const std::string log = readBoardFile("/calls/radioctl.log");
    std::size_t offset = 0;
    std::string line;
    while (Text::getLine(log, offset, line)) lines.push_back(line);
    return lines;
}

void RadioctlStandIn::forgetCommands() { writeBoardFile("/calls/radioctl.log", ""); }

}  // namespace Testing
}  // namespace NRV
