/*
 * Keeps the registered families in a vector sorted by their order. add refuses a family when any
 * of its words is already registered. find scans the families in order and returns the first
 * handler that has the word.
 */
#include "CommandTable.h"

#include <algorithm>

#include "nrv/Logger.h"

bool CommandTable::add(CommandOrder order, std::initializer_list<const char*> words, CommandHandler handler) {
    for (const char* word : words) {
        // The check runs before anything is inserted, so a refused family adds none of its words.
        if (find(word)) {
            NRV_LOG_ERROR("Console command word '%s' registered twice; the second is ignored", word);
            return false;
        }
    }
    Entry entry{order, std::vector<std::string>(words.begin(), words.end()), handler};
    // upper_bound puts a new family after any others of the same order, so equal orders keep the
    // order in which they registered.
    auto position = std::upper_bound(m_entries.begin(), m_entries.end(), order,
                                     [](CommandOrder sought, const Entry& present) { return sought < present.order; });
    m_entries.insert(position, std::move(entry));
    return true;
}

CommandHandler CommandTable::find(const std::string& word) const {
    for (const Entry& entry : m_entries) {
        for (const std::string& candidate : entry.words) {
            if (candidate == word) return entry.handler;
        }
    }
    return nullptr;
}

CommandTable& commandTable() {
    // A local static is built on its first use, so registration objects in other files can add to
    // it even during static initialisation.
    static CommandTable table;
    return table;
}
