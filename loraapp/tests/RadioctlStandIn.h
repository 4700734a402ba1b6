#pragma once
// A scripted radioctl in the test's root: each console command (the words
// after -x, joined by blanks) gets a canned reply and exit status, and every
// command is recorded one per line.
#include <string>
#include <vector>

namespace NRV {
namespace Testing {

class RadioctlStandIn {
public:
    // `command` is matched whole, or as a prefix when it ends in "*".
    RadioctlStandIn& reply(const std::string& command, const std::string& output, int exitStatus = 0);
    // Writes the script; commands without a reply print nothing and fail.
    void install() const;
    // The commands run so far, in order.
    static std::vector<std::string> commands();
    static void forgetCommands();

private:
    struct Reply {
        std::string command;
        std::string output;
        int exitStatus;
    };
    std::vector<Reply> m_replies;
};

}  // namespace Testing
}  // namespace NRV
