/*
 * Holds a named set of bone tracks and turns a time into one matrix per bone. The hash follows the
 * id through construction, assignment and SetId. Interpolate asks each AnimBone for the key frames
 * around the time and blends them; the matrices are each bone's own, not combined with its
 * parents'.
 */
#include "ulm/io/mdl/Animation.h"

#include <utility>

namespace ulm
{

Animation::Animation() : hashId(0), duration(0.0f) {}

// The hash reads the parameter that the next initialiser moves away, so hashId has to be declared
// ahead of id.
Animation::Animation(Str_8 id, float duration) : hashId(id.Hash_64()), id(std::move(id)), duration(duration) {}

Animation::Animation(Str_8 id, float duration, UInt_64 size)
    : hashId(id.Hash_64()), id(std::move(id)), duration(duration), animated(size)
{
}

Animation::Animation(Str_8 id, float duration, Array<AnimBone, UInt_64> animated)
    : hashId(id.Hash_64()), id(std::move(id)), duration(duration), animated(std::move(animated))
{
}

Animation::Animation(Animation&& anim) noexcept
    : hashId(anim.hashId), id(std::move(anim.id)), duration(anim.duration), animated(std::move(anim.animated))
{
    anim.hashId = 0;
    anim.duration = 0.0f;
}

Animation& Animation::operator=(const Animation& anim)
{
    if (this == &anim)
        return *this;
    hashId = anim.hashId;
    id = anim.id;
    duration = anim.duration;
    animated = anim.animated;
    return *this;
}

Animation& Animation::operator=(Animation&& anim) noexcept
{
    if (this == &anim)
        return *this;
    hashId = anim.hashId;
    id = std::move(anim.id);
    duration = anim.duration;
    animated = std::move(anim.animated);
    anim.hashId = 0;
    anim.duration = 0.0f;
    return *this;
}

void Animation::SetId(Str_8 newId)
{
    hashId = newId.Hash_64();
    id = std::move(newId);
}

Array<Mat4_f, UInt_64> Animation::Interpolate(UInt_64 boneCount, float elapsed) const
{
    Array<Mat4_f, UInt_64> result(boneCount);
    // The count is the caller's; an array that memory refused is empty and has said why.
    if (result.Size() != boneCount)
        return result;
    for (UInt_64 i = 0; i < boneCount; ++i)
        result[i] = Mat4_f::Identity();

    // Bones without a usable track keep the identity; if two tracks name one bone, the later one
    // wins.
    for (UInt_64 t = 0; t < animated.Size(); ++t)
    {
        const AnimBone& track = animated[t];
        const UInt_8 boneId = track.GetBoneId();
        // The read-only form of GetKeyFrames copies; the mutable one is a reference, and nothing changes here.
        const Array<KeyFrame, UInt_64>& frames = const_cast<AnimBone&>(track).GetKeyFrames();
        // GetPrevAndNext reads the first frame unconditionally, and an id past the count would
        // write outside the result.
        if (!frames.Size() || boneId >= boneCount)
            continue;

        if (elapsed == 0.0f)
        {
            result[boneId] = frames[0].GetTrans();
            continue;
        }

        KeyFrame prev, next;
        // Before the first key p is negative, and past the last both frames have the same number;
        // either way prev stands unblended.
        const float p = track.GetPrevAndNext(prev, next, elapsed);
        if (prev.GetNum() == next.GetNum() || !(p > 0.0f))
            result[boneId] = prev.GetTrans();
        else
            result[boneId] = KeyFrame::Interpolate(prev, next, p);
    }
    return result;
}

} // namespace ulm
