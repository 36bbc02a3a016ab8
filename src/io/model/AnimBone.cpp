/*
 * Keeps one bone's key frames and finds the pair around a given time; a default or moved-from
 * track carries bone id 255.
 */
#include "ulm/io/mdl/AnimBone.h"

#include <utility>

namespace ulm
{

AnimBone::AnimBone() : boneId(255) {}

AnimBone::AnimBone(UInt_8 boneId) : boneId(boneId) {}

AnimBone::AnimBone(UInt_8 boneId, UInt_64 size) : boneId(boneId), keyFrames(size) {}

AnimBone::AnimBone(UInt_8 boneId, Array<KeyFrame, UInt_64> keyFrames) : boneId(boneId), keyFrames(std::move(keyFrames))
{
}

AnimBone::AnimBone(AnimBone&& track) noexcept : boneId(track.boneId), keyFrames(std::move(track.keyFrames))
{
    track.boneId = 255;
}

AnimBone& AnimBone::operator=(const AnimBone& track)
{
    if (this == &track)
        return *this;
    boneId = track.boneId;
    keyFrames = track.keyFrames;
    return *this;
}

AnimBone& AnimBone::operator=(AnimBone&& track) noexcept
{
    if (this == &track)
        return *this;
    boneId = track.boneId;
    keyFrames = std::move(track.keyFrames);
    track.boneId = 255;
    return *this;
}

// Needs at least one key frame, in ascending time order. With keys at 0, 1 and 3 s, 1.5 s gives
// the keys at 1 and 3 and returns 0.25. Past the last key both are that key and the division is by
// zero, so callers compare the frames first.
float AnimBone::GetPrevAndNext(KeyFrame& prev, KeyFrame& next, float elapsed) const
{
    const KeyFrame* frames = keyFrames;
    prev = frames[0];
    next = frames[0];
    for (UInt_64 i = 1; i < keyFrames.Size(); ++i)
    {
        next = frames[i];
        if (frames[i].GetTimeStamp() > elapsed)
            break;
        prev = frames[i];
    }
    return (elapsed - prev.GetTimeStamp()) / (next.GetTimeStamp() - prev.GetTimeStamp());
}

} // namespace ulm
