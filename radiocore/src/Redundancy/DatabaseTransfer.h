#pragma once
// A database file sent over a redundancy link in frames of one payload
// each, every frame acknowledged, and checked by its MD5 on arrival.
//
// The receiving side takes no more than the header announced: the header's
// frame count must match its file size, the size is bounded, every frame
// must fill exactly its share of the file, and each wait for the next frame
// is bounded. Paths are board paths.
#include <cstdint>
#include <string>

#include "Redundancy/RedundancyDatagram.h"

class RedundancyLink;

namespace DatabaseTransfer {

// The largest database taken from the peer.
constexpr uint64_t MAXIMUM_FILE_SIZE = 1ULL << 30;
// Sends of the header, and of each frame, before the sender gives up.
constexpr unsigned HEADER_REPEATS = 20;
constexpr unsigned FRAME_REPEATS = 200;
// The receiver waits this many answer times for each frame (the sender
// repeats one after each answer time without acknowledgement).
constexpr unsigned FRAME_WAIT_ANSWER_TIMES = 5;

uint64_t frameCountFor(uint64_t fileSize);
// The MD5 of a file as 32 lower-case hex digits; "" when it cannot be read.
std::string md5OfFile(const std::string& boardPath);

// Sends the file; true once every frame was acknowledged.
bool send(RedundancyLink& link, const std::string& boardPath, uint64_t answerTimeoutMs);

// Takes the file announced by `header` (a database header) into
// `boardPath`, which must exist; true when the whole file arrived and its
// checksum matches. On false the file holds nothing to be used.
bool receive(RedundancyLink& link, const RedundancyProtocol::Datagram& header, const std::string& boardPath,
             uint64_t answerTimeoutMs);

}  // namespace DatabaseTransfer
