// Stand-ins; see Process/PendingServices.h.
#include "Process/PendingServices.h"

#include "nrv/Logger.h"

bool writeForwarderConfiguration(ForwarderCard, const std::string& loraPath, const std::string&, const std::string&,
                                 const std::string&) {
    NRV_LOG_ERROR("Packet forwarder configuration for '%s' not written: no writer in this build", loraPath.c_str());
    return false;
}
