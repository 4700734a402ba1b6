/*
 * Binds the packet-forwarder socket publicly, with an empty address, only when allowPublic is
 * boolean true; any other value, or a non-object section, binds to loopback.
 */
#include "Forwarder/ForwarderBindAddress.h"

#include "Util/UdpSocket.h"

BindAddress packetForwarderBindAddress(const Json::Value& udpSection) {
    static const char KEY[] = "allowPublic";
    const Json::Value* allowPublic =
        udpSection.isObject() ? udpSection.find(KEY, KEY + sizeof KEY - 1) : nullptr;
    if (allowPublic != nullptr && allowPublic->isBool() && allowPublic->asBool()) return BindAddress{true, ""};
    return BindAddress{false, UdpSocket::LOOPBACK};
}
