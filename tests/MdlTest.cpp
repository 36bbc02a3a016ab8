/*
 * Tests meshes, bone trees, key-frame animation and the UXM model codec with GoogleTest. Decoder
 * tests assemble file bytes by hand and pass them to DecodeUXM, so that a mistake shared by
 * encoder and decoder cannot cancel itself out; round-trip tests run EncodeUXM, rewind the
 * serializer, decode and compare both models bit by bit. The codec registry is shared state: a
 * global test environment registers "uxm" before the first test runs, and the lookups by extension
 * depend on that. Refused input is checked twice, by the returned false and by the newest log
 * entry, so the log has to be read before anything else writes to it.
 */
#include "ulm/io/mdl/Mdl.h"
#include "support/FuzzInputs.h"
#include "support/Process.h"
#include "ulm/Log.h"
#include "ulm/io/File_UNX.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace ulm;

namespace
{

// ---- Helpers

Vertex_f Vert(float x, float y, float z, float u, float v)
{
    // The normal is fixed to point along -z, the same one the built-in quads carry. A test that
    // needs another normal, or bones and weights, overwrites the fields afterwards, as RichModel
    // does.
    return Vertex_f(Vec3_f(x, y, z), Vec3_f(0.0f, 0.0f, -1.0f), Vec2_f(u, v));
}

void ExpectVec3(const Vec3_f& v, float x, float y, float z, const char* what)
{
    // EXPECT_FLOAT_EQ accepts a difference of up to four units in the last place and treats 0 and
    // -0 as equal, so this helper suits computed values. Round trips use the stricter SameBits
    // instead.
    EXPECT_FLOAT_EQ(v.x, x) << what;
    EXPECT_FLOAT_EQ(v.y, y) << what;
    EXPECT_FLOAT_EQ(v.z, z) << what;
}

bool SameBits(const void* a, const void* b, std::size_t n)
{
    // Comparing bytes tells 0 from -0 and lets a NaN match a NaN of the same bits. Decoded files
    // can hold arbitrary float patterns, for which == would give the wrong answer in both cases.
    return std::memcmp(a, b, n) == 0;
}

bool SameMat(const Mat4_f& a, const Mat4_f& b)
{
    // sizeof covers the whole matrix just as long as data is an array member. Were it turned into
    // a pointer, this would compare addresses instead of the elements.
    return SameBits(a.data, b.data, sizeof(a.data));
}

bool SameVertex(const Vertex_f& a, const Vertex_f& b)
{
    // The fields are compared one by one, because a memcmp over the whole struct would also
    // compare padding bytes, whose content is unspecified. A field added to the vertex has to be
    // added here too, or its loss goes unnoticed.
    return SameBits(&a.pos, &b.pos, sizeof(a.pos)) && SameBits(&a.normal, &b.normal, sizeof(a.normal)) &&
           SameBits(&a.uv, &b.uv, sizeof(a.uv)) && SameBits(&a.tan, &b.tan, sizeof(a.tan)) &&
           SameBits(&a.bTan, &b.bTan, sizeof(a.bTan)) && SameBits(&a.bones, &b.bones, sizeof(a.bones)) &&
           SameBits(&a.weights, &b.weights, sizeof(a.weights));
}

// Walks both trees in step, so the order of children counts as well as their content. The hash is
// compared beside the name to catch one that was left stale when the name was set.
void ExpectSameBone(const Bone& a, const Bone& b)
{
    EXPECT_EQ(a.GetName(), b.GetName());
    EXPECT_EQ(a.GetHashName(), b.GetHashName());
    EXPECT_EQ(a.GetId(), b.GetId()) << a.GetName();
    EXPECT_TRUE(SameMat(a.GetLocalBindTrans(), b.GetLocalBindTrans())) << a.GetName();
    EXPECT_TRUE(SameMat(a.GetInvBindTrans(), b.GetInvBindTrans())) << a.GetName();
    EXPECT_TRUE(SameMat(a.GetAnimTrans(), b.GetAnimTrans())) << a.GetName();
    // The fatal assert leaves this call before the loop can index past the shorter child list. It
    // ends only this level of the recursion; the callers go on and report their own differences.
    ASSERT_EQ(a.GetChildren().Size(), b.GetChildren().Size()) << a.GetName();
    for (UInt_64 i = 0; i < a.GetChildren().Size(); ++i)
        ExpectSameBone(a.GetChildren()[i], b.GetChildren()[i]);
}

// The ids of the two models are not compared, because the UXM bytes carry no model id: a decoded
// model keeps whatever id it had. Tests that care about the id check it themselves.
void ExpectSameModel(const Mdl& a, const Mdl& b)
{
    ASSERT_EQ(a.GetMeshes().Size(), b.GetMeshes().Size());
    for (UInt_64 m = 0; m < a.GetMeshes().Size(); ++m)
    {
        const Mesh& ma = a.GetMeshes()[m];
        const Mesh& mb = b.GetMeshes()[m];
        EXPECT_EQ(ma.GetId(), mb.GetId());
        EXPECT_EQ(ma.GetHashId(), mb.GetHashId());
        ASSERT_EQ(ma.GetVertices().Size(), mb.GetVertices().Size());
        for (UInt_64 v = 0; v < ma.GetVertices().Size(); ++v)
            EXPECT_TRUE(SameVertex(ma.GetVertices()[v], mb.GetVertices()[v])) << "mesh " << m << " vertex " << v;
        EXPECT_TRUE(ma.GetIndices() == mb.GetIndices()) << "mesh " << m;
    }
    ExpectSameBone(a.GetSkeleton(), b.GetSkeleton());
    ASSERT_EQ(a.GetAnimations().Size(), b.GetAnimations().Size());
    for (UInt_64 i = 0; i < a.GetAnimations().Size(); ++i)
    {
        const Animation& aa = a.GetAnimations()[i];
        const Animation& ab = b.GetAnimations()[i];
        EXPECT_EQ(aa.GetId(), ab.GetId());
        EXPECT_EQ(aa.GetHashId(), ab.GetHashId());
        EXPECT_EQ(aa.GetDuration(), ab.GetDuration());
        const Array<AnimBone, UInt_64> ta = aa.GetAnimated();
        const Array<AnimBone, UInt_64> tb = ab.GetAnimated();
        ASSERT_EQ(ta.Size(), tb.Size());
        for (UInt_64 t = 0; t < ta.Size(); ++t)
        {
            EXPECT_EQ(ta[t].GetBoneId(), tb[t].GetBoneId());
            const Array<KeyFrame, UInt_64> fa = ta[t].GetKeyFrames();
            const Array<KeyFrame, UInt_64> fb = tb[t].GetKeyFrames();
            ASSERT_EQ(fa.Size(), fb.Size());
            for (UInt_64 k = 0; k < fa.Size(); ++k)
            {
                EXPECT_EQ(fa[k].GetNum(), fb[k].GetNum());
                EXPECT_EQ(fa[k].GetTimeStamp(), fb[k].GetTimeStamp());
                // The values are held in locals because SameBits needs addresses, which a getter's
                // returned temporary could not give.
                const Vec3_f pa = fa[k].GetPos(), pb = fb[k].GetPos(), sa = fa[k].GetScale(), sb = fb[k].GetScale();
                const Quat_f ra = fa[k].GetRot(), rb = fb[k].GetRot();
                EXPECT_TRUE(SameBits(&pa, &pb, sizeof(pa)) && SameBits(&sa, &sb, sizeof(sa)) &&
                            SameBits(&ra, &rb, sizeof(ra)));
                // The cached matrix is not part of the file; the decoder builds it from position,
                // rotation and scale. Equal parts must therefore lead to an equal matrix, bit for
                // bit.
                EXPECT_TRUE(SameMat(fa[k].GetTrans(), fb[k].GetTrans()));
            }
        }
    }
}

Mat4_f Diag(float d)
{
    Mat4_f m = Mat4_f::Identity();
    // Elements 0, 5 and 10 are the diagonal of the upper 3x3 part, in row-major and column-major
    // order alike. Element 15 stays 1, so Diag(1) is the identity and Diag(2) a uniform scale by
    // 2.
    m.data[0] = m.data[5] = m.data[10] = d;
    return m;
}

// Gives sixteen different elements, so a transposed, shifted or dropped one shows up in a
// comparison. Numbered(1) holds 1 to 16, the same values that BoneRecord writes as the local
// matrix for base 1.
Mat4_f Numbered(float base)
{
    Mat4_f m;
    for (int i = 0; i < 16; ++i)
        m.data[i] = base + static_cast<float>(i);
    return m;
}

// Tests make their own UXM bytes from the layout, independently of the encoder.
struct UxmWriter
{
    // Left open on purpose for the tests: some append raw junk without a terminator, others copy a
    // prefix of it to cut a file short.
    std::vector<Byte> bytes;

