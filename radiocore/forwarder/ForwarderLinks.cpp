/*
 * Holds one process-wide ForwarderLinks, created on first access.
 */
#include "Forwarder/ForwarderLinks.h"

ForwarderLinks& forwarderLinks() {
    static ForwarderLinks links;
    return links;
}
