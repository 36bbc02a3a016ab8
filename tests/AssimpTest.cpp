// Model import through Assimp: a skinned, animated glTF 2.0 and an OBJ, both written by
// tests/scripts/make_models.py, load with the counts, weights and key frames they were made with and come
// back equal from a UXM round trip; what a model cannot carry is an error log.

#include "support/Process.h"
#include "ulm/io/mdl/AssimpImport.h"
#include "ulm/io/mdl/Mdl.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace
{

using namespace ulm;

// The models are generated once for the suite and shared by its tests. A test may add files of its
// own to the directory, but must leave skinned.gltf alone, because two tests load it.
class AssimpTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        dir = new test::TempDir();
        // Both paths are in single quotes for the shell, and 2>&1 folds the script's error output
        // into r.out, so a failed run explains itself in the assertion message.
        const test::ProcessResult r = test::RunCommand("python3 '" + std::string(ULM_SOURCE_DIR) +
                                                       "/tests/scripts/make_models.py' '" + dir->Path() + "' 2>&1");
        ASSERT_EQ(r.exitCode, 0) << r.out;
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }
    static Str_8 Path(const std::string& name) { return Str_8((*dir / name).c_str()); }

    static test::TempDir* dir;
};

test::TempDir* AssimpTest::dir = nullptr;

const Bone* Find(const Bone& root, const char* name)
{
    return root.GetBone(Str_8(name).Hash_64());
}

// Returns a pointer into holder, which this call overwrites with the animation's tracks. The
// pointer is good only while holder lives and is left alone, so a caller needs a second holder for
// a second lookup. A bone without a track gives null.
const AnimBone* Track(const Animation& anim, UInt_8 boneId, Array<AnimBone, UInt_64>& holder)
{
    holder = anim.GetAnimated();
    for (UInt_64 i = 0; i < holder.Size(); ++i)
        if (holder[i].GetBoneId() == boneId)
            return &holder[i];
    return nullptr;
}

// Walks both trees in step, child by child, so the same bones in another order count as different.
// Matrices are compared exactly, without a tolerance. The size check returns before an index could
// run past the shorter child list.
void ExpectSameBones(const Bone& a, const Bone& b)
{
    EXPECT_EQ(a.GetName(), b.GetName());
    EXPECT_EQ(a.GetId(), b.GetId());
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ(a.GetLocalBindTrans().data[i], b.GetLocalBindTrans().data[i]);
        EXPECT_EQ(a.GetInvBindTrans().data[i], b.GetInvBindTrans().data[i]);
    }
    ASSERT_EQ(a.GetChildren().Size(), b.GetChildren().Size());
    for (UInt_64 i = 0; i < a.GetChildren().Size(); ++i)
        ExpectSameBones(a.GetChildren()[i], b.GetChildren()[i]);
}

// Everything UXM stores: the vertices without their tangents, indices, skeleton and key frames.
void ExpectSameModel(const Mdl& a, const Mdl& b)
{
    // A size mismatch ends only this function, before an index could run past the shorter array;
    // the calling test goes on.
    ASSERT_EQ(a.GetMeshes().Size(), b.GetMeshes().Size());
    for (UInt_64 m = 0; m < a.GetMeshes().Size(); ++m)
    {
        const Mesh& x = a.GetMeshes()[m];
        const Mesh& y = b.GetMeshes()[m];
        EXPECT_EQ(x.GetId(), y.GetId());
        ASSERT_EQ(x.GetVertices().Size(), y.GetVertices().Size());
        for (UInt_64 v = 0; v < x.GetVertices().Size(); ++v)
        {
            const Vertex_f& p = x.GetVertices()[v];
            const Vertex_f& q = y.GetVertices()[v];
            EXPECT_TRUE(p.pos == q.pos && p.normal == q.normal && p.uv == q.uv && p.bones == q.bones &&
                        p.weights == q.weights)
                << "vertex " << v;
        }
        ASSERT_EQ(x.GetIndices().Size(), y.GetIndices().Size());
        for (UInt_64 i = 0; i < x.GetIndices().Size(); ++i)
            EXPECT_EQ(x.GetIndices()[i], y.GetIndices()[i]);
    }
    ExpectSameBones(a.GetSkeleton(), b.GetSkeleton());
    ASSERT_EQ(a.GetAnimations().Size(), b.GetAnimations().Size());
    for (UInt_64 i = 0; i < a.GetAnimations().Size(); ++i)
    {
        const Animation& x = a.GetAnimations()[i];
        const Animation& y = b.GetAnimations()[i];
        EXPECT_EQ(x.GetId(), y.GetId());
        EXPECT_EQ(x.GetDuration(), y.GetDuration());
        const auto tx = x.GetAnimated(), ty = y.GetAnimated();
        ASSERT_EQ(tx.Size(), ty.Size());
        for (UInt_64 t = 0; t < tx.Size(); ++t)
        {
            EXPECT_EQ(tx[t].GetBoneId(), ty[t].GetBoneId());
            const auto fx = tx[t].GetKeyFrames(), fy = ty[t].GetKeyFrames();
            ASSERT_EQ(fx.Size(), fy.Size());
            for (UInt_64 k = 0; k < fx.Size(); ++k)
                EXPECT_TRUE(fx[k].GetNum() == fy[k].GetNum() && fx[k].GetTimeStamp() == fy[k].GetTimeStamp() &&
                            fx[k].GetPos() == fy[k].GetPos() && fx[k].GetRot() == fy[k].GetRot() &&
                            fx[k].GetScale() == fy[k].GetScale());
        }
    }
}

