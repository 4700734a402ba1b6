#pragma once
// The console's command words and their handlers.
//
// Each family of commands lives in its own file and registers its words with
// one static ConsoleCommands object there, e.g.
//
//     static const ConsoleCommands registration(CommandOrder::GATEWAY, {"gateway", "gateways"}, GatewayCommand);
//
// The order only decides which family is asked first; words are unique, and
// a word registered twice is refused at start-up with an error in the log.
// Words compare exactly and case-sensitively.
#include <initializer_list>
#include <string>
#include <vector>

class CommandParser;

// A handler takes its further words from the parser (the command word is
// already taken) and answers through the console writers.
using CommandHandler = void (*)(CommandParser& parser);

// The families in the order the dispatcher compares their words.
enum class CommandOrder {
    STATS = 10,
    DEVICE = 20,
    PROFILE = 30,
    JOIN = 40,
    PACKET = 50,
    SESSION = 60,
    GATEWAY = 70,
    DATABASE = 80,
    CONFIG = 90,
    KELP = 100,
    APPNET = 110,
    ADR = 120,
    INCLUDE = 130,
    DEBUG = 140,
    LOG = 150,
    PING = 160,
    FAILOVER = 170,
    HELP = 180,
    QUIT = 190,
};

class CommandTable {
public:
    struct Entry {
        CommandOrder order;
        std::vector<std::string> words;
        CommandHandler handler;
    };

    // Adds a family; false (and logged) when one of its words is taken.
    bool add(CommandOrder order, std::initializer_list<const char*> words, CommandHandler handler);
    // The handler of the word, or null.
    CommandHandler find(const std::string& word) const;
    const std::vector<Entry>& entries() const { return m_entries; }

private:
    std::vector<Entry> m_entries;  // sorted by order
};

// The process's table; families add themselves before main runs.
CommandTable& commandTable();

struct ConsoleCommands {
    ConsoleCommands(CommandOrder order, std::initializer_list<const char*> words, CommandHandler handler) {
        commandTable().add(order, words, handler);
    }
};
