// DecodeFrame's speed: a full chunk of noise that holds no frame (the whole chunk is scanned)
// and a chunk that is one 50-node frame.
#include "core/decodeframe.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr std::size_t ChunkSize = 2048; // the largest chunk the serial link delivers

// Noise without a zero byte (that would end the search early) and without a start marker,
// with '#' and '*' as often as any other byte.
std::vector<std::uint8_t> noiseChunk()
{
    std::mt19937 random(2048);
    std::uniform_int_distribution<int> byte(1, 255);
    std::vector<std::uint8_t> chunk(ChunkSize);
    for (std::size_t i = 0; i < chunk.size(); ++i) {
        chunk[i] = std::uint8_t(byte(random));
        if (i >= 2 && chunk[i - 2] == '#' && chunk[i - 1] == '*' && chunk[i] == '*')
            chunk[i] = '+';
    }
    return chunk;
}

std::vector<std::uint8_t> frameChunk(int nodes)
{
    std::vector<std::uint8_t> chunk = {0x23, 0x2A, 0x2A, std::uint8_t(nodes / 256 + 1),
                                       std::uint8_t(nodes % 256 + 1)};
    for (int k = 0; k < nodes; ++k) {
        chunk.push_back(std::uint8_t(20 + k % 30));
        chunk.push_back(std::uint8_t(1 + (k * 7) % 100));
    }
    chunk.insert(chunk.end(), {0x2A, 0x2A, 0x25});
    return chunk;
}

void BM_DecodeNoise(benchmark::State &state)
{
    const std::vector<std::uint8_t> chunk = noiseChunk();
    for (auto _ : state) {
        auto frame = DecodeFrame(chunk.data(), chunk.size());
        benchmark::DoNotOptimize(frame);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(chunk.size()));
}
BENCHMARK(BM_DecodeNoise);

void BM_DecodeFrame(benchmark::State &state)
{
    const std::vector<std::uint8_t> chunk = frameChunk(int(state.range(0)));
    for (auto _ : state) {
        auto frame = DecodeFrame(chunk.data(), chunk.size());
        benchmark::DoNotOptimize(frame);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(chunk.size()));
}
BENCHMARK(BM_DecodeFrame)->Arg(3)->Arg(50)->Arg(1020);

} // namespace

BENCHMARK_MAIN();
