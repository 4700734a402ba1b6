#pragma once
// The staging folder of the message stores. A message is written there
// first and moved into its status folder by rename, so a status folder never
// shows a file half written. Messages may be held back and moved together:
// their files are then flushed to the device once for all of them instead
// of once each, renamed in the order staged, and each status folder touched
// is flushed once. After a power cut a message is in its folder whole, or
// not there.
//
// The staging folder is one that the area made for itself (mkdtemp, mode
// 0700) inside a folder that every account may write (/tmp): nobody else
// can have put a link there that would send message texts elsewhere, nor a
// folder of their own in which they could swap a staged file before it is
// moved into a box. It goes with the area.
//
// A status folder on another file system than the staging folder (the
// board's /tmp is a RAM disk) cannot take a staged file by rename: the text
// is copied into the landing folder first, on the status folders' file
// system but outside them, and renamed from there. A status folder thus
// only ever gains whole files named by their guid.
#include <cstddef>
#include <string>
#include <vector>

namespace NRV {
namespace GWX {

class StagingArea {
public:
    // What the names of the staging folders begin with.
    static const char* const FOLDER_PREFIX;  // "sms."

    // Board paths. The staging folder is made inside `parent` (created with
    // its parents when missing); the landing folder when a copy first needs
    // it. Copies live there only within one commit on the request thread,
    // so the files found there now were left by a crash: they are removed.
    StagingArea(const std::string& parent, const std::string& landingFolder);
    // Removes the staging folder with whatever is still staged in it.
    ~StagingArea();
    StagingArea(const StagingArea&) = delete;
    StagingArea& operator=(const StagingArea&) = delete;

    // Removes the staging folders inside `parent` that an earlier run left
    // (a crash while messages waited); called at start, before any area is
    // made. Their board paths.
    static std::vector<std::string> removeLeftovers(const std::string& parent);

    // Moves into `folder` (a board path) come only from commit() until it
    // is called; otherwise each stage() moves its message at once.
    void hold();
    bool isHolding() const { return m_holding; }

    // Writes a message's text for `folder`/`guid` into the staging folder;
    // unless held, it is moved at once. False (logged, nothing left behind)
    // when the text could not be written or, unheld, moved.
    bool stage(const std::string& folder, const std::string& guid, const std::string& text);
    // Whether a held message waits for `folder`/`guid`.
    bool isStaged(const std::string& folder, const std::string& guid) const;
    // The guids of the held messages for `folder` that no file of the
    // folder had when they were staged (the others replace one).
    std::vector<std::string> stagedNewGuids(const std::string& folder) const;
    // Drops the held messages for `folder`/`guid` (every guid when `guid` is
    // null); false when there were none.
    bool unstage(const std::string& folder, const std::string* guid);

    // Moves the held messages into their folders and stops holding. The
    // messages are counted in the order staged since hold(), dropped ones
    // included: the count of the first that could not be moved (it and the
    // ones after it are discarded), or the count of all when every one is in
    // place.
    std::size_t commit();

private:
    struct Staged {
        std::string folder;  // board path of the status folder
        std::string guid;
        std::string file;  // the staged file, mapped
        std::size_t order;
        bool replaces;  // a file of its name was in the folder when staged
    };

    // Moves `staged` in order; the position of the first failure, or its size.
    std::size_t moveAll(std::vector<Staged>& staged) const;

    // A copy of a staged file in the landing folder (mapped path in `copy`);
    // false with errno set.
    bool copyToLanding(const Staged& staged, std::string& copy) const;

    std::string m_parent;
    std::string m_folder;  // board path; empty when it could not be made
    std::string m_landingFolder;
    bool m_holding = false;
    std::size_t m_count = 0;  // staged since hold()
    std::vector<Staged> m_staged;
};

}  // namespace GWX
}  // namespace NRV
