#pragma once
// The commands shared by the configuration records the console manages
// (network and device profiles, application networks, ADR policies). Each
// record lives twice: as a database row and in a sorted in-memory list that
// the MAC layer reads while it handles traffic. Changes go to the database
// first; the list follows only once the database holds the change, so the
// two never disagree about what exists.
//
// A kind of record is described once by a RecordKind; the flows below do the
// rest. The list's mutex is held for one look-up, insertion or removal at a
// time, never while the database runs.
#include <json/json.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CommandParser.h"
#include "ConsolePacing.h"
#include "ConsoleOutput.h"
#include "Database/LoraDatabase.h"
#include "Database/MemoryList.h"
#include "Database/SqlException.h"
#include "ListOutput.h"
#include "nrv/Logger.h"

template <typename Record, typename Client>
struct RecordKind {
    using Row = typename Record::Row;

    MemoryList<Record>& (*list)();

    // Listing: the header and row layouts (they differ in places) and a row's
    // cells.
    const TableWriter& header;
    const TableWriter& rows;
    std::vector<std::string> (*cells)(const Row&);

    // Deleting.
    const char* deleteUsage;
    const char* name;  // "Network Profile ": starts the not-found text
    std::function<bool(ILoraDatabase&, const std::string&)> exists;
    std::function<void(ILoraDatabase&, const std::string&)> remove;
    bool warnWhenNotListed;  // "failed to delete profile from memory"

    // Adding.
    const char* keyMember;
    const char* invalidJson;
    bool echoInput;  // the fail answer carries "input" with the request text
    // Answers and returns false when a required member is missing.
    std::function<bool(const Json::Value&)> checkRequired;
    const char* duplicatePrefix;
    std::function<bool(ILoraDatabase&, Json::Value&)> insert;
    std::function<Row(ILoraDatabase&, const std::string&)> readBack;
    const char* createFailure;

    // Updating. `checkUpdate` answers and returns false when the request
    // lacks what an update needs (the key first of all).
    std::function<bool(const Json::Value&)> checkUpdate;
    std::function<std::string(const std::string& key)> notFound;
    std::function<bool(ILoraDatabase&, Json::Value&)> update;
    const char* updateFailure;
    // Brings the listed record in line with the stored row.
    std::function<void(ILoraDatabase&, const Json::Value& request, const std::string& key)> updateList;
};

