#include "UplinkDecoder.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>

#include <duktape.h>

#include "nrv/JsonNesting.h"
#include "nrv/Logger.h"
#include "nrv/Text.h"

namespace {

const char* const DECODE_FUNCTION = "decodeUplink";

// A result goes out inside the decoded record, one level down: it may nest
// one level less than the readers take, so that every reader of the record
// takes it whole.
const unsigned RESULT_NESTING_LIMIT = NRV::JSON_NESTING_LIMIT - 1;

int64_t monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Room a run still gets once past its deadline: enough for the error that
// ends it and its stack trace. A built-in that wants more fails at once
// instead of running on until it returns to the script.
const size_t EXPIRED_RUN_ALLOWANCE_BYTES = 64 * 1024;

// True once the run in progress has passed its deadline; it stays so until
// that run ends. Outside a run, nothing expires.
bool runExpired(UplinkDecoder::Limits& limits) {
    if (limits.deadlineNs == 0)
        return false;
    if (limits.expired)
        return true;
    if (limits.clock() <= limits.deadlineNs)
        return false;
    limits.expired = true;
    limits.heapBytesAtExpiry = limits.heapBytes;
    return true;
}

// Whether the engine's heap may grow by `growth` bytes now.
bool mayGrow(UplinkDecoder::Limits& limits, size_t growth) {
    if (runExpired(limits) && limits.heapBytes + growth > limits.heapBytesAtExpiry + EXPIRED_RUN_ALLOWANCE_BYTES)
        return false;
    if (limits.heapBytes + growth > limits.heapLimitBytes) {
        limits.heapExhausted = true;
        return false;
    }
    return true;
}

// Heap allocations carry their size in front, so that the engine's heap
// can be counted against its cap.
const size_t HEADER_BYTES = alignof(std::max_align_t);

size_t& blockSize(void* block) { return *static_cast<size_t*>(block); }

void* engineAlloc(void* udata, duk_size_t size) {
    auto* limits = static_cast<UplinkDecoder::Limits*>(udata);
    if (!mayGrow(*limits, size))
        return nullptr;
    void* block = std::malloc(HEADER_BYTES + size);
    if (block == nullptr)
        return nullptr;
    blockSize(block) = size;
    limits->heapBytes += size;
    return static_cast<char*>(block) + HEADER_BYTES;
}

void engineFree(void* udata, void* pointer) {
    if (pointer == nullptr)
        return;
    auto* limits = static_cast<UplinkDecoder::Limits*>(udata);
    void* block = static_cast<char*>(pointer) - HEADER_BYTES;
    limits->heapBytes -= blockSize(block);
    std::free(block);
}

void* engineRealloc(void* udata, void* pointer, duk_size_t size) {
    if (pointer == nullptr)
        return engineAlloc(udata, size);
    if (size == 0) {
        engineFree(udata, pointer);
        return nullptr;
    }
    auto* limits = static_cast<UplinkDecoder::Limits*>(udata);
    void* block = static_cast<char*>(pointer) - HEADER_BYTES;
    const size_t oldSize = blockSize(block);
    if (size > oldSize && !mayGrow(*limits, size - oldSize))
        return nullptr;
    void* grown = std::realloc(block, HEADER_BYTES + size);
    if (grown == nullptr)
        return nullptr;
    blockSize(grown) = size;
    limits->heapBytes = limits->heapBytes - oldSize + size;
    return static_cast<char*>(grown) + HEADER_BYTES;
}

// Only an error outside every protected call ends up here, and every
// engine call of this file is protected.
void engineFatal(void*, const char* message) {
    NRV_LOG_FATAL("[UPLINK-DECODER] %s", message != nullptr ? message : "engine failure");
    NRV::Logger::flush();
    std::abort();
}

enum class Stage { COMPILE, DUMP, RUN, CHECK, CALL, ENCODE };
enum class Outcome { DONE, NOT_FOUND, NOT_CALLABLE, NOT_OBJECT, TOO_DEEP };

struct LoadJob {
    const std::vector<uint8_t>* cached = nullptr;  // null: compile `source`
    std::string source;
    std::vector<uint8_t> bytecode;
    Stage stage = Stage::COMPILE;
};

struct DecodeJob {
    uint32_t port = 0;
    const uint8_t* bytes = nullptr;
    size_t length = 0;
    Stage stage = Stage::CHECK;
    Outcome outcome = Outcome::DONE;
    std::string result;
};

// Leaves the decode function on the stack when it is there and callable.
Outcome findDecodeFunction(duk_context* ctx) {
    // Cleared before every load: undefined counts as missing.
    if (!duk_get_global_string(ctx, DECODE_FUNCTION) || duk_is_undefined(ctx, -1))
        return Outcome::NOT_FOUND;
    if (!duk_is_callable(ctx, -1))
        return Outcome::NOT_CALLABLE;
    return Outcome::DONE;
}

duk_ret_t runLoad(duk_context* ctx, void* udata) {
    auto* job = static_cast<LoadJob*>(udata);
    if (job->cached != nullptr) {
        job->stage = Stage::RUN;
        void* copy = duk_push_fixed_buffer(ctx, job->cached->size());
        std::memcpy(copy, job->cached->data(), job->cached->size());
        duk_load_function(ctx);
    } else {
        job->stage = Stage::COMPILE;
        duk_compile_lstring(ctx, 0, job->source.data(), job->source.size());
        job->stage = Stage::DUMP;
        duk_dup(ctx, -1);
        duk_dump_function(ctx);
        duk_size_t size = 0;
        const auto* data = static_cast<const uint8_t*>(duk_get_buffer(ctx, -1, &size));
        job->bytecode.assign(data, data + size);
        duk_pop(ctx);
        job->stage = Stage::RUN;
    }
    duk_call(ctx, 0);
    return 0;
}

duk_ret_t pushPayload(duk_context* ctx, void* udata) {
    auto* job = static_cast<DecodeJob*>(udata);
    duk_push_external_buffer(ctx);
    // The engine does not write through a buffer that nothing is given to
    // write with, but its type wants a mutable pointer.
    duk_config_buffer(ctx, -1, const_cast<uint8_t*>(job->bytes), job->length);
    return 1;
}

// Argument: the payload buffer.
duk_ret_t runDecode(duk_context* ctx, void* udata) {
    auto* job = static_cast<DecodeJob*>(udata);
    job->stage = Stage::CHECK;
    job->outcome = findDecodeFunction(ctx);
    if (job->outcome != Outcome::DONE)
        return 0;
    job->stage = Stage::CALL;
    duk_push_uint(ctx, job->port);
    duk_dup(ctx, 0);
    duk_call(ctx, 2);
    job->stage = Stage::ENCODE;
    if (!duk_is_object(ctx, -1)) {
        job->outcome = Outcome::NOT_OBJECT;
        return 0;
    }
    duk_json_encode(ctx, -1);
    duk_size_t length = 0;
    const char* text = duk_get_lstring(ctx, -1, &length);
    // A function, for one, is an object that encodes to nothing.
    if (text == nullptr) {
        job->outcome = Outcome::NOT_OBJECT;
        return 0;
    }
    job->result.assign(text, length);
    if (!NRV::jsonNestingWithinLimit(job->result, RESULT_NESTING_LIMIT)) {
        job->result.clear();
        job->outcome = Outcome::TOO_DEEP;
    }
    return 0;
}

// Clears the previous script's function, so that a script that does not
// define one is not run with another sensor's.
duk_ret_t clearDecodeFunction(duk_context* ctx, void*) {
    duk_push_undefined(ctx);
    duk_put_global_string(ctx, DECODE_FUNCTION);
    return 0;
}

void logFunctionOutcome(Outcome outcome, const std::string& path) {
    if (outcome == Outcome::NOT_FOUND)
        NRV_LOG_FATAL("[UPLINK-DECODER] %s not found in %s", DECODE_FUNCTION, NRV::Text::forLog(path).c_str());
    else if (outcome == Outcome::NOT_CALLABLE)
        NRV_LOG_FATAL("[UPLINK-DECODER] %s is not a function in %s", DECODE_FUNCTION, NRV::Text::forLog(path).c_str());
}

// The value on top of the stack as a log line quotes it; a script chooses
// what it throws, NUL bytes and all.
std::string thrownText(duk_context* ctx, bool stackTrace) {
    // Either replaces the value with its text.
    if (stackTrace)
        duk_safe_to_stacktrace(ctx, -1);
    else
        duk_safe_to_string(ctx, -1);
    duk_size_t length = 0;
    const char* text = duk_get_lstring(ctx, -1, &length);
    return NRV::Text::forLog(text != nullptr ? std::string(text, length) : std::string());
}

// The error on top of the stack: its stack trace, or its text when it has none.
void logScriptError(duk_context* ctx) {
    NRV_LOG_FATAL("[UPLINK-DECODER] %s", thrownText(ctx, true).c_str());
}

}  // namespace

