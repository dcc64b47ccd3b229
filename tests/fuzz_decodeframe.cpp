// libFuzzer target: DecodeFrame on arbitrary chunks. Besides the sanitizers' checks on every
// read, each decoded frame must agree with the chunk it came from.
#include "core/decodeframe.h"

#include <cstdlib>
#include <cstring>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::optional<TempFrame> frame = DecodeFrame(data, size);
    if (!frame)
        return 0;

    check(frame->NodeCount >= 0);
    const std::size_t n = std::size_t(frame->NodeCount);
    check(frame->Temps.size() == n);

    // The frame starts at the first marker before the first zero byte and fits in the chunk.
    const void *zero = std::memchr(data, 0, size);
    const std::size_t textEnd =
        zero ? std::size_t(static_cast<const std::uint8_t *>(zero) - data) : size;
    std::size_t start = 0;
    while (start + 3 <= textEnd && std::memcmp(data + start, "#**", 3) != 0)
        ++start;
    check(start + 3 <= textEnd);
    check(start + 2 * n + 8 <= size);
    check(std::memcmp(data + start + 2 * n + 5, "**%", 3) == 0);
    check(std::size_t((data[start + 3] - 1) * 256 + (data[start + 4] - 1)) == n);
    for (std::size_t k = 0; k < n; ++k) {
        const double expected =
            double(data[start + 5 + 2 * k] - 1) + (data[start + 6 + 2 * k] - 1) / 100.0;
        check(std::memcmp(&expected, &frame->Temps[k], sizeof expected) == 0);
        check(frame->Temps[k] >= -1.02 && frame->Temps[k] <= 256.55);
    }
    return 0;
}