    // Each method appends at the end and returns the writer, so the order of the chained calls is
    // the order of the fields in the file.
    UxmWriter& U8(UInt_8 v)
    {
        bytes.push_back(v);
        return *this;
    }
    UxmWriter& U32(UInt_32 v)
    {
        // Shifting puts the lowest byte first whatever the byte order of the host. 1000 is 0x3E8
        // and becomes E8 03 00 00.
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<Byte>(v >> (8 * i)));
        return *this;
    }
    UxmWriter& U64(UInt_64 v)
    {
        for (int i = 0; i < 8; ++i)
            bytes.push_back(static_cast<Byte>(v >> (8 * i)));
        return *this;
    }
    UxmWriter& F32(float f)
    {
        UInt_32 bits;
        // Copying the bytes keeps the bit pattern, where a cast would convert the value. 1.0f has
        // the bits 0x3F800000 and ends up as 00 00 80 3F.
        std::memcpy(&bits, &f, 4);
        return U32(bits);
    }
    // Strings have no length in front; a single zero byte ends them. The decoder has to search for
    // that zero, which is what the "terminating zero" cases below attack by leaving it out.
    UxmWriter& Text(const std::string& s)
    {
        bytes.insert(bytes.end(), s.begin(), s.end());
        return U8(0);
    }
    // The defaults spell 1.0.0, the version that the decoder accepts. The three numbers take 12
    // bytes.
    UxmWriter& Header(UInt_32 major = 1, UInt_32 minor = 0, UInt_32 patch = 0)
    {
        return U32(major).U32(minor).U32(patch);
    }
    // One vertex takes 52 bytes: eight floats for position, normal and texture coordinates (32),
    // four bone bytes (4) and four weights (16). Tangents are not stored. The bone slots hold 0,
    // 1, 2, 3 by default, so that swapped slots are noticed.
    UxmWriter& Vertex(float x, float y, float z, float u, float v, UInt_8 bone = 0)
    {
        F32(x).F32(y).F32(z).F32(0).F32(0).F32(-1).F32(u).F32(v);
        U8(bone).U8(1).U8(2).U8(3);
        return F32(1).F32(0).F32(0).F32(0);
    }
    // The record holds no id of its own: a bone's id is its position in the sequence, and parent
    // refers to such a position. After name and parent come 32 floats, the local matrix counting
    // up from base and the inverse one counting down from -base, so the two cannot be mistaken for
    // each other.
    UxmWriter& BoneRecord(const std::string& name, UInt_8 parent, float base)
    {
        Text(name).U8(parent);
        for (int i = 0; i < 16; ++i)
            F32(base + static_cast<float>(i));
        for (int i = 0; i < 16; ++i)
            F32(-base - static_cast<float>(i));
        return *this;
    }
    UxmWriter& Frame(float num, float t, float px, float qw, float qz, float s)
    {
        // Twelve floats, 48 bytes: number, time, position (px, 0, 0), rotation with w first as
        // (qw, 0, 0, qz), then the scale s three times. With x and y at zero the rotation can only
        // be about z.
        return F32(num).F32(t).F32(px).F32(0).F32(0).F32(qw).F32(0).F32(0).F32(qz).F32(s).F32(s).F32(s);
    }
    // A quad: four vertices and six indices.
    UxmWriter& Quad(const std::string& id)
    {
        // Corners, texture coordinates and indices repeat those of the built-in portrait, which
        // lets the tests compare the decoded mesh with it. The indices 0 1 2 and 3 2 1 form two
        // triangles that share the edge between vertices 1 and 2.
        Text(id).U64(4);
        Vertex(-0.5f, -0.5f, 0, 0, 0)
            .Vertex(-0.5f, 0.5f, 0, 0, 1)
            .Vertex(0.5f, -0.5f, 0, 1, 0)
            .Vertex(0.5f, 0.5f, 0, 1, 1);
        U64(6);
        for (UInt_32 i : {0u, 1u, 2u, 3u, 2u, 1u})
            U32(i);
        return *this;
    }

    // Little-endian, to match how the numbers above are written, and offset 0 so that reading
    // starts at the version.
    Serializer<UInt_64> Ser() const { return Serializer<UInt_64>(Endianness::LE, bytes.data(), bytes.size(), 0); }
};

bool Decode(const UxmWriter& w, Mdl& mdl)
{
    Serializer<UInt_64> in = w.Ser();
    return DecodeUXM(Mdl::GetCodec("uxm"), in, &mdl);
}

void ExpectLastError(const char* tag, const std::string& msgPart)
{
    // Only the newest entry is looked at, so the call under test has to be the last thing that
    // logged. The message is matched by a part of it, which leaves the rest of the wording free to
    // change.
    const Log log = Log::GetLastLog();
    EXPECT_EQ(log.GetType(), LogType::ERR);
    // Must be fatal, since the next line reads the third of the four tags, the one that names
    // where the error was reported.
    ASSERT_EQ(log.GetTags().Size(), 4u);
    EXPECT_EQ(log.GetTags()[2], tag);
    const Str_8 msg = log.GetMsg();
    EXPECT_NE(std::string(msg, msg.Size()).find(msgPart), std::string::npos) << msg;
}

class TempDir
{
public:
    std::filesystem::path path;
    TempDir()
    {
        // mkdtemp replaces the six X in place and creates the directory under that new name, so
        // the template has to be a writable string rather than a literal. Unique names keep tests
        // that run at the same time apart.
        std::string tmpl = (std::filesystem::temp_directory_path() / "ulm-mdl-XXXXXX").string();
        path = mkdtemp(tmpl.data());
    }
    // Runs as well when a fatal assert leaves the test early, so files left by a failed test are
    // removed too.
    ~TempDir() { std::filesystem::remove_all(path); }
    Str_8 operator/(const std::string& name) const { return Str_8((path / name).c_str()); }
};

// The entry registers the codec in a real program; the test process does it once itself.
class MdlEnv : public ::testing::Environment
{
public:
    // RegistryAndMissingCallbacks checks this name and byte order again, and the other UXM tests
    // fetch this very codec through Mdl::GetCodec.
    void SetUp() override { Mdl::AddCodec(MdlCodec("Ulmarin Model", "uxm", Endianness::LE, EncodeUXM, DecodeUXM)); }
};
// The variable exists to make the call happen during static initialisation, before the tests are
// run. GoogleTest takes ownership of the environment and deletes it, so nothing here may do so.
const auto* const mdlEnv = ::testing::AddGlobalTestEnvironment(new MdlEnv);

} // namespace

// ---- Meshes

TEST(Mesh, BuiltInQuads)
{
    struct Case
    {
        const Mesh* mesh;
        const char* id;
        float pos[4][3];
    } cases[] = {
        {&portrait, "Portrait", {{-0.5f, -0.5f, 0}, {-0.5f, 0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}}},
        {&portraitGui, "PortraitGui", {{0, 0, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, 1}}},
    };
    // The corners run lower left, upper left, lower right, upper right, and each uv equals the
    // corner's place in the unit square. Both quads share this table although one is centred on
    // the origin and the other starts there.
    const float uv[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(c.mesh->GetId(), c.id);
        EXPECT_EQ(c.mesh->GetHashId(), Str_8(c.id).Hash_64());
        EXPECT_TRUE((c.mesh->GetIndices() == Array<UInt_32, UInt_64>({0, 1, 2, 3, 2, 1})));
        ASSERT_EQ(c.mesh->GetVertices().Size(), 4u);
        for (int i = 0; i < 4; ++i)
        {
            const Vertex_f& v = c.mesh->GetVertices()[i];
            ExpectVec3(v.pos, c.pos[i][0], c.pos[i][1], c.pos[i][2], "pos");
            ExpectVec3(v.normal, 0, 0, -1, "normal");
            EXPECT_EQ(v.uv.x, uv[i][0]);
            EXPECT_EQ(v.uv.y, uv[i][1]);
            ExpectVec3(v.tan, 0, 0, 0, "tan");
            ExpectVec3(v.bTan, 0, 0, 0, "bTan");
            // The OR is 0 only if all four slots are 0, so one line checks them all.
            EXPECT_EQ(v.bones.x | v.bones.y | v.bones.z | v.bones.w, 0);
            EXPECT_EQ(v.weights.x + v.weights.y + v.weights.z + v.weights.w, 0.0f);
        }
        EXPECT_TRUE(c.mesh->HasType("Mesh"));
    }
}

TEST(Mesh, PortraitTangents)
{
    Mesh mesh = portrait;
    // Works on a copy because Calculate writes into the vertices. From vertex 0, the edge to
    // vertex 2 is (1, 0, 0) while u grows by 1, and the edge to vertex 1 is (0, 1, 0) while v
    // grows by 1; hence the tangent along x and the bitangent along y.
    mesh.Calculate();
    for (UInt_64 i = 0; i < 4; ++i)
    {
        ExpectVec3(mesh.GetVertices()[i].tan, 1, 0, 0, "tan");
        ExpectVec3(mesh.GetVertices()[i].bTan, 0, 1, 0, "bTan");
    }
}

