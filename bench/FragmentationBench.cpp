// The firmware image's work before and while it goes on the air: slicing a
// 1 MiB image into 239-byte fragments (largest payload 242), reading every
// data fragment with its checksum, and building the parity fragments.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "BenchmarkMain.h"
#include "LoraApp/Frag/FragmentSlicer.h"
#include "LoraApp/NetworkSettings.h"
#include "TestRoot.h"

namespace {

using NRV::LoRa::Frag::FragmentSlicer;
using NRV::LoRa::Frag::Ldpc::SimpleForwardErrorCorrection;

constexpr std::size_t IMAGE_SIZE = 1 << 20;
constexpr uint32_t MAX_PAYLOAD = 242;
// The tool's default count of parity fragments.
constexpr int PARITY_FRAGMENTS = 300;

std::string g_image;

void sliceImage(FragmentSlicer& slicer, int parityFragments) {
    std::vector<uint8_t> fragment;
    slicer.nextSlice();
    while (slicer.nextFragment(fragment)) benchmark::DoNotOptimize(fragment.data());
    for (int n = 0; n < parityFragments && slicer.nextParity(fragment); ++n) benchmark::DoNotOptimize(fragment.data());
    benchmark::DoNotOptimize(slicer.checksum());
}

// Slicing, 4388 data fragments with the CRC, and the parity fragments.
void BM_WholeImage(benchmark::State& state) {
    const SimpleForwardErrorCorrection generator;
    for (auto _ : state) {
        FragmentSlicer slicer(g_image, &generator);
        if (slicer.totalFragments() != 4388) {
            state.SkipWithError("unexpected fragment count");
            return;
        }
        sliceImage(slicer, static_cast<int>(state.range(0)));
    }
}
BENCHMARK(BM_WholeImage)->Arg(0)->Arg(PARITY_FRAGMENTS)->Unit(benchmark::kMillisecond);

// One parity fragment of the image's slice (about 2 000 data fragments
// XORed each).
void BM_ParityFragment(benchmark::State& state) {
    const SimpleForwardErrorCorrection generator;
    FragmentSlicer slicer(g_image, &generator);
    sliceImage(slicer, 0);
    std::vector<uint8_t> parity;
    for (auto _ : state) {
        if (!slicer.nextParity(parity)) {
            slicer.restartSlice();
            slicer.nextParity(parity);
        }
        benchmark::DoNotOptimize(parity.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParityFragment)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return runBenchmarksInPrivateRoot(argc, argv, [] {
        NRV::LoRa::NetworkSettings::instance().maxPayload = MAX_PAYLOAD;
        std::string bytes(IMAGE_SIZE, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131 + (i >> 9)) & 0xFF);
        NRV::Testing::writeBoardFile("/tmp/image.bin", bytes);
        g_image = NRV::Testing::mapIntoRoot("/tmp/image.bin");
        benchmark::RunSpecifiedBenchmarks();
    });
}