namespace RecordCommands {

// Parses the rest of the line as one JSON object; null when it is not one.
Json::Value readRequest(CommandParser& parser, std::string& text);
// The database, or null after answering that there is none.
ILoraDatabase* openDatabase();
// {"status": "fail", "message": message} with "input" when given.
void answerFail(const std::string& message, const std::string* input = nullptr);
// Answers the missing member and returns false unless the object has it.
bool requireMember(const Json::Value& request, const char* member, const std::string& missingText);

// The existence checks report a failing database as "no such record".
template <typename Record, typename Client>
bool exists(ILoraDatabase& database, const RecordKind<Record, Client>& kind, const std::string& key) {
    try {
        return kind.exists(database, key);
    } catch (const SqlDb::Exception&) {
        return false;
    }
}


// [list] ["json" ["file" <path>] | other]: a table, the JSON list or the
// JSON file. Tables pause 1 ms after every 20th row.
template <typename Record, typename Client>
void list(CommandParser& parser, const RecordKind<Record, Client>& kind) {
    using Row = typename Record::Row;
    ILoraDatabase* database = openDatabase();
    if (database == nullptr) return;
    ListOutput::Form form = ListOutput::Form::TABLE;
    std::string path;
    if (parser.popWord() == "json") {
        form = ListOutput::Form::JSON;
        if (parser.popWord() == "file") {
            form = ListOutput::Form::JSON_FILE;
            path = parser.popWord();
        }
    }
    Client client(&database->connection(), std::string(Row::SELECT_FROM) + ";");
    if (form == ListOutput::Form::TABLE) {
        kind.header.writeHeader();
        unsigned read = 0;
        for (Row row = client.readRow(); row.id != -1; row = client.readRow()) {
            ConsoleWriteText(kind.rows.line(kind.cells(row)));
            if (++read % 20 == 0) pauseForReader();
        }
        return;
    }
    ListOutput output(form, path);
    if (!output.ready()) return;
    output.begin();
    for (Row row = client.readRow(); row.id != -1; row = client.readRow()) output.add(row.toJson());
    output.end();
}

// <key words>: the record whose key is the remaining words joined by single
// blanks leaves the database, then the list.
template <typename Record, typename Client>
void remove(CommandParser& parser, const RecordKind<Record, Client>& kind) {
    if (parser.wordsLeft() == 0) {
        ConsoleWriteText(std::string(kind.deleteUsage) + "\n");
        return;
    }
    std::string key = parser.popRemainingText();
    key.pop_back();  // the blank after the last word
    ILoraDatabase* database = openDatabase();
    if (database == nullptr) return;
    if (!exists(*database, kind, key)) {
        answerFail(kind.name + key + " does not exist");
        return;
    }
    kind.remove(*database, key);
    if (exists(*database, kind, key)) {
        answerFail(kind.name + key + " could not be deleted");
        return;
    }
    bool listed = false;
    {
        MemoryList<Record>& records = kind.list();
        std::lock_guard<std::mutex> guard(records.mutex());
        listed = records.remove(key);
    }
    if (!listed && kind.warnWhenNotListed) NRV_LOG_WARNING("failed to delete profile from memory");
    writeEnvelope(successEnvelope());
}

// <JSON>: a new record, stored and then listed.
template <typename Record, typename Client>
void add(CommandParser& parser, const RecordKind<Record, Client>& kind) {
    std::string text;
    Json::Value request = readRequest(parser, text);
    if (request.isNull()) {
        answerFail(kind.invalidJson, kind.echoInput ? &text : nullptr);
        return;
    }
    if (!kind.checkRequired(request)) return;
    ILoraDatabase* database = openDatabase();
    if (database == nullptr) return;
    try {
        const std::string key = request[kind.keyMember].asString();
        MemoryList<Record>& records = kind.list();
        bool listed = false;
        {
            std::lock_guard<std::mutex> guard(records.mutex());
            listed = records.list().contains(key);
        }
        if (listed) {
            answerFail(kind.duplicatePrefix + key + " already exists");
            return;
        }
        if (!kind.insert(*database, request)) {
            answerFail(kind.createFailure);
            return;
        }
        const typename Record::Row row = kind.readBack(*database, key);
        if (row.id != -1) {
            auto record = std::make_shared<Record>(row);
            std::lock_guard<std::mutex> guard(records.mutex());
            // A record another thread listed meanwhile is kept.
            if (!records.list().contains(record->key())) records.list().add(record);
        }
    } catch (const Json::Exception&) {
        // A member of a type the record cannot take.
        answerFail(kind.createFailure);
        return;
    }
    writeEnvelope(successEnvelope());
}

// <JSON>: the stored row changes, then the listed record.
template <typename Record, typename Client>
void update(CommandParser& parser, const RecordKind<Record, Client>& kind) {
    std::string text;
    Json::Value request = readRequest(parser, text);
    if (request.isNull()) {
        answerFail(kind.invalidJson);
        return;
    }
    if (!kind.checkUpdate(request)) return;
    ILoraDatabase* database = openDatabase();
    if (database == nullptr) return;
    try {
        const std::string key = request[kind.keyMember].asString();
        if (!exists(*database, kind, key)) {
            answerFail(kind.notFound(key));
            return;
        }
        if (!kind.update(*database, request)) {
            answerFail(kind.updateFailure);
            return;
        }
        kind.updateList(*database, request, key);
    } catch (const Json::Exception&) {
        answerFail(kind.updateFailure);
        return;
    }
    writeEnvelope(successEnvelope());
}

// The word after the kind's own: "add", "update", "delete", "" or "list"
// (and `other` for words of one kind only). Anything else is a syntax error.
template <typename Record, typename Client>
void dispatch(CommandParser& parser, const RecordKind<Record, Client>& kind,
              const std::function<bool(const std::string&, CommandParser&)>& other = nullptr) {
    const std::string word = parser.popWord();
    if (word == "add") add(parser, kind);
    else if (other && other(word, parser)) return;
    else if (word == "update") update(parser, kind);
    else if (word == "delete") remove(parser, kind);
    else if (word.empty() || word == "list") list(parser, kind);
    else throw CommandParser::SyntaxError(parser);
}

}  // namespace RecordCommands
