/*
 * Checks the vector, quaternion, matrix and colour types against hand-worked values, the standard
 * math functions and seeded random input. Where the order of float operations is part of what is
 * tested, results are compared bit for bit through SameBits; where roots, series or pi enter, a
 * tolerance is usually given. Matrices are read as data[4 * col + row], so a translation sits in
 * data[12] to data[14]. LogCapture sends the library's logs to one static list, so a capture must
 * be alive before the call whose logs are wanted, and two captures must not overlap.
 */
#include "ulm/Color3.h"
#include "ulm/Color4.h"
#include "ulm/Log.h"
#include "ulm/Mat4.h"
#include "ulm/Quat.h"
#include "ulm/Vec2.h"
#include "ulm/Vec3.h"
#include "ulm/Vec4.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace ulm;

namespace
{

// Collects the logs raised while it lives.
class LogCapture
{
public:
    // Empties the shared list before the callback is installed, so entries left by an earlier
    // capture are not counted. Immediate mode is needed because the tests read the list right
    // after the call that raises the log.
    LogCapture()
    {
        Captured().clear();
        Log::EnableImmediateMode(true);
        Log::SetRaisedCallback([](const Log& log) { Captured().push_back(log); });
    }
    // Sets the default callback and mode rather than whatever was active before, so the end of an
    // inner capture would also stop an outer one.
    ~LogCapture()
    {
        Log::SetRaisedCallback(&Log::DefaultRaisedCb);
        Log::EnableImmediateMode(false);
    }
    // The list is a function static because the callback captures nothing and needs a place to
    // write that does not depend on an instance.
    static std::vector<Log>& Captured()
    {
        static std::vector<Log> logs;
        return logs;
    }
};

// Stricter than ==: it tells 0.0 from -0.0 and a difference in the last bit, and it accepts two
// NaNs with equal bits.
bool SameBits(float a, float b)
{
    return std::bit_cast<UInt_32>(a) == std::bit_cast<UInt_32>(b);
}

// Needs at least 16 values in want, in the matrix's own storage order. With the default tolerance
// of 0 the values must be equal, though 0.0 and -0.0 still match, and a NaN fails.
void ExpectMat(const Mat4_f& m, const std::vector<float>& want, float tol = 0)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(m.data[i], want[i], tol) << "data[" << i << "]";
}

const std::vector<float> kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Takes the generator by reference so that each call moves it on; a copy would hand back the same
// matrix every time.
Mat4_f RandomMat(std::mt19937& rng)
{
    std::uniform_real_distribution<float> d(-10, 10);
    Mat4_f m;
    for (float& e : m.data)
        e = d(rng);
    return m;
}

// Scales the axis to unit length first, so callers can write (1, 2, 3) as a direction. The axis
// must not be zero.
Quat_f AxisAngle(float ax, float ay, float az, float angle)
{
    return Quat_f(Vec3_f(ax, ay, az).GetNorm(), angle);
}

} // namespace

