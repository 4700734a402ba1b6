#pragma once
// Catches what the console writes to standard output, for one test.
#include <string>

#include "ConsoleOutput.h"
#include "TestRoot.h"

// The folders the console may write to, as the server's root has them.
inline void layOutConsoleFolders() {
    for (const char* folder : {"/tmp", "/var/tmp", "/var/run/lora", "/var/log"})
        NRV::Testing::writeBoardFile(std::string(folder) + "/.keep", "");
}

class CapturedConsole {
public:
    CapturedConsole() {
        consoleOutput().clearReplyPeer();
        consoleOutput().setStandardOutput([this](const char* text, std::size_t length) {
            m_text.append(text, length);
        });
    }
    ~CapturedConsole() { consoleOutput().setStandardOutput(nullptr); }
    CapturedConsole(const CapturedConsole&) = delete;
    CapturedConsole& operator=(const CapturedConsole&) = delete;

    // Everything written since the last take.
    std::string take() {
        std::string text;
        text.swap(m_text);
        return text;
    }

private:
    std::string m_text;
};