TEST(Mesh, CalculateCoversWholeTrianglesOnly)
{
    // Five unindexed vertices: the trailing pair is no triangle.
    Array<Vertex_f, UInt_64> verts(
        {Vert(0, 0, 0, 0, 0), Vert(1, 0, 0, 1, 0), Vert(0, 1, 0, 0, 1), Vert(2, 2, 2, 0, 0), Vert(3, 3, 3, 1, 1)});
    // Without indices, each three consecutive vertices make a triangle. Five vertices give one
    // triangle, 0 1 2, and leave 3 and 4 with the zero tangents they started with.
    Mesh flat("flat", verts);
    flat.Calculate();
    for (UInt_64 i = 0; i < 3; ++i)
        ExpectVec3(flat.GetVertices()[i].tan, 1, 0, 0, "tan");
    for (UInt_64 i = 3; i < 5; ++i)
        ExpectVec3(flat.GetVertices()[i].tan, 0, 0, 0, "untouched tan");

    // Vertex 0 is shared; the second triangle maps u along y, so its tangent is (0, 1, 0) and wins.
    Array<Vertex_f, UInt_64> shared(
        {Vert(0, 0, 0, 0, 0), Vert(1, 0, 0, 1, 0), Vert(0, 1, 0, 0, 1), Vert(0, 2, 0, 2, 0), Vert(-2, 0, 0, 0, 2)});
    // Seven indices give the triangles 0 1 2 and 0 3 4; the last index is left over. In the second
    // one, the edge (0, 2, 0) goes with u = 2 and the edge (-2, 0, 0) with v = 2, so dividing
    // gives the tangent (0, 1, 0) and the bitangent (-1, 0, 0). Averaging at the shared vertex
    // would give (0.5, 0.5, 0) instead.
    Mesh two("two", shared, Array<UInt_32, UInt_64>({0, 1, 2, 0, 3, 4, 1}));
    two.Calculate();
    ExpectVec3(two.GetVertices()[1].tan, 1, 0, 0, "first triangle");
    ExpectVec3(two.GetVertices()[0].tan, 0, 1, 0, "shared vertex");
    ExpectVec3(two.GetVertices()[0].bTan, -1, 0, 0, "shared vertex");
    ExpectVec3(two.GetVertices()[3].tan, 0, 1, 0, "second triangle");

    // An index past the vertices names no triangle to compute, and nothing is written out of bounds.
    Mesh bad("bad", shared, Array<UInt_32, UInt_64>({0, 1, 9}));
    bad.Calculate();
    ExpectVec3(bad.GetVertices()[0].tan, 0, 0, 0, "skipped");
}

TEST(Mesh, IdentityAndOwnership)
{
    Mesh mesh;
    EXPECT_EQ(mesh.GetHashId(), 0u);
    mesh.SetId("Quad");
    mesh.SetVertices(portrait.GetVertices());
    mesh.SetIndices(portrait.GetIndices());
    EXPECT_EQ(mesh.GetHashId(), Str_8("Quad").Hash_64());
    EXPECT_TRUE(mesh.HasIndices());

    // A copy owns its vertices. If the array were shared, moving a corner of the copy would also
    // move it in the original.
    Mesh copy = mesh;
    copy.GetVertices()[0].pos.x = 7.0f;
    EXPECT_EQ(mesh.GetVertices()[0].pos.x, -0.5f);

    Mesh moved = std::move(copy);
    // Reading the moved-from mesh is intended: the move has to reset its hash to 0, the same value
    // a mesh without an id starts with.
    EXPECT_EQ(copy.GetHashId(), 0u);
    EXPECT_EQ(moved.GetHashId(), Str_8("Quad").Hash_64());

    // Release drops vertices and indices but keeps id and hash, so the mesh can still be looked up
    // by its name afterwards.
    moved.Release();
    EXPECT_EQ(moved.GetVertices().Size(), 0u);
    EXPECT_FALSE(moved.HasIndices());
    EXPECT_EQ(moved.GetId(), "Quad");
    EXPECT_EQ(moved.GetHashId(), Str_8("Quad").Hash_64());
}

// ---- Skeletons

namespace
{

// root(0) -> a(1) -> c(3); root -> b(2)
Bone SmallTree()
{
    // The diagonals differ, so a matrix attached to the wrong bone is visible. The ids run level
    // by level, which is not the order a depth-first walk would give: that one meets c before b.
    Bone root("root", 0, Diag(1), Diag(1));
    Bone a("a", 1, Diag(2), Diag(0.5f));
    // c has to be added before a is moved into the root, because after the move the local a no
    // longer holds the subtree.
    a.AddBone(Bone("c", 3, Diag(3), Diag(1)));
    root.AddBone(std::move(a));
    root.AddBone(Bone("b", 2, Diag(4), Diag(1)));
    return root;
}

} // namespace

TEST(Bone, TreeQueries)
{
    Bone root = SmallTree();
    EXPECT_EQ(root.GetBoneCount(), 4);
    // The cast selects the lookup by id; the 64-bit overload looks up by name hash. A plain int
    // literal would convert equally well to both and not compile.
    ASSERT_NE(root.GetBone(UInt_8(3)), nullptr);
    EXPECT_EQ(root.GetBone(UInt_8(3))->GetName(), "c");
    EXPECT_EQ(root.GetBone(Str_8("c").Hash_64())->GetId(), 3);
    EXPECT_TRUE(root.HasBone(Str_8("c").Hash_64(), 3));
    // With two arguments the hash and the id must belong to the same bone: c exists and id 2
    // exists, but id 2 is b.
    EXPECT_FALSE(root.HasBone(Str_8("c").Hash_64(), 2));
    EXPECT_TRUE(root.HasBone(UInt_8(2)));
    EXPECT_FALSE(root.HasBone(UInt_8(9)));
    EXPECT_EQ(root.GetBone(UInt_8(9)), nullptr);

    // Duplicates are found anywhere below; the same name under another id is a new bone.
    EXPECT_FALSE(root.AddBone(Bone("c", 3, Diag(1), Diag(1))));
    // The new c becomes a direct child of the root, beside a and b, so the tree grows to five
    // bones and the root to three children.
    EXPECT_TRUE(root.AddBone(Bone("c", 4, Diag(1), Diag(1))));
    EXPECT_EQ(root.GetBoneCount(), 5);
    EXPECT_EQ(root.GetChildren().Size(), 3u);

    // Matrices land at their ids; ids past the array are skipped.
    root.GetBone(UInt_8(3))->SetAnimTrans(Diag(3));
    // This bone's id is 4, one past the last slot of the four-element array below, so its matrix
    // has to be left out rather than written behind the end.
    root.GetBone(UInt_8(4))->SetAnimTrans(Diag(9));
    Array<Mat4_f, UInt_64> out(4);
    for (UInt_64 i = 0; i < 4; ++i)
        out[i] = Mat4_f();
    root.GetAnimTransRec(out);
    // The root's animation matrix was never set, so this also shows that a bone starts out with
    // the identity.
    EXPECT_TRUE(SameMat(out[0], Mat4_f::Identity()));
    EXPECT_TRUE(SameMat(out[3], Diag(3)));
}

TEST(Bone, CopyAndMove)
{
    Bone root = SmallTree();
    Bone copy = root;
    // The changed bone lies two levels down, so the check fails if copying duplicated the top
    // level and shared the rest.
    copy.GetBone(UInt_8(3))->SetName("changed");
    EXPECT_EQ(root.GetBone(UInt_8(3))->GetName(), "c");

    Bone moved = std::move(copy);
    // A moved-from bone falls back to an empty state: hash 0, no children, the identity as
    // animation matrix and a default-constructed local bind matrix.
    EXPECT_EQ(copy.GetHashName(), 0u);
    EXPECT_EQ(copy.GetChildren().Size(), 0u);
    EXPECT_TRUE(SameMat(copy.GetAnimTrans(), Mat4_f::Identity()));
    EXPECT_TRUE(SameMat(copy.GetLocalBindTrans(), Mat4_f()));
    EXPECT_EQ(moved.GetBoneCount(), 4);

    // Replacing a tree by one of its own subtrees must not read the subtree after freeing it.
    root = std::move(*root.GetBone(UInt_8(1)));
    EXPECT_EQ(root.GetName(), "a");
    EXPECT_EQ(root.GetBoneCount(), 2);
    Bone other = SmallTree();
    // The same situation with copy assignment: the source is owned by the target, so its content
    // has to be taken before the target's old children are destroyed. Bones a and c remain, hence
    // the count of 2.
    other = *other.GetBone(UInt_8(1));
    EXPECT_EQ(other.GetName(), "a");
    EXPECT_EQ(other.GetBoneCount(), 2);
}

// ---- Animation

namespace
{

// The rotation matrix the framework builds from a quaternion, in double precision: the transpose of the
// usual column-vector rotation matrix, stored column-major.
void Compose(const double pos[3], const double q[4], const double scale[3], double out[16])
{
    // Quaternions are stored with w first, here as in the Quat_f constructor calls below.
    const double w = q[0], x = q[1], y = q[2], z = q[3];
    const double r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)},
                            {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)},
                            {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)}};
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row)
        {
            double v;
            if (c < 3 && row < 3)
                v = r[row][c] * scale[c];
            else if (c == 3)
                v = row < 3 ? pos[row] : 1.0;
            else
                v = 0.0;
            // The column selects a block of four elements, so the translation ends up in 12 to 14
            // and the 1 in 15. For a quarter turn about z, w and z are both about 0.7071 and
            // r[1][0] is -2wz = -1; with scale 2, element 1 becomes -2.
            out[4 * c + row] = v;
        }
}

