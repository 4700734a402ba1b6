#pragma once
// One piece of work for the connection's writer thread: a statement text
// with its values, or an action to run once what came before is committed.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Database/SqlValue.h"

namespace SqlDb {

class Client;

struct WriterJob {
    WriterJob() = default;
    WriterJob(const std::string& text, const std::vector<Value>& values) : sql(text), parameters(values) {}

    std::string sql;  // empty for an action
    std::vector<Value> parameters;
    Client* client = nullptr;
    bool keepRows = false;
    bool wantsRowId = false;
    // Logged after the SQL error when the statement fails.
    std::string failureMessage;
    std::function<void()> action;
    // Jobs nobody waits for belong to the writer, which frees them.
    bool ownedByWriter = false;
    // A text that opens or ends transactions itself, or cannot run inside
    // one, runs on its own between batches.
    bool runsAlone = false;

    bool ok = false;
    // Only read: its caller goes on once it has run, before the commit.
    bool readOnly = false;
    int64_t rowId = -1;
    bool finished = false;
    // Wakes the caller waiting for the job (under the queue's mutex).
    std::condition_variable done;
};

// Whether a statement text must run outside the writer's transactions.
bool runsOutsideTransaction(const std::string& sql);

}  // namespace SqlDb