TEST(Geometry, OutOfRangeIndexRaisesOneErrorAndYieldsTheFirstComponent)
{
    struct Case
    {
        const char* what;
        // The read is stored as a function so that it runs inside the loop, after the capture
        // exists. Reading while the table is built would raise the log too early.
        std::function<float()> read;
        float want;
        const char* msg;
    };
    const Vec2_f v2(1, 2);
    // Left non-const, like c4 below, so that indexing picks the overload that returns a reference.
    // The first case casts v3 to const to reach the other overload.
    Vec3_f v3(1, 2, 3);
    const Vec4<float> v4(1, 2, 3, 4);
    const Quat_f q(9, 1, 2, 3);
    const Color3 c3(0.5f, 0.25f, 0.125f);
    Color4 c4(0.5f, 0.25f, 0.125f, 1);
    // The wanted values are the first components, so the quaternion gives 9, its w. The last case
    // uses the largest 64-bit unsigned index, which must be neither wrapped nor shortened in the
    // message.
    const Case cases[] = {
        {"Vec3 const", [&] { return static_cast<const Vec3_f&>(v3)[3]; }, 1,
         "Index of, \"3\" is out of range for a Vector 3."},
        {"Vec3 reference", [&] { return v3[7]; }, 1, "Index of, \"7\" is out of range for a Vector 3."},
        {"Vec2", [&] { return v2[2]; }, 1, "Index of, \"2\" is out of range for a Vector 2."},
        {"Vec4", [&] { return v4[4]; }, 1, "Index of, \"4\" is out of range for a Vector 4."},
        {"Quat", [&] { return q[4]; }, 9, "Index of, \"4\" is out of range for a Quaternion."},
        {"Color3", [&] { return c3[3]; }, 0.5f, "Index of, \"3\" is out of range for a Color 3."},
        {"Color4", [&] { return c4[18446744073709551615ull]; }, 0.5f,
         "Index of, \"18446744073709551615\" is out of range for a Color 4."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        LogCapture capture;
        EXPECT_EQ(c.read(), c.want);
        // Must stop the test on failure, since the next line indexes the list.
        ASSERT_EQ(LogCapture::Captured().size(), 1u);
        const Log& log = LogCapture::Captured()[0];
        EXPECT_EQ(log.GetType(), LogType::ERR);
        EXPECT_EQ(log.GetCode(), 0u);
        EXPECT_TRUE(log.GetMsg() == Str_8(c.msg)) << log.GetMsg();
        ASSERT_EQ(log.GetTags().Size(), 4u);
        EXPECT_TRUE(log.GetTags()[0] == Str_8("ULM"));
        EXPECT_TRUE(log.GetTags()[2] == Str_8("operator[]"));
    }

    // In range: no log, and the reference form writes through.
    LogCapture capture;
    EXPECT_EQ(v3[2], 3.0f);
    v3[1] = 5;
    EXPECT_EQ(v3.y, 5.0f);
    c4[3] = 0.75f;
    EXPECT_EQ(c4.a, 0.75f);
    EXPECT_EQ(q[0], 9.0f);
    EXPECT_TRUE(LogCapture::Captured().empty());
}

// Most inputs are small whole numbers or halves, which float holds exactly, so plain equality
// works.
TEST(Geometry, VectorArithmetic)
{
    const Vec3_f a(1, 2, 3);
    const Vec3_f b(4, -5, 6);
    EXPECT_EQ(a + b, Vec3_f(5, -3, 9));
    EXPECT_EQ(a - b, Vec3_f(-3, 7, -3));
    EXPECT_EQ(a * 2.0f, Vec3_f(2, 4, 6));
    EXPECT_EQ(a * b, Vec3_f(4, -10, 18));
    EXPECT_EQ(b / 2.0f, Vec3_f(2, -2.5f, 3));
    EXPECT_EQ(-a, Vec3_f(-1, -2, -3));
    EXPECT_EQ(Vec3_f(7), Vec3_f(7, 7, 7));
    EXPECT_EQ(a.GetDot(b), 12.0f);
    // Worked out: 2*6 - 3*(-5) = 27, 3*4 - 1*6 = 6 and 1*(-5) - 2*4 = -13. Swapping the operands
    // would flip all three signs.
    EXPECT_EQ(a.GetCross(b), Vec3_f(27, 6, -13));
    EXPECT_EQ(Vec3_f(3, 4, 12).GetMagnitude(), 13.0f);
    EXPECT_EQ(b.GetAbs(), Vec3_f(4, 5, 6));
    EXPECT_NEAR(Vec3_f(3, 4, 0).GetNorm().GetMagnitude(), 1.0f, 1e-6);
    EXPECT_EQ(Vec3_f(2, 3, 0).GetProjection(Vec3_f(1, 0, 0)), Vec3_f(2, 0, 0));
    EXPECT_EQ(Vec3_f(2, 3, 0).GetPerpendicular(Vec3_f(1, 0, 0)), Vec3_f(0, 3, 0));
    // The dot product with the normal is -1, so twice the normal is added: (1, -1, 0) + (0, 2, 0)
    // = (1, 1, 0).
    EXPECT_EQ(Vec3_f(1, -1, 0).GetReflection(Vec3_f(0, 1, 0)), Vec3_f(1, 1, 0));
    EXPECT_EQ(a.GetDistance2(b), 9.0f + 49.0f + 9.0f);
    EXPECT_NEAR(Vec3_f(180, 90, 0).GetRads().x, 3.1415927f, 1e-6);
    EXPECT_NEAR(Vec3_f(180, 90, 0).GetRads().GetDegr().y, 90.0f, 1e-4);
    EXPECT_NEAR(Vec3_f(1, 0, 0).GetAngle(Vec3_f(0, 2, 0)), 1.5707964f, 1e-4);
    EXPECT_TRUE(Vec3_f(1, 2, 3) < Vec3_f(2, 3, 4));
    // The comparison is per component, not lexicographic: x is smaller, but 2 < 1 fails for y, so
    // the whole result is false.
    EXPECT_FALSE(Vec3_f(1, 2, 3) < Vec3_f(2, 1, 4));
    EXPECT_EQ(static_cast<Vec2_f>(a), Vec2_f(1, 2));

    const Vec2_f p(3, 4);
    EXPECT_EQ(p.GetMagnitude(), 5.0f);
    EXPECT_EQ(p.GetPerpendicular(), Vec2_f(-4, 3));
    EXPECT_EQ(p - Vec2_f(1, 1), Vec2_f(2, 3));
    EXPECT_EQ(Vec2_u32(800, 600) / 2u, Vec2_u32(400, 300));
    EXPECT_EQ(Vec2_f(Vec2_u64(800, 600)), Vec2_f(800, 600));
    EXPECT_TRUE(Vec2_s32(1, 1) <= Vec2_s32(1, 2));

    const Vec4<float> h(1, 2, 3, 4);
    EXPECT_EQ(h.GetDotProduct(h), 30.0f);
    EXPECT_EQ(h.GetMagnitude2(), 30.0f);
    // The cast drops w without dividing by it; here w is 4 and x, y, z stay as they are.
    EXPECT_EQ(static_cast<Vec3_f>(h), Vec3_f(1, 2, 3));
    EXPECT_EQ(h * 2.0f - 1.0f, Vec4<float>(1, 3, 5, 7));
}

TEST(Geometry, LerpIsDifferenceThenScaleThenSumAndUnclamped)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> d(-1e4f, 1e4f);
    for (int i = 0; i < 200; ++i)
    {
        const Vec3_f s(d(rng), d(rng), d(rng));
        const Vec3_f f(d(rng), d(rng), d(rng));
        const float t = d(rng) / 1e4f;
        const Vec3_f got = Vec3_f::Lerp(s, f, t);
        // Pins the form s + (f - s) * t. The equivalent s * (1 - t) + f * t rounds differently and
        // would fail the bit comparison.
        EXPECT_TRUE(SameBits(got.x, s.x + (f.x - s.x) * t));
        EXPECT_TRUE(SameBits(got.z, s.z + (f.z - s.z) * t));
    }
    // A t of 2 goes on past the end point to twice its value, and -1 on the next line goes the
    // same distance backwards.
    EXPECT_EQ(Vec3_f::Lerp(Vec3_f(0), Vec3_f(1, 2, 3), 2), Vec3_f(2, 4, 6));
    EXPECT_EQ(Vec2_f::Lerp(Vec2_f(0), Vec2_f(1, 2), -1), Vec2_f(-1, -2));
}