void Blend(const double p0[3], const double q0[4], const double s0[3], const double p1[3], const double q1[4],
           const double s1[3], double t, double out[16])
{
    double pos[3], scale[3], q[4];
    for (int i = 0; i < 3; ++i)
    {
        // Position and scale blend linearly. Halfway between the first two poses this gives the
        // position (1, -2, 3) and the scale 1.5.
        pos[i] = p0[i] + (p1[i] - p0[i]) * t;
        scale[i] = s0[i] + (s1[i] - s0[i]) * t;
    }
    const double d = q0[0] * q1[0] + q0[1] * q1[1] + q0[2] * q1[2] + q0[3] * q1[3];
    const double theta = std::acos(d);
    // Spherical blend of the two rotations. Between the first two poses d is 0.7071 and theta 45
    // degrees, so at t = 0.5 both factors are sin 22.5 / sin 45, about 0.541. Equal rotations make
    // theta 0 and the quotient 0/0, so a caller must not use the result in that case.
    const double a = std::sin((1 - t) * theta) / std::sin(theta), b = std::sin(t * theta) / std::sin(theta);
    double m = 0;
    for (int i = 0; i < 4; ++i)
    {
        q[i] = q0[i] * a + q1[i] * b;
        // The squared length is summed completely before the next loop divides, because dividing
        // in this loop would change the length while it is still being measured.
        m += q[i] * q[i];
    }
    for (int i = 0; i < 4; ++i)
        q[i] /= std::sqrt(m);
    Compose(pos, q, scale, out);
}

// The blend runs through the framework's own series (ten arc-cosine terms, sines to 0.001), which keep
// about five digits; the tolerance leaves room for that and nothing more.
void ExpectNear(const Mat4_f& got, const double want[16], const char* what)
{
    // The tolerance is absolute for values up to 1 and relative above: an expected 6 may be off by
    // 3e-4, an expected 0 by 5e-5.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(got.data[i], want[i], 5e-5 * std::fmax(1.0, std::fabs(want[i]))) << what << " element " << i;
}

// Keeps one pose in double precision for the reference calculation, and Frame narrows the same
// numbers to float for the framework. Both sides of a comparison therefore start from one source.
struct Pose
{
    double pos[3];
    double rot[4];
    double scale[3];

    KeyFrame Frame(float num, float t) const
    {
        return KeyFrame(num, t, Vec3_f(float(pos[0]), float(pos[1]), float(pos[2])),
                        Quat_f(float(rot[0]), float(rot[1]), float(rot[2]), float(rot[3])),
                        Vec3_f(float(scale[0]), float(scale[1]), float(scale[2])));
    }
};

// Unit quaternions about z of 0, 90 and 150 degrees, and one about an oblique axis.
const Pose poses[3] = {
    {{0, 0, 0}, {1, 0, 0, 0}, {1, 1, 1}},
    {{2, -4, 6}, {0.70710678118654752, 0, 0, 0.70710678118654752}, {2, 2, 2}},
    {{1, 1, 1}, {0.5, 0.5, 0.5, 0.5}, {1, 3, 0.5}},
};

} // namespace

TEST(Animation, InterpolateAgainstDoublePrecision)
{
    Array<KeyFrame, UInt_64> frames({poses[0].Frame(0, 0), poses[1].Frame(1, 1), poses[2].Frame(2, 2)});
    // The duration is 2, yet the cases below also ask for times 3 and -1. Interpolate is expected
    // to hold the last or the first key frame there, not to wrap around.
    Animation anim("walk", 2.0f, Array<AnimBone, UInt_64>({AnimBone(1, frames)}));
    EXPECT_EQ(anim.GetHashId(), Str_8("walk").Hash_64());

    // Lists the key frames a time should fall between and the share of the second one. At 1.75 the
    // neighbours are stamped 1 and 2, so t is (1.75 - 1) / (2 - 1) = 0.75. A time exactly on a
    // stamp belongs to that key frame with t = 0.
    struct Case
    {
        float elapsed;
        int prev, next;
        double t;
    } cases[] = {
        {0.5f, 0, 1, 0.5}, {0.25f, 0, 1, 0.25}, {1.0f, 1, 2, 0.0},  {1.75f, 1, 2, 0.75},
        {3.0f, 2, 2, 0.0}, {0.0f, 0, 0, 0.0},   {-1.0f, 0, 0, 0.0},
    };
    for (const Case& c : cases)
    {
        const Array<Mat4_f, UInt_64> out = anim.Interpolate(3, c.elapsed);
        ASSERT_EQ(out.Size(), 3u);
        // Three bones are asked for but only bone 1 has a track, so the neighbours on both sides
        // have to come back as the identity.
        EXPECT_TRUE(SameMat(out[0], Mat4_f::Identity()));
        EXPECT_TRUE(SameMat(out[2], Mat4_f::Identity()));
        const Pose& a = poses[c.prev];
        const Pose& b = poses[c.next];
        double want[16];
        Blend(a.pos, a.rot, a.scale, b.pos, b.rot, b.scale, c.t, want);
        // Replaces the blended reference when a single pose applies. With prev equal to next,
        // Blend has divided by the sine of zero and its output is unusable.
        if (c.prev == c.next || c.t == 0.0)
            Compose(a.pos, a.rot, a.scale, want);
        std::string what = "elapsed " + std::to_string(c.elapsed);
        ExpectNear(out[1], want, what.c_str());
    }

    // Exactly on a key frame, and at time 0, the cached transform is used as it stands.
    EXPECT_TRUE(SameMat(anim.Interpolate(3, 1.0f)[1], frames[1].GetTrans()));
    EXPECT_TRUE(SameMat(anim.Interpolate(3, 3.0f)[1], frames[2].GetTrans()));
}

TEST(Animation, TrackRules)
{
    // Both key frames carry the number 0 but different time stamps, 5 and 6, which separates the
    // rule about numbers from the one about times.
    KeyFrame late = poses[1].Frame(0, 5);
    KeyFrame sameNum = poses[2].Frame(0, 6);
    Array<AnimBone, UInt_64> tracks({
        AnimBone(0, Array<KeyFrame, UInt_64>({late, sameNum})), // equal numbers never blend
        AnimBone(1),                                            // no key frames: identity
        AnimBone(7, Array<KeyFrame, UInt_64>({late})),          // past the bone count: skipped
        AnimBone(2, Array<KeyFrame, UInt_64>({late})),
        AnimBone(2, Array<KeyFrame, UInt_64>({sameNum})), // a later track for the same bone wins
    });
    Animation anim("rules", 1.0f, tracks);

    // Time 0 takes each first key frame, whatever its time stamp.
    Array<Mat4_f, UInt_64> at0 = anim.Interpolate(3, 0.0f);
    EXPECT_TRUE(SameMat(at0[0], late.GetTrans()));
    EXPECT_TRUE(SameMat(at0[1], Mat4_f::Identity()));
    EXPECT_TRUE(SameMat(at0[2], sameNum.GetTrans()));

    // 5.5 lies halfway between the stamps 5 and 6, so a blend would show. Because the numbers are
    // equal, bone 0 has to keep the earlier key frame's cached matrix bit for bit.
    Array<Mat4_f, UInt_64> mid = anim.Interpolate(3, 5.5f);
    EXPECT_TRUE(SameMat(mid[0], late.GetTrans()));
    EXPECT_TRUE(SameMat(mid[2], sameNum.GetTrans()));

    Animation moved = std::move(anim);
    EXPECT_EQ(anim.GetHashId(), 0u);
    EXPECT_EQ(anim.GetDuration(), 0.0f);
    // All five tracks move over, including the empty one and the one past the bone count;
    // Interpolate passes over such tracks without removing them.
    EXPECT_EQ(moved.GetAnimated().Size(), 5u);
}

TEST(Animation, ABoneCountThatMemoryCannotHoldGivesNoMatrices)
{
    // 2^60 matrices are more bytes than any allocator is asked for, so the array comes back empty.
    Animation anim("big", 1.0f,
                   Array<AnimBone, UInt_64>({AnimBone(0, Array<KeyFrame, UInt_64>({poses[1].Frame(0, 0)}))}));
    // At 64 bytes each, 2^60 matrices need 2^66 bytes, which no longer fits in 64 bits.
    // Multiplying without a check would wrap to 0 and ask for nothing. The track for bone 0
    // matters: its id is below the bone count, so writing by that test alone would hit an empty
    // array.
    EXPECT_EQ(anim.Interpolate(1ull << 60, 0.0f).Size(), 0u);
    ExpectLastError("Array", "Failed to allocate 1152921504606846976 elements of 64 bytes.");
    // A normal request right afterwards shows that the failure left nothing behind in the
    // animation.
    EXPECT_EQ(anim.Interpolate(2, 0.0f).Size(), 2u);
}

TEST(KeyFrame, TransformIsCachedUntilRecalculated)
{
    KeyFrame frame = poses[1].Frame(1, 1);
    const Mat4_f before = frame.GetTrans();
    frame.SetPos(Vec3_f(9, 9, 9));
    // Setters do not refresh the matrix. Whoever changes a key frame has to call
    // CalculateTransform, or interpolation keeps using the old pose.
    EXPECT_TRUE(SameMat(frame.GetTrans(), before));
    frame.CalculateTransform();
    EXPECT_EQ(frame.GetTrans().data[12], 9.0f);

    KeyFrame def;
    ExpectVec3(def.GetScale(), 1, 1, 1, "scale");
    EXPECT_TRUE(SameMat(def.GetTrans(), Mat4_f::Identity()));
    // 255 stands for no bone. The encoder writes the same value for ids that match nothing in the
    // skeleton, as RenumberedBonesKeepTheirTracksAndVertices checks.
    EXPECT_EQ(AnimBone().GetBoneId(), 255);
}

