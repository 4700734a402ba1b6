#pragma once
// A MAC command that the network server sends to one end device.
//
// The controller keeps the command's bytes (identifier first) ready to be
// copied into the next downlink, and a pending flag that says whether the
// command is to go out. Controllers live inside their device record and are
// touched only under its protection.
#include <cstddef>
#include <cstdint>

#include "Lora/DataRecord.h"

class OptionController {
public:
    // The prepared command: identifier and parameters, up to 25 bytes.
    using CommandRecord = DataRecordVL<unsigned short, 25>;

    virtual ~OptionController() = default;
    OptionController(const OptionController&) = delete;
    OptionController& operator=(const OptionController&) = delete;

    virtual void enable();
    virtual void disable();
    virtual bool isPending() const;
    // Fills the parameters from the configuration; several commands have
    // nothing to fill.
    virtual void buildCommand() = 0;
    // Commands with one numeric parameter take it here; others ignore it.
    virtual void setParameter(uint32_t value);
    // Commands whose parameters come as ready bytes take them here. False,
    // with the command unchanged, when the class takes no payload or the
    // count is not the size of its parameters.
    virtual bool setPayload(const uint8_t* bytes, std::size_t count);

    const CommandRecord& getCommand() const { return command; }

protected:
    // The command starts empty (length 0) until its payload is given.
    OptionController() = default;
    // The command starts as `cid` followed by zero parameter bytes.
    OptionController(uint8_t cid, uint16_t length);

    uint8_t pending = 0;
    CommandRecord command;
};
