/*
 * Builds, compares and merges gateway status snapshots whose counters and acknowledgement ratio
 * are nullable. fresh() starts a snapshot at the current UTC time with every counter at 0 and the
 * ratio at 1. fromReport() takes over only the fields a report carries. accumulate() folds later
 * snapshots into a running one.
 */
#include "Lora/GatewayStat.h"

#include <tuple>

namespace {

auto fieldsOf(const TimeRecord& time) {
    // The tuple comparison covers the valid flag and every time field down to microseconds.
    return std::tie(time.valid, time.year, time.month, time.day, time.hour, time.minute, time.second,
                    time.microsecond);
}

template <typename T>
bool presentAndEqual(const Nullable<T>& first, const Nullable<T>& second) {
    // Two null values count as unequal, so equals() is false whenever any field is null on either
    // side, even on both.
    return !first.isNull() && !second.isNull() && first.value() == second.value();
}

void addCount(Nullable<uint32_t>& total, const Nullable<uint32_t>& count) {
    // A null count leaves the total as it is. A null total starts from 0, so null plus 5 gives 5.
    if (!count.isNull()) total.setValue(total.valueOr(0) + count.value());
}

template <typename T>
void copyIfPresent(Nullable<T>& target, const Nullable<T>& source) {
    if (!source.isNull()) target.setValue(source.value());
}

}  // namespace

GatewayStat GatewayStat::fresh() {
    GatewayStat status;
    currentUtcTime(status.time);
    for (Nullable<uint32_t>* count : {&status.rxnb, &status.rxok, &status.rxfw, &status.dwnb, &status.txnb})
        count->setValue(0);
    status.ackr.setValue(1.0f);
    return status;
}

GatewayStat GatewayStat::fromReport(const GatewayStatusReport& report) {
    GatewayStat status;
    // Without a report time the snapshot keeps a default TimeRecord.
    if (!report.time.isNull()) status.time = report.time.value();
    copyIfPresent(status.rxnb, report.received);
    copyIfPresent(status.rxok, report.receivedOk);
    copyIfPresent(status.rxfw, report.forwarded);
    copyIfPresent(status.ackr, report.ackRatio);
    copyIfPresent(status.dwnb, report.downlinks);
    copyIfPresent(status.txnb, report.transmitted);
    return status;
}

bool GatewayStat::equals(const GatewayStat& other) const {
    return fieldsOf(time) == fieldsOf(other.time) && presentAndEqual(rxnb, other.rxnb) &&
           presentAndEqual(rxok, other.rxok) && presentAndEqual(rxfw, other.rxfw) &&
           presentAndEqual(ackr, other.ackr) && presentAndEqual(dwnb, other.dwnb) &&
           presentAndEqual(txnb, other.txnb);
}

void GatewayStat::accumulate(const GatewayStat& report) {
    // The time is taken from the report unconditionally, even if the report's time is not valid.
    time = report.time;
    addCount(rxnb, report.rxnb);
    addCount(rxok, report.rxok);
    addCount(rxfw, report.rxfw);
    addCount(dwnb, report.dwnb);
    addCount(txnb, report.txnb);
    // Averages the old ratio with the new one, so older reports lose half their weight at each
    // call: 1.0 then 0.5 gives 0.75. A null ratio takes the report's value unchanged.
    if (!report.ackr.isNull()) ackr.setValue((ackr.valueOr(report.ackr.value()) + report.ackr.value()) / 2);
}