// ---- UXM decoding from bytes written by the tests

TEST(UXM, DecodesOneQuadWithOneBone)
{
    UxmWriter w;
    // A complete minimal file: version, mesh count, then per mesh its id, vertices, indices, bone
    // count, bones and animation count. The first bone names parent 7, which does not exist; the
    // value is ignored for the root.
    w.Header().U64(1).Quad("quad").U8(1).BoneRecord("root", 7, 1.0f).U64(0);
    Mdl mdl;
    mdl.SetId("kept");
    ASSERT_TRUE(Decode(w, mdl));
    EXPECT_EQ(mdl.GetId(), "kept");
    ASSERT_EQ(mdl.GetMeshes().Size(), 1u);
    const Mesh* mesh = mdl.GetMesh("quad");
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mdl.GetMesh("other"), nullptr);
    EXPECT_EQ(mesh->GetHashId(), Str_8("quad").Hash_64());
    EXPECT_TRUE(mesh->GetIndices() == portrait.GetIndices());
    for (UInt_64 i = 0; i < 4; ++i)
    {
        const Vertex_f& v = mesh->GetVertices()[i];
        const Vertex_f& want = portrait.GetVertices()[i];
        ExpectVec3(v.pos, want.pos.x, want.pos.y, want.pos.z, "pos");
        EXPECT_EQ(v.uv.x, want.uv.x);
        EXPECT_EQ(v.uv.y, want.uv.y);
        EXPECT_EQ(v.bones.y, 1);
        EXPECT_EQ(v.bones.w, 3);
        EXPECT_EQ(v.weights.x, 1.0f);
        ExpectVec3(v.tan, 0, 0, 0, "tan before Calculate");
    }
    const Bone& root = mdl.GetSkeleton();
    EXPECT_EQ(root.GetName(), "root");
    EXPECT_EQ(root.GetId(), 0);
    EXPECT_TRUE(SameMat(root.GetLocalBindTrans(), Numbered(1.0f)));
    // The inverse matrix counts down from -base, so with base 1 its last element is -1 - 15 = -16.
    EXPECT_EQ(root.GetInvBindTrans().data[15], -16.0f);
    EXPECT_EQ(root.GetChildren().Size(), 0u);
    EXPECT_EQ(mdl.GetAnimations().Size(), 0u);

    // Tangents are zero after decoding because the file has none. They appear once Calculate is
    // called, which is left to the caller.
    mdl.Calculate();
    ExpectVec3(mdl.GetMeshes()[0].GetVertices()[2].tan, 1, 0, 0, "tan after Calculate");

    mdl.Release();
    EXPECT_EQ(mdl.GetId(), "kept");
    EXPECT_EQ(mdl.GetHashId(), Str_8("kept").Hash_64());
    EXPECT_EQ(mdl.GetMeshes().Size(), 0u);
    EXPECT_EQ(mdl.GetSkeleton().GetName(), "");
    EXPECT_EQ(mdl.GetSkeleton().GetChildren().Size(), 0u);
}

// The vertex room is not zeroed before it is filled: a block the allocator hands back dirty must still give
// vertices whose every field is as stored, the tangents zero.
TEST(UXM, VerticesInRecycledMemoryAreWholeAndTheirTangentsZero)
{
    UxmWriter w;
    w.Header().U64(1).Quad("quad").U8(0).U64(0);
    for (int round = 0; round < 2; ++round)
    {
        // Blocks of the vertices' size, full of ones and given back, are the first the allocator reuses.
        std::vector<Byte*> dirty;
        for (int i = 0; i < 8; ++i)
        {
            // The size has to equal that of the array the decoder will request for four vertices,
            // or the allocator would serve it from elsewhere. If a block is not reused, the test
            // still passes but shows less.
            dirty.push_back(new Byte[4 * sizeof(Vertex_f)]);
            std::memset(dirty.back(), 0xFF, 4 * sizeof(Vertex_f));
        }
        for (Byte* block : dirty)
            delete[] block;
        Mdl mdl;
        ASSERT_TRUE(Decode(w, mdl));
        ASSERT_EQ(mdl.GetMeshes().Size(), 1u);
        const Array<Vertex_f, UInt_64>& vertices = mdl.GetMeshes()[0].GetVertices();
        ASSERT_EQ(vertices.Size(), 4u);
        for (UInt_64 i = 0; i < 4; ++i)
        {
            Vertex_f want(portrait.GetVertices()[i].pos, Vec3_f(0, 0, -1), portrait.GetVertices()[i].uv);
            want.bones = Vec4<UInt_8>(0, 1, 2, 3);
            want.weights = Vec4<float>(1, 0, 0, 0);
            EXPECT_TRUE(SameVertex(vertices[i], want)) << "vertex " << i;
        }
    }
}

TEST(UXM, BonesHangUnderTheirParents)
{
    UxmWriter w;
    w.Header().U64(1).Quad("quad").U8(4);
    // The ids come from the record order: one is 1, two is 2, three is 3. Parent 1 hangs three
    // under one although two was read in between, so a parent may be any earlier record, not just
    // the previous one.
    w.BoneRecord("root", 0, 0).BoneRecord("one", 0, 1).BoneRecord("two", 0, 2).BoneRecord("three", 1, 3);
    w.U64(0);
    Mdl mdl;
    ASSERT_TRUE(Decode(w, mdl));
    const Bone& root = mdl.GetSkeleton();
    EXPECT_EQ(root.GetBoneCount(), 4);
    ASSERT_EQ(root.GetChildren().Size(), 2u);
    EXPECT_EQ(root.GetChildren()[0].GetName(), "one");
    EXPECT_EQ(root.GetChildren()[0].GetId(), 1);
    EXPECT_EQ(root.GetChildren()[1].GetName(), "two");
    EXPECT_EQ(root.GetChildren()[1].GetId(), 2);
    ASSERT_EQ(root.GetChildren()[0].GetChildren().Size(), 1u);
    EXPECT_EQ(root.GetChildren()[0].GetChildren()[0].GetName(), "three");
    EXPECT_EQ(root.GetChildren()[0].GetChildren()[0].GetId(), 3);
    EXPECT_TRUE(SameMat(root.GetChildren()[0].GetChildren()[0].GetLocalBindTrans(), Numbered(3)));
}

TEST(UXM, AnimationsAndTheLastRecordWins)
{
    UxmWriter w;
    w.Header().U64(2);
    // Every mesh record brings its own skeleton and animations. Meshes add up, but the skeleton
    // and animations of the second record replace these, so "old" must not be found afterwards.
    w.Quad("first").U8(2).BoneRecord("old", 0, 0).BoneRecord("oldChild", 0, 1);
    w.U64(1).Text("old").F32(9).U8(0);
    w.Quad("second").U8(2).BoneRecord("root", 0, 0).BoneRecord("arm", 0, 1);
    w.U64(2);
    w.Text("wave").F32(2).U8(2);
    // A track is a bone id, a 64-bit key frame count and the key frames. The track after it has no
    // key frames at all, which has to decode too.
    w.U8(1).U64(2).Frame(0, 0, 1, 1, 0, 1).Frame(1, 2, 3, 0.70710678f, 0.70710678f, 2);
    w.U8(0).U64(0);
    w.Text("idle").F32(0).U8(0);
    Mdl mdl;
    ASSERT_TRUE(Decode(w, mdl));
    EXPECT_EQ(mdl.GetMeshes().Size(), 2u);
    EXPECT_NE(mdl.GetMesh("first"), nullptr);
    EXPECT_EQ(mdl.GetSkeleton().GetName(), "root");
    EXPECT_EQ(mdl.GetSkeleton().GetChildren()[0].GetName(), "arm");
    ASSERT_EQ(mdl.GetAnimations().Size(), 2u);
    EXPECT_EQ(mdl.GetAnimation(Str_8("old").Hash_64()), nullptr);
    const Animation* wave = mdl.GetAnimation(Str_8("wave").Hash_64());
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(wave->GetDuration(), 2.0f);
    const Array<AnimBone, UInt_64> tracks = wave->GetAnimated();
    ASSERT_EQ(tracks.Size(), 2u);
    EXPECT_EQ(tracks[0].GetBoneId(), 1);
    const Array<KeyFrame, UInt_64> frames = tracks[0].GetKeyFrames();
    ASSERT_EQ(frames.Size(), 2u);
    EXPECT_EQ(frames[1].GetTimeStamp(), 2.0f);
    // The decoder builds each key frame's transform: translation 3, scale 2, a quarter turn about z.
    const Mat4_f t = frames[1].GetTrans();
    EXPECT_NEAR(t.data[12], 3.0f, 1e-6);
    EXPECT_NEAR(t.data[0], 0.0f, 1e-6);
    // The sign depends on the rotation convention, which the interpolation test already settles
    // through Compose; here the size alone is checked.
    EXPECT_NEAR(std::fabs(t.data[1]), 2.0f, 1e-5);
    EXPECT_EQ(tracks[1].GetKeyFrames().Size(), 0u);
    // Time 2 falls on the last key frame, so the result has to be its cached matrix without any
    // rounding.
    const Array<Mat4_f, UInt_64> pose = wave->Interpolate(mdl.GetSkeleton().GetBoneCount(), 2.0f);
    EXPECT_TRUE(SameMat(pose[1], frames[1].GetTrans()));
}

