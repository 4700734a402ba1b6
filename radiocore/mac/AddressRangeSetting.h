#pragma once
// The configured DevAddr range ("addressRange" {"start", "end"}, hex texts).
// Its bounds are network addresses: the 25 low bits of a DevAddr, below the
// NwkID. The device list loader keeps stored devices inside it and the
// address allocator draws new addresses from it.
#include <cstdint>

struct NetworkAddressRange {
    static constexpr uint32_t ADDRESS_MASK = 0x01FFFFFF;

    uint32_t start = 0;
    uint32_t end = ADDRESS_MASK;
    // False when the bounds are reversed; such a range holds nothing and
    // the loader deletes nothing because of it.
    bool valid = true;

    bool contains(uint32_t devAddr) const {
        const uint32_t address = devAddr & ADDRESS_MASK;
        return address >= start && address <= end;
    }
};

// The range of the configuration read now. Without "addressRange" the whole
// network address space is allowed, so that a configuration without the key
// never makes the loader delete stored devices.
NetworkAddressRange configuredAddressRange();