TEST(Geometry, MatrixConstructionAndProduct)
{
    // A default matrix is all zeros, not the identity, so code that needs a neutral start must ask
    // for Identity().
    ExpectMat(Mat4_f(), std::vector<float>(16, 0));
    ExpectMat(Mat4_f::Identity(), kIdentity);

    const Mat4_f ts = Mat4_f::Translate(Vec3_f(1, 2, 3)) * Mat4_f::Scale(Vec3_f(2, 2, 2));
    ExpectMat(ts, {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1});

    // Scales first, then translates a column vector.
    const Vec4<float> p = ts * Vec4<float>(1, 1, 1, 1);
    // Each component is 1 * 2 plus the translation: 3, 4, 5. Translating first would give 4, 6, 8.
    EXPECT_EQ(p, Vec4<float>(3, 4, 5, 1));

    const Mat4_f t = Mat4_f::Translate(Vec3_f(4, 5, 6)).GetTranspose();
    ExpectMat(t, {1, 0, 0, 4, 0, 1, 0, 5, 0, 0, 1, 6, 0, 0, 0, 1});

    // The product accumulates each element from 0 over k = 0..3, right operand's factor first.
    std::mt19937 rng(9);
    for (int i = 0; i < 50; ++i)
    {
        const Mat4_f a = RandomMat(rng);
        const Mat4_f b = RandomMat(rng);
        const Mat4_f c = a * b;
        for (int col = 0; col < 4; ++col)
        {
            for (int row = 0; row < 4; ++row)
            {
                // Float addition is not associative, so another order of k, or adding the products
                // in pairs, could change the last bit and fail the check below.
                float sum = 0;
                for (int k = 0; k < 4; ++k)
                    sum += b.data[4 * col + k] * a.data[4 * k + row];
                ASSERT_TRUE(SameBits(c.data[4 * col + row], sum));
            }
        }
        // The in-place form has to mean a * b and not b * a, which differ for these random
        // matrices.
        Mat4_f d = a;
        d *= b;
        ExpectMat(d, std::vector<float>(c.data, c.data + 16));
        ExpectMat(Mat4_f::Identity() * a, std::vector<float>(a.data, a.data + 16));
    }

    // The conversion gives a pointer to the matrix's own storage, not to a copy, so it is usable
    // only while the matrix lives.
    const float* raw = ts;
    EXPECT_EQ(raw, &ts.data[0]);
}