TEST(UXM, RefusesWhatItCannotRead)
{
    struct Case
    {
        const char* name;
        UxmWriter w;
        const char* msg;
    };
    // Builds a file that is valid up to the bone count, so that each case can append a single
    // broken part and the expected message proves which check caught it.
    auto quadThen = [](UInt_8 bones)
    {
        UxmWriter w;
        w.Header().U64(1).Quad("q").U8(bones);
        return w;
    };
    std::vector<Case> cases;
    cases.push_back({"version", UxmWriter().Header(1, 0, 1).U64(0), "1.0.1"});
    // Two of the three version numbers, 8 of 12 bytes.
    cases.push_back({"short header", UxmWriter().U32(1).U32(0), "version"});
    cases.push_back({"no mesh count", UxmWriter().Header(), "mesh count"});
    cases.push_back({"mesh count", UxmWriter().Header().U64(1000), "mesh count 1000"});
    // The largest 64-bit count: multiplied by a record size it would wrap, so it has to be refused
    // without relying on the product.
    cases.push_back({"huge mesh count", UxmWriter().Header().U64(~0ull), "mesh count"});
    {
        UxmWriter w;
        w.Header().U64(1);
        // The smallest mesh record has 26 bytes: one for an empty id, eight each for the vertex,
        // index and animation counts and one for the bone count. Forty bytes therefore get past
        // the mesh count check, and the missing zero is what fails.
        w.bytes.insert(w.bytes.end(), 40, 'a');
        cases.push_back({"unterminated id", w, "terminating zero"});
    }
    {
        UxmWriter w;
        // 2^60 vertices of 52 bytes exceed 64 bits. The zeros that follow are there so that the
        // count itself, not a missing field, is at fault.
        w.Header().U64(1).Text("q").U64(1ull << 60).U64(0).U64(0).U64(0);
        cases.push_back({"vertex count", w, "vertex count"});
    }
    {
        UxmWriter w;
        w.Header().U64(1).Text("q").U64(0).U64(~0ull / 2).U64(0).U64(0);
        cases.push_back({"index count", w, "index count"});
    }
    {
        UxmWriter w;
        // One vertex and the indices 0, 1, 0. Index 1 is the first value out of range, which
        // catches a comparison that is off by one.
        w.Header().U64(1).Text("q").U64(1).Vertex(0, 0, 0, 0, 0).U64(3).U32(0).U32(1).U32(0);
        w.U8(0).U64(0);
        cases.push_back({"index past vertices", w, "index 1"});
    }
    cases.push_back({"bone count", quadThen(200).BoneRecord("r", 0, 0).U64(0), "bone count 200"});
    cases.push_back(
        {"bone order", quadThen(2).BoneRecord("r", 0, 0).BoneRecord("self", 1, 0).U64(0), "Invalid bone order."});
    cases.push_back({"bone order ahead",
                     quadThen(3).BoneRecord("r", 0, 0).BoneRecord("x", 2, 0).BoneRecord("y", 0, 0).U64(0),
                     "Invalid bone order."});
    {
        UxmWriter w = quadThen(1);
        // The long name makes the record larger than the 130 bytes of the smallest one, so the
        // bone count passes. After the parent byte, only 4 of the 128 matrix bytes are present.
        w.Text(std::string(200, 'n')).U8(0).F32(1);
        cases.push_back({"short bone", w, "bone record"});
    }
    cases.push_back({"animation count", quadThen(1).BoneRecord("r", 0, 0).U64(5).Text("a"), "animation count 5"});
    cases.push_back(
        {"track count", quadThen(1).BoneRecord("r", 0, 0).U64(1).Text("a").F32(1).U8(9).U8(0).U64(0), "track count 9"});
    cases.push_back(
        {"key frame count",
         quadThen(1).BoneRecord("r", 0, 0).U64(1).Text("a").F32(1).U8(1).U8(0).U64(2).Frame(0, 0, 0, 1, 0, 1),
         "key frame count 2"});
    cases.push_back({"unterminated animation",
                     quadThen(1).BoneRecord("r", 0, 0).U64(1).U8('a').U8('b').U8('c').U8('d').U8('e').U8('f'),
                     "terminating zero"});

    for (Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh model for each case keeps one failure from influencing the next.
        Mdl mdl;
        EXPECT_FALSE(Decode(c.w, mdl));
        ExpectLastError("DecodeUXM", c.msg);
    }
}

TEST(UXM, EveryTruncationFails)
{
    UxmWriter w;
    w.Header().U64(1).Quad("quad").U8(2).BoneRecord("root", 0, 0).BoneRecord("arm", 0, 1);
    w.U64(1).Text("wave").F32(1).U8(1).U8(1).U64(2).Frame(0, 0, 1, 1, 0, 1).Frame(1, 1, 2, 1, 0, 1);
    Mdl full;
    ASSERT_TRUE(Decode(w, full));
    // Stops one byte short of the full size, which is the one length that decodes. The file has a
    // bone with a parent and an animation with key frames, so cuts fall inside each kind of
    // record.
    for (std::size_t n = 0; n < w.bytes.size(); ++n)
    {
        UxmWriter cut;
        cut.bytes.assign(w.bytes.begin(), w.bytes.begin() + static_cast<std::ptrdiff_t>(n));
        Mdl mdl;
        EXPECT_FALSE(Decode(cut, mdl)) << "prefix of " << n << " bytes";
    }
}

TEST(UXM, WrongVersionLeavesTheModelAlone)
{
    Mdl mdl("mine", Array<Mesh, UInt_64>({portrait}));
    EXPECT_FALSE(Decode(UxmWriter().Header(2, 0, 0).U64(0), mdl));
    ExpectLastError("DecodeUXM", "2.0.0");
    EXPECT_EQ(mdl.GetMeshes().Size(), 1u);

    // A good file replaces everything the model held before.
    UxmWriter w;
    w.Header().U64(1).Quad("quad").U8(0).U64(0);
    // Puts something into the skeleton that the file does not have. The file lists no bones, so
    // afterwards just the default root may be left, giving a count of 1.
    mdl.GetSkeleton().AddBone(Bone("stale", 1, Diag(1), Diag(1)));
    ASSERT_TRUE(Decode(w, mdl));
    EXPECT_EQ(mdl.GetMeshes().Size(), 1u);
    EXPECT_NE(mdl.GetMesh("quad"), nullptr);
    EXPECT_EQ(mdl.GetSkeleton().GetBoneCount(), 1);
}

TEST(UXM, AFailedDecodeLeavesTheModelAsItWas)
{
    // A first mesh record with a skeleton and an animation that decode, then a failure further on.
    auto first = []
    {
        UxmWriter w;
        // The header promises two meshes and only the first follows. Each case supplies the second
        // one, broken at a different depth, when a decoder that wrote straight into the model
        // would already have changed it.
        w.Header().U64(2).Quad("first").U8(2).BoneRecord("root", 0, 0).BoneRecord("arm", 0, 1);
        w.U64(1).Text("wave").F32(1).U8(1).U8(1).U64(1).Frame(0, 0, 1, 1, 0, 1);
        return w;
    };
    struct Case
    {
        const char* name;
        UxmWriter w;
        const char* msg;
    };
    std::vector<Case> cases;
    {
        UxmWriter w = first();
        w.bytes.insert(w.bytes.end(), 60, 'x');
        cases.push_back({"second mesh id unterminated", w, "terminating zero"});
    }
    cases.push_back(
        {"second mesh's vertices cut", first().Text("second").U64(3).Vertex(0, 0, 0, 0, 0), "vertex count"});
    cases.push_back({"second mesh's bone order",
                     first().Quad("second").U8(2).BoneRecord("r", 0, 0).BoneRecord("x", 5, 0).U64(0),
                     "Invalid bone order."});
    cases.push_back(
        {"second mesh's animation cut",
         first().Quad("second").U8(1).BoneRecord("r", 0, 0).U64(1).Text("a").F32(1).U8(1).U8(0).U64(1).F32(0),
         "key frame count"});
    {
        // A mesh count that the bytes back, each record at its smallest, and a first record that fails:
        // nothing of the count is allocated ahead of the records.
        UxmWriter w;
        w.Header().U64(100000);
        w.bytes.insert(w.bytes.end(), 100000 * 26, 0xFF);
        cases.push_back({"mesh count backed by bytes that are no records", w, "terminating zero"});
    }
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Every part of the model is filled with something recognisable, so a partial overwrite of
        // meshes, skeleton or animations is noticed.
        Mdl mdl("mine", Array<Mesh, UInt_64>({portrait}), Bone("hips", 0, Diag(1), Diag(2)),
                Array<Animation, UInt_64>({Animation("idle", 3.0f)}));
        EXPECT_FALSE(Decode(c.w, mdl));
        ExpectLastError("DecodeUXM", c.msg);
        EXPECT_EQ(mdl.GetId(), "mine");
        ASSERT_EQ(mdl.GetMeshes().Size(), 1u);
        EXPECT_EQ(mdl.GetMeshes()[0].GetId(), "Portrait");
        EXPECT_EQ(mdl.GetMeshes()[0].GetVertices().Size(), 4u);
        EXPECT_EQ(mdl.GetSkeleton().GetName(), "hips");
        EXPECT_EQ(mdl.GetSkeleton().GetChildren().Size(), 0u);
        ASSERT_EQ(mdl.GetAnimations().Size(), 1u);
        EXPECT_EQ(mdl.GetAnimations()[0].GetId(), "idle");
    }
}

