#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LogCapture.h"
#include "TestRoot.h"
#include "UplinkDecoder.h"

using NRV::Testing::LogCapture;
using NRV::Testing::mapIntoRoot;
using NRV::Testing::writeBoardFile;

namespace {

// A decoder file in the private root; its path as the service gets it.
std::string decoderFile(const std::string& name, const std::string& script) {
    const std::string boardPath = "/etc/scada/test-decoders/" + name + ".js";
    writeBoardFile(boardPath, script);
    return mapIntoRoot(boardPath);
}

const uint8_t PAYLOAD[] = {1, 2, 3};

std::string logText(const LogCapture& log) {
    NRV::Logger::flush();
    return log.text();
}

TEST(UplinkDecoderTest, CallsDecodeUplinkWithPortAndBytes) {
    UplinkDecoder decoder;
    const std::string path = decoderFile("echo", R"(
        function decodeUplink(port, bytes) {
            return { port: port, length: bytes.length, b: [bytes[0], bytes[1], bytes[2]] };
        })");
    std::string result;
    ASSERT_TRUE(decoder.decode(path, 5, PAYLOAD, sizeof PAYLOAD, result));
    EXPECT_EQ(result, R"({"port":5,"length":3,"b":[1,2,3]})");
    EXPECT_EQ(decoder.stackDepth(), 0);
}

TEST(UplinkDecoderTest, TwoSensorsAlternatingEachGetTheirOwnFunction) {
    UplinkDecoder decoder;
    const std::string first = decoderFile("first", "function decodeUplink(p, b) { return { sensor: 1 }; }");
    const std::string second = decoderFile("second", "function decodeUplink(p, b) { return [2]; }");
    for (int round = 0; round < 3; ++round) {
        std::string result;
        ASSERT_TRUE(decoder.decode(first, 1, PAYLOAD, 1, result));
        EXPECT_EQ(result, R"({"sensor":1})");
        ASSERT_TRUE(decoder.decode(second, 1, PAYLOAD, 1, result));
        EXPECT_EQ(result, "[2]");
    }
}

// Every failure is logged, leaves the engine's stack as it was, and leaves
// the engine usable for the next decoder.
TEST(UplinkDecoderTest, FailuresAreLoggedAndLeaveTheEngineUsable) {
    struct Case {
        const char* name;
        const char* script;  // null: no such file
        std::vector<std::string> logged;
    };
    const Case cases[] = {
        {"result-42", "function decodeUplink(p, b) { return 42; }",
         {"[UPLINK-DECODER] failed to compose json out of decoding result"}},
        {"result-function", "function decodeUplink(p, b) { return function () {}; }",
         {"failed to compose json out of decoding result"}},
        {"throws", "function decodeUplink(p, b) { throw new Error('bad payload ' + b.length); }",
         {"Error: bad payload 3", "decodeUplink"}},
        {"throws-null", "function decodeUplink(p, b) { throw null; }", {"[UPLINK-DECODER] null"}},
        {"global-throws", "throw new TypeError('at load');", {"TypeError: at load"}},
        {"syntax", "function decodeUplink(p, b) { return {; }",
         {"Compile failed " + mapIntoRoot("/etc/scada/test-decoders/syntax.js"), "SyntaxError"}},
        {"no-function", "var decodeUplink2 = 1;",
         {"decodeUplink not found in " + mapIntoRoot("/etc/scada/test-decoders/no-function.js")}},
        {"not-callable", "var decodeUplink = 7;",
         {"decodeUplink is not a function in " + mapIntoRoot("/etc/scada/test-decoders/not-callable.js")}},
        {"cyclic", "function decodeUplink(p, b) { var o = {}; o.self = o; return o; }", {"TypeError"}},
        // Nested beyond what the engine writes, and beyond what the readers
        // of the decoded record take.
        {"deep", "function decodeUplink(p, b) { var o = {}; for (var i = 0; i < 100000; i++) o = { a: o }; return o; }",
         {"RangeError"}},
        {"too-deep", "function decodeUplink(p, b) { var o = {}; for (var i = 1; i < 64; i++) o = [o]; return o; }",
         {"[UPLINK-DECODER] decoding result of " + mapIntoRoot("/etc/scada/test-decoders/too-deep.js") +
          " nests deeper than 63 levels"}},
        {"missing", nullptr,
         {"[UPLINK-DECODER] File not found: " + mapIntoRoot("/etc/scada/test-decoders/missing.js"),
          "[UPLINK-DECODER] decodeUplink not found in " + mapIntoRoot("/etc/scada/test-decoders/missing.js")}},
    };
    UplinkDecoder decoder;
    const std::string good = decoderFile("good", "function decodeUplink(p, b) { return { ok: b[0] }; }");
    for (const auto& c : cases) {
        LogCapture log;
        const std::string path = c.script != nullptr ? decoderFile(c.name, c.script)
                                                     : mapIntoRoot(std::string("/etc/scada/test-decoders/") + c.name + ".js");
        std::string result = "untouched";
        EXPECT_FALSE(decoder.decode(path, 1, PAYLOAD, sizeof PAYLOAD, result)) << c.name;
        EXPECT_EQ(result, "untouched") << c.name;
        EXPECT_EQ(decoder.stackDepth(), 0) << c.name;
        const std::string text = logText(log);
        for (const auto& line : c.logged)
            EXPECT_NE(text.find(line), std::string::npos) << c.name << ": " << line << " in\n" << text;
        EXPECT_NE(text.find("FATAL"), std::string::npos) << c.name;

        ASSERT_TRUE(decoder.decode(good, 1, PAYLOAD, sizeof PAYLOAD, result)) << "after " << c.name;
        EXPECT_EQ(result, R"({"ok":1})");
    }
}

// Only arrays and objects count towards the result's nesting, not the
// brackets in its strings.
TEST(UplinkDecoderTest, ResultNestedUpToTheLimitIsDecoded) {
    UplinkDecoder decoder;
    const std::string path = decoderFile("nested", R"(
        function decodeUplink(p, b) {
            var o = { s: new Array(100).join('[{') + '\\"[' };
            for (var i = 1; i < 63; i++) o = [o];
            return o;
        })");
    std::string result;
    ASSERT_TRUE(decoder.decode(path, 1, PAYLOAD, 1, result));
    EXPECT_EQ(result.find(std::string(62, '[') + R"({"s":"[{[{)"), 0u) << result;
}

TEST(UplinkDecoderTest, FailedLoadIsTriedAgainOnTheNextUplink) {
    UplinkDecoder decoder;
    const std::string path = decoderFile("late", "throw new Error('not yet');");
    std::string result;
    EXPECT_FALSE(decoder.decode(path, 1, PAYLOAD, 1, result));
    EXPECT_FALSE(decoder.decode(path, 1, PAYLOAD, 1, result));
    decoderFile("late", "function decodeUplink(p, b) { return { fixed: true }; }");
    ASSERT_TRUE(decoder.decode(path, 1, PAYLOAD, 1, result));
    EXPECT_EQ(result, R"({"fixed":true})");
}

TEST(UplinkDecoderTest, ThrowingCallIsTriedAgainAndCompiledOnlyOnce) {
    UplinkDecoder decoder;
    const std::string path = decoderFile("picky", R"(
        function decodeUplink(p, b) {
            if (b[0] === 0) throw new RangeError('zero');
            return { first: b[0] };
        })");
    const uint8_t zero[] = {0};
    std::string result;
    EXPECT_FALSE(decoder.decode(path, 1, zero, 1, result));
    // Once compiled, the file is not read again while the service runs.
    writeBoardFile("/etc/scada/test-decoders/picky.js", "throw 'changed';");
    ASSERT_TRUE(decoder.decode(path, 1, PAYLOAD, 1, result));
    EXPECT_EQ(result, R"({"first":1})");
}

// A script that never returns, in its global code or its call, is stopped
// at the time limit; the next decoder runs as usual.
TEST(UplinkDecoderTest, EndlessScriptIsStopped) {
    UplinkDecoder decoder(200);
    const std::string good = decoderFile("good-after-loop", "function decodeUplink(p, b) { return {}; }");
    for (const char* script : {"function decodeUplink(p, b) { for (;;) {} }", "while (true) {}",
                               "function decodeUplink(p, b) { return { get x() { for (;;) {} } }; }"}) {
        LogCapture log;
        const std::string path = decoderFile("loop", script);
        std::string result;
        EXPECT_FALSE(decoder.decode(path, 1, PAYLOAD, 1, result)) << script;
        EXPECT_EQ(decoder.stackDepth(), 0);
        EXPECT_NE(logText(log).find("RangeError"), std::string::npos) << script;
        ASSERT_TRUE(decoder.decode(good, 1, PAYLOAD, 1, result));
    }
}

// A clock that moves on by one millisecond at every reading: a run reaches
// its limit after a set number of checks, however fast or loaded the
// machine is.
struct TickingClock {
    std::shared_ptr<std::atomic<int64_t>> readings = std::make_shared<std::atomic<int64_t>>(0);
    int64_t operator()() const { return (*readings)++ * 1000000; }
};

// Scripts that spend their time inside built-ins, where no script
// instruction runs for long, are stopped at the limit too: well before the
// heap cap would end them, and without the engine starting afresh.
TEST(UplinkDecoderTest, TimeLimitHoldsInsideBuiltIns) {
    const uint32_t limitMs = UplinkDecoder::DEFAULT_TIME_LIMIT_MS;
    const char* const scripts[] = {
        "function decodeUplink(p, b) { var a = []; for (;;) a.push(new Array(65536).join('x') + a.length); }",
        // The script catches what it can: the end of its run is not among it.
        "function decodeUplink(p, b) { var a = []; for (;;) try { a.push(new Array(65536).join('x') + a.length); } catch (e) {} }",
        "var a = []; for (;;) a.push(new Array(65536).join('x') + a.length);",
        // Backtracking that takes billions of matcher steps and no script
        // instruction, once and again and again.
        "function decodeUplink(p, b) { return { m: /^(a+)+$/.test(new Array(31).join('a') + 'b') }; }",
        "function decodeUplink(p, b) { for (;;) try { /^(a+)+$/.test(new Array(31).join('a') + 'b'); } catch (e) {} }",
        // Array built-ins walking billions of missing indexes: reads, tests,
        // writes and deletes, none of which allocates or runs the script.
        "function decodeUplink(p, b) { var a = []; a.length = 2000000000; return { i: a.indexOf(1) }; }",
        "function decodeUplink(p, b) { var a = []; a.length = 2000000000; return { s: a.join('') }; }",
        "function decodeUplink(p, b) { return { r: [].reduce.call({ length: 4294967295, 0: 1 }, function (x) { return x; }) }; }",
        "function decodeUplink(p, b) { [].reverse.call({ length: 4294967295 }); return {}; }",
        "function decodeUplink(p, b) { for (;;) try { [].shift.call({ length: 4294967295 }); } catch (e) {} }",
        // String searches comparing a long needle at every place of a long
        // text: billions of byte comparisons in a handful of calls.
        "function decodeUplink(p, b) { var t = 'a'.repeat(4000000); return { i: t.indexOf('a'.repeat(2000000) + 'b') }; }",
        "function decodeUplink(p, b) { var t = 'a'.repeat(4000000); return { n: t.split('a'.repeat(2000000) + 'b').length }; }",
        "function decodeUplink(p, b) { var t = 'a'.repeat(4000000); return { s: t.replace('a'.repeat(2000000) + 'b', '') }; }",
    };
    const std::string good = decoderFile("good-after-builtins", "function decodeUplink(p, b) { return { n: b.length }; }");
    for (const char* script : scripts) {
        TickingClock clock;
        UplinkDecoder decoder(limitMs, UplinkDecoder::DEFAULT_HEAP_LIMIT_BYTES, clock);
        const std::string path = decoderFile("builtins", script);
        LogCapture log;
        std::string result;
        EXPECT_FALSE(decoder.decode(path, 1, PAYLOAD, 3, result)) << script;
        EXPECT_EQ(decoder.stackDepth(), 0);
        const std::string text = logText(log);
        EXPECT_NE(text.find(path + " stopped at its time limit of " + std::to_string(limitMs) + " ms"), std::string::npos) << script << "\n" << text;
        EXPECT_EQ(text.find("heap limit"), std::string::npos) << script << "\n" << text;
        // Ended at the limit: a handful of readings past it at most.
        EXPECT_LT(clock.readings->load(), 2 * static_cast<int64_t>(limitMs)) << script;

        ASSERT_TRUE(decoder.decode(good, 1, PAYLOAD, 3, result)) << "after " << script;
        EXPECT_EQ(result, R"({"n":3})");
    }
}

// An uplink gets the time limit once: global code that takes a good part of
// it leaves only the rest to the call.
TEST(UplinkDecoderTest, LoadAndCallShareOneTimeLimit) {
    const uint32_t limitMs = UplinkDecoder::DEFAULT_TIME_LIMIT_MS;
    const std::string slowGlobalCode = "for (var i = 0; i < 50000; i++) {}\n";
    TickingClock loadClock;
    {
        UplinkDecoder decoder(limitMs, UplinkDecoder::DEFAULT_HEAP_LIMIT_BYTES, loadClock);
        std::string result;
        ASSERT_TRUE(decoder.decode(decoderFile("slow-load", slowGlobalCode + "function decodeUplink(p, b) { return {}; }"),
                                   1, PAYLOAD, 1, result));
    }
    const int64_t loadMs = loadClock.readings->load();
    ASSERT_GT(loadMs, limitMs / 4);
    ASSERT_LT(loadMs, limitMs * 3 / 4);

    TickingClock clock;
    UplinkDecoder decoder(limitMs, UplinkDecoder::DEFAULT_HEAP_LIMIT_BYTES, clock);
    std::string result;
    EXPECT_FALSE(decoder.decode(decoderFile("slow-both", slowGlobalCode + "function decodeUplink(p, b) { for (;;) {} }"),
                                1, PAYLOAD, 1, result));
    EXPECT_LT(clock.readings->load(), limitMs + loadMs / 2);
}

TEST(UplinkDecoderTest, ScriptBeyondTheHeapCapFailsAndTheEngineStartsAfresh) {
    // Time enough that only the heap cap can end the run, however loaded
    // the machine is.
    UplinkDecoder decoder(10 * 60 * 1000, 4 * 1024 * 1024);
    const std::string hog = decoderFile("hog", R"(
        var hoard = [];
        function decodeUplink(p, b) {
            for (;;) hoard.push(new Array(1000).join('x') + hoard.length);
        })");
    const std::string good = decoderFile("good-after-hog", "function decodeUplink(p, b) { return { n: b.length }; }");
    LogCapture log;
    std::string result;
    EXPECT_FALSE(decoder.decode(hog, 1, PAYLOAD, 3, result));
    EXPECT_EQ(decoder.stackDepth(), 0);
    EXPECT_NE(logText(log).find("heap limit"), std::string::npos);
    ASSERT_TRUE(decoder.decode(good, 1, PAYLOAD, 3, result));
    EXPECT_EQ(result, R"({"n":3})");
}

// A script that makes the function name read-only does not decide what
// the next sensor runs.
TEST(UplinkDecoderTest, ReadOnlyFunctionOfOneScriptDoesNotStickToTheNext) {
    UplinkDecoder decoder;
    const std::string sticky = decoderFile("sticky", R"(
        function decodeUplink(p, b) { return { sticky: 1 }; }
        Object.defineProperty(this, 'decodeUplink', { writable: false });)");
    const std::string good = decoderFile("good-after-sticky", "function decodeUplink(p, b) { return { good: 1 }; }");
    std::string result;
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(decoder.decode(sticky, 1, PAYLOAD, 1, result));
        EXPECT_EQ(result, R"({"sticky":1})");
        ASSERT_TRUE(decoder.decode(good, 1, PAYLOAD, 1, result));
        EXPECT_EQ(result, R"({"good":1})");
    }
}

// A script may keep the payload it was given; after the call that value no
// longer reaches the caller's bytes.
TEST(UplinkDecoderTest, KeptPayloadIsDetachedAfterTheCall) {
    UplinkDecoder decoder;
    const std::string keeper = decoderFile("keeper", "var kept; function decodeUplink(p, b) { kept = b; return {}; }");
    const std::string reader = decoderFile("reader", "function decodeUplink(p, b) { return { length: kept.length, first: kept[0] }; }");
    std::string result;
    {
        std::vector<uint8_t> transient{9, 9, 9};
        ASSERT_TRUE(decoder.decode(keeper, 1, transient.data(), transient.size(), result));
    }
    ASSERT_TRUE(decoder.decode(reader, 1, PAYLOAD, 3, result));
    EXPECT_EQ(result, R"({"length":0})");
}

}  // namespace
