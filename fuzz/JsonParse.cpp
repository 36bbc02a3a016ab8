#include "ulm/json/Json.h"

#include <cstddef>
#include <cstdint>

using namespace ulm;

// Bytes in as JSON text; the tree is then written both ways, copied and destroyed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t len)
{
    // The first byte picks the growth step, so that steps of 0 and 1 are exercised too.
    UInt_64 extra = len ? bytes[0] % 8 : 5;
    Json json(reinterpret_cast<const Char_8*>(bytes), len, extra);
    json.ToStr(false);
    Json copy(json);
    copy.ToStr(true);
    return 0;
}
