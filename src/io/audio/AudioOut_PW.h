#pragma once

#include "BaseAudioOut.h"

namespace ulm
{

// Creates the PipeWire backend, or null when this build has none.
BaseAudioOut* NewAudioOut_PW();

} // namespace ulm
