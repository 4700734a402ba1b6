#pragma once
// Helpers the upload commands share with their callbacks.
#include <cstdint>
#include <string>

#include <json/json.h>

namespace NRV {
namespace GWX {
namespace UploadFrame {

// The lower-cased extension of a file name ("" when it has none).
std::string fileExtension(const std::string& fileName);
// The opening of most upload callbacks: the stored file's size (logged; -1
// when it cannot be read), after the upload pause.
int64_t takeStoredFile(const std::string& storedPath);
// The announced package size, request data "info"."fileSize", when it is an
// unsigned 64-bit JSON integer.
bool announcedFileSize(const Json::Value& data, uint64_t& size);
// The announcement run before a large upload: `tool` gets "-s <size>" when
// the request announces the size (else a warning that `fileWhat`'s size is
// missing). Its exit status; `sized`/`size` tell the announced size.
struct PreUpload {
    int status = 0;
    bool sized = false;
    uint64_t size = 0;
};
PreUpload runPreUploadTool(const std::string& tool, const Json::Value& data, const std::string& logTag,
                           const char* fileWhat);
// Whether `name` can stand as one file name inside a folder.
bool isPlainFileName(const std::string& name);

}  // namespace UploadFrame
}  // namespace GWX
}  // namespace NRV
