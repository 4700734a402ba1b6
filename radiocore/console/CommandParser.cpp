/*
 * Holds one command line's words in a deque that handlers consume from the front. The position
 * stored in a SyntaxError is the word count less the words still left. runCommandFile feeds every
 * line of a file back through ProcessCommand.
 */
#include "CommandParser.h"

#include <limits>

#include "CommandDispatcher.h"
#include "ConsoleOutput.h"
#include "Util/TextUtil.h"

std::string CommandParser::popWord() {
    if (m_words.empty()) return std::string();
    std::string word = std::move(m_words.front());
    m_words.pop_front();
    return word;
}

std::string CommandParser::popRequiredWord() {
    // The position recorded is that of a word past the end: "adr delete" with nothing after it
    // gives 2.
    if (m_words.empty()) throw SyntaxError(*this);
    return popWord();
}

std::string CommandParser::popRemainingText() {
    std::string text;
    while (!m_words.empty()) text += popWord() + " ";
    return text;
}

unsigned CommandParser::wordPosition() const { return m_wordCount - static_cast<unsigned>(m_words.size()); }

void CommandParser::setLine(const std::string& trimmedLine) {
    std::vector<std::string> words;
    splitWords(trimmedLine, words);
    m_words.clear();
    for (std::string& word : words) {
        if (word[0] == '#') break;
        m_words.push_back(std::move(word));
    }
    // A datagram holds at most 16 KB, so fewer words than the count can hold.
    if (m_words.size() > std::numeric_limits<uint16_t>::max()) m_words.resize(std::numeric_limits<uint16_t>::max());
    // The cast cannot truncate, because the list was capped at the uint16_t maximum just above.
    m_wordCount = static_cast<uint16_t>(m_words.size());
}

bool CommandParser::checkRequiredFields(const Json::Value& object, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        // A value that is not an object fails on the first name; an empty list of names passes any
        // value.
        if (!object.isObject() || !object.isMember(name)) {
            writeEnvelope(failEnvelope("Missing required field " + name));
            return false;
        }
    }
    return true;
}

void CommandParser::runCommandFile(std::istream& input, const std::string& path) {
    m_includeFile = path;
    m_includeLine = 1;
    std::string line;
    while (std::getline(input, line)) {
        // Each line gets a fresh parser, so words left over from one line never carry into the
        // next.
        CommandParser lineParser;
        ProcessCommand(lineParser, line);
        ++m_includeLine;
    }
}
