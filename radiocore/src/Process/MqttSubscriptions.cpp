#include "Process/MqttSubscriptions.h"

#include <cctype>

#include "Process/MqttClient.h"

namespace {

// The words the downlink handler acts on as the last of three topic levels.
const char* const HANDLED_WORDS[] = {"down", "clear", "kelp"};

// Every spelling of `word` in upper and lower case letters.
std::vector<std::string> caseSpellings(const std::string& word) {
    std::vector<std::string> spellings{""};
    for (char letter : word) {
        std::vector<std::string> longer;
        const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
        const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
        for (const std::string& start : spellings) {
            longer.push_back(start + lower);
            if (upper != lower) longer.push_back(start + upper);
        }
        spellings.swap(longer);
    }
    return spellings;
}

}  // namespace

std::vector<std::string> networkServerTopicFilters() {
    std::vector<std::string> filters;
    for (const char* word : HANDLED_WORDS) {
        for (const std::string& spelling : caseSpellings(word)) filters.push_back("lora/+/" + spelling);
    }
    filters.push_back("lora/kelp");
    filters.push_back(NETWORK_KEEPALIVE_TOPIC);
    return filters;
}
