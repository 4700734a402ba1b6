#pragma once
// The process-wide list of all devices, sorted by DevAddr.
//
// The list holds its devices through shared pointers: a device found here
// stays alive for its finder after the list lock is released, even when
// another thread removes it meanwhile. The lock guards the vector, the
// expiry cursor and the address reservations only, and is held briefly (one
// lookup, insertion, removal or loader row); a device's own work is
// serialised by its transmit lock. Lock order: a device's transmit lock may
// be held while the list lock is taken, so the list never waits for a
// device's transmit lock while it holds its own.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "Database/BinarySearchVector.h"
#include "Device/Device.h"
#include "nrv/Lock.h"

class DeviceMemoryList {
public:
    using DevicePointer = std::shared_ptr<Device>;

    // A session stays live this long after the device's last uplink unless
    // "network"."leasetime" (minutes) says otherwise.
    static constexpr uint64_t DEFAULT_LEASE_MS = 180 * 60 * 1000;
    // Leases shorter than this never run out.
    static constexpr uint64_t MINIMUM_LEASE_MS = 60000;
    // A device without a live session is removed this long after it was made.
    static constexpr uint64_t DEAD_DEVICE_LIFETIME_MS = 12 * 60 * 60 * 1000;

    // With `load` the devices stored in the database are listed at once.
    explicit DeviceMemoryList(bool load);
    ~DeviceMemoryList() = default;
    DeviceMemoryList(const DeviceMemoryList&) = delete;
    DeviceMemoryList& operator=(const DeviceMemoryList&) = delete;

    // Lists every stored device with a session (see DeviceListLoader.cpp).
    void loadFromDatabase();

    // Stores the device's join in the database and lists it. When a device
    // with the same DevAddr is listed: with `replace` it is taken out first,
    // without it nothing happens and false is answered (the caller keeps
    // its object).
    bool addDevice(const DevicePointer& device, bool replace);
    // Takes the device out of the list; with `deleteFromDatabase` its end
    // device, queue, packets and session are deleted too. False when no
    // device has the DevAddr.
    bool remove(uint32_t devAddr, bool deleteFromDatabase);

    DevicePointer find(uint32_t devAddr) const;
    std::size_t size() const;
    // The listed devices at this moment, in DevAddr order.
    std::vector<DevicePointer> devices() const;

    // Examines up to `maximum` devices, continuing where the last call
    // stopped: renews profiles of live sessions, expires sessions whose
    // lease ran out and removes devices whose session is long dead.
    void expireSessions(std::size_t maximum);

    // Address reservations keep a DevAddr from being handed out twice while
    // its join is under way. reserveAddress succeeds when no device is
    // listed at the address and it is not reserved already.
    bool reserveAddress(uint32_t devAddr);
    void releaseAddress(uint32_t devAddr);
    // Reserves the first address of [first, last] that is neither listed
    // nor reserved; false when every one is taken.
    bool reserveFreeAddress(uint32_t first, uint32_t last, uint32_t& devAddr);

    // "network"."leasetime" in milliseconds.
    static uint64_t leaseMs();

private:
    // The device at the cursor after advancing it; null past the end.
    DevicePointer nextForExpiry();
    void expireOne(const DevicePointer& device);

    mutable NRV::Lock m_lock;
    BinarySearchVector::List<unsigned int, Device> m_devices;
    std::set<uint32_t> m_reserved;
    int32_t m_cursor = -1;
};

// Holds one address reservation for as long as it lives.
class AddressReservation {
public:
    AddressReservation() = default;
    ~AddressReservation() { release(); }
    AddressReservation(const AddressReservation&) = delete;
    AddressReservation& operator=(const AddressReservation&) = delete;

    // Takes over a reservation just made on `list`.
    void hold(DeviceMemoryList& list, uint32_t devAddr);
    void release();
    bool isHeld() const { return m_list != nullptr; }

private:
    DeviceMemoryList* m_list = nullptr;
    uint32_t m_devAddr = 0;
};

// The process's device list; null until start-up creates it.
DeviceMemoryList* currentDeviceList();
void setCurrentDeviceList(DeviceMemoryList* list);
