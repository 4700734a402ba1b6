/*
 * Installs sensor definitions from a source directory into the custom storage by way of a staging
 * directory. deploy checks the source and clears staging, deploy_impl does the work, and staging
 * is cleared again whatever the outcome. deploy_impl imports each source definition into staging,
 * where it is validated and its decoder is copied beside it. It then looks for clashes with
 * installed custom definitions and copies the staged set into custom storage. Definitions copied
 * to custom storage before a failure stay there.
 */
#include <plantlink/DefinitionsDeployment.h>
#include <plantlink/DefinitionsStorage.h>
#include <plantlink/Env.h>
#include <plantlink/FsNode.h>

#include "ErrorText.h"
#include "PathPrefix.h"

#include <nrv/Paths.h>
#include <nrv/Text.h>

#include <set>
#include <vector>

namespace NRV {
namespace SCADA {

using PlantLink::setErrorText;

bool DefinitionsDeployment::deploy(const std::string& source, bool allowOverwrite, std::string* error) const {
    // Compared as they lie on disk, so that a board path and its mapped form
    // are the same directory.
    const std::string staging = Paths::map(Env::inst().conf().getDfnStagingDir());
    const std::string sourcePath = Paths::map(source);
    // Also treats the two paths as equal when one of them has a single extra trailing slash, so
    // "/s/stage/" counts the same as "/s/stage".
    if (sourcePath == staging || sourcePath + "/" == staging || sourcePath == staging + "/") {
        setErrorText(error, "The source directory should not be the same as the staging directory.");
        return false;
    }
    const FsNode::Mode mode = FsNode(sourcePath).getMode();
    if (mode == FsNode::MODE_NONE) {
        setErrorText(error, "No definition files provided.");
        return false;
    }
    if (mode != FsNode::MODE_DIR) {
        setErrorText(error, "Source directory is not provided.");
        return false;
    }
    if (!FsNode::ensureCleanDir(staging)) {
        setErrorText(error, "Failed to cleanup the staging directory.");
        return false;
    }
    const bool deployed = deploy_impl(sourcePath, allowOverwrite, error);
    // Runs on success and on failure, so staged files do not outlive the call.
    FsNode::ensureCleanDir(staging);
    return deployed;
}

bool DefinitionsDeployment::deploy_impl(const std::string& source, bool allowOverwrite, std::string* error) const {
    const Conf& conf = Env::inst().conf();
    const DefinitionsStorage sourceStorage(source);
    const DefinitionsStorage staging(conf.getDfnStagingDir());
    const DefinitionsStorage custom(conf.getDfnCustomDir());

    std::set<std::string> names;
    sourceStorage.findNames(&names);
    // A source that holds no definitions counts as a success that installs nothing.
    if (names.empty()) return true;
    for (const std::string& name : names) {
        if (!Text::startsWith(name, "lora/")) {
            setErrorText(error, "Only LoRaWAN sensors are currently supported.");
            return false;
        }
    }
    std::string sourceCanonical;
    // The canonical form resolves symbolic links, so isInside below catches a decoder that is
    // reached through a link leading out of the source.
    if (!FsNode(Paths::map(source)).realPath(&sourceCanonical)) {
        setErrorText(error, "Bad source directory.");
        return false;
    }

    for (const std::string& name : names) {
        DefinitionSpec spec;
        if (!sourceStorage.getSpec(name, &spec, error)) return false;
        if (spec.decoderPath.empty()) {
            setErrorText(error, "LoRaWAN decoder is not defined for [%s] sensor definition.", name.c_str());
            return false;
        }
        std::string decoderCanonical;
        if (!FsNode(spec.decoderPath).realPath(&decoderCanonical)) {
            setErrorText(error, "Invalid sensor definition [%s]: no decoder file found.", name.c_str());
            return false;
        }
        if (!PlantLink::isInside(decoderCanonical, sourceCanonical)) {
            setErrorText(error, "Invalid sensor definition [%s]: bad decoder file location.", name.c_str());
            return false;
        }
        // Importing into staging points the decoder entry at a copy beside the definition and
        // re-reads the result.
        if (!staging.importSpec(name, spec, error)) return false;
    }

    std::set<std::string> staged;
    staging.findNames(&staged);
    if (!allowOverwrite) {
        std::set<std::string> installed;
        custom.findNames(&installed);
        std::vector<std::string> conflicts;
        for (const std::string& name : staged) {
            // A name counts as a conflict only when the installed copy still reads as valid, so a
            // broken installed definition is replaced without complaint.
            if (installed.count(name) != 0 && custom.getSpec(name, nullptr, error)) conflicts.push_back(name);
        }
        if (conflicts.size() == 1) {
            setErrorText(error,
                         "Sensor definition [%s] is already installed. Please remove the custom sensor definition, "
                         "or enable \"Allow Overwrite\" to replace it.",
                         conflicts[0].c_str());
            return false;
        }
        // The set is sorted, so the message names the two alphabetically first conflicts, however
        // many there are.
        if (conflicts.size() > 1) {
            setErrorText(error,
                         "Sensor definitions [%s], [%s] are already installed. Please remove the custom sensor "
                         "definitions, or enable \"Allow Overwrite\" to replace them.",
                         conflicts[0].c_str(), conflicts[1].c_str());
            return false;
        }
    }

    for (const std::string& name : staged) {
        DefinitionSpec spec;
        // A staged entry that cannot be read is skipped and does not stop the loop.
        if (!staging.getSpec(name, &spec, nullptr)) continue;
        if (!custom.importSpec(name, spec, error)) return false;
    }
    return true;
}

bool DefinitionsDeployment::deleteOne(const std::string& name, std::string* error) const {
    return DefinitionsStorage(Env::inst().conf().getDfnCustomDir()).deleteOne(name, error);
}

// Never sets the error text; it returns whatever DefinitionsStorage::deleteAll returns, and that
// always reports true.
bool DefinitionsDeployment::deleteAll(std::string*) const {
    return DefinitionsStorage(Env::inst().conf().getDfnCustomDir()).deleteAll();
}

}  // namespace SCADA
}  // namespace NRV
