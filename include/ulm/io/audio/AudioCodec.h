#pragma once

#include "ulm/io/MediaCodec.h"

namespace ulm
{

class Audio;
class AudioCodec;

using AudioEncodeCb = bool (*)(const AudioCodec* codec, Serializer<UInt_64>& out, const Audio* in);
using AudioDecodeCb = bool (*)(const AudioCodec* codec, Serializer<UInt_64>& in, Audio* out);

/// One entry of the audio registry: the format's name, the extension it owns and its callbacks.
class AudioCodec : public MediaCodec<AudioCodec, Audio>
{
public:
    using MediaCodec::MediaCodec;
};

} // namespace ulm
