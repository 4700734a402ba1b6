#pragma once
// The system firmware image between its check and its upgrade. The check
// tool writes the image it passed, and the upgrade tool reads it, in the
// upload folder, which every local account on the board may write: the
// image is never given a fixed name there that someone else could make
// first (a link leading elsewhere, a file of their own), but lies in a
// folder that this process made for it, and the folder goes once the image
// is no longer needed. Used on the request thread only.
#include <string>

namespace NRV {
namespace GWX {

class CheckedFirmwareImage {
public:
    static CheckedFirmwareImage& instance();

    // A fresh folder of its own for the check tool to write an image in:
    // the board path of the image to be; empty when no folder could be made.
    std::string placeForCheck();
    // The check passed: the image at `place` (from placeForCheck) is kept
    // for the upgrade, in place of an image kept before.
    void keep(const std::string& place);
    // The check did not run: its place goes, an image kept before stays.
    void discard(const std::string& place);
    // The check failed: the kept image goes too.
    void drop();
    // Hands the kept image over to the upgrade, which discards it once its
    // tool has ended: its board path, empty when none is kept.
    std::string take();
    // Removes the images that an earlier run of the program left.
    void removeLeftovers();

private:
    CheckedFirmwareImage() = default;

    std::string m_kept;
};

}  // namespace GWX
}  // namespace NRV
