// UXM, little-endian throughout:
//   version          3 × UInt_32, 1.0.0
//   meshCount        UInt_64, then per mesh:
//     id             bytes, 0
//     vertexCount    UInt_64, then per vertex pos (3 floats), normal (3), uv (2), bones (4 × UInt_8), weights (4)
//     indexCount     UInt_64, then UInt_32 each
//     boneCount      UInt_8, then per bone name (bytes, 0), parentId UInt_8, localBindTrans, invBindTrans (16 floats)
//     animationCount UInt_64, then per animation id (bytes, 0), duration float, trackCount UInt_8, then per
//                    track boneId UInt_8, keyFrameCount UInt_64, then per key frame num, timeStamp,
//                    pos (3 floats), rot (w, x, y, z), scale (3)
// A bone's id is its position in its record, and its parent must come before it.

#include "support/Endian.h"
#include "ulm/Log.h"
#include "ulm/io/mdl/Mdl.h"

#include <cstddef>
#include <utility>

namespace ulm
{

namespace
{

constexpr UInt_64 vertexBytes = 52;
constexpr UInt_64 indexBytes = 4;
constexpr UInt_64 matBytes = 64;
constexpr UInt_64 boneTailBytes = 1 + 2 * matBytes; // parentId and both matrices, after the name
constexpr UInt_64 boneMinBytes = 1 + boneTailBytes; // an empty name
constexpr UInt_64 keyFrameBytes = 48;
constexpr UInt_64 trackMinBytes = 1 + 8;            // boneId and keyFrameCount
constexpr UInt_64 animationMinBytes = 1 + 4 + 1;    // empty id, duration, trackCount
constexpr UInt_64 meshMinBytes = 1 + 8 + 8 + 1 + 8; // empty id and the four counts
constexpr UInt_8 maxBones = 255;
constexpr UInt_8 maxTracks = 255;

// ---- Reading

bool Fail(const Str_8& msg)
{
    ULM_LOG(LogType::ERR, UXMError::DECODE, "DecodeUXM", msg);
    return false;
}

// Every size has been checked against the data before it is allocated, so a part that still cannot be had
// is memory running short; the container has logged the refused allocation, this says what it was for.
bool NoMemory(const Serializer<UInt_64>& in)
{
    return Fail("UXM model of " + Str_8::FromNum(in.Size()) + " bytes does not fit in memory.");
}

Vec3_f ReadVec3(Serializer<UInt_64>& in)
{
    const float x = in.Read<float>();
    const float y = in.Read<float>();
    return Vec3_f(x, y, in.Read<float>());
}

// Stored w first, like the quaternion itself.
Quat_f ReadQuat(Serializer<UInt_64>& in)
{
    const float w = in.Read<float>();
    const float x = in.Read<float>();
    const float y = in.Read<float>();
    return Quat_f(w, x, y, in.Read<float>());
}

Mat4_f ReadMat4(Serializer<UInt_64>& in)
{
    Mat4_f m;
    for (UInt_64 i = 0; i < 16; ++i)
        m.data[i] = in.Read<float>();
    return m;
}

bool ReadId(Serializer<UInt_64>& in, Str_8& out, const Char_8* what)
{
    const Byte* at = static_cast<const Byte*>(in) + in.GetOffset();
    const UInt_64 avail = in.Remaining();
    UInt_64 n = 0;
    while (n < avail && at[n])
        ++n;
    if (n == avail)
        return Fail(Str_8("UXM ") + what + " ends without its terminating zero.");
    out = in.ReadStr<Char_8, UInt_64>(0);
    if (out.Size() != n)
        return NoMemory(in);
    return true;
}

// Reads a count of type C and refuses one whose records, each at least `minBytes` long, cannot fit in what
// remains; nothing is allocated from a count before this check.
template <typename C>
bool ReadCount(Serializer<UInt_64>& in, UInt_64& count, UInt_64 minBytes, const Char_8* what)
{
    if (in.Remaining() < sizeof(C))
        return Fail(Str_8("UXM data ends before its ") + what + " count.");
    count = in.Read<C>();
    if (count > in.Remaining() / minBytes)
        return Fail(Str_8("UXM ") + what + " count " + Str_8::FromNum(count) + " is more than the remaining " +
                    Str_8::FromNum(in.Remaining()) + " bytes can hold.");
    return true;
}

// Records of a variable size are appended as they parse, so a count that the data does not back allocates
// nothing ahead of them; the room doubles as it fills, so n records cost O(n) moves.
template <typename T>
class Records
{
private:
    Array<T, UInt_64> items;
    UInt_64 count = 0;

public:
    /// The next record, or null when there is no memory for more room.
    T* Add()
    {
        if (count == items.Size())
        {
            items.Resize(count ? 2 * count : 4);
            if (count == items.Size())
                return nullptr;
        }
        return &items[count++];
    }