// The engine asks between script instructions; once it is told yes, the
// script can no longer catch the error that ends it.
extern "C" int sensorweave_script_expired(void* udata) {
    return runExpired(*static_cast<UplinkDecoder::Limits*>(udata)) ? 1 : 0;
}

// Built-ins that loop in C without running the script or allocating
// (array index walks, string searches) report their work as they go; the
// clock is read at the first report and once per WORK_PER_CHECK after, so
// that a run already past its deadline ends at once and the reports cost
// little.
extern "C" int sensorweave_work_expired(void* udata, unsigned long work) {
    auto& limits = *static_cast<UplinkDecoder::Limits*>(udata);
    if (limits.workSinceCheck < UplinkDecoder::Limits::WORK_PER_CHECK) {
        limits.workSinceCheck += work;
        return 0;
    }
    limits.workSinceCheck = work;
    return runExpired(limits) ? 1 : 0;
}

UplinkDecoder::UplinkDecoder(uint32_t timeLimitMs, size_t heapLimitBytes, Clock clock) {
    m_limits.timeLimitMs = timeLimitMs;
    m_limits.heapLimitBytes = heapLimitBytes;
    m_limits.clock = clock ? std::move(clock) : Clock(monotonicNs);
}

UplinkDecoder::~UplinkDecoder() { destroyHeap(); }

