/*
 * Holds the four process-wide UDP sockets; each is a function-local static, created on first use
 * and shared by every caller.
 */
#include "Process/ProcessSockets.h"

#include "Util/UdpSocket.h"

UdpSocket& upstreamSocket() {
    static UdpSocket socket;
    return socket;
}

UdpSocket& downstreamSocket() {
    static UdpSocket socket;
    return socket;
}

UdpSocket& appDataUpSocket() {
    static UdpSocket socket;
    return socket;
}

UdpSocket& appDataDownSocket() {
    static UdpSocket socket;
    return socket;
}
