#pragma once

#include "BaseAudioOut.h"

namespace ulm
{

// Creates the ALSA backend, or null when this build has none.
BaseAudioOut* NewAudioOut_ALSA();

} // namespace ulm
