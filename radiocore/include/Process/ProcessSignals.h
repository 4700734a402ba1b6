#pragma once
// Signals and the logger set-up of the network server.
//
// SIGINT and SIGTERM set the process stop flag; SIGHUP applies the logger
// settings of the configuration in memory again. The handlers only record
// what arrived: the log line and the logger set-up run on the main thread in
// serviceProcessSignals, where taking the logger's lock is safe.

void installSignalHandlers();
// Called by the main thread about every 100 ms and on the way out.
void serviceProcessSignals();

// The logger's print mode for the `log` settings: 5 syslog and console,
// 3 syslog, 4 file and console, 2 file, 1 console, 0 no output.
int loggerPrintMode(bool syslog, bool haveLogFile, bool console);

// Directs the log lines as `log`.`syslog`, `log`.`console` and the log file
// path say.
void setUpLogger();
