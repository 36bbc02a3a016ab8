#include "io/img/PNG_Unfilter.h"

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace ulm;

// Every set of row kernels the processor runs against the byte-at-a-time reference, on rows the fuzzer
// makes: the first byte picks the bit depth and channels, the second the pixels of a row (1 to 256), and
// the rest are whole rows, each its type byte and filtered bytes. A difference aborts.
extern "C" int LLVMFuzzerTestOneInput(const Byte* data, size_t size)
{
    if (size < 2)
        return 0;
    const UInt_8 bitDepth = data[0] & 1 ? 16 : 8;
    const UInt_8 channels = static_cast<UInt_8>((data[0] >> 1) % 4 + 1);
    const UInt_32 bpp = channels * (bitDepth / 8u);
    const UInt_32 scanline = (data[1] + 1u) * bpp;
    const UInt_32 height = static_cast<UInt_32>((size - 2) / (scanline + 1));
    if (!height)
        return 0;
    const Byte* rows = data + 2;

    // Rows whose type names no filter stay zero, as the decoder leaves them.
    std::vector<Byte> expected(static_cast<size_t>(height) * scanline, 0);
    const std::vector<Byte> zeros(scanline, 0);
    for (UInt_32 r = 0; r < height; ++r)
    {
        const Byte* line = rows + static_cast<size_t>(r) * (scanline + 1);
        const Byte* prev = r ? expected.data() + static_cast<size_t>(r - 1) * scanline : zeros.data();
        png::UnfilterRowGeneric(static_cast<png::FilterType>(line[0]), line + 1, prev,
                                expected.data() + static_cast<size_t>(r) * scanline, bpp, bitDepth == 16, scanline);
    }

    for (png::Kernels kernels : {png::Kernels::BASE, png::BestKernels()})
    {
        std::vector<Byte> buffer(rows, rows + static_cast<size_t>(height) * (scanline + 1));
        if (!png::UnfilterRows(buffer.data(), height, scanline, bitDepth, channels, kernels) ||
            std::memcmp(buffer.data(), expected.data(), expected.size()) != 0)
            std::abort();
    }
    return 0;
}