int UplinkDecoder::stackDepth() const { return m_context != nullptr ? duk_get_top(m_context) : 0; }

bool UplinkDecoder::ensureHeap() {
    if (m_context != nullptr)
        return true;
    m_limits.heapExhausted = false;
    m_context = duk_create_heap(engineAlloc, engineRealloc, engineFree, &m_limits, engineFatal);
    if (m_context == nullptr) {
        NRV_LOG_FATAL("[UPLINK-DECODER] Failed to allocate duktape context for an uplink decoder");
        return false;
    }
    return true;
}

void UplinkDecoder::destroyHeap() {
    if (m_context == nullptr)
        return;
    // Finalizers of the scripts run here too: bound them like any call.
    startClock();
    duk_destroy_heap(m_context);
    stopClock();
    m_context = nullptr;
}

void UplinkDecoder::startClock() {
    // Within a run under way (a decode's load), the run's deadline holds.
    if (m_clockStarts++ > 0)
        return;
    m_limits.heapExhausted = false;
    m_limits.expired = false;
    m_limits.deadlineNs = m_limits.clock() + static_cast<int64_t>(m_limits.timeLimitMs) * 1000000;
}

void UplinkDecoder::stopClock() {
    if (--m_clockStarts == 0)
        m_limits.deadlineNs = 0;
}

void UplinkDecoder::logIfExpired(const std::string& path) const {
    if (m_limits.expired)
        NRV_LOG_ERROR("[UPLINK-DECODER] %s stopped at its time limit of %u ms",
                      NRV::Text::forLog(path).c_str(), m_limits.timeLimitMs);
}

void UplinkDecoder::dropHeapIfExhausted() {
    if (!m_limits.heapExhausted)
        return;
    NRV_LOG_ERROR("[UPLINK-DECODER] Decoder heap limit of %zu bytes reached; the engine starts afresh",
                  m_limits.heapLimitBytes);
    destroyHeap();
}

bool UplinkDecoder::clearPreviousFunction() {
    const duk_idx_t top = duk_get_top(m_context);
    startClock();
    const duk_int_t rc = duk_safe_call(m_context, clearDecodeFunction, nullptr, 0, 1);
    stopClock();
    if (rc == DUK_EXEC_SUCCESS) {
        duk_set_top(m_context, top);
        return true;
    }
    // A script made the name read-only: only a new engine gets rid of it.
    NRV_LOG_ERROR("[UPLINK-DECODER] Cannot clear %s (%s); the engine starts afresh", DECODE_FUNCTION,
                  thrownText(m_context, false).c_str());
    destroyHeap();
    return ensureHeap();
}