TEST(Geometry, MatrixInverseAndRotations)
{
    EXPECT_EQ(Mat4_f::Scale(Vec3_f(2, 3, 4)).GetDeterminant(), 24.0f);
    EXPECT_EQ(Mat4_f().GetDeterminant(), 0.0f);

    std::mt19937 rng(21);
    for (int i = 0; i < 20; ++i)
    {
        Mat4_f m = RandomMat(rng);
        // Index 5 * d walks the diagonal: 0, 5, 10, 15. Entries lie between -10 and 10, so after
        // adding 40 a diagonal entry is at least 30, while the other three in its row add up to at
        // most 30.
        for (int d = 0; d < 4; ++d)
            m.data[5 * d] += 40; // diagonally dominant, so well conditioned
        ExpectMat(m * m.GetInverse(), kIdentity, 1e-5f);
    }

    // The first argument names the row to leave out and the second the column. Without row 3 and
    // column 0, the remaining columns are (0, 1, 0), (0, 0, 1) and (7, 8, 9).
    const Mat3<float> cut = Mat4_f::Translate(Vec3_f(7, 8, 9)).Cut(3, 0);
    const float wantCut[9] = {0, 1, 0, 0, 0, 1, 7, 8, 9};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(cut.data[i], wantCut[i]) << i;

    const float half = Math::Pi<float>() / 2;
    const Vec4<float> xAxis(1, 0, 0, 1);
    // The quarter turns fix the direction of each builder: roll takes x to y, yaw takes x to -z,
    // and pitch takes y to z.
    const Vec4<float> r = Mat4_f::RollRotate(half) * xAxis;
    EXPECT_NEAR(r.x, 0, 1e-6);
    EXPECT_NEAR(r.y, 1, 1e-6);
    const Vec4<float> y = Mat4_f::YawRotate(half) * xAxis;
    EXPECT_NEAR(y.z, -1, 1e-6);
    const Vec4<float> pch = Mat4_f::PitchRotate(half) * Vec4<float>(0, 1, 0, 1);
    EXPECT_NEAR(pch.z, 1, 1e-6);
    const Mat4_f roll = Mat4_f::RollRotate(half);
    ExpectMat(Mat4_f::Rotate(Vec3_f(0, 0, half)), std::vector<float>(roll.data, roll.data + 16), 1e-7f);
    EXPECT_EQ(Mat4_f::Identity().GetRight(), Vec3_f(1, 0, 0));
    EXPECT_EQ(Mat4_f::Identity().GetForward(), Vec3_f(0, 0, 1));

    // The projections put the near plane at depth 0 and the far plane at 1.
    for (const Mat4_f& proj :
         {Mat4_f::LH_Perspective(1.2f, 1.5f, 0.1f, 100.0f), Mat4_f::RH_Perspective(1.2f, 1.5f, 0.1f, 100.0f),
          Mat4_f::LH_Orthographic(-2, 2, 1, -1, 0.1f, 100.0f)})
    {
        // data[11] is the factor by which z enters w. It is negative for the right-handed
        // projection, which looks down -z, so its test points need a negative z; the orthographic
        // matrix has 0 there and takes the positive sign.
        const float sign = proj.data[11] < 0 ? -1.0f : 1.0f;
        const Vec4<float> n = proj * Vec4<float>(0, 0, sign * 0.1f, 1);
        const Vec4<float> f = proj * Vec4<float>(0, 0, sign * 100.0f, 1);
        // A perspective result must be divided by w to get its depth. A 1 in data[15] marks the
        // orthographic matrix, which needs no division.
        const float nw = proj.data[15] == 1 ? 1 : n.w;
        const float fw = proj.data[15] == 1 ? 1 : f.w;
        EXPECT_NEAR(n.z / nw, 0, 1e-5);
        EXPECT_NEAR(f.z / fw, 1, 1e-5);
    }
}

