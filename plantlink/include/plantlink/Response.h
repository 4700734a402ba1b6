#pragma once
// Outcome of a library operation: the document {"status", "error", "result"}
// and a failure flag.
//   fresh:        {"status":"unknown","error":"unknown"}, failed
//   setSuccess:   "status":"success", no "error", not failed
//   setError(t):  "status":"fail", "error":t, no "result", failed
//   setResult(v): "result":v, status and flag unchanged
#include <json/value.h>
#include <string>

namespace NRV {
namespace SCADA {

class Response {
public:
    static const std::string KEY_STATUS;
    static const std::string KEY_ERROR;
    static const std::string KEY_RESULT;
    static const std::string VALUE_STATUS_SUCCESS;
    static const std::string VALUE_STATUS_FAIL;
    static const std::string VALUE_STATUS_UNKNOWN;

    Response();

    void setSuccess();
    void setError(const std::string text);
    void setResult(const Json::Value value);

    bool isSuccess() const;
    // The "result" member; a null value when there is none.
    Json::Value getResult() const;
    // The whole document, to hand on to a caller.
    const Json::Value& getDocument() const;

private:
    Json::Value m_document;
    bool m_failed;
};

}  // namespace SCADA
}  // namespace NRV
