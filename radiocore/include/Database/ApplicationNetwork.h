#pragma once
// Application networks: an application endpoint known by a UUID and an EUI,
// with its URL and credentials, kept in memory for the cloud service and the
// console.
#include <json/json.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Database/BinarySearchVector.h"
#include "Database/MemoryList.h"
#include "Database/RowSource.h"
#include "Lora/EUI.h"

// One row of application_networks.
struct ApplicationNetworkRow {
    // "SELECT <every column in reading order> FROM <table>": the full-table
    // query adds ";", a look-up its WHERE clause.
    static const char* const SELECT_FROM;

    int32_t id = -1;
    std::string app_net_id;
    std::string app_net_uuid;
    Lora::EUI eui;
    std::string url;
    Json::Value options;
    std::string created_at;
    std::string updated_at;

    // The row from the current result row of SELECT_FROM.
    static ApplicationNetworkRow fromColumns(const ColumnReader& column);

    // The console's JSON form of the row (console/RowJson.cpp).
    Json::Value toJson() const;
};

class ApplicationNetwork : public BinarySearchVector::ElementTemplate<std::string> {
public:
    using Row = ApplicationNetworkRow;
    static const char* const UPDATE_KEY_MEMBER;
    static const char* const RELOAD_KEY_MEMBER;

    // Key and app_net_uuid from the row's uuid; of the options object only
    // "api_key", "username", "password" and "client_id" are kept.
    explicit ApplicationNetwork(const ApplicationNetworkRow& row);

    // The changes of "eui", "url" and "options" (its four credential
    // members); throws Json::LogicError for a value that is not text-like.
    static std::vector<std::function<void(ApplicationNetwork&)>> changesFromJson(const Json::Value& object);

    std::mutex& mutex() const { return m_mutex; }

    int32_t id = -1;
    std::string app_net_id;
    std::string app_net_uuid;
    Lora::EUI eui;
    std::string url;
    std::string api_key;
    std::string username;
    std::string password;
    std::string client_id;
    std::string created_at;
    std::string updated_at;

private:
    mutable std::mutex m_mutex;
};

class ApplicationNetworkMemoryList : public MemoryList<ApplicationNetwork> {
public:
    // The process's database unless another source is given.
    explicit ApplicationNetworkMemoryList(bool loadNow = false,
                                          RowSource<ApplicationNetworkRow> source = databaseRows());

    static RowSource<ApplicationNetworkRow> databaseRows();
};
