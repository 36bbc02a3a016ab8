#pragma once

#include "ulm/Array.h"
#include "ulm/Mat4.h"
#include "ulm/Str.h"
#include "ulm/io/mdl/AnimBone.h"

namespace ulm
{

/// A named set of bone tracks; the duration is kept for callers, interpolation does not clamp to it.
class Animation
{
private:
    UInt_64 hashId;
    Str_8 id;
    float duration;
    Array<AnimBone, UInt_64> animated;

public:
    Animation();
    Animation(Str_8 id, float duration);
    /// An animation with size empty bone tracks to fill in.
    Animation(Str_8 id, float duration, UInt_64 size);
    /// An animation named id, duration long (the key frames' time unit), with these bone tracks.
    Animation(Str_8 id, float duration, Array<AnimBone, UInt_64> animated);
    Animation(const Animation& anim) = default;
    Animation(Animation&& anim) noexcept;
    Animation& operator=(const Animation& anim);
    Animation& operator=(Animation&& anim) noexcept;

    UInt_64 GetHashId() const { return hashId; }
    void SetId(Str_8 newId);
    Str_8 GetId() const { return id; }
    float GetDuration() const { return duration; }

    Array<AnimBone, UInt_64> GetAnimated() const { return animated; }
    Array<AnimBone, UInt_64>& GetAnimated() { return animated; }

    /// One matrix per bone id, identity for bones without a track; a later track for a bone wins. Empty,
    /// with an ERR log, when memory refuses boneCount matrices.
    Array<Mat4_f, UInt_64> Interpolate(UInt_64 boneCount, float elapsed) const;
};

} // namespace ulm
