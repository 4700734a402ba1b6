#pragma once
// Field changes collected from the members of an update object. Each helper
// converts the member at once (a conversion error throws before any field is
// touched) and queues the assignment for when every member has converted.
#include <json/json.h>

#include <functional>
#include <string>
#include <vector>

#include "Database/Nullable.h"

namespace RecordChanges {

template <typename Record>
using Changes = std::vector<std::function<void(Record&)>>;

// Null clears the field; anything else goes through the unsigned conversion
// and is cut to the field's width.
template <typename Record, typename Owner, typename T>
void addUnsigned(Changes<Record>& changes, const Json::Value& value, Nullable<T> Owner::*field) {
    if (value.isNull()) {
        changes.push_back([field](Record& record) { (record.*field).setNull(); });
        return;
    }
    T number = static_cast<T>(value.asUInt());
    changes.push_back([field, number](Record& record) { (record.*field).setValue(number); });
}

// Null gives `nullValue` (itself null or a default); a number sets the field.
template <typename Record, typename Owner>
void addFloat(Changes<Record>& changes, const Json::Value& value, Nullable<float> Owner::*field,
              Nullable<float> nullValue = Nullable<float>()) {
    if (value.isNull()) {
        changes.push_back([field, nullValue](Record& record) {
            if (nullValue.isNull()) (record.*field).setNull();
            else (record.*field).setValue(nullValue.value());
        });
        return;
    }
    float number = value.asFloat();
    changes.push_back([field, number](Record& record) { (record.*field).setValue(number); });
}

template <typename Record, typename Owner>
void addText(Changes<Record>& changes, const Json::Value& value, std::string Owner::*field) {
    std::string text = value.asString();
    changes.push_back([field, text](Record& record) { record.*field = text; });
}

template <typename Record, typename Owner>
void addBool(Changes<Record>& changes, const Json::Value& value, bool Owner::*field) {
    bool flag = value.asBool();
    changes.push_back([field, flag](Record& record) { record.*field = flag; });
}

}  // namespace RecordChanges
