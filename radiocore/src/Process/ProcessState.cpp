/*
 * Holds the version text and the single process-wide RuntimeSettings and ProcessIdentity, each
 * created on first use.
 */
#include "Process/ProcessIdentity.h"
#include "Process/RuntimeSettings.h"

const char* const RADIOCORE_VERSION = "2.6.38";

RuntimeSettings& runtimeSettings() {
    static RuntimeSettings settings;
    return settings;
}

ProcessIdentity& processIdentity() {
    static ProcessIdentity identity;
    return identity;
}
