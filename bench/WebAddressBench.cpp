// The branding's web address check on 250-byte inputs built to be its worst
// cases: long hosts that pass or fail only at the end, many "@" (each one a
// possible end of the user part), many labels and hyphens, wide characters,
// and a long path. Each benchmark reports the time of one check.
#include <benchmark/benchmark.h>

#include <string>

#include "controllers/system/WebAddress.h"

namespace {

const std::size_t LENGTH = 250;

// `head` followed by `unit` repeated, cut to LENGTH bytes less `tail`, then `tail`.
std::string filled(const std::string& head, const std::string& unit, const std::string& tail) {
    std::string text = head;
    while (text.size() + unit.size() + tail.size() <= LENGTH) text += unit;
    while (text.size() + tail.size() < LENGTH) text += 'a';
    return text + tail;
}

void check(benchmark::State& state, const std::string& text, bool expected) {
    if (NRV::GWX::isValidWebAddress(text) != expected) {
        state.SkipWithError("unexpected verdict");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(NRV::GWX::isValidWebAddress(text));
    state.SetLabel(std::to_string(text.size()) + " bytes");
}

void BM_LongHostFailingAtTheEnd(benchmark::State& state) { check(state, filled("http://", "a", "!"), false); }
void BM_LongDomainPassing(benchmark::State& state) { check(state, filled("https://", "abc-d.", "com"), true); }
void BM_ManyLabelsFailingTopLevel(benchmark::State& state) { check(state, filled("http://", "a-a.", "a1"), false); }
void BM_ManyAtSigns(benchmark::State& state) { check(state, filled("http://", "a.b@", "!"), false); }
void BM_ManyAtSignsLastPassing(benchmark::State& state) {
    check(state, filled("http://", "ab.cd@", "example.com"), true);
}
void BM_WideCharacters(benchmark::State& state) { check(state, filled("http://", "\xc3\xa9", ".\xc3\xa9t"), true); }
void BM_LongPath(benchmark::State& state) { check(state, filled("http://8.8.8.8:8080/", "x/", ""), true); }
void BM_DigitsAndDots(benchmark::State& state) { check(state, filled("http://", "1.", "1"), false); }

BENCHMARK(BM_LongHostFailingAtTheEnd)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LongDomainPassing)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ManyLabelsFailingTopLevel)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ManyAtSigns)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ManyAtSignsLastPassing)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WideCharacters)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LongPath)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DigitsAndDots)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