// The cursor goes back to zero so that decoding starts at the first encoded byte. The id is
// carried over by hand here, so the round trip says nothing about it.
Mdl ThroughUxm(const Mdl& mdl)
{
    Serializer<UInt_64> out;
    EXPECT_TRUE(EncodeUXM(nullptr, out, &mdl));
    out.SetOffset(0);
    Mdl back;
    back.SetId(mdl.GetId());
    EXPECT_TRUE(DecodeUXM(nullptr, out, &back));
    return back;
}

TEST_F(AssimpTest, SkinnedAnimatedGltfLoadsWithItsWeightsBonesAndKeyFrames)
{
    Mdl mdl;
    ASSERT_TRUE(AssimpImport(Path("skinned.gltf"), &mdl)) << Log::GetLastLog().ToStr();
    EXPECT_EQ(mdl.GetId(), "skinned");
    ASSERT_EQ(mdl.GetMeshes().Size(), 1u);
    const Mesh& mesh = mdl.GetMeshes()[0];
    EXPECT_EQ(mesh.GetId(), "Strip");
    ASSERT_EQ(mesh.GetVertices().Size(), 6u);
    ASSERT_EQ(mesh.GetIndices().Size(), 12u);
    // Four triangles over six vertices, each sharing an edge with the one before. After 0 1 2
    // comes 2 1 3, which runs along the shared edge the other way, so both triangles face the same
    // side.
    const UInt_32 indices[12] = {0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(mesh.GetIndices()[i], indices[i]);

    // The skeleton is the node tree of the joints, numbered depth first.
    const Bone& root = mdl.GetSkeleton();
    EXPECT_EQ(root.GetName(), "Root");
    EXPECT_EQ(root.GetId(), 0);
    EXPECT_EQ(root.GetBoneCount(), 5);
    const char* names[5] = {"Root", "Mid", "Tip", "Left", "Right"};
    // Depth first, Mid's only child Tip takes 2 directly after Mid's 1, and Left and Right follow
    // with 3 and 4. Vertices and tracks refer to bones by these numbers.
    for (UInt_8 id = 0; id < 5; ++id)
    {
        const Bone* bone = Find(root, names[id]);
        ASSERT_NE(bone, nullptr) << names[id];
        EXPECT_EQ(bone->GetId(), id);
    }
    ASSERT_EQ(Find(root, "Mid")->GetChildren().Size(), 1u);
    EXPECT_EQ(Find(root, "Mid")->GetChildren()[0].GetName(), "Tip");
    // Element 13 is the y translation. The inverse bind matrix undoes the whole offset from the
    // origin, hence the sign and the sum: 1 for Mid plus 1 for Tip gives -2.
    EXPECT_FLOAT_EQ(Find(root, "Tip")->GetLocalBindTrans().data[13], 1.0f); // one up from Mid
    EXPECT_FLOAT_EQ(Find(root, "Tip")->GetInvBindTrans().data[13], -2.0f);  // two up from the origin

    const Vertex_f* v = mesh.GetVertices();
    EXPECT_EQ(v[0].bones, Vec4<UInt_8>(0, 0, 0, 0));
    EXPECT_EQ(v[0].weights, Vec4<float>(1, 0, 0, 0));
    // Two equal influences have no fixed order, so the sum is compared: bones 0 and 1 give 1
    // either way round.
    EXPECT_EQ(v[2].bones.x + v[2].bones.y, 1); // Root and Mid, half each
    EXPECT_FLOAT_EQ(v[2].weights.x, 0.5f);
    EXPECT_FLOAT_EQ(v[2].weights.y, 0.5f);
    // Five influences (Tip .4, Root .25, Mid .2, Left .1, Right .05): the four strongest over their sum.
    EXPECT_EQ(v[4].bones, Vec4<UInt_8>(2, 0, 1, 3));
    // The kept weights add up to 0.4 + 0.25 + 0.2 + 0.1 = 0.95. Divided by that, 0.4 becomes about
    // 0.421 and the four add up to 1 again.
    EXPECT_FLOAT_EQ(v[4].weights.x, 0.4f / 0.95f);
    EXPECT_FLOAT_EQ(v[4].weights.y, 0.25f / 0.95f);
    EXPECT_FLOAT_EQ(v[4].weights.z, 0.2f / 0.95f);
    EXPECT_FLOAT_EQ(v[4].weights.w, 0.1f / 0.95f);
    // glTF counts texture rows from the top, the framework from the bottom.
    EXPECT_EQ(v[0].uv, Vec2_f(0, 1));
    // A row of 0.5 is its own mirror, as 1 - 0.5 = 0.5, so vertex 0 above is the one that shows
    // the flip.
    EXPECT_EQ(v[3].uv, Vec2_f(1, 0.5f));
    EXPECT_EQ(v[5].normal, Vec3_f(0, 0, 1));

    ASSERT_EQ(mdl.GetAnimations().Size(), 1u);
    const Animation& anim = mdl.GetAnimations()[0];
    EXPECT_EQ(anim.GetId(), "Bend");
    EXPECT_FLOAT_EQ(anim.GetDuration(), 2.0f);
    EXPECT_EQ(anim.GetAnimated().Size(), 2u);
    Array<AnimBone, UInt_64> holder;
    const AnimBone* mid = Track(anim, 1, holder);
    ASSERT_NE(mid, nullptr);
    const auto midFrames = mid->GetKeyFrames();
    ASSERT_EQ(midFrames.Size(), 3u);
    // A turn by an angle about z is the quaternion (cos(angle / 2), 0, 0, sin(angle / 2)). The
    // three keys are turns by 0, 90 and 180 degrees, and h is the sine and cosine of 45 degrees,
    // about 0.7071.
    const float h = std::sqrt(0.5f);
    const float times[3] = {0, 1, 2};
    const Quat_f rots[3] = {Quat_f(1, 0, 0, 0), Quat_f(h, 0, 0, h), Quat_f(0, 0, 0, 1)};
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_FLOAT_EQ(midFrames[k].GetTimeStamp(), times[k]);
        EXPECT_NEAR(midFrames[k].GetRot().w, rots[k].w, 1e-6f);
        EXPECT_NEAR(midFrames[k].GetRot().z, rots[k].z, 1e-6f);
        EXPECT_EQ(midFrames[k].GetPos(), Vec3_f(0, 1, 0)); // not animated: the node's own translation
    }
    // A holder of its own, because reusing the first would replace the array that mid points into.
    Array<AnimBone, UInt_64> holder2;
    const AnimBone* tip = Track(anim, 2, holder2);
    ASSERT_NE(tip, nullptr);
    const auto tipFrames = tip->GetKeyFrames();
    ASSERT_EQ(tipFrames.Size(), 2u);
    EXPECT_FLOAT_EQ(tipFrames[1].GetTimeStamp(), 0.5f);
    EXPECT_EQ(tipFrames[1].GetPos(), Vec3_f(0.5f, 1, 0));

    ExpectSameModel(mdl, ThroughUxm(mdl));
}

