// The device's downlink operations, which hand over to its transmit
// controller, and the links that connect the controller to the uplink and
// join paths.
#include "Database/NetworkStatistics.h"
#include "Device/Device.h"
#include "Device/DownlinkLinks.h"
#include "Lora/ChannelPlan.h"
#include "Lora/GatewayMemoryList.h"
#include "Lora/MacLinks.h"
#include "Util/StatisticsCount.h"
#include "Util/HexText.h"
#include "nrv/Logger.h"

// A function-local static, so the process has one DownlinkLinks, built on first use. Callers fill
// in its functions; a function left empty is skipped by its users.
DownlinkLinks& downlinkLinks() {
    static DownlinkLinks links;
    return links;
}

// Every operation that touches m_transmit from outside takes the device's transmit lock, so only
// one thread uses the controller at a time.
bool Device::queueDownlink(const Lora::FrameApplicationData& entry) {
    NRV::LockGuard guard(m_transmitLock);
    return m_transmit.queueFrame(entry);
}

void Device::removeQueuedDownlink(int32_t queueId) {
    NRV::LockGuard guard(m_transmitLock);
    m_transmit.removeQueuedFrame(queueId);
}

void Device::clearDownlinkQueue() {
    NRV::LockGuard guard(m_transmitLock);
    m_transmit.clearQueue();
}

// The ADR tick runs on every call, even when no frame is ready. Only after that are the pull
// address and the primary check consulted.
void Device::transmitIfReady(uint64_t gatewayEui, const Lora::TransmitWindow& window) {
    NRV::LockGuard guard(m_transmitLock);
    m_transmit.tickAdr();
    if (!m_transmit.IsFrameReadyToTransmit()) return;

    sockaddr_in pullAddress{};
    if (std::shared_ptr<GatewayMemoryList> gateways = currentGatewayList()) {
        NRV::LockGuard listGuard(gateways->lock());
        pullAddress = gateways->getPullAddress(gatewayEui);
    }
    // A zero port means there is no gateway list or no known pull address for this gateway. The
    // frame is unscheduled rather than sent.
    if (pullAddress.sin_port == 0) {
        NRV_LOG_DEBUG("GW:%s| Pull port unknown, cannot transmit", euiText(gatewayEui).c_str());
        m_transmit.unscheduleFrame();
        return;
    }
    const DownlinkLinks& links = downlinkLinks();
    // When the primary check is set and reports false, nothing is sent and the frame stays
    // scheduled. When the check is not set, the server transmits.
    if (links.isActivePrimary && !links.isActivePrimary()) return;
    transmitInWindow(gatewayEui, pullAddress, window);
}

// Reached from transmitIfReady with the transmit lock held. The counters rise before TransmitFrame
// runs, whether or not it succeeds. A window of any other kind counts only in the total.
bool Device::transmitInWindow(uint64_t gatewayEui, const sockaddr_in& pullAddress,
                              const Lora::TransmitWindow& window) {
    DeviceTransmitController::SentCounts& counts = m_transmit.sentCounts();
    NetworkStatistics& statistics = networkStatistics();
    switch (window.kind) {
        case Lora::TransmitWindow::RX1:
            ++counts.rx1;
            addCount(statistics.tx_1st_wnd);
            break;
        case Lora::TransmitWindow::RX2:
            ++counts.rx2;
            addCount(statistics.tx_2nd_wnd);
            break;
        case Lora::TransmitWindow::PING_SLOT:
            ++counts.pingSlot;
            addCount(statistics.tx_ping_slot);
            break;
        default:
            break;
    }
    ++counts.total;
    return m_transmit.TransmitFrame(gatewayEui, pullAddress, window);
}

void Device::addGatewayCandidate(uint64_t gatewayEui) {
    NRV::LockGuard guard(m_transmitLock);
    m_transmit.bestGateways().addCandidate(gatewayEui);
}

// Unlike the other controller operations, this takes no transmit lock.
void Device::requestTxParamSetup() { m_transmit.macCommands().txParamSetup.enable(); }

// Worked examples: sub-bands 1 and 2 use the low 16 bits of mask 0 and sub-bands 3 and 4 its high
// 16 bits. Sub-bands 5 and 6 use the low half of mask 1, and sub-bands 7 and up its high half.
// Plans that support a CFList always use the low half of mask 0.
void Device::getChannelMaskBytes(uint8_t mask[2]) const {
    const Lora::ChannelPlan* plan = Lora::currentChannelPlan;
    uint32_t word = getProfileChannelMask(0);
    bool highHalf = false;
    if (plan != nullptr && !plan->isCfListSupported()) {
        // Of the 64-channel plans only the half that holds the sub-band.
        const uint8_t subBand = plan->getFrequencySubBand();
        if (subBand > 4) word = getProfileChannelMask(1);
        highHalf = (subBand > 2 && subBand <= 4) || subBand > 6;
    }
    // The chosen half is written low byte first.
    const uint16_t half = static_cast<uint16_t>(highHalf ? word >> 16 : word);
    mask[0] = static_cast<uint8_t>(half);
    mask[1] = static_cast<uint8_t>(half >> 8);
}

void connectDownlinkSide(MacLinks& links) {
    // The hooks that reach the controller directly take the device's transmit lock themselves. The
    // queueing hooks rely on queueDownlink, which takes the lock.
    links.newFrame = [](Device& device, const Lora::ReceivedFrame& frame, bool repeat) {
        NRV::LockGuard guard(device.transmitLock());
        device.transmitController().NewFrame(frame, repeat);
    };
    links.receiveOptions = [](Device& device, const Lora::ReceivedFrame& frame, const uint8_t* commands,
                              std::size_t count) {
        NRV::LockGuard guard(device.transmitLock());
        device.transmitController().ReceiveOption(frame, commands, count);
    };
    links.queueDownlink = [](Device& device, const RestoredDownlink& downlink) {
        // The payload is copied, then the queue settings stored with the restored downlink replace
        // the copy's.
        Lora::FrameApplicationData entry = downlink.payload;
        entry.port = downlink.port;
        entry.confirmed = downlink.confirmed;
        entry.retryMaximum = downlink.retryMax;
        entry.queueId = downlink.queueId;
        return device.queueDownlink(entry);
    };
    links.queueJoinAccept = [](Device& device, const Lora::Frame& joinAccept) {
        Lora::FrameApplicationData entry;
        entry.assign(joinAccept.data, joinAccept.length);
        // Only the frame bytes and the join-response flag are set; every other queue setting keeps
        // its default.
        entry.joinResponse = true;
        return device.queueDownlink(entry);
    };
    links.addGatewayCandidate = [](Device& device, uint64_t gatewayEui) { device.addGatewayCandidate(gatewayEui); };
}
