#pragma once
// Runs sensors' JavaScript decoders in one embedded engine.
//
// A decoder file is compiled once; its bytecode is kept by path and run
// again before every call, so that the "decodeUplink" called is always that
// sensor's own (all scripts share one global object). A script gets about
// a second per decode (its load and its call together) and a capped heap:
// one that runs longer or allocates more fails that decode, and the
// service goes on.
//
// The time is checked between script instructions, on every allocation of
// the engine, in the regular-expression matcher, in the array index
// accessors and in the string searches, so the limit also holds while a
// built-in function runs.
//
// A result that nests deeper than the system's JSON readers take (a level
// less, as the decoded record carries it) fails its decode.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct duk_hthread;

class UplinkDecoder {
public:
    static const uint32_t DEFAULT_TIME_LIMIT_MS = 1000;
    static const size_t DEFAULT_HEAP_LIMIT_BYTES = 16 * 1024 * 1024;

    // A monotonic time in nanoseconds.
    using Clock = std::function<int64_t()>;

    // An empty clock is the system's monotonic clock.
    explicit UplinkDecoder(uint32_t timeLimitMs = DEFAULT_TIME_LIMIT_MS,
                           size_t heapLimitBytes = DEFAULT_HEAP_LIMIT_BYTES, Clock clock = Clock());
    virtual ~UplinkDecoder();
    UplinkDecoder(const UplinkDecoder&) = delete;
    UplinkDecoder& operator=(const UplinkDecoder&) = delete;

    // Runs the decoder file's global code; true when it defined the
    // function "decodeUplink".
    bool load(const std::string& path);
    // decodeUplink(port, bytes) of the decoder at `path`; true with the
    // result object as JSON text in `result`.
    bool decode(const std::string& path, uint32_t port, const uint8_t* bytes, size_t length,
                std::string& result);

    // Values on the engine's stack (0 before the first use); every call
    // leaves it as it was.
    int stackDepth() const;

    // The engine's view of one protected run; public for the engine's
    // C callbacks only.
    struct Limits {
        uint32_t timeLimitMs;
        size_t heapLimitBytes;
        size_t heapBytes = 0;
        bool heapExhausted = false;
        int64_t deadlineNs = 0;  // 0: no run in progress
        Clock clock;
        // Set once the run in progress is past its deadline; from then on
        // it gets only the memory its error needs.
        bool expired = false;
        size_t heapBytesAtExpiry = 0;
        // Work reported by built-ins since the clock was last read for
        // them (an array index access counts 64, a string comparison its
        // length); starts full, so that the first report reads the clock.
        static const unsigned long WORK_PER_CHECK = 64 * 1024;
        unsigned long workSinceCheck = WORK_PER_CHECK;
    };

private:
    bool loadAndCall(const std::string& path, uint32_t port, const uint8_t* bytes, size_t length,
                     std::string& result);
    bool ensureHeap();
    void destroyHeap();
    bool checkDecodeFunction(const std::string& path);
    bool clearPreviousFunction();
    void startClock();
    void stopClock();
    void logIfExpired(const std::string& path) const;
    // A run that hit the heap cap leaves whatever filled it in the shared
    // globals; the engine starts afresh on the next use instead.
    void dropHeapIfExhausted();

    Limits m_limits;
    int m_clockStarts = 0;  // runs under way: the outermost sets the deadline
    duk_hthread* m_context = nullptr;
    std::map<std::string, std::vector<uint8_t>> m_bytecode;
};