TEST(UXM, SeedsDecodeAndFuzzFindingsStayHandled)
{
    struct Dir
    {
        // Corpus files have to decode. Those under regress once caused trouble and may be refused
        // or accepted, as long as they are handled.
        const char* name;
        bool mustDecode;
    } dirs[] = {{"corpus/DecodeUXM", true}, {"regress/DecodeUXM", false}};
    for (const Dir& d : dirs)
    {
        for (const test::FuzzInput& input : test::FuzzInputs(d.name))
        {
            SCOPED_TRACE(input.path);
            UxmWriter w;
            w.bytes.assign(input.bytes.begin(), input.bytes.end());
            Mdl mdl;
            const bool ok = Decode(w, mdl);
            EXPECT_TRUE(ok || !d.mustDecode);
            // Called after a failed decode too, since Calculate has to cope with an empty model.
            mdl.Calculate();
            if (!ok)
            {
                EXPECT_EQ(mdl.GetMeshes().Size(), 0u) << "a failed decode leaves the model as it was";
                continue;
            }
            // What decoded is written back and loads again.
            Serializer<UInt_64> out;
            ASSERT_TRUE(EncodeUXM(Mdl::GetCodec("uxm"), out, &mdl));
            // Encoding leaves the offset behind the last byte written; without going back, the
            // decoder would find nothing to read.
            out.SetOffset(0);
            Mdl back;
            ASSERT_TRUE(DecodeUXM(Mdl::GetCodec("uxm"), out, &back));
            // Tangents are not stored, so both models have to compute them before the comparison,
            // which includes them.
            back.Calculate();
            ExpectSameModel(mdl, back);
        }
    }
}

// ---- Registry, loading and export

TEST(MdlCodec, RegistryAndMissingCallbacks)
{
    // An extension can be registered once. The second attempt must fail and leave the first codec
    // in place, which the id and byte order below confirm.
    EXPECT_FALSE(Mdl::AddCodec(MdlCodec("Other", "uxm", Endianness::BE, nullptr, nullptr)));
    const MdlCodec* uxm = Mdl::GetCodec("uxm");
    ASSERT_NE(uxm, nullptr);
    EXPECT_EQ(uxm->GetId(), "Ulmarin Model");
    EXPECT_EQ(uxm->GetEndianness(), Endianness::LE);
    EXPECT_TRUE(Mdl::HasCodec(Str_8("uxm").Hash_64()));
    EXPECT_EQ(Mdl::GetCodec("UXM"), nullptr);

    MdlCodec none("Nothing", "none", Endianness::LE, nullptr, nullptr);
    Serializer<UInt_64> ser;
    Mdl mdl;
    // A codec may lack its callbacks. Calling through it has to report an error that names the
    // format, not jump to a null pointer.
    EXPECT_FALSE(none.Encode(ser, &mdl));
    ExpectLastError("Encode", "Encoding is not supported for the Nothing format.");
    EXPECT_FALSE(none.Decode(ser, &mdl));
    ExpectLastError("Decode", "Decoding is not supported for the Nothing format.");

    MdlCodec moved = std::move(none);
    EXPECT_EQ(none.GetHashExt(), 0u);
    EXPECT_EQ(moved.GetHashExt(), Str_8("none").Hash_64());
}

namespace
{

// Two meshes, a three-level skeleton numbered as a decoder numbers it, and two animations.
Mdl RichModel()
{
    Array<Vertex_f, UInt_64> verts(5);
    for (UInt_64 i = 0; i < 5; ++i)
    {
        // Halves and quarters of small integers are exact in binary, so the round trip can demand
        // equal bits. Vertex 3 is at (3, 1.5, -3) with uv (0.75, 0.25).
        verts[i] = Vert(float(i), float(i) * 0.5f, -float(i), float(i) / 4, 1.0f - float(i) / 4);
        verts[i].normal = Vec3_f(0.25f, 0.5f, float(i));
        verts[i].bones = Vec4<UInt_8>(UInt_8(i), 1, 2, 3);
        verts[i].weights = Vec4<float>(0.5f, 0.25f, 0.125f, 0.125f);
    }
    Mesh body("body", verts, Array<UInt_32, UInt_64>({0, 1, 2, 2, 3, 4}));
    Mesh flat("flat", Array<Vertex_f, UInt_64>({verts[4], verts[2], verts[0]}));

    Bone root("hips", 0, Numbered(0), Numbered(100));
    Bone spine("spine", 1, Numbered(10), Numbered(110));
    spine.AddBone(Bone("neck", 3, Numbered(30), Numbered(130)));
    root.AddBone(std::move(spine));
    root.AddBone(Bone("leg", 2, Numbered(20), Numbered(120)));
    // neck is looked up in the finished tree because the local bones have been moved into it. Each
    // parent's id is below its children's, and this numbering is expected to survive the round
    // trip unchanged.
    root.GetBone(UInt_8(3))->AddBone(Bone("head", 4, Numbered(40), Numbered(140)));

    Array<AnimBone, UInt_64> walk(
        {AnimBone(1, Array<KeyFrame, UInt_64>({poses[0].Frame(0, 0), poses[1].Frame(1, 0.5f)})),
         AnimBone(4, Array<KeyFrame, UInt_64>({poses[2].Frame(0, 0.25f)}))});
    Array<AnimBone, UInt_64> idle({AnimBone(0)});
    return Mdl("rich", Array<Mesh, UInt_64>({body, flat}), root,
               Array<Animation, UInt_64>({Animation("walk", 0.5f, walk), Animation("idle", 3.0f, idle)}));
}

} // namespace

TEST(MdlFile, ExportThenLoadGivesTheSameModel)
{
    TempDir dir;
    const Mdl rich = RichModel();
    // A longer file at the same path must not leave its tail behind the new one.
    {
        std::ofstream junk(std::string(dir / "rich.uxm"), std::ios::binary);
        junk << std::string(100000, 'x');
    }
    ASSERT_TRUE(rich.Export(dir / "rich.uxm"));

    Serializer<UInt_64> encoded;
    ASSERT_TRUE(EncodeUXM(Mdl::GetCodec("uxm"), encoded, &rich));
    // Equal sizes show that Export truncated the older 100000-byte file and wrote nothing besides
    // the encoder's bytes.
    EXPECT_EQ(std::filesystem::file_size(std::string(dir / "rich.uxm")), encoded.Size());

    Mdl loaded(dir / "rich.uxm");
    // A constructor returns no status, so the log is the place to see whether loading failed.
    EXPECT_NE(Log::GetLastLog().GetType(), LogType::ERR);
    // The id is taken from the file name without its extension.
    EXPECT_EQ(loaded.GetId(), "rich");
    EXPECT_EQ(loaded.GetHashId(), Str_8("rich").Hash_64());
    ExpectSameModel(rich, loaded);

    // Once more from what was loaded: the bytes are identical.
    Serializer<UInt_64> again;
    ASSERT_TRUE(EncodeUXM(Mdl::GetCodec("uxm"), again, &loaded));
    ASSERT_EQ(again.Size(), encoded.Size());
    EXPECT_TRUE(SameBits(static_cast<const Byte*>(again), static_cast<const Byte*>(encoded), encoded.Size()));
}

TEST(MdlFile, OtherNumberingsAreRenumberedDepthFirst)
{
    // Ids that do not count up from the root are replaced by the depth-first order.
    Bone root("root", 5, Diag(1), Diag(1));
    Bone a("a", 2, Diag(2), Diag(1));
    a.AddBone(Bone("a1", 9, Diag(3), Diag(1)));
    root.AddBone(std::move(a));
    root.AddBone(Bone("b", 1, Diag(4), Diag(1)));
    Mdl mdl("odd", Array<Mesh, UInt_64>({portrait}), root);

    Serializer<UInt_64> out;
    ASSERT_TRUE(EncodeUXM(Mdl::GetCodec("uxm"), out, &mdl));
    out.SetOffset(0);
    Mdl back;
    ASSERT_TRUE(DecodeUXM(Mdl::GetCodec("uxm"), out, &back));
    const Bone& r = back.GetSkeleton();
    EXPECT_EQ(r.GetName(), "root");
    EXPECT_EQ(r.GetId(), 0);
    ASSERT_EQ(r.GetChildren().Size(), 2u);
    EXPECT_EQ(r.GetChildren()[0].GetName(), "a");
    EXPECT_EQ(r.GetChildren()[0].GetId(), 1);
    EXPECT_EQ(r.GetChildren()[0].GetChildren()[0].GetName(), "a1");
    EXPECT_EQ(r.GetChildren()[0].GetChildren()[0].GetId(), 2);
    EXPECT_EQ(r.GetChildren()[1].GetName(), "b");
    EXPECT_EQ(r.GetChildren()[1].GetId(), 3);
    EXPECT_TRUE(SameMat(r.GetChildren()[1].GetLocalBindTrans(), Diag(4)));
}