bool UplinkDecoder::load(const std::string& path) {
    if (!ensureHeap())
        return false;

    LoadJob job;
    const auto cached = m_bytecode.find(path);
    if (cached != m_bytecode.end()) {
        job.cached = &cached->second;
    } else {
        std::ifstream file(path, std::ios::binary);
        if (!file)
            NRV_LOG_FATAL("[UPLINK-DECODER] File not found: %s", NRV::Text::forLog(path).c_str());
        else
            job.source.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    if (!clearPreviousFunction())
        return false;
    duk_context* ctx = m_context;
    const duk_idx_t top = duk_get_top(ctx);
    startClock();
    const duk_int_t rc = duk_safe_call(ctx, runLoad, &job, 0, 1);
    stopClock();
    if (rc != DUK_EXEC_SUCCESS) {
        if (job.stage == Stage::COMPILE) {
            NRV_LOG_FATAL("[UPLINK-DECODER] Compile failed %s", NRV::Text::forLog(path).c_str());
            NRV_LOG_FATAL("[UPLINK-DECODER] %s", thrownText(ctx, false).c_str());
        } else {
            logScriptError(ctx);
        }
        logIfExpired(path);
        duk_set_top(ctx, top);
        dropHeapIfExhausted();
        return false;
    }
    duk_set_top(ctx, top);
    if (job.cached != nullptr)
        return true;

    if (!checkDecodeFunction(path))
        return false;
    m_bytecode.emplace(path, std::move(job.bytecode));
    return true;
}

bool UplinkDecoder::checkDecodeFunction(const std::string& path) {
    duk_context* ctx = m_context;
    const duk_idx_t top = duk_get_top(ctx);
    Outcome outcome = Outcome::DONE;
    // A look-up may run a script's getter: protected and timed like a call.
    startClock();
    const duk_int_t rc = duk_safe_call(
        ctx,
        [](duk_context* c, void* udata) -> duk_ret_t {
            *static_cast<Outcome*>(udata) = findDecodeFunction(c);
            return 0;
        },
        &outcome, 0, 1);
    stopClock();
    if (rc != DUK_EXEC_SUCCESS) {
        logScriptError(ctx);
        logIfExpired(path);
    } else {
        logFunctionOutcome(outcome, path);
    }
    duk_set_top(ctx, top);
    if (rc != DUK_EXEC_SUCCESS)
        dropHeapIfExhausted();
    return rc == DUK_EXEC_SUCCESS && outcome == Outcome::DONE;
}

bool UplinkDecoder::decode(const std::string& path, uint32_t port, const uint8_t* bytes, size_t length,
                           std::string& result) {
    // One deadline for the load and the call: an uplink gets the time
    // limit once, however its script splits its time between them. The
    // engine's own start does not count against it.
    if (!ensureHeap())
        return false;
    startClock();
    const bool decoded = loadAndCall(path, port, bytes, length, result);
    stopClock();
    return decoded;
}

bool UplinkDecoder::loadAndCall(const std::string& path, uint32_t port, const uint8_t* bytes, size_t length,
                                std::string& result) {
    if (!load(path))
        return false;
    duk_context* ctx = m_context;
    const duk_idx_t top = duk_get_top(ctx);

    DecodeJob job;
    job.port = port;
    job.bytes = bytes;
    job.length = length;

    startClock();
    duk_int_t rc = duk_safe_call(ctx, pushPayload, &job, 0, 1);
    if (rc == DUK_EXEC_SUCCESS) {
        // [payload]: one reference stays here so that the buffer can be
        // detached from the caller's bytes after the call, whatever a
        // script kept of it.
        duk_dup(ctx, -1);
        rc = duk_safe_call(ctx, runDecode, &job, 1, 1);
        duk_config_buffer(ctx, top, nullptr, 0);
    }
    stopClock();

    bool decoded = false;
    if (rc != DUK_EXEC_SUCCESS) {
        logScriptError(ctx);
        logIfExpired(path);
    } else if (job.outcome == Outcome::NOT_OBJECT) {
        NRV_LOG_FATAL("[UPLINK-DECODER] failed to compose json out of decoding result");
    } else if (job.outcome == Outcome::TOO_DEEP) {
        NRV_LOG_FATAL("[UPLINK-DECODER] decoding result of %s nests deeper than %u levels",
                      NRV::Text::forLog(path).c_str(),
                      RESULT_NESTING_LIMIT);
    } else if (job.outcome != Outcome::DONE) {
        logFunctionOutcome(job.outcome, path);
    } else {
        result = std::move(job.result);
        decoded = true;
    }
    duk_set_top(ctx, top);
    if (!decoded)
        dropHeapIfExhausted();
    return decoded;
}
