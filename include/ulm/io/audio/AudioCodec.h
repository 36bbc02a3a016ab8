#pragma once

#include "ulm/io/MediaCodec.h"

namespace ulm
{

class Audio;
class AudioCodec;

using AudioEncodeCb = bool (*)(const AudioCodec* codec, Serializer<UInt_64>& out, const Audio* in);
using AudioDecodeCb = bool (*)(const AudioCodec* codec, Serializer<UInt_64>& in, Audio* out);

/// One entry of the audio registry: the format's name, the extension it owns and its callbacks. The
/// framework's main gives the WAV and UXA entries file callbacks (LoadWAV, LoadUXA), so loading them by path
/// reads the samples straight into the audio's buffer; see MediaCodec.
class AudioCodec : public MediaCodec<AudioCodec, Audio>
{
public:
    using MediaCodec::MediaCodec;
};

} // namespace ulm
