#include "PNG_Inflate.h"

#include "ulm/Log.h"
#include "ulm/io/img/PNG.h"

#include <zlib.h>

#ifdef ULM_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace ulm::png
{

bool InflateZlib(const Byte* in, UInt_64 size, Byte* out, UInt_64 outSize)
{
    z_stream zs = {};
    zs.zalloc = Z_NULL;
    zs.zfree = Z_NULL;
    zs.opaque = Z_NULL;
    zs.next_out = out;
    zs.avail_out = static_cast<uInt>(outSize);

    int result = inflateInit_(&zs, "1.3.1", static_cast<int>(sizeof(z_stream)));
    if (result != Z_OK)
    {
        ULM_LOG(LogType::ERR, PNGError::INFLATE_INIT, "DecodePNG",
                "Failed to initialize zlib inflate with error #" + Str_8::FromNum(static_cast<SInt_32>(result)) + ".");
        return false;
    }

    // The whole image inflates in one call unless the joined data is longer than zlib can take at once.
    while (zs.avail_out)
    {
        if (!zs.avail_in && size)
        {
            uInt piece = size > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uInt>(size);
            zs.next_in = const_cast<Bytef*>(in);
            zs.avail_in = piece;
            in += piece;
            size -= piece;
        }
        result = inflate(&zs, Z_NO_FLUSH);
        // Out of input with the image unfinished means the stream was cut short; either way it is over.
        if (result == Z_STREAM_END || (result == Z_BUF_ERROR && !zs.avail_in && !size))
            break;
        if (result != Z_OK)
        {
            ULM_LOG(LogType::ERR, PNGError::INFLATE, "DecodePNG",
                    "Failed to zlib inflate with error #" + Str_8::FromNum(static_cast<SInt_32>(result)) + ".");
            inflateEnd(&zs);
            return false;
        }
    }
    result = inflateEnd(&zs);
    if (result != Z_OK)
    {
        ULM_LOG(LogType::ERR, PNGError::INFLATE_END, "DecodePNG",
                "Failed to uninitialize zlib inflate with error #" + Str_8::FromNum(static_cast<SInt_32>(result)) +
                    ".");
        return false;
    }
    if (zs.avail_out)
    {
        ULM_LOG(LogType::ERR, PNGError::DATA_ENDS_EARLY, "DecodePNG",
                "PNG image data ends before the image is complete.");
        return false;
    }
    return true;
}

#ifdef ULM_HAVE_LIBDEFLATE

bool InflateWhole(const Byte* in, UInt_64 size, Byte* out, UInt_64 outSize)
{
    // A few kilobytes of tables, allocated per image: small beside any image worth the one-shot call.
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    if (!d)
        return false;
    // Without a place for the actual size, an output shorter than outSize is a failure too.
    const libdeflate_result result = libdeflate_zlib_decompress(d, in, size, out, outSize, nullptr);
    libdeflate_free_decompressor(d);
    return result == LIBDEFLATE_SUCCESS;
}

bool HasLibdeflate()
{
    return true;
}

#else

bool InflateWhole(const Byte*, UInt_64, Byte*, UInt_64)
{
    return false;
}

bool HasLibdeflate()
{
    return false;
}

#endif

bool Inflate(const Byte* in, UInt_64 size, Byte* out, UInt_64 outSize)
{
    return InflateWhole(in, size, out, outSize) || InflateZlib(in, size, out, outSize);
}

} // namespace ulm::png
