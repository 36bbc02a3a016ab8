/*
 * Holds one pose as position, rotation and scale with the matrix built from them, and blends two
 * such poses into a matrix.
 */
#include "ulm/io/mdl/KeyFrame.h"

namespace ulm
{

namespace
{

// Scale first, then rotate, then translate a column vector.
Mat4_f Compose(const Vec3_f& pos, const Quat_f& rot, const Vec3_f& scale)
{
    return Mat4_f::Translate(pos) * rot.ToMatrix() * Mat4_f::Scale(scale);
}

} // namespace

KeyFrame::KeyFrame() : num(0.0f), timeStamp(0.0f), pos(0.0f), rot(), scale(1.0f), trans(Mat4_f::Identity()) {}

KeyFrame::KeyFrame(float num, float timeStamp)
    : num(num), timeStamp(timeStamp), pos(0.0f), rot(), scale(1.0f), trans(Mat4_f::Identity())
{
}

KeyFrame::KeyFrame(float num, float timeStamp, const Vec3_f& pos, const Quat_f& rot, const Vec3_f& scale)
    : num(num), timeStamp(timeStamp), pos(pos), rot(rot), scale(scale), trans(Compose(pos, rot, scale))
{
}

// trans is a stored result, so a change to pos, rot or scale shows in it only after this has run.
void KeyFrame::CalculateTransform()
{
    trans = Compose(pos, rot, scale);
}

// Blends the parts instead of the stored matrices, which keeps the rotation rigid: pos.x of 2 and
// 6 at 0.25 gives 3. percentage is not clamped here.
Mat4_f KeyFrame::Interpolate(const KeyFrame& prev, const KeyFrame& next, float percentage)
{
    const Vec3_f pos = Vec3_f::Lerp(prev.pos, next.pos, percentage);
    const Quat_f rot = Quat_f::Slerp(prev.rot, next.rot, percentage).GetNormalized();
    const Vec3_f scale = Vec3_f::Lerp(prev.scale, next.scale, percentage);
    return Compose(pos, rot, scale);
}

} // namespace ulm