// The rotation builders' series run on the angle reduced to one turn, so a large angle is still a
// rotation (summed raw, 20 radians gave a cosine of -3.31, 100 radians NaN).
TEST(Geometry, RotationsOfLargeAnglesStayRotations)
{
    // The largest angle is the hardest. A full turn rounded to float is off by about 1.7e-7, and
    // over the roughly 4.8 million turns in 3.0e7 that grows to about 0.8 radians, far beyond the
    // tolerance of 2e-5.
    for (float angle : {20.0f, -20.0f, 40.0f, 100.0f, -100.0f, 1000.0f, 123456.0f, 3.0e7f})
    {
        SCOPED_TRACE(angle);
        const double c = std::cos(double(angle)), s = std::sin(double(angle));
        const Mat4_f roll = Mat4_f::RollRotate(angle);
        EXPECT_NEAR(roll.data[0], c, 2e-5);
        EXPECT_NEAR(roll.data[1], s, 2e-5);
        EXPECT_NEAR(roll.data[4], -s, 2e-5);
        const Mat4_f pitch = Mat4_f::PitchRotate(angle);
        EXPECT_NEAR(pitch.data[5], c, 2e-5);
        EXPECT_NEAR(pitch.data[6], s, 2e-5);
        const Mat4_f yaw = Mat4_f::YawRotate(angle);
        EXPECT_NEAR(yaw.data[0], c, 2e-5);
        EXPECT_NEAR(yaw.data[8], s, 2e-5);

        const Quat_f q = AxisAngle(1, 2, 3, angle);
        EXPECT_NEAR(q.Dot(q), 1.0f, 1e-5);
        // The sign of w depends on the half angle, so whole turns can't simply be taken off the
        // full angle. For 20, w is cos(10) = -0.839, but 20 less three turns is 1.150, whose half
        // has the cosine +0.839.
        EXPECT_NEAR(q.w, std::cos(double(angle) / 2), 2e-5);
        const Quat_f e(angle, -angle, angle / 3);
        EXPECT_NEAR(e.Dot(e), 1.0f, 1e-5);
    }
    // Within half a turn of 0 the angle is used as it is.
    for (float angle : {0.5f, -2.0f, 3.14159f})
        EXPECT_TRUE(
            SameBits(Mat4_f::RollRotate(angle).data[0], Math::Cos(angle, std::numeric_limits<float>::epsilon())));
}

TEST(Geometry, QuaternionMatrixFollowsItsTable)
{
    ExpectMat(Quat_f(1, 0, 0, 0).ToMatrix(), kIdentity);
    // With all components zero every product in the table vanishes and the diagonal stays 1 - 0,
    // so a zero quaternion also gives the identity.
    ExpectMat(Quat_f(0, 0, 0, 0).ToMatrix(), kIdentity);
    ExpectMat(Quat_f().ToMatrix(), kIdentity);

    // These components are not of unit length (the squares add up to 0.890625), so the conversion
    // must use them without normalizing. They are sums of powers of two, which keeps the products
    // exact and allows a tolerance of 0.
    const float w = 0.5f, x = -0.25f, y = 0.75f, z = 0.125f;
    const float x2 = x + x, y2 = y + y, z2 = z + z;
    // data[1] is 1.5 * -0.25 - 0.25 * 0.5 = -0.5. The z term is subtracted here, whereas
    // RollRotate has plus the sine in data[1], so the two layouts are transposes of each other.
    ExpectMat(Quat_f(w, x, y, z).ToMatrix(),
              {1 - (y2 * y + z2 * z), y2 * x - z2 * w, z2 * x + y2 * w, 0, y2 * x + z2 * w, 1 - (x2 * x + z2 * z),
               z2 * y - x2 * w, 0, z2 * x - y2 * w, z2 * y + x2 * w, 1 - (x2 * x + y2 * y), 0, 0, 0, 0, 1});

    // Back from the matrix, through every branch of the conversion.
    const Quat_f cases[] = {AxisAngle(1, 2, 3, 0.7f), AxisAngle(1, 0, 0, 3.0f), AxisAngle(0, 1, 0.1f, 3.0f),
                            AxisAngle(0.1f, 0, 1, 3.1f), Quat_f(1, 0, 0, 0)};
    // The first and last cases have a large w; the others are near a half turn with w close to 0,
    // so x, y and z in turn is the largest component.
    for (const Quat_f& q : cases)
    {
        const Quat_f back(q.ToMatrix());
        // q and -q are the same rotation and the conversion may return either, so the signs are
        // aligned before comparing.
        const float sign = back.Dot(q) < 0 ? -1.0f : 1.0f;
        EXPECT_NEAR(back.w * sign, q.w, 1e-5);
        EXPECT_NEAR(back.x * sign, q.x, 1e-5);
        EXPECT_NEAR(back.y * sign, q.y, 1e-5);
        EXPECT_NEAR(back.z * sign, q.z, 1e-5);
    }
}