TEST_F(AssimpTest, ObjLoadsItsTrianglesAndSaysWhatItLeftOut)
{
    // Reading the last log also takes it, so this drops whatever was pending and the warning read
    // below can only come from the import.
    Log::GetLastLog();
    Mdl mdl;
    ASSERT_TRUE(AssimpImport(Path("shapes.obj"), &mdl));
    const Log warning = Log::GetLastLog();
    EXPECT_EQ(warning.GetType(), LogType::WARN);
    EXPECT_NE(std::string(warning.GetMsg()).find("leaves out 1 faces that are points or lines"), std::string::npos)
        << warning.GetMsg();
    ASSERT_EQ(mdl.GetMeshes().Size(), 1u);
    const Mesh& mesh = mdl.GetMeshes()[0];
    EXPECT_EQ(mesh.GetId(), "Shapes");
    EXPECT_EQ(mesh.GetIndices().Size(), 9u); // the quad in two triangles, and the triangle
    // A lower bound, because the test does not fix how many corners the quad and the triangle
    // share. The index count above is exact: three triangles of three.
    ASSERT_GE(mesh.GetVertices().Size(), 5u);
    float maxX = 0;
    for (UInt_64 i = 0; i < mesh.GetVertices().Size(); ++i)
    {
        const Vertex_f& v = mesh.GetVertices()[i];
        maxX = std::max(maxX, v.pos.x);
        EXPECT_EQ(v.normal, Vec3_f(0, 0, 1));
        // An OBJ has no skeleton, so a vertex follows no bone and its weights stay zero instead of
        // adding up to 1.
        EXPECT_EQ(v.weights, Vec4<float>(0, 0, 0, 0));
    }
    EXPECT_EQ(maxX, 3.0f);
    EXPECT_EQ(mdl.GetSkeleton().GetChildren().Size(), 0u);
    EXPECT_EQ(mdl.GetAnimations().Size(), 0u);
    ExpectSameModel(mdl, ThroughUxm(mdl));
}

