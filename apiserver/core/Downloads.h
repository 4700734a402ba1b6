#pragma once
// Downloads: a controller leaves the file in the web server's download
// folder and the request layer redirects the client to it. Each download
// gets a fresh folder there whose name holds 128 random bits, so that only
// the client sent to it knows its address; the file keeps its own name, the
// one the client saves it under. The folder goes a little later.
#include <string>

namespace NRV {
namespace API {

class DownloadPlace {
public:
    // Makes a fresh folder for one download of the file `name`, made plain
    // (plainFileName). When no random bits can be drawn or the folder cannot
    // be made, the place is not ready and names nothing.
    explicit DownloadPlace(const std::string& name);

    bool ready() const { return !m_folder.empty(); }
    // The file on the board ("/var/www/tmp/<random>/<name>"): what the
    // envelope's "file" names, and what a tool writes (through Paths::map).
    const std::string& file() const { return m_file; }
    // The file inside the root this process runs in.
    std::string mappedFile() const;
    // The folder inside the root.
    std::string mappedFolder() const;
    // Removes the folder with whatever is in it after `delaySeconds`, in the
    // background: the file is only there for the redirect that follows.
    void removeLater(unsigned delaySeconds = 10) const;
    // Removes the folder now: the download failed and nobody is sent there.
    void discard() const;

private:
    std::string m_folder;
    std::string m_file;
};

// The address of a download file for the redirect: "/tmp/" and the file's
// path under the download folder; a file given by its bare name (or outside
// that folder) by its last path element, as the web server serves it.
std::string downloadLocation(const std::string& file);

}  // namespace API
}  // namespace NRV
