/*
 * Tests the framed file transfer over two links bound to the pair's test addresses. Whole files
 * must arrive byte for byte. Headers that do not add up must be refused before any acknowledgement
 * or write, and missing, short, long or corrupt frames must fail the receive. The sender must
 * repeat unanswered frames and give up on a silent peer, and a missing file must send nothing.
 * Each case writes its files with writeBoardFile and opens a fresh LinkPair.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "Redundancy/DatabaseTransfer.h"
#include "Redundancy/RedundancyLink.h"
#include "RedundancyTestSupport.h"
#include "TestRoot.h"

namespace {

using namespace RedundancyProtocol;
using namespace RedundancyTest;
using NRV::Testing::readBoardFile;
using NRV::Testing::writeBoardFile;

// Both ends use these paths. RECEIVED is rewritten before each receive, so the content of an
// earlier case cannot pass as a result.
const char* const SENT = "/var/run/lora/transfer-sent.db";
const char* const RECEIVED = "/var/run/lora/transfer-received.db";

// Two ends of a link that accept each other only.
struct LinkPair {
    // Port 0 lets each end take a free port, read back with localPort, so each side is told the
    // other's real port.
    LinkPair() {
        EXPECT_TRUE(sender.open(address(PRIMARY), 0));
        EXPECT_TRUE(receiver.open(address(SECONDARY), 0));
        sender.acceptPeer(address(SECONDARY), receiver.localPort());
        receiver.acceptPeer(address(PRIMARY), sender.localPort());
    }
    RedundancyLink sender;
    RedundancyLink receiver;
};

// The bytes vary with the index, so a frame that is shifted, dropped or repeated changes the
// content. Example: index 7 gives (217 + 1) & 0xFF = 218, and index 0 gives a zero byte.
std::string patterned(std::size_t size) {
    std::string content(size, '\0');
    for (std::size_t index = 0; index < size; ++index) {
        content[index] = static_cast<char>((index * 31 + index / 7) & 0xFF);
    }
    return content;
}

// Waits for the header, then takes the file.
bool receiveFile(RedundancyLink& link) {
    Datagram header;
    if (!link.receive(header, 5000)) return false;
    // Emptying the file first keeps a stale copy from passing for the received one.
    writeBoardFile(RECEIVED, "", 0600);
    return DatabaseTransfer::receive(link, header, RECEIVED, ANSWER_MS);
}

// number carries the frame count, size carries the byte count and the payload carries the MD5
// text. The cases below make these disagree on purpose.
Datagram header(uint64_t frames, uint64_t size, const std::string& checksum) {
    Datagram datagram;
    datagram.type = DATABASE_HEADER;
    datagram.number = frames;
    datagram.size = size;
    datagram.setPayloadText(checksum);
    return datagram;
}

Datagram frame(uint64_t number, const std::string& bytes) {
    Datagram datagram;
    datagram.type = DATA_FRAME;
    datagram.number = number;
    datagram.size = bytes.size();
    datagram.payload.assign(bytes.begin(), bytes.end());
    return datagram;
}

// Files whose sizes sit around the frame size arrive byte for byte.
TEST(DatabaseTransferTest, FilesArriveWholeInFramesOfOnePayload) {
    struct Case {
        std::size_t size;
        uint64_t frames;
    };
    // The sizes sit around PAYLOAD_SIZE. 1 byte and PAYLOAD_SIZE bytes fit one frame. PAYLOAD_SIZE
    // + 1 needs a second frame holding one byte. 3 * PAYLOAD_SIZE - 5 leaves the third frame five
    // bytes short.
    for (const Case& c :
         std::vector<Case>{{1, 1}, {PAYLOAD_SIZE, 1}, {PAYLOAD_SIZE + 1, 2}, {3 * PAYLOAD_SIZE - 5, 3}}) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(c.frames, DatabaseTransfer::frameCountFor(c.size));
        const std::string content = patterned(c.size);
        writeBoardFile(SENT, content, 0600);
        LinkPair pair;
        bool sent = false;
        // The sender runs on its own thread because send waits for each acknowledgement, and those
        // are sent by the receive running on this thread.
        std::thread sender([&] { sent = DatabaseTransfer::send(pair.sender, SENT, ANSWER_MS); });
        EXPECT_TRUE(receiveFile(pair.receiver));
        sender.join();
        EXPECT_TRUE(sent);
        EXPECT_EQ(content, readBoardFile(RECEIVED));
    }
    // Zero bytes need zero frames, and a header announcing zero frames is among those refused
    // below.
    EXPECT_EQ(0u, DatabaseTransfer::frameCountFor(0));
}

// A header that announces more than it may, or something that does not
// add up, is refused before anything is acknowledged or written.
TEST(DatabaseTransferTest, AnImplausibleHeaderIsRefused) {
    // The 32 characters are valid hex, so in most cases the checksum is not the field under test.
    const std::string checksum(32, 'a');
    struct Case {
        const char* name;
        Datagram header;
    };
    Datagram notAHeader = header(1, 10, checksum);
    notAHeader.type = HEARTBEAT;
    // Each header is wrong in one way. The bound case computes its frame count from the size, so
    // only the size is out of range.
    const std::vector<Case> cases = {
        {"no frames (an empty file)", header(0, 0, checksum)},
        {"frames do not match the size", header(1, PAYLOAD_SIZE + 1, checksum)},
        {"size beyond the bound", header(DatabaseTransfer::frameCountFor(DatabaseTransfer::MAXIMUM_FILE_SIZE + 1),
                                         DatabaseTransfer::MAXIMUM_FILE_SIZE + 1, checksum)},
        {"checksum is no MD5 text", header(1, 10, "../../etc/passwd")},
        {"not a header", notAHeader},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkPair pair;
        writeBoardFile(RECEIVED, "untouched", 0600);
        EXPECT_FALSE(DatabaseTransfer::receive(pair.receiver, c.header, RECEIVED, ANSWER_MS));
        uint64_t ack = 0;
        // With no acknowledgement at the sender and the file still reading "untouched", the
        // refusal must have come before any answer or write.
        EXPECT_FALSE(pair.sender.receiveAck(ack, ANSWER_MS));
        EXPECT_EQ("untouched", readBoardFile(RECEIVED));
    }
}

// The receiver waits a bounded time for each frame, and takes a frame only
// with exactly its share of the file and the whole only with its checksum.
TEST(DatabaseTransferTest, MissingShortOrCorruptFramesFailTheTransfer) {
    // Two frames: one full frame and one of 100 bytes.
    const std::string content = patterned(PAYLOAD_SIZE + 100);
    writeBoardFile(SENT, content, 0600);
    const std::string checksum = DatabaseTransfer::md5OfFile(SENT);
    ASSERT_EQ(32u, checksum.size());
    const std::string first = content.substr(0, PAYLOAD_SIZE);
    const std::string second = content.substr(PAYLOAD_SIZE);
    std::string corrupt = second;
    // Flipping the lowest bit keeps the length right, so only the checksum can catch the change.
    corrupt[0] ^= 1;
    struct Case {
        const char* name;
        std::vector<Datagram> frames;
        const char* logged;
    };
    // The logged numbers follow from the sizes. The short second frame holds 100 - 1 = 99 bytes,
    // and the long first frame holds PAYLOAD_SIZE + 1 = 16385 bytes.
    const std::vector<Case> cases = {
        {"second frame never comes", {frame(1, first)}, "frame 2 of 2 did not arrive"},
        {"second frame short", {frame(1, first), frame(2, second.substr(1))}, "frame 2 holds 99 bytes"},
        {"first frame long", {frame(1, first + "x")}, "frame 1 holds 16385 bytes"},
        {"second frame corrupt", {frame(1, first), frame(2, corrupt)}, "checksum mismatch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkPair pair;
        NRV::Testing::LogCapture log;
        bool received = true;
        writeBoardFile(RECEIVED, "", 0600);
        std::thread receiver([&] {
            received =
                DatabaseTransfer::receive(pair.receiver, header(2, content.size(), checksum), RECEIVED, ANSWER_MS);
        });
        uint64_t ack = 0;
        // The receiver acknowledges the header with its frame count, 2, before any frame arrives.
        EXPECT_TRUE(pair.sender.receiveAck(ack, 5000));
        EXPECT_EQ(2u, ack);
        for (const Datagram& datagram : c.frames) {
            pair.sender.send(datagram);
            // Every frame is acknowledged with its number, even a wrong one. The failure shows
            // only in the result of receive and in the log.
            EXPECT_TRUE(pair.sender.receiveAck(ack, 5000));
            EXPECT_EQ(datagram.number, ack);
        }
        receiver.join();
        EXPECT_FALSE(received);
        EXPECT_TRUE(log.contains(c.logged)) << log.text();
    }
}

// A frame whose acknowledgement does not come is sent again; a receiver
// that has gone makes the sender give up.
TEST(DatabaseTransferTest, TheSenderRepeatsUnacknowledgedFramesAndGivesUpOnASilentPeer) {
    // PAYLOAD_SIZE + 1 bytes make two frames, the second holding one byte.
    const std::string content = patterned(PAYLOAD_SIZE + 1);
    writeBoardFile(SENT, content, 0600);
    LinkPair pair;
    bool sent = false;
    std::thread sender([&] { sent = DatabaseTransfer::send(pair.sender, SENT, ANSWER_MS); });
    Datagram received;
    ASSERT_TRUE(pair.receiver.receive(received, 5000));
    EXPECT_EQ(DATABASE_HEADER, received.type);
    pair.receiver.sendAck(received.number);
    // Frame 1 goes unanswered once, then is answered.
    ASSERT_TRUE(pair.receiver.receive(received, 5000));
    EXPECT_EQ(1u, received.number);
    // The same frame comes again because its first copy went unanswered.
    ASSERT_TRUE(pair.receiver.receive(received, 5000));
    EXPECT_EQ(1u, received.number);
    pair.receiver.sendAck(1);
    ASSERT_TRUE(pair.receiver.receive(received, 5000));
    EXPECT_EQ(2u, received.number);
    EXPECT_EQ(1u, received.size);
    pair.receiver.sendAck(2);
    sender.join();
    EXPECT_TRUE(sent);

    // The receiver of this second pair never acknowledges anything, so the sender has to end on
    // its own.
    LinkPair silent;
    std::atomic<bool> done{false};
    std::thread giving([&] {
        sent = DatabaseTransfer::send(silent.sender, SENT, ANSWER_MS);
        done = true;
    });
    int headers = 0;
    // Polls with no wait and counts headers. done is read before each receive, so once the sender
    // has finished, one more pass drains anything still queued before the loop ends.
    for (;;) {
        const bool finished = done.load();
        if (silent.receiver.receive(received, 0)) {
            headers += received.type == DATABASE_HEADER ? 1 : 0;
        } else if (finished) {
            break;
        }
    }
    giving.join();
    EXPECT_FALSE(sent);
    // Left without an acknowledgement, the sender sends the header HEADER_REPEATS times and then
    // gives up.
    EXPECT_EQ(static_cast<int>(DatabaseTransfer::HEADER_REPEATS), headers);
}

TEST(DatabaseTransferTest, AMissingFileIsNotSent) {
    LinkPair pair;
    NRV::Testing::LogCapture log;
    EXPECT_FALSE(DatabaseTransfer::send(pair.sender, "/var/run/lora/no-such.db", ANSWER_MS));
    EXPECT_TRUE(log.contains("Unable to open db file"));
    Datagram received;
    // The zero-wait receive shows that nothing reached the peer.
    EXPECT_FALSE(pair.receiver.receive(received, 0));
}

}  // namespace
