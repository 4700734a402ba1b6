#pragma once
// The state of one console command line while it is interpreted: the words
// not yet taken, how many the line had, and (for a line of an include file)
// the file's name and the number of the line being run.
#include <json/json.h>

#include <cstdint>
#include <deque>
#include <exception>
#include <istream>
#include <string>
#include <vector>

class CommandParser {
public:
    // A malformed command line. Carries the position of the word at which the
    // line was rejected (words taken so far, the failing one included).
    class SyntaxError : public std::exception {
    public:
        explicit SyntaxError(const CommandParser& parser) : m_wordPosition(parser.wordPosition()) {}
        unsigned wordPosition() const { return m_wordPosition; }
        const char* what() const noexcept override { return "console syntax error"; }

    private:
        unsigned m_wordPosition;
    };

    // Raised by "quit".
    class QuitCommand : public std::exception {
    public:
        const char* what() const noexcept override { return "console quit"; }
    };

    // Removes and returns the next word; empty (and nothing changes) when no
    // word is left.
    std::string popWord();
    // Takes every remaining word and joins them, each followed by one blank:
    // a JSON argument that the line split at its blanks.
    std::string popRemainingText();
    // Takes the next word; none left is a SyntaxError.
    std::string popRequiredWord();

    // Words taken so far: the word count less the words left.
    unsigned wordPosition() const;
    std::size_t wordsLeft() const { return m_words.size(); }

    // Splits a trimmed line into the words, drops a comment (the first word
    // that begins with "#" and everything after it) and stores the count.
    void setLine(const std::string& trimmedLine);

    // True when `object` has every member named; otherwise answers the fail
    // envelope "Missing required field <name>" for the first one missing and
    // returns false (the caller ends the command).
    static bool checkRequiredFields(const Json::Value& object, const std::vector<std::string>& names);

    // Runs every line of an include file, each in a fresh parser; the file's
    // path and the line being run stay in this parser for its error reports.
    void runCommandFile(std::istream& input, const std::string& path);

    const std::string& includeFile() const { return m_includeFile; }
    uint32_t includeLine() const { return m_includeLine; }
    uint16_t wordCount() const { return m_wordCount; }

private:
    uint16_t m_wordCount = 0;
    std::deque<std::string> m_words;
    std::string m_includeFile;
    uint32_t m_includeLine = 0;
};
