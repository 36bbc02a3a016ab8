#pragma once

#include "ulm/Mat4.h"
#include "ulm/Quat.h"
#include "ulm/Vec3.h"

namespace ulm
{

/// One pose of a bone at a time stamp; trans caches translation × rotation × scale.
class KeyFrame
{
private:
    float num;
    float timeStamp;
    Vec3_f pos;
    Quat_f rot;
    Vec3_f scale;
    Mat4_f trans;

public:
    KeyFrame();
    KeyFrame(float num, float timeStamp);
    /// The pose at timeStamp (the animation's time unit), numbered num, with trans already calculated.
    KeyFrame(float num, float timeStamp, const Vec3_f& pos, const Quat_f& rot, const Vec3_f& scale);
    KeyFrame(const KeyFrame& frame) = default;
    KeyFrame& operator=(const KeyFrame& frame) = default;

    float GetNum() const { return num; }
    float GetTimeStamp() const { return timeStamp; }

    /// The setters leave trans alone until CalculateTransform.
    void SetPos(const Vec3_f& newPos) { pos = newPos; }
    Vec3_f GetPos() const { return pos; }
    void SetRot(const Quat_f& newRot) { rot = newRot; }
    Quat_f GetRot() const { return rot; }
    void SetScale(const Vec3_f& newScale) { scale = newScale; }
    Vec3_f GetScale() const { return scale; }

    /// Sets trans to translation x rotation x scale of the current pose.
    void CalculateTransform();
    Mat4_f GetTrans() const { return trans; }

    /// The pose percentage (0 to 1) of the way from prev to next: positions and scales blended linearly,
    /// rotations by normalised slerp.
    static Mat4_f Interpolate(const KeyFrame& prev, const KeyFrame& next, float percentage);
};

} // namespace ulm