    /// Moves the records into out, cut to their number; false, with out untouched, when the cut cannot be had.
    bool Take(Array<T, UInt_64>& out)
    {
        items.Resize(count);
        if (items.Size() != count)
            return false;
        out = std::move(items);
        return true;
    }
};

// The in-memory vertex fields are packed floats and bytes, stored in the file's order, so each stored field
// is copied as it stands; the count has been checked against what remains.
static_assert(sizeof(Vec3_f) == 12 && sizeof(Vec2_f) == 8 && sizeof(Vec4<float>) == 16 && sizeof(Vec4<UInt_8>) == 4,
              "vertex fields are packed");
// Three runs of bytes make a whole vertex: the stored position, normal and uv; the tangents; the stored
// bones and weights.
static_assert(offsetof(Vertex_f, normal) == 12 && offsetof(Vertex_f, uv) == 24 && offsetof(Vertex_f, tan) == 32 &&
                  offsetof(Vertex_f, bTan) == 44 && offsetof(Vertex_f, bones) == 56 &&
                  offsetof(Vertex_f, weights) == 60 && sizeof(Vertex_f) == 76,
              "vertex layout");

bool ReadVertices(Serializer<UInt_64>& in, Mesh& mesh)
{
    UInt_64 count;
    if (!ReadCount<UInt_64>(in, count, vertexBytes, "vertex"))
        return false;
    // Every byte of every vertex is written below, so the room is not zeroed first: the stored fields are
    // copied, the derived tangents start at zero as a new vertex's do.
    Array<Vertex_f, UInt_64>& vertices = mesh.GetVertices();
    vertices = Array<Vertex_f, UInt_64>::Unconstructed(count);
    if (vertices.Size() != count)
        return NoMemory(in);
    Byte* v = reinterpret_cast<Byte*>(static_cast<Vertex_f*>(vertices));
    const Byte* at = static_cast<const Byte*>(in) + in.GetOffset();
    for (UInt_64 i = 0; i < count; ++i, at += vertexBytes, v += sizeof(Vertex_f))
    {
        __builtin_memcpy(v + offsetof(Vertex_f, pos), at, 32);
        __builtin_memset(v + offsetof(Vertex_f, tan), 0, 24);
        __builtin_memcpy(v + offsetof(Vertex_f, bones), at + 32, 20);
    }
    in.SetOffset(in.GetOffset() + count * vertexBytes);
    return true;
}

bool ReadIndices(Serializer<UInt_64>& in, Mesh& mesh)
{
    UInt_64 count;
    if (!ReadCount<UInt_64>(in, count, indexBytes, "index"))
        return false;
    // A mesh without indices is stored with a count of 0, which the array reader would take as "read a count".
    if (!count)
    {
        mesh.GetIndices().Clear();
        return true;
    }
    const UInt_64 vertexCount = mesh.GetVertices().Size();
    Array<UInt_32, UInt_64> indices;
    UInt_32 largest = 0;
    if (in.GetEndianness() == Endianness::LE)
    {
        // The largest index is taken on the way in, so the indices are not read a second time to be checked.
        indices = Array<UInt_32, UInt_64>(count);
        if (indices.Size() != count)
            return NoMemory(in);
        UInt_32* to = indices;
        const Byte* at = static_cast<const Byte*>(in) + in.GetOffset();
        for (UInt_64 i = 0; i < count; ++i)
        {
            const UInt_32 v = endian::LoadLE<UInt_32>(at + i * indexBytes);
            to[i] = v;
            largest = v > largest ? v : largest;
        }
        in.SetOffset(in.GetOffset() + count * indexBytes);
    }
    else
    {
        indices = in.ReadArray<UInt_32, UInt_64>(count);
        if (indices.Size() != count)
            return NoMemory(in);
        largest = 0xFFFFFFFF; // every index is checked below
    }
    const UInt_32* idx = indices;
    // A renderer trusts indices blindly, so one that names no vertex makes the whole mesh unusable; the
    // first such one is named.
    for (UInt_64 i = 0; largest >= vertexCount && i < count; ++i)
        if (idx[i] >= vertexCount)
            return Fail("UXM index " + Str_8::FromNum(idx[i]) + " of mesh \"" + mesh.GetId() +
                        "\" names no vertex; it has " + Str_8::FromNum(vertexCount) + ".");
    mesh.GetIndices() = std::move(indices);
    return true;
}

bool ReadSkeleton(Serializer<UInt_64>& in, Bone& skeleton)
{
    UInt_64 count;
    if (!ReadCount<UInt_8>(in, count, boneMinBytes, "bone"))
        return false;
    // Every record replaces the skeleton, so one without bones leaves the default root.
    skeleton = Bone();
    for (UInt_64 b = 0; b < count; ++b)
    {
        Str_8 name;
        if (!ReadId(in, name, "bone name"))
            return false;
        if (in.Remaining() < boneTailBytes)
            return Fail("UXM data ends inside a bone record.");
        const UInt_8 parentId = in.Read<UInt_8>();
        const Mat4_f localBindTrans = ReadMat4(in);
        const Mat4_f invBindTrans = ReadMat4(in);

        const UInt_8 id = static_cast<UInt_8>(b);
        if (b == 0)
        {
            skeleton = Bone(std::move(name), 0, localBindTrans, invBindTrans);
            continue;
        }
        // Only the ids read so far exist, so a parent at or after this record is not found.
        Bone* parent = skeleton.GetBone(parentId);
        if (!parent)
            return Fail("Invalid bone order.");
        // Ids are unique by position, so only a child list that cannot grow refuses the bone.
        if (!parent->AddBone(Bone(std::move(name), id, localBindTrans, invBindTrans)))
            return NoMemory(in);
    }
    return true;
}

bool ReadTrack(Serializer<UInt_64>& in, AnimBone& track)
{
    if (in.Remaining() < trackMinBytes)
        return Fail("UXM data ends inside a track.");
    const UInt_8 boneId = in.Read<UInt_8>();
    UInt_64 count;
    if (!ReadCount<UInt_64>(in, count, keyFrameBytes, "key frame"))
        return false;
    track = AnimBone(boneId, count);
    if (track.GetKeyFrames().Size() != count)
        return NoMemory(in);
    KeyFrame* frames = track.GetKeyFrames();
    for (UInt_64 k = 0; k < count; ++k)
    {
        const float num = in.Read<float>();
        const float timeStamp = in.Read<float>();
        const Vec3_f pos = ReadVec3(in);
        const Quat_f rot = ReadQuat(in);
        const Vec3_f scale = ReadVec3(in);
        frames[k] = KeyFrame(num, timeStamp, pos, rot, scale);
    }
    return true;
}

bool ReadAnimations(Serializer<UInt_64>& in, Array<Animation, UInt_64>& animations)
{
    UInt_64 count;
    if (!ReadCount<UInt_64>(in, count, animationMinBytes, "animation"))
        return false;
    Records<Animation> read;
    for (UInt_64 a = 0; a < count; ++a)
    {
        Str_8 id;
        if (!ReadId(in, id, "animation id"))
            return false;
        if (in.Remaining() < 4)
            return Fail("UXM data ends inside an animation record.");
        const float duration = in.Read<float>();
        UInt_64 trackCount;
        if (!ReadCount<UInt_8>(in, trackCount, trackMinBytes, "track"))
            return false;
        Animation* anim = read.Add();
        if (!anim)
            return NoMemory(in);
        *anim = Animation(std::move(id), duration, trackCount);
        if (anim->GetAnimated().Size() != trackCount)
            return NoMemory(in);
        AnimBone* tracks = anim->GetAnimated();
        for (UInt_64 t = 0; t < trackCount; ++t)
            if (!ReadTrack(in, tracks[t]))
                return false;
    }
    return read.Take(animations) || NoMemory(in);
}

// The version, the only field before the records.
bool CheckVersion(Serializer<UInt_64>& in)
{
    if (in.Remaining() < 12)
        return Fail("UXM data ends before its version.");
    const Version ver = in.ReadVersion();
    if (ver != Version(1, 0, 0))
        return Fail("UXM version " + Str_8::FromNum(ver.major) + "." + Str_8::FromNum(ver.minor) + "." +
                    Str_8::FromNum(ver.patch) + " is not supported; only 1.0.0 is.");
    return true;
}

// Every mesh record carries a skeleton and animations, and the last record's are the model's.
bool ReadModel(Serializer<UInt_64>& in, Array<Mesh, UInt_64>& meshes, Bone& skeleton,
               Array<Animation, UInt_64>& animations)
{
    UInt_64 meshCount;
    if (!ReadCount<UInt_64>(in, meshCount, meshMinBytes, "mesh"))
        return false;
    Records<Mesh> read;
    for (UInt_64 i = 0; i < meshCount; ++i)
    {
        Str_8 id;
        if (!ReadId(in, id, "mesh id"))
            return false;
        Mesh* mesh = read.Add();
        if (!mesh)
            return NoMemory(in);
        mesh->SetId(std::move(id));
        if (!ReadVertices(in, *mesh) || !ReadIndices(in, *mesh) || !ReadSkeleton(in, skeleton) ||
            !ReadAnimations(in, animations))
            return false;
    }
    return read.Take(meshes) || NoMemory(in);
}

// ---- Writing

// The read-only accessors of tracks and key frames return copies; these borrow without copying.
const Array<AnimBone, UInt_64>& TracksOf(const Animation& anim)
{
    return const_cast<Animation&>(anim).GetAnimated();
}

const Array<KeyFrame, UInt_64>& FramesOf(const AnimBone& track)
{
    return const_cast<AnimBone&>(track).GetKeyFrames();
}

bool HasZero(const Str_8& str)
{
    const Char_8* s = str;
    for (UInt_64 i = 0; i < str.Size(); ++i)
        if (!s[i])
            return true;
    return false;
}

bool Refuse(const Str_8& msg)
{
    ULM_LOG(LogType::ERR, UXMError::ENCODE, "EncodeUXM", msg);
    return false;
}

// The skeleton in the order it is written, with each bone's parent as a position in that order, and the id
// that each bone id of the model has in the file.
struct BoneOrder
{
    Array<const Bone*, UInt_64> bones;
    Array<UInt_8, UInt_64> parents;
    UInt_8 ids[256];
    bool renumbered = false;
};

void Flatten(const Bone& bone, UInt_64 parent, Array<const Bone*, UInt_64>& bones, Array<UInt_64, UInt_64>& parents,
             UInt_64& n)
{
    const UInt_64 self = n++;
    bones[self] = &bone;
    parents[self] = parent;
    const Array<Bone, UInt_64>& children = bone.GetChildren();
    for (UInt_64 i = 0; i < children.Size(); ++i)
        Flatten(children[i], self, bones, parents, n);
}

UInt_64 CountBones(const Bone& bone)
{
    UInt_64 n = 1;
    const Array<Bone, UInt_64>& children = bone.GetChildren();
    for (UInt_64 i = 0; i < children.Size(); ++i)
        n += CountBones(children[i]);
    return n;
}

// Whether the depth-first bones are numbered 0 to n - 1 with every parent below its children, as a decoded
// skeleton is; byId (n places) is left holding the bones by id as far as the check went.
bool KeepsIds(const Array<const Bone*, UInt_64>& dfs, const Array<UInt_64, UInt_64>& dfsParents,
              Array<const Bone*, UInt_64>& byId)
{
    const UInt_64 n = dfs.Size();
    for (UInt_64 i = 0; i < n; ++i)
        byId[i] = nullptr;
    for (UInt_64 i = 0; i < n; ++i)
    {
        const UInt_8 id = dfs[i]->GetId();
        if (id >= n || byId[id] || (i && dfs[dfsParents[i]]->GetId() >= id))
            return false;
        byId[id] = dfs[i];
    }
    return true;
}

// Fills the order from the depth-first bones: by id where the ids are kept, else in depth-first order.
// Tracks and vertices name bones by id, so they follow the new numbering. Where ids repeat, the bone found
// first depth first is the one the id names, as in a lookup by id; an id that names no bone becomes 255,
// which names none in the file either (it holds at most 255 bones).
void Number(const Array<const Bone*, UInt_64>& dfs, const Array<UInt_64, UInt_64>& dfsParents, bool byId,
            BoneOrder& order)
{
    const UInt_64 n = dfs.Size();
    for (UInt_64 i = 0; i < n; ++i)
    {
        if (byId)
        {
            const UInt_8 id = dfs[i]->GetId();
            order.bones[id] = dfs[i];
            order.parents[id] = i ? dfs[dfsParents[i]]->GetId() : 0;
        }
        else
        {
            order.bones[i] = dfs[i];
            order.parents[i] = static_cast<UInt_8>(dfsParents[i]);
        }
    }

    order.renumbered = !byId;
    for (UInt_64 id = 0; id < 256; ++id)
        order.ids[id] = byId ? static_cast<UInt_8>(id) : 255;
    if (!byId)
    {
        bool seen[256] = {};
        for (UInt_64 i = 0; i < n; ++i)
        {
            const UInt_8 id = dfs[i]->GetId();
            if (!seen[id])
                order.ids[id] = static_cast<UInt_8>(i);
            seen[id] = true;
        }
    }
}

// Ids 0 to n - 1 with every parent numbered below its children are kept by writing the bones in id order; any
// other numbering is replaced by the depth-first order.
bool OrderBones(const Bone& root, BoneOrder& order)
{
    const UInt_64 n = CountBones(root);
    if (n > maxBones)
        return Refuse("UXM holds at most 255 bones; the skeleton has " + Str_8::FromNum(n) + ".");

    Array<const Bone*, UInt_64> dfs(n);
    Array<UInt_64, UInt_64> dfsParents(n);
    Array<const Bone*, UInt_64> byIdBones(n);
    order.bones = Array<const Bone*, UInt_64>(n);
    order.parents = Array<UInt_8, UInt_64>(n);
    if (dfs.Size() != n || dfsParents.Size() != n || byIdBones.Size() != n || order.bones.Size() != n ||
        order.parents.Size() != n)
        return Refuse("The order of a skeleton of " + Str_8::FromNum(n) + " bones does not fit in memory.");
    UInt_64 filled = 0;
    Flatten(root, 0, dfs, dfsParents, filled);

    for (UInt_64 i = 0; i < n; ++i)
        if (HasZero(dfs[i]->GetName()))
            return Refuse("Bone name \"" + dfs[i]->GetName() + "\" holds a zero byte, which UXM cannot store.");

    Number(dfs, dfsParents, KeepsIds(dfs, dfsParents, byIdBones), order);
    return true;
}

bool CheckAnimations(const Array<Animation, UInt_64>& animations)
{
    for (UInt_64 a = 0; a < animations.Size(); ++a)
    {
        const Animation& anim = animations[a];
        if (HasZero(anim.GetId()))
            return Refuse("Animation id \"" + anim.GetId() + "\" holds a zero byte, which UXM cannot store.");
        if (TracksOf(anim).Size() > maxTracks)
            return Refuse("UXM holds at most 255 tracks per animation; \"" + anim.GetId() + "\" has " +
                          Str_8::FromNum(TracksOf(anim).Size()) + ".");
    }
    return true;
}

bool CheckMesh(const Mesh& mesh)
{
    if (HasZero(mesh.GetId()))
        return Refuse("Mesh id \"" + mesh.GetId() + "\" holds a zero byte, which UXM cannot store.");
    const UInt_64 vertexCount = mesh.GetVertices().Size();
    const Array<UInt_32, UInt_64>& indices = mesh.GetIndices();
    const UInt_32* idx = indices;
    for (UInt_64 i = 0; i < indices.Size(); ++i)
        if (idx[i] >= vertexCount)
            return Refuse("Index " + Str_8::FromNum(idx[i]) + " of mesh \"" + mesh.GetId() +
                          "\" names no vertex; the file would not load.");
    return true;
}

UInt_64 SkeletonBytes(const BoneOrder& order)
{
    UInt_64 bytes = 1;
    for (UInt_64 i = 0; i < order.bones.Size(); ++i)
        bytes += order.bones[i]->GetName().Size() + boneMinBytes;
    return bytes;
}

UInt_64 AnimationBytes(const Array<Animation, UInt_64>& animations)
{
    UInt_64 bytes = 8;
    for (UInt_64 a = 0; a < animations.Size(); ++a)
    {
        const Animation& anim = animations[a];
        const Array<AnimBone, UInt_64>& tracks = TracksOf(anim);
        bytes += anim.GetId().Size() + animationMinBytes;
        for (UInt_64 t = 0; t < tracks.Size(); ++t)
            bytes += trackMinBytes + FramesOf(tracks[t]).Size() * keyFrameBytes;
    }
    return bytes;
}

void WriteVec3(Serializer<UInt_64>& out, const Vec3_f& v)
{
    out.Write<float>(v.x);
    out.Write<float>(v.y);
    out.Write<float>(v.z);
}

void WriteMat4(Serializer<UInt_64>& out, const Mat4_f& m)
{
    for (UInt_64 i = 0; i < 16; ++i)
        out.Write<float>(m.data[i]);
}

void WriteSkeleton(Serializer<UInt_64>& out, const BoneOrder& order)
{
    out.Write<UInt_8>(static_cast<UInt_8>(order.bones.Size()));
    for (UInt_64 i = 0; i < order.bones.Size(); ++i)
    {
        const Bone& bone = *order.bones[i];
        out.WriteStr(bone.GetName());
        out.Write<UInt_8>(order.parents[i]);
        WriteMat4(out, bone.GetLocalBindTrans());
        WriteMat4(out, bone.GetInvBindTrans());
    }
}

void WriteAnimations(Serializer<UInt_64>& out, const Array<Animation, UInt_64>& animations, const BoneOrder& order)
{
    out.Write<UInt_64>(animations.Size());
    for (UInt_64 a = 0; a < animations.Size(); ++a)
    {
        const Animation& anim = animations[a];
        const Array<AnimBone, UInt_64>& tracks = TracksOf(anim);
        out.WriteStr(anim.GetId());
        out.Write<float>(anim.GetDuration());
        out.Write<UInt_8>(static_cast<UInt_8>(tracks.Size()));
        for (UInt_64 t = 0; t < tracks.Size(); ++t)
        {
            const Array<KeyFrame, UInt_64>& frames = FramesOf(tracks[t]);
            out.Write<UInt_8>(order.ids[tracks[t].GetBoneId()]);
            out.Write<UInt_64>(frames.Size());
            for (UInt_64 k = 0; k < frames.Size(); ++k)
            {
                const KeyFrame& f = frames[k];
                const Vec3_f pos = f.GetPos();
                const Quat_f rot = f.GetRot();
                const Vec3_f scale = f.GetScale();
                out.Write<float>(f.GetNum());
                out.Write<float>(f.GetTimeStamp());
                WriteVec3(out, pos);
                out.Write<float>(rot.w);
                out.Write<float>(rot.x);
                out.Write<float>(rot.y);
                out.Write<float>(rot.z);
                WriteVec3(out, scale);
            }
        }
    }
}

// The caller has sized the buffer, so these write in place.
void WriteVertices(Serializer<UInt_64>& out, const Array<Vertex_f, UInt_64>& vertices, const BoneOrder& order)
{
    out.Write<UInt_64>(vertices.Size());
    const Vertex_f* v = vertices;
    Byte* at = static_cast<Byte*>(out) + out.GetOffset();
    for (UInt_64 i = 0; i < vertices.Size(); ++i, at += vertexBytes)
    {
        __builtin_memcpy(at, &v[i].pos, 12);
        __builtin_memcpy(at + 12, &v[i].normal, 12);
        __builtin_memcpy(at + 24, &v[i].uv, 8);
        __builtin_memcpy(at + 32, &v[i].bones, 4);
        __builtin_memcpy(at + 36, &v[i].weights, 16);
    }
    if (order.renumbered)
    {
        const UInt_8* ids = order.ids;
        at = static_cast<Byte*>(out) + out.GetOffset() + 32;
        for (UInt_64 i = 0; i < vertices.Size(); ++i, at += vertexBytes)
            for (UInt_64 b = 0; b < 4; ++b)
                at[b] = ids[at[b]];
    }
    out.SetOffset(out.GetOffset() + vertices.Size() * vertexBytes);
}

void WriteIndices(Serializer<UInt_64>& out, const Array<UInt_32, UInt_64>& indices)
{
    out.Write<UInt_64>(indices.Size());
    if (indices.Size())
        __builtin_memcpy(static_cast<Byte*>(out) + out.GetOffset(), static_cast<const UInt_32*>(indices),
                         indices.Size() * indexBytes);
    out.SetOffset(out.GetOffset() + indices.Size() * indexBytes);
}

// Every part is checked before anything is written: the skeleton's order, the animations and the meshes.
bool CheckModel(const Mdl& mdl, BoneOrder& order)
{
    if (!OrderBones(mdl.GetSkeleton(), order) || !CheckAnimations(mdl.GetAnimations()))
        return false;
    const Array<Mesh, UInt_64>& meshes = mdl.GetMeshes();
    for (UInt_64 i = 0; i < meshes.Size(); ++i)
        if (!CheckMesh(meshes[i]))
            return false;
    return true;
}

// The file's bytes; the skeleton and animations (`tail` bytes) repeat in every mesh record, so the sum is
// checked: it is a product in effect. False when it does not fit in 64 bits.
bool FileBytes(const Array<Mesh, UInt_64>& meshes, UInt_64 tail, UInt_64& total)
{
    total = 12 + 8;
    for (UInt_64 i = 0; i < meshes.Size(); ++i)
    {
        const UInt_64 record = meshes[i].GetId().Size() + 1 + 8 + meshes[i].GetVertices().Size() * vertexBytes + 8 +
                               meshes[i].GetIndices().Size() * indexBytes;
        if (__builtin_add_overflow(total, record, &total) || __builtin_add_overflow(total, tail, &total))
            return false;
    }
    return true;
}

// The writers rely on the buffer covering everything from the cursor to `end` (`total` bytes); one that
// cannot be had leaves out as it was. An empty serializer gets a buffer of exactly the file's size.
bool MakeRoom(Serializer<UInt_64>& out, UInt_64 total, UInt_64 end)
{
    if (!out.Size() && !out.GetOffset())
    {
        Serializer<UInt_64> fresh(Endianness::LE, total);
        if (fresh.Size() == total)
            out = std::move(fresh);
    }
    else if (out.Size() < end)
        out.Resize(end);
    return out.Size() >= end;
}

} // namespace

bool DecodeUXM(const MdlCodec*, Serializer<UInt_64>& in, Mdl* mdl)
{
    if (!mdl)
        return false;
    in.SetEndianness(Endianness::LE);
    if (!CheckVersion(in))
        return false;

    // The parts are read aside and replace the model's only once the whole file has been read, so a file that
    // fails leaves the model as it was. Every size is checked against the data first; what passes may still
    // not be had in memory, and that is a refusal too.
    Array<Mesh, UInt_64> meshes;
    Bone skeleton;
    Array<Animation, UInt_64> animations;
    if (!ReadModel(in, meshes, skeleton, animations))
        return false;
    mdl->Release();
    mdl->GetMeshes() = std::move(meshes);
    mdl->GetSkeleton() = std::move(skeleton);
    mdl->GetAnimations() = std::move(animations);
    return true;
}

bool EncodeUXM(const MdlCodec*, Serializer<UInt_64>& out, const Mdl* mdl)
{
    if (!mdl)
        return false;
    const Array<Mesh, UInt_64>& meshes = mdl->GetMeshes();
    const Array<Animation, UInt_64>& animations = mdl->GetAnimations();
    BoneOrder order;
    if (!CheckModel(*mdl, order))
        return false;

    // The skeleton and animations travel inside the mesh records, so a model without meshes cannot keep them.
    if (!meshes.Size() && (CountBones(mdl->GetSkeleton()) > 1 || animations.Size()))
        ULM_LOG(LogType::WARN, UXMError::LOST_PARTS, "EncodeUXM",
                "Model \"" + mdl->GetId() + "\" has no meshes, so UXM cannot store its skeleton and animations.");

    // Counted first, so the buffer is allocated once and every write below fits.
    UInt_64 total, end;
    if (!FileBytes(meshes, SkeletonBytes(order) + AnimationBytes(animations), total) ||
        __builtin_add_overflow(out.GetOffset(), total, &end))
        return Refuse("Model \"" + mdl->GetId() + "\" is too large for a UXM file.");
    if (!MakeRoom(out, total, end))
        return Refuse("UXM file of " + Str_8::FromNum(total) + " bytes for model \"" + mdl->GetId() +
                      "\" cannot be allocated.");
    out.SetEndianness(Endianness::LE);

    out.WriteVersion(Version(1, 0, 0));
    out.Write<UInt_64>(meshes.Size());
    for (UInt_64 i = 0; i < meshes.Size(); ++i)
    {
        out.WriteStr(meshes[i].GetId());
        WriteVertices(out, meshes[i].GetVertices(), order);
        WriteIndices(out, meshes[i].GetIndices());
        WriteSkeleton(out, order);
        WriteAnimations(out, animations, order);
    }
    return true;
}

} // namespace ulm
