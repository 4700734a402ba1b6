#pragma once
// The answer of every API operation: the JSON envelope written back to the
// client, together with the HTTP status code of the answer's status line.
//
// Envelope members: "status" ("success", "fail" or "unknown"), "code" (the
// HTTP code), "error" (present on failure and after a reset) and "result".
// Controllers may add "type", "file" and "files", which steer the response
// writing (downloads, uploads, files to remove after the next request).
#include <cstdint>
#include <memory>
#include <string>

#include <json/json.h>

namespace NRV {
namespace API {

class Response : public Json::Value {
public:
    static const char* const KEY_STATUS;
    static const char* const KEY_CODE;
    static const char* const KEY_ERROR;
    static const char* const KEY_RESULT;
    static const char* const KEY_TYPE;
    static const char* const KEY_FILE;
    static const char* const KEY_FILES;
    static const char* const KEY_REFERRER;

    static const char* const STATUS_SUCCESS;
    static const char* const STATUS_FAIL;
    static const char* const STATUS_UNKNOWN;

    // A reset response: 501 "unknown", failed.
    Response();
    // Takes over an envelope; a missing "status" reads "unknown" and a
    // missing "code" 501. Anything but a JSON object counts as an empty one.
    explicit Response(const Json::Value& value);
    Response(const Response&) = default;
    Response& operator=(const Response&) = default;
    // Moves hand a large answer on without copying it.
    Response(Response&&) noexcept = default;
    Response& operator=(Response&&) noexcept = default;
    virtual ~Response();

    // Takes over an envelope whose "code" is an integer number; any other
    // value resets the response.
    Response& operator=(const Json::Value& value);

    void reset();
    void setSuccess();
    void setError(const std::string& text, uint32_t code);
    void setResult(const Json::Value& result);
    // Takes the result over without copying it (large answers).
    void setResult(Json::Value&& result);
    void setResult(const std::string& key, const Json::Value& value);
    // Takes the result from a JSON text in the plain form a program writes
    // (see appendStyledPlainJson), kept as the text it has in the answer: a
    // list of thousands of rows is then never held as values. Such a result
    // is no "result" member of the envelope value; getResult() reads it when
    // asked. False, and the response unchanged, for any other text.
    bool setResultText(const std::string& text);
    // The result kept as answer text, or null: laid out as the envelope's
    // "result" member, a member of the root and so one level deep.
    const std::string* styledResult() const { return m_styledResult.get(); }
    static constexpr unsigned STYLED_RESULT_DEPTH = 1;
    // Takes over a result text in that layout: a changed styledResult().
    void setStyledResult(std::string&& styled);

    // The "result" member, or the null value (never created here).
    const Json::Value& getResult() const;
    bool hasResult() const;
    bool isSuccess() const { return !m_failed; }
    bool isError() const { return m_failed; }
    int32_t getCode() const { return m_code; }
    // "error" when it is a text; otherwise "No error" for 200, else "Unknown".
    std::string getErrorText() const;
    // "404 Not Found" and so on; "500 Internal Server Error" for codes
    // without a text of their own.
    std::string getStatusText() const;
    static std::string statusText(int32_t code);

private:
    void dropStyledResult();
    void takeStyledResult(std::shared_ptr<std::string>&& styled);

    int32_t m_code;
    bool m_failed;
    // Shared by copies: neither changes once set.
    std::shared_ptr<const std::string> m_styledResult;
    mutable std::shared_ptr<const Json::Value> m_readResult;
};

}  // namespace API
}  // namespace NRV