TEST(Geometry, QuaternionMagnitudeDotAndAlgebra)
{
    const Quat_f q(0.5f, -0.25f, 0.75f, 0.125f);
    EXPECT_TRUE(SameBits(q.Dot(Quat_f(2, 3, -4, 5)), ((0.5f * 2 + -0.25f * 3) + 0.75f * -4) + 0.125f * 5));
    // The series power and Newton's root, exactly.
    const float sum = ((Math::Pow(q.w, 2) + Math::Pow(q.x, 2)) + Math::Pow(q.y, 2)) + Math::Pow(q.z, 2);
    // Uses the library's own power and root so that the bits can match; the next line checks the
    // value against the standard root.
    EXPECT_TRUE(SameBits(q.GetMagnitude(), Math::Sqrt<float>(sum)));
    EXPECT_NEAR(q.GetMagnitude(), std::sqrt(0.25f + 0.0625f + 0.5625f + 0.015625f), 1e-5);
    EXPECT_NEAR(q.GetNormalized().GetMagnitude(), 1.0f, 1e-5);
    // Small components still count correctly toward the length.
    EXPECT_NEAR(Quat_f(0.02f, 0.6f, 0.8f, 0.01f).GetMagnitude(), std::sqrt(0.0004f + 0.36f + 0.64f + 0.0001f), 1e-5);

    // Normalizing divides by the length without a check for zero, so 0 / 0 gives NaN. Callers must
    // rule out a zero quaternion themselves.
    const Quat_f zero = Quat_f().GetNormalized();
    EXPECT_TRUE(std::isnan(zero.w) && std::isnan(zero.x));

    const Quat_f r = AxisAngle(0, 0, 1, Math::Pi<float>() / 2);
    const Vec3_f turned = r * Vec3_f(1, 0, 0);
    EXPECT_NEAR(turned.x, 0, 1e-6);
    EXPECT_NEAR(turned.y, 1, 1e-6);
    const Quat_f one = r * r.GetInverse();
    EXPECT_NEAR(one.w, 1, 1e-6);
    EXPECT_NEAR(one.z, 0, 1e-6);
    EXPECT_EQ(r.GetConjugate(), Quat_f(r.w, -r.x, -r.y, -r.z));

    Vec3_f axis;
    float angle = 0;
    r.ToAxisAngle(&axis, &angle);
    EXPECT_NEAR(angle, Math::Pi<float>() / 2, 1e-3);
    EXPECT_NEAR(axis.z, 1, 1e-5);
    // The power scales the angle: a quarter turn to the power 0.5 is an eighth turn, so w is the
    // cosine of pi / 8.
    const Quat_f halfTurn = r ^ 0.5f;
    EXPECT_NEAR(halfTurn.w, std::cos(Math::Pi<float>() / 8), 1e-3);

    // The Euler form turns a vector as the matrix of the same angles does.
    const Vec3_f angles(0.3f, -1.1f, 2.0f);
    const Vec3_f v(1, -2, 0.5f);
    // All three angles are nonzero and different, so composing the axes in another order than
    // Mat4_f::Rotate would show.
    const Vec3_f byQuat = Quat_f(angles) * v;
    const Vec4<float> byMat = Mat4_f::Rotate(angles) * Vec4<float>(v, 1);
    EXPECT_NEAR(byQuat.x, byMat.x, 1e-5);
    EXPECT_NEAR(byQuat.y, byMat.y, 1e-5);
    EXPECT_NEAR(byQuat.z, byMat.z, 1e-5);

    // Euler angles about one axis agree with the axis-angle form.
    const Quat_f yaw(0.0f, 0.9f, 0.0f);
    const Quat_f yawAxis = AxisAngle(0, 1, 0, 0.9f);
    EXPECT_NEAR(yaw.w, yawAxis.w, 1e-6);
    EXPECT_NEAR(yaw.y, yawAxis.y, 1e-6);
}

