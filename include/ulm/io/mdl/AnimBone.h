#pragma once

#include "ulm/Array.h"
#include "ulm/io/mdl/KeyFrame.h"

namespace ulm
{

/// The key frames of one bone in an animation, ordered by rising time stamp; bone id 255 names no bone.
class AnimBone
{
private:
    UInt_8 boneId;
    Array<KeyFrame, UInt_64> keyFrames;

public:
    AnimBone();
    explicit AnimBone(UInt_8 boneId);
    /// A track for bone boneId with size default key frames to fill in.
    AnimBone(UInt_8 boneId, UInt_64 size);
    /// A track for bone boneId; the key frames are kept in the order given, which must be by time stamp.
    AnimBone(UInt_8 boneId, Array<KeyFrame, UInt_64> keyFrames);
    AnimBone(const AnimBone& track) = default;
    AnimBone(AnimBone&& track) noexcept;
    AnimBone& operator=(const AnimBone& track);
    AnimBone& operator=(AnimBone&& track) noexcept;

    UInt_8 GetBoneId() const { return boneId; }
    Array<KeyFrame, UInt_64> GetKeyFrames() const { return keyFrames; }
    Array<KeyFrame, UInt_64>& GetKeyFrames() { return keyFrames; }

    /// Finds the key frames around elapsed and returns the blend factor between them; the track must not
    /// be empty. At or past the last key frame both are the last one and the factor is not finite.
    float GetPrevAndNext(KeyFrame& prev, KeyFrame& next, float elapsed) const;
};

} // namespace ulm
