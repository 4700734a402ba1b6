/*
 * Builds a JSON reply object with status, error and result members. It starts failed, with both
 * status and error set to "unknown". setSuccess drops the error, setError drops the result, and
 * setResult leaves the status alone, so the order of calls decides which members remain.
 */
#include <plantlink/Response.h>

namespace NRV {
namespace SCADA {

const std::string Response::KEY_STATUS = "status";
const std::string Response::KEY_ERROR = "error";
const std::string Response::KEY_RESULT = "result";
const std::string Response::VALUE_STATUS_SUCCESS = "success";
const std::string Response::VALUE_STATUS_FAIL = "fail";
const std::string Response::VALUE_STATUS_UNKNOWN = "unknown";

Response::Response() : m_document(Json::objectValue), m_failed(true) {
    m_document[KEY_STATUS] = VALUE_STATUS_UNKNOWN;
    m_document[KEY_ERROR] = VALUE_STATUS_UNKNOWN;
}

void Response::setSuccess() {
    m_document[KEY_STATUS] = VALUE_STATUS_SUCCESS;
    m_document.removeMember(KEY_ERROR);
    m_failed = false;
}

void Response::setError(const std::string text) {
    m_document[KEY_STATUS] = VALUE_STATUS_FAIL;
    m_document[KEY_ERROR] = text;
    m_document.removeMember(KEY_RESULT);
    m_failed = true;
}

// Called after setError, this puts a result back beside the error.
void Response::setResult(const Json::Value value) { m_document[KEY_RESULT] = value; }

bool Response::isSuccess() const { return !m_failed; }

Json::Value Response::getResult() const {
    // The const look-up answers a null value for a missing member.
    return m_document[KEY_RESULT];
}

const Json::Value& Response::getDocument() const { return m_document; }

}  // namespace SCADA
}  // namespace NRV