TEST(Geometry, Slerp)
{
    const Quat_f q = AxisAngle(1, 2, 3, 0.7f).GetNormalized();
    for (float t : {0.0f, 0.3f, 1.0f})
        EXPECT_EQ(Quat_f::Slerp(q, q, t), q);

    // A dot product of 0.9999996 leaves the sine of the half angle under 0.001: an even blend for every t.
    const float c = 0.9999996f;
    const Quat_f a(1, 0, 0, 0);
    const Quat_f b(c, std::sqrt(1 - c * c), 0, 0);
    // The fixture depends on this product being exactly c; otherwise the pair might not reach the
    // even-blend case.
    ASSERT_EQ(a.Dot(b), c);
    const Quat_f mid(a.w * 0.5f + b.w * 0.5f, a.x * 0.5f + b.x * 0.5f, 0, 0);
    // In this case even t = 0 and t = 1 return the midpoint and not an end point.
    for (float t : {0.0f, 0.25f, 1.0f})
        EXPECT_EQ(Quat_f::Slerp(a, b, t), mid) << t;

    // An ordinary pair: halfway between no turn and a quarter turn is an eighth turn.
    const Quat_f quarter = AxisAngle(0, 0, 1, Math::Pi<float>() / 2);
    // Both weights are sin(pi / 8) / sin(pi / 4) = 0.541, so w is 0.541 * (1 + 0.707) = 0.924 and
    // z is 0.541 * 0.707 = 0.383.
    const Quat_f eighth = Quat_f::Slerp(a, quarter, 0.5f).GetNormalized();
    EXPECT_NEAR(eighth.w, std::cos(Math::Pi<float>() / 8), 1e-3);
    EXPECT_NEAR(eighth.z, std::sin(Math::Pi<float>() / 8), 1e-3);
    // A negative dot product is not flipped toward the shorter arc.
    const Quat_f far = Quat_f::Slerp(a, Quat_f(-0.8f, 0.6f, 0, 0), 0.5f);
    // The dot product is -0.8, so the sine is 0.6 and both weights are 0.9487 / 0.6 = 1.5811. That
    // gives w = 1.5811 * (1 - 0.8); flipping the second quaternion would add 0.8 instead.
    EXPECT_NEAR(far.w, 0.2f * 1.5811388f, 5e-3);
    EXPECT_NEAR(far.x, 0.6f * 1.5811388f, 5e-3);
}

TEST(Geometry, Colours)
{
    Color3 c(0.5f, 0.25f, 1);
    // Products are not clamped to 1: the last component becomes 2.
    EXPECT_EQ(c * Color3(2), Color3(1, 0.5f, 2));
    c *= Color3(0, 1, 0.5f);
    EXPECT_EQ(c, Color3(0, 0.25f, 0.5f));
    c = 0.75f;
    EXPECT_EQ(c, Color3(0.75f));
    EXPECT_EQ(Color3(), Color3(0, 0, 0));

    Color4 d(Color3(0.1f, 0.2f, 0.3f));
    EXPECT_EQ(d, Color4(0.1f, 0.2f, 0.3f, 1));
    // Assigning a single number sets alpha as well, while assigning a Color3 below puts alpha back
    // to 1 instead of keeping 0.5.
    d = 0.5f;
    EXPECT_EQ(d, Color4(0.5f));
    d = Color3(1, 1, 0);
    EXPECT_EQ(d, Color4(1, 1, 0, 1));
    EXPECT_EQ(d * Color4(0.5f), Color4(0.5f, 0.5f, 0, 0.5f));
    EXPECT_NE(d, Color4());
}
