#pragma once
// Where the parts of one request's upload are stored. The upload folder is
// shared with other files of the gateway (the checked firmware image, the app
// store's cookie jar, the daemons' work files), so a client's file name never
// names a file there: each request that uploads gets a folder of its own,
// made fresh inside the upload folder (mode 0700), and the folder goes with
// everything in it once the request is answered, whatever the answer was.
#include <string>
#include <vector>

namespace NRV {
namespace API {

class RequestUploads {
public:
    // `uploadFolder` is a board path.
    explicit RequestUploads(std::string uploadFolder);
    ~RequestUploads();
    RequestUploads(const RequestUploads&) = delete;
    RequestUploads& operator=(const RequestUploads&) = delete;

    const std::string& uploadFolder() const { return m_uploadFolder; }
    // The board path at which a part named `name` (one plain file name) is
    // stored; the request's folder is made on the first call. Empty when the
    // folder could not be made.
    std::string placeFor(const std::string& name);
    // Records a part written to a path that placeFor gave.
    void recordStored(const std::string& path);
    // Whether `path` is a part stored for this request.
    bool isStored(const std::string& path) const;
    // Removes the request's folder with everything in it.
    void removeAll();
    // Removes the folders that requests of an earlier run left behind (a
    // run that ended in the middle of a request).
    void removeLeftovers();

private:
    std::string m_uploadFolder;
    // Board path of this request's folder; empty until a part needs it.
    std::string m_requestFolder;
    std::vector<std::string> m_stored;
};

}  // namespace API
}  // namespace NRV
