#pragma once
// Bus consumer of received uplinks: decodes each with its sensor's decoder
// and pushes the event with the result appended as "uplinkDecoded".
#include "IBus.h"
#include "UplinkDecoder.h"

namespace NRV { namespace SCADA { class SensorMap; } }

class LoRaWANDecoder : public IBusConsumer {
public:
    // Neither is owned. The limits are those of every decoder run.
    LoRaWANDecoder(NRV::SCADA::SensorMap* sensorMap, IBus* bus,
                   uint32_t timeLimitMs = UplinkDecoder::DEFAULT_TIME_LIMIT_MS,
                   size_t heapLimitBytes = UplinkDecoder::DEFAULT_HEAP_LIMIT_BYTES);

    void consume(BusMessage& message) override;

    UplinkDecoder& uplinkDecoder() { return m_decoder; }

private:
    NRV::SCADA::SensorMap* m_sensorMap;
    IBus* m_bus;
    UplinkDecoder m_decoder;
};
