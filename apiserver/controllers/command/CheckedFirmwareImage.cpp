/*
 * Holds, for the whole process, at most one firmware image that passed its check, from its
 * creation until the upgrade takes it. placeForCheck makes a fresh folder under the upload folder
 * and names the image path inside it. After the check, keep records that path and discards any
 * image kept before, while discard removes a path that is not kept. take hands the kept path to
 * the upgrade and forgets it, and drop removes it. removeLeftovers clears folders left by earlier
 * runs.
 */
#include "controllers/command/CheckedFirmwareImage.h"

#include <nrv/FirstUse.h>
#include <nrv/Logger.h>

#include "session/TemporaryFiles.h"

namespace NRV {
namespace GWX {

namespace {

// The upload folder, where the free space for an upgrade is measured too.
const char* const IMAGE_FOLDER = "/var/tmp";
// removeLeftovers finds this program's folders by this prefix.
const char* const FOLDER_PREFIX = "firmware-image.";
// The name the tools give the image in its folder.
const char* const IMAGE_NAME = "/upgrade.bin";

}  // namespace

CheckedFirmwareImage& CheckedFirmwareImage::instance() {
    return makeOnFirstUse<CheckedFirmwareImage>([] { return new CheckedFirmwareImage(); });
}

std::string CheckedFirmwareImage::placeForCheck() {
    const std::string folder = API::makeOwnFolder(IMAGE_FOLDER, FOLDER_PREFIX);
    // An empty place tells the caller that no folder exists to write in.
    if (folder.empty()) return std::string();
    return folder + IMAGE_NAME;
}

void CheckedFirmwareImage::keep(const std::string& place) {
    drop();
    m_kept = place;
}

void CheckedFirmwareImage::discard(const std::string& place) {
    // An empty place is skipped, so a drop with nothing kept logs no warning.
    if (!place.empty() && !API::removeKeptFile(place, IMAGE_FOLDER))
        NRV_LOG_WARNING("[COMMAND] The firmware image [%s] was not removed", place.c_str());
}

void CheckedFirmwareImage::drop() {
    discard(m_kept);
    m_kept.clear();
}

std::string CheckedFirmwareImage::take() {
    std::string kept;
    // The swap leaves m_kept empty, so a later keep or drop cannot remove the image that the
    // upgrade now owns.
    kept.swap(m_kept);
    return kept;
}

void CheckedFirmwareImage::removeLeftovers() {
    for (const std::string& path : API::removeOwnFolderLeftovers(IMAGE_FOLDER, FOLDER_PREFIX))
        NRV_LOG_INFO("[COMMAND] Removed the firmware image [%s] of an earlier run", path.c_str());
}

}  // namespace GWX
}  // namespace NRV