TEST(MdlFile, MeshesWithoutIndicesLoadBack)
{
    const Array<Vertex_f, UInt_64> tri({Vert(0, 0, 0, 0, 0), Vert(1, 0, 0, 1, 0), Vert(0, 1, 0, 0, 1)});
    const Mesh loose("loose", tri);
    struct Case
    {
        const char* name;
        Array<Mesh, UInt_64> meshes;
    };
    Case cases[] = {
        {"vertices without indices", Array<Mesh, UInt_64>({loose})},
        {"neither vertices nor indices", Array<Mesh, UInt_64>({Mesh("none", Array<Vertex_f, UInt_64>())})},
        {"indexed, then not", Array<Mesh, UInt_64>({portrait, loose})},
        {"not indexed, then indexed", Array<Mesh, UInt_64>({loose, portrait})},
    };
    // The two mixed cases put indexed and unindexed meshes next to each other in both orders, so
    // that nothing carried over from one mesh to the next goes unnoticed.
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bone root("root", 0, Diag(1), Diag(1));
        root.AddBone(Bone("arm", 1, Diag(2), Diag(1)));
        const Mdl mdl("m", c.meshes, root, Array<Animation, UInt_64>({Animation("idle", 1.0f)}));
        Serializer<UInt_64> out;
        ASSERT_TRUE(EncodeUXM(Mdl::GetCodec("uxm"), out, &mdl));
        out.SetOffset(0);
        Mdl back;
        EXPECT_TRUE(DecodeUXM(Mdl::GetCodec("uxm"), out, &back));
        EXPECT_NE(Log::GetLastLog().GetType(), LogType::ERR);
        ExpectSameModel(mdl, back);
    }
}

TEST(MdlFile, RenumberedBonesKeepTheirTracksAndVertices)
{
    // The first entry is the root and has no parent. Each later one has to name a bone listed
    // before it, because the tree is built in this order.
    struct Spec
    {
        const char* name;
        UInt_8 id;
        const char* parent;
    };
    struct Case
    {
        const char* name;
        std::vector<Spec> bones;
    };
    const Case cases[] = {
        {"a child numbered below its parent", {{"root", 0, nullptr}, {"A", 2, "root"}, {"B", 1, "A"}}},
        {"sparse ids", {{"root", 0, nullptr}, {"A", 5, "root"}, {"B", 7, "A"}}},
        {"a root that is not 0", {{"root", 5, nullptr}, {"A", 2, "root"}, {"A1", 9, "A"}, {"B", 1, "root"}}},
        {"an id given twice", {{"root", 0, nullptr}, {"A", 3, "root"}, {"B", 3, "root"}, {"C", 1, "B"}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bone root(c.bones[0].name, c.bones[0].id, Diag(1), Diag(1));
        // Parents are found by name, since ids can occur twice. In the last case A and B share id
        // 3, which AddBone accepts because their names differ, and C must end up under B.
        for (size_t i = 1; i < c.bones.size(); ++i)
            root.GetBone(Str_8(c.bones[i].parent).Hash_64())
                ->AddBone(Bone(c.bones[i].name, c.bones[i].id, Diag(2), Diag(1)));

        // A track and a vertex for every id of the skeleton, and for ids that name no bone.
        std::vector<UInt_8> ids;
        for (const Spec& b : c.bones)
            ids.push_back(b.id);
        // No case uses 200 or 255 as a bone id, so these two stand for references that lead
        // nowhere.
        ids.push_back(200);
        ids.push_back(255);
        Array<AnimBone, UInt_64> tracks(ids.size());
        Array<Vertex_f, UInt_64> verts(ids.size());
        for (size_t i = 0; i < ids.size(); ++i)
        {
            tracks[i] = AnimBone(ids[i], Array<KeyFrame, UInt_64>({poses[i % 3].Frame(float(i), 0)}));
            verts[i] = Vert(float(i), 0, 0, 0, 0);
            // Mixes the vertex's own id, the next one with wrap-around, the root's and one that
            // names nothing. With the ids 0, 5, 7, 200, 255 the last vertex gets 255, 0, 0, 200.
            verts[i].bones = Vec4<UInt_8>(ids[i], ids[(i + 1) % ids.size()], ids[0], 200);
            verts[i].weights = Vec4<float>(0.5f, 0.25f, 0.25f, 0.0f);
        }
        const Mdl mdl("m", Array<Mesh, UInt_64>({Mesh("skin", verts)}), root,
                      Array<Animation, UInt_64>({Animation("walk", 1.0f, tracks)}));

        Serializer<UInt_64> out;
        ASSERT_TRUE(EncodeUXM(Mdl::GetCodec("uxm"), out, &mdl));
        out.SetOffset(0);
        Mdl back;
        ASSERT_TRUE(DecodeUXM(Mdl::GetCodec("uxm"), out, &back));

        // An id of the file names the bone that the model's id named, found as a lookup by id finds it.
        auto expectSameBone = [&](UInt_8 before, UInt_8 after, const std::string& what)
        {
            // For an id given twice, the lookup settles on one bone, and the encoder has to
            // translate to that same bone. With the sparse ids 0, 5, 7 the file has 0, 1, 2, so a
            // reference to 7 must come back as 2.
            const Bone* was = mdl.GetSkeleton().GetBone(before);
            const Bone* is = back.GetSkeleton().GetBone(after);
            if (!was)
                EXPECT_EQ(after, 255) << what << ": id " << int(before) << " named no bone";
            else if (!is)
                ADD_FAILURE() << what << ": id " << int(before) << " became " << int(after) << ", which names no bone";
            else
                EXPECT_EQ(is->GetName(), was->GetName()) << what << ": id " << int(before) << " became " << int(after);
        };
        const Array<AnimBone, UInt_64> backTracks = back.GetAnimations()[0].GetAnimated();
        ASSERT_EQ(backTracks.Size(), ids.size());
        const Array<Vertex_f, UInt_64>& backVerts = back.GetMeshes()[0].GetVertices();
        ASSERT_EQ(backVerts.Size(), ids.size());
        for (size_t i = 0; i < ids.size(); ++i)
        {
            expectSameBone(tracks[i].GetBoneId(), backTracks[i].GetBoneId(), "track " + std::to_string(i));
            const Vec4<UInt_8> b = verts[i].bones, bb = backVerts[i].bones;
            const UInt_8 before[4] = {b.x, b.y, b.z, b.w}, after[4] = {bb.x, bb.y, bb.z, bb.w};
            for (int k = 0; k < 4; ++k)
                expectSameBone(before[k], after[k], "vertex " + std::to_string(i) + " slot " + std::to_string(k));
            // Weights stay as they were, even in slots whose bone id was replaced by 255.
            EXPECT_TRUE(SameBits(&verts[i].weights, &backVerts[i].weights, sizeof(verts[i].weights)));
        }
    }
}

TEST(MdlFile, EncoderRefusesWhatWouldNotLoadBack)
{
    struct Case
    {
        const char* name;
        Mdl mdl;
        const char* msg;
    };
    Bone wide("root", 0, Diag(1), Diag(1));
    // 255 children and the root make 256 bones, one more than the limit. The shared name is
    // accepted because the ids differ.
    for (int i = 1; i < 256; ++i)
        wide.AddBone(Bone("b", UInt_8(i), Diag(1), Diag(1)));
    std::vector<Case> cases;
    cases.push_back(
        {"zero in id", Mdl("m", Array<Mesh, UInt_64>({Mesh(Str_8("a\0b", 3), portrait.GetVertices())})), "zero byte"});
    cases.push_back(
        {"index",
         Mdl("m", Array<Mesh, UInt_64>({Mesh("q", portrait.GetVertices(), Array<UInt_32, UInt_64>({0, 1, 4}))})),
         "names no vertex"});
    cases.push_back({"bones", Mdl("m", Array<Mesh, UInt_64>({portrait}), wide), "at most 255 bones"});
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Serializer<UInt_64> out;
        EXPECT_FALSE(EncodeUXM(Mdl::GetCodec("uxm"), out, &c.mdl));
        ExpectLastError("EncodeUXM", c.msg);
    }
}

TEST(MdlFile, UnknownExtensions)
{
    TempDir dir;
    ASSERT_TRUE(RichModel().Export(dir / "rich.uxm"));
    // The file is renamed because Export itself would refuse the upper-case extension. Its content
    // stays valid, so the failure below comes from the name alone.
    std::filesystem::rename(std::string(dir / "rich.uxm"), std::string(dir / "RICH.UXM"));

    // The lookup is case-sensitive.
    Mdl upper(dir / "RICH.UXM");
    ExpectLastError("Mdl", "Codec not found for file extension, \"UXM\".");
    // The id is set from the file name even though no codec was found; just the content stays
    // empty.
    EXPECT_EQ(upper.GetId(), "RICH");
    EXPECT_EQ(upper.GetMeshes().Size(), 0u);

    EXPECT_FALSE(RichModel().Export(dir / "rich.obj"));
    ExpectLastError("Export", "Codec not found for file extension, \"obj\".");
    // The codec is looked up before the file is opened, so a refused export leaves no empty file
    // behind.
    EXPECT_FALSE(std::filesystem::exists(std::string(dir / "rich.obj")));
}

TEST(MdlEntry, MainRegistersTheModelCodec)
{
    // Runs a separate program because this process registered the codec through MdlEnv, which
    // would hide a missing registration in the real entry point. The second line of output shows
    // the case-sensitive lookup there too.
    test::ProcessResult r = test::RunCommand(test::AppPath("mdl_registry_app"));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "uxm Ulmarin Model LE encode decode\nUXM none\n");
}