// The codec record has no encoder and decodes from memory, where no file name can supply an id, so
// the test sets one and expects it to survive. The embedded model must then equal the one loaded
// from skinned.gltf in everything ExpectSameModel looks at.
TEST_F(AssimpTest, MemoryImportThroughACodecRecordMatchesTheFile)
{
    std::ifstream in(*dir / "embedded.gltf", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Serializer<UInt_64> bytes(Endianness::LE, reinterpret_cast<const Byte*>(text.data()), text.size());
    const MdlCodec codec("glTF 2.0", "gltf", Endianness::LE, nullptr, DecodeAssimp);
    Mdl fromMemory;
    fromMemory.SetId("embedded");
    ASSERT_TRUE(codec.Decode(bytes, &fromMemory)) << Log::GetLastLog().ToStr();
    Mdl fromFile;
    ASSERT_TRUE(AssimpImport(Path("skinned.gltf"), &fromFile));
    EXPECT_EQ(fromMemory.GetId(), "embedded");
    ExpectSameModel(fromMemory, fromFile);
}

TEST_F(AssimpTest, WhatAModelCannotCarryIsAnErrorLogAndTheModelStaysAsItWas)
{
    {
        // The length is passed explicitly because the text holds zero bytes; without it the string
        // would end after the fifth. These twelve bytes declare a total length of 0x7FFFFFFF. Each
        // stream here is a temporary, so its file is closed and complete before the next
        // statement.
        std::ofstream(*dir / "garbage.glb", std::ios::binary) << std::string("glTF\x02\0\0\0\xff\xff\xff\x7f", 12);
        std::ofstream(*dir / "empty.obj", std::ios::binary);
        // Declares a first chunk of 256 MiB in 22 bytes.
        std::ofstream(*dir / "huge.glb", std::ios::binary)
            << std::string("glTF\x02\0\0\0\x16\0\0\0\xf0\xff\xff\x0fJSON{}", 22);
        std::ofstream(*dir / "broken.gltf") << "{\"asset\": {\"version\": \"2.0\"}, \"meshes\": [{\"primitives\": "
                                               "[{\"attributes\": {\"POSITION\": 7}}]}], \"accessors\": []}";
    }
    struct Case
    {
        const char* file;
        const char* msg;
    };
    // The message is searched for as a part of the log's text. The file missing.gltf is
    // deliberately never written, and the 268435440 of huge.glb is its chunk length 0x0FFFFFF0,
    // stored low byte first.
    const Case cases[] = {
        {"many_bones.gltf", "The skeleton has 300 bones; a model holds at most 255."},
        {"no_positions.gltf", "Assimp could not read \"no_positions\""},
        {"garbage.glb", "Binary glTF \"garbage\" ends inside its header."},
        {"huge.glb", "Binary glTF \"huge\" declares 22 bytes and a first chunk of 268435440, but holds 22."},
        {"empty.obj", "Assimp could not read \"empty\""},
        {"broken.gltf", "Assimp could not read \"broken\""},
        {"missing.gltf", "Assimp could not read \"missing\""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        // The target starts with an id and one mesh, so a refused import that had cleared or half
        // filled it would show in the last two checks.
        Mdl mdl(Str_8("kept"), Array<Mesh, UInt_64>(1));
        Log::GetLastLog();
        EXPECT_FALSE(AssimpImport(Path(c.file), &mdl));
        const Log log = Log::GetLastLog();
        EXPECT_EQ(log.GetType(), LogType::ERR);
        EXPECT_TRUE(log.HasTag("AssimpImport"));
        EXPECT_NE(std::string(log.GetMsg()).find(c.msg), std::string::npos) << log.GetMsg();
        EXPECT_EQ(mdl.GetId(), "kept");
        EXPECT_EQ(mdl.GetMeshes().Size(), 1u);
    }
}

TEST_F(AssimpTest, KnowsWhichExtensionsItReads)
{
    // The upper-case entry shows that case does not matter here, unlike the audio codec registry,
    // which matches extensions exactly.
    for (const char* ext : {"gltf", "glb", "obj", "fbx", "dae", "GLTF"})
        EXPECT_TRUE(AssimpCanRead(ext)) << ext;
    for (const char* ext : {"", "uxm", "png", "wav"})
        EXPECT_FALSE(AssimpCanRead(ext)) << ext;
}

} // namespace
