#pragma once
// The command console as the process sees it: the two command threads and
// the writer through which start-up and the periodic threads report to
// whoever is at the console. The console (radiocore/console) installs them
// before main runs when it is linked in; without it the command thread idles
// and reports go to standard output.
#include <string>

#include "Process/ThreadTable.h"

struct ConsoleService {
    ThreadEntry standardInputThread = nullptr;
    ThreadEntry udpThread = nullptr;
    void (*write)(const std::string& text) = nullptr;
};

void installConsoleService(const ConsoleService& service);

// The command thread's entry: standard input when `standardInput`, else the
// UDP command port.
ThreadEntry commandThreadEntry(bool standardInput);

// Writes a console answer: to the sender of the UDP command being served,
// else standard output.
void consoleWrite(const std::string& text);
