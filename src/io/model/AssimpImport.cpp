/*
 * Reads a model through Assimp, from a path or from memory, and converts the scene into an Mdl.
 * Both ways in first check the sizes a binary glTF declares, then hand a read function to
 * ImportWith, which holds a process-wide lock while Assimp reads and Convert runs. The skeleton is
 * built first, because vertex weights and animation channels find their bone ids in the BoneIndex
 * it fills. Meshes follow by walking the nodes, then animations. The caller's model is assigned
 * only once all of these have succeeded.
 */
#include "ulm/io/mdl/AssimpImport.h"

#include "support/Endian.h"
#include "ulm/Log.h"
#include "ulm/io/BaseFile.h"
#include "ulm/io/File_UNX.h"
#include "ulm/system/Mutex_PT.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <exception>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Assimp's scene against the framework's model:
//   aiMesh (triangles)        Mesh, one per node that shows it
//   aiBone weights            Vertex::bones and weights, the four strongest, renormalised
//   nodes around the bones    the Bone tree, ids depth first, root 0
//   aiAnimation channels      one AnimBone per bone node, key frames at every time any of its keys has
// Assimp's matrices are row-major with column vectors, the framework's column-major with column vectors.

namespace ulm
{

namespace
{

// Ids run from 0 to 254, so 255 stays free as the value a default AnimBone carries.
constexpr UInt_64 maxBones = 255; // bone ids are 8 bits, and UXM counts its bone records in 8 bits
constexpr UInt_8 influences = 4;  // what a Vertex holds
// Stands in where a file gives a rate of zero or less: 50 ticks then last 2 seconds.
constexpr double defaultTicksPerSecond = 25.0;

// Ready-made and checked: triangles only (points and lines stay apart and are left out below), shared
// vertices joined, normals made where the file has none, tangents where it has texture coordinates.
constexpr unsigned importFlags = aiProcess_Triangulate | aiProcess_JoinIdenticalVertices | aiProcess_GenSmoothNormals |
                                 aiProcess_CalcTangentSpace | aiProcess_SortByPType | aiProcess_ValidateDataStructure;

bool Fail(AssimpError::Code code, const Str_8& msg)
{
    ULM_LOG(LogType::ERR, code, "AssimpImport", msg);
    return false;
}

Str_8 ToStr(const aiString& s)
{
    return s.length ? Str_8(s.C_Str(), s.length) : Str_8();
}

Mat4_f ToMat4(const aiMatrix4x4& m)
{
    Mat4_f r;
    // Relies on the matrix's sixteen members lying in memory row by row from a1. The x
    // translation, row 0 and column 3, is read at position 3 and stored at 4 * 3 + 0 = 12.
    const ai_real* rows = &m.a1;
    for (UInt_64 row = 0; row < 4; ++row)
        for (UInt_64 col = 0; col < 4; ++col)
            r.data[4 * col + row] = static_cast<float>(rows[4 * row + col]);
    return r;
}

// Maps the node's space to the scene's: each parent is multiplied on the left while climbing, so
// the root's transform is applied last. A null node gives the identity.
aiMatrix4x4 GlobalTransform(const aiNode* node)
{
    aiMatrix4x4 m;
    for (; node; node = node->mParent)
        m = node->mTransformation * m;
    return m;
}

// Filled in two steps: BuildSkeleton collects the nodes and offsets that the meshes name, then
// Number adds the ids. The ids are complete before BuildBone, ApplyWeights or ConvertAnimations
// look them up.
struct BoneIndex
{
    std::map<std::string, const aiNode*> bones; // every node named by a mesh's bone
    std::map<std::string, aiMatrix4x4> offsets; // mesh space to bone space, per bone name
    std::map<const aiNode*, UInt_8> ids;        // nodes of the skeleton, numbered depth first
    std::map<std::string, UInt_8> idsByName;
};

bool OnPath(const aiNode* node, const std::set<const aiNode*>& keep)
{
    return keep.count(node) != 0;
}

// A node takes its id before its children do: a root with kept children A and B, where A has a
// child C, gives root 0, A 1, C 2, B 3. Stopping at a node outside `keep` loses nothing, since a
// kept node's ancestors up to the root are kept too. The caller has checked that the ids fit in 8
// bits.
void Number(const aiNode* node, const std::set<const aiNode*>& keep, BoneIndex& index, UInt_64& next)
{
    if (!OnPath(node, keep))
        return;
    index.ids[node] = static_cast<UInt_8>(next);
    // If two nodes share a name, the first one in depth-first order keeps it.
    index.idsByName.emplace(node->mName.C_Str(), static_cast<UInt_8>(next));
    ++next;
    for (unsigned i = 0; i < node->mNumChildren; ++i)
        Number(node->mChildren[i], keep, index, next);
}

// Number must have run on the same `keep`, since at() throws for a node without an id. Each bone
// gets its transform relative to its parent and the matrix from mesh space to its own space.
Bone BuildBone(const aiNode* node, const std::set<const aiNode*>& keep, const BoneIndex& index)
{
    const auto offset = index.offsets.find(node->mName.C_Str());
    // A node that only joins bones binds where it stands in the scene.
    const aiMatrix4x4 inv =
        offset != index.offsets.end() ? offset->second : aiMatrix4x4(GlobalTransform(node)).Inverse();
    Bone bone(ToStr(node->mName), index.ids.at(node), ToMat4(node->mTransformation), ToMat4(inv));
    for (unsigned i = 0; i < node->mNumChildren; ++i)
        if (OnPath(node->mChildren[i], keep))
            bone.AddBone(BuildBone(node->mChildren[i], keep, index));
    return bone;
}

// The skeleton: the deepest node above or at every bone, and every node on the way down to each bone.
bool BuildSkeleton(const aiScene* scene, BoneIndex& index, Bone& skeleton)
{
    for (unsigned m = 0; m < scene->mNumMeshes; ++m)
    {
        const aiMesh* mesh = scene->mMeshes[m];
        for (unsigned b = 0; b < mesh->mNumBones; ++b)
        {
            const aiBone* bone = mesh->mBones[b];
            // Bones refer to nodes by name only, and without a node a bone has no place in the
            // tree, so the import fails.
            const aiNode* node = scene->mRootNode->FindNode(bone->mName);
            if (!node)
                return Fail(AssimpError::NO_BONE_NODE, "Bone \"" + ToStr(bone->mName) + "\" of mesh \"" +
                                                           ToStr(mesh->mName) + "\" names no node of the scene.");
            index.bones.emplace(bone->mName.C_Str(), node);
            index.offsets.emplace(bone->mName.C_Str(), bone->mOffsetMatrix);
        }
    }
    // Without bones the skeleton stays as constructed and the index empty, so ConvertAnimations
    // skips and counts every channel.
    if (index.bones.empty())
        return true;

    std::vector<const aiNode*> rootPath;
    for (const aiNode* n = index.bones.begin()->second; n; n = n->mParent)
        rootPath.insert(rootPath.begin(), n);
    std::set<const aiNode*> keep;
    // Length of the path from the scene root that all bones seen so far share. For
    // Scene/Rig/Hip/Arm and Scene/Rig/Hip/Leg it drops from 4 to 3, which makes Hip the root. With
    // a single bone it stays the full path, and the bone itself is the root.
    UInt_64 common = rootPath.size();
    for (const auto& [name, node] : index.bones)
    {
        std::vector<const aiNode*> path;
        for (const aiNode* n = node; n; n = n->mParent)
            path.insert(path.begin(), n);
        UInt_64 same = 0;
        while (same < common && same < path.size() && path[same] == rootPath[same])
            ++same;
        common = same;
        for (const aiNode* n : path)
            keep.insert(n);
    }
    // Every node was found from the scene root, so the paths share at least that one and `common`
    // cannot be 0 here.
    const aiNode* root = rootPath[common - 1];
    // Nodes above the common root are not part of the skeleton.
    for (UInt_64 i = 0; i + 1 < common; ++i)
        keep.erase(rootPath[i]);

    // Has to come before Number, whose cast to 8 bits would wrap and give two nodes the same id.
    if (keep.size() > maxBones)
        return Fail(AssimpError::TOO_MANY_BONES, "The skeleton has " + Str_8::FromNum(UInt_64(keep.size())) +
                                                     " bones; a model holds at most " + Str_8::FromNum(maxBones) + ".");
    UInt_64 next = 0;
    Number(root, keep, index, next);
    skeleton = BuildBone(root, keep, index);
    return true;
}

// A weight of 0 marks an empty slot, which any positive weight displaces.
struct Influence
{
    UInt_8 bone = 0;
    float weight = 0.0f;
};

// The strongest influences of each vertex, strongest first, then scaled to sum to one.
void ApplyWeights(const aiMesh* mesh, const BoneIndex& index, Vertex_f* vertices)
{
    // One flat table, with vertex v in entries 4 * v to 4 * v + 3.
    std::vector<Influence> top(UInt_64(mesh->mNumVertices) * influences);
    for (unsigned b = 0; b < mesh->mNumBones; ++b)
    {
        const aiBone* bone = mesh->mBones[b];
        // Cannot throw for a mesh of the scene the index was built from: BuildSkeleton keeps and
        // numbers the node of every bone.
        const UInt_8 id = index.idsByName.at(bone->mName.C_Str());
        for (unsigned w = 0; w < bone->mNumWeights; ++w)
        {
            const aiVertexWeight& vw = bone->mWeights[w];
            // Written as a negated comparison so that a NaN weight is dropped as well.
            if (vw.mVertexId >= mesh->mNumVertices || !(vw.mWeight > 0.0f))
                continue;
            Influence* slots = &top[UInt_64(vw.mVertexId) * influences];
            Influence in{id, vw.mWeight};
            // Insertion by swapping: `in` takes the first slot it beats and carries the old entry
            // on down. With 0.5, 0.2, 0, 0 in place, 0.3 swaps with 0.2, which then lands in the
            // third slot. What `in` holds after the last slot is dropped.
            for (UInt_8 s = 0; s < influences; ++s)
                if (in.weight > slots[s].weight)
                    std::swap(in, slots[s]);
        }
    }
    for (unsigned v = 0; v < mesh->mNumVertices; ++v)
    {
        const Influence* slots = &top[UInt_64(v) * influences];
        const float sum = slots[0].weight + slots[1].weight + slots[2].weight + slots[3].weight;
        // A vertex that no bone moves keeps its default bones and weights, and the division by
        // zero is avoided. Otherwise 0.4, 0.2, 0.1, 0.1 sum to 0.8 and become 0.5, 0.25, 0.125,
        // 0.125.
        if (!(sum > 0.0f))
            continue;
        vertices[v].bones = Vec4<UInt_8>(slots[0].bone, slots[1].bone, slots[2].bone, slots[3].bone);
        vertices[v].weights =
            Vec4<float>(slots[0].weight / sum, slots[1].weight / sum, slots[2].weight / sum, slots[3].weight / sum);
    }
}

Vec3_f ToVec3(const aiVector3D& v)
{
    return Vec3_f(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z));
}

// Counts what is left out without failing the import, for the one warning Convert logs. A mesh
// shown by two nodes counts twice, as it is converted for each.
struct Tally
{
    UInt_64 skippedFaces = 0;
    UInt_64 skippedMeshes = 0;
    UInt_64 skippedTracks = 0;
};

// One mesh as a node shows it; `place` moves a mesh without bones to where the node puts it.
bool ConvertMesh(const aiMesh* mesh, const aiMatrix4x4& place, const BoneIndex& index, Tally& tally,
                 Array<Mesh, UInt_64>& meshes, UInt_64 number)
{
    if (!mesh->HasPositions())
        return Fail(AssimpError::NO_POSITIONS, "Mesh \"" + ToStr(mesh->mName) + "\" has no positions.");
    UInt_64 triangles = 0;
    for (unsigned f = 0; f < mesh->mNumFaces; ++f)
        triangles += mesh->mFaces[f].mNumIndices == 3;
    tally.skippedFaces += mesh->mNumFaces - triangles;
    // A mesh of only points or lines is no error: it is counted and adds nothing to `meshes`.
    if (!triangles)
    {
        ++tally.skippedMeshes;
        return true;
    }

    Array<Vertex_f, UInt_64> vertices(mesh->mNumVertices);
    Array<UInt_32, UInt_64> indices(triangles * 3);
    // An array that memory refused is empty, and the loops below would write past it.
    if (vertices.Size() != mesh->mNumVertices || indices.Size() != triangles * 3)
        return false;
    // A mesh with bones stays in its own space, because the bones' offset matrices start from
    // there; moving it as well would apply the node's transform on top.
    const bool moved = !mesh->HasBones() && !place.IsIdentity();
    // Normals need the inverse transpose to stay perpendicular to the surface: a scale of 2 along
    // x scales a normal's x by 0.5. Its length changes on the way, hence the Normalize below.
    // Tangents lie along the surface and take the plain matrix.
    const aiMatrix3x3 turn = aiMatrix3x3(place).Inverse().Transpose();
    Vertex_f* v = vertices;
    for (unsigned i = 0; i < mesh->mNumVertices; ++i)
    {
        v[i].pos = ToVec3(moved ? place * mesh->mVertices[i] : mesh->mVertices[i]);
        if (mesh->HasNormals())
            v[i].normal = ToVec3(moved ? (turn * mesh->mNormals[i]).Normalize() : mesh->mNormals[i]);
        if (mesh->HasTextureCoords(0))
            v[i].uv = Vec2_f(static_cast<float>(mesh->mTextureCoords[0][i].x),
                             static_cast<float>(mesh->mTextureCoords[0][i].y));
        if (mesh->HasTangentsAndBitangents())
        {
            v[i].tan = ToVec3(moved ? aiMatrix3x3(place) * mesh->mTangents[i] : mesh->mTangents[i]);
            v[i].bTan = ToVec3(moved ? aiMatrix3x3(place) * mesh->mBitangents[i] : mesh->mBitangents[i]);
        }
    }
    if (mesh->HasBones())
        ApplyWeights(mesh, index, v);

    UInt_32* idx = indices;
    UInt_64 n = 0;
    // Applies the same test as the count above, so exactly triangles * 3 indices are written.
    for (unsigned f = 0; f < mesh->mNumFaces; ++f)
    {
        const aiFace& face = mesh->mFaces[f];
        if (face.mNumIndices != 3)
            continue;
        for (unsigned k = 0; k < 3; ++k)
        {
            // Checked before it is stored, so a finished Mesh has no index beyond its vertices.
            if (face.mIndices[k] >= mesh->mNumVertices)
                return Fail(AssimpError::BAD_INDEX,
                            "Mesh \"" + ToStr(mesh->mName) + "\" has an index that names no vertex.");
            idx[n++] = face.mIndices[k];
        }
    }
    Str_8 id = ToStr(mesh->mName);
    // ConvertNode passes the number of meshes converted so far, so an unnamed mesh that comes
    // third is called "mesh2".
    if (!id.Size())
        id = "mesh" + Str_8::FromNum(number);
    meshes.Push(Mesh(std::move(id), std::move(vertices), std::move(indices)));
    return true;
}

bool ConvertNode(const aiScene* scene, const aiNode* node, const aiMatrix4x4& parent, const BoneIndex& index,
                 Tally& tally, Array<Mesh, UInt_64>& meshes)
{
    // The transforms accumulate on the way down, starting from Convert's identity, so `place` maps
    // the node's space to the scene's.
    const aiMatrix4x4 place = parent * node->mTransformation;
    for (unsigned i = 0; i < node->mNumMeshes; ++i)
        if (node->mMeshes[i] < scene->mNumMeshes &&
            !ConvertMesh(scene->mMeshes[node->mMeshes[i]], place, index, tally, meshes, meshes.Size()))
            return false;
    for (unsigned i = 0; i < node->mNumChildren; ++i)
        if (!ConvertNode(scene, node->mChildren[i], place, index, tally, meshes))
            return false;
    return true;
}

// The value of a key list at `time`: the key itself, the blend of the two around it, or the nearer end.
template <typename Key, typename Value, typename Blend>
Value Sample(const Key* keys, unsigned count, double time, Value fallback, Blend blend)
{
    if (!count)
        return fallback;
    if (time <= keys[0].mTime)
        return keys[0].mValue;
    // Expects the keys in ascending time order and stops at the first one not before `time`. For
    // keys at 10 and 20 and a time of 15, t is 0.5; a span that is not positive takes the later
    // key instead of dividing by it.
    for (unsigned k = 1; k < count; ++k)
        if (time <= keys[k].mTime)
        {
            const double span = keys[k].mTime - keys[k - 1].mTime;
            const float t = span > 0 ? static_cast<float>((time - keys[k - 1].mTime) / span) : 1.0f;
            return blend(keys[k - 1].mValue, keys[k].mValue, t);
        }
    return keys[count - 1].mValue;
}

AnimBone ConvertChannel(const aiNodeAnim* ch, UInt_8 boneId, double ticksPerSecond)
{
    // The set sorts the times and merges equal ones. Position keys at 0 and 10 with rotation keys
    // at 0, 5 and 10 give three frames, and the position at 5 is blended from its neighbours.
    std::set<double> times;
    for (unsigned k = 0; k < ch->mNumPositionKeys; ++k)
        times.insert(ch->mPositionKeys[k].mTime);
    for (unsigned k = 0; k < ch->mNumRotationKeys; ++k)
        times.insert(ch->mRotationKeys[k].mTime);
    for (unsigned k = 0; k < ch->mNumScalingKeys; ++k)
        times.insert(ch->mScalingKeys[k].mTime);

    const auto lerp = [](const aiVector3D& a, const aiVector3D& b, float t) { return a + (b - a) * t; };
    const auto slerp = [](const aiQuaternion& a, const aiQuaternion& b, float t)
    {
        aiQuaternion q;
        aiQuaternion::Interpolate(q, a, b, t);
        return q.Normalize();
    };
    Array<KeyFrame, UInt_64> frames(times.size());
    UInt_64 n = 0;
    for (double time : times)
    {
        // A channel without keys of one kind falls back to no offset, no rotation or a scale of
        // one.
        const aiVector3D pos = Sample(ch->mPositionKeys, ch->mNumPositionKeys, time, aiVector3D(0, 0, 0), lerp);
        const aiQuaternion rot = Sample(ch->mRotationKeys, ch->mNumRotationKeys, time, aiQuaternion(), slerp);
        const aiVector3D scale = Sample(ch->mScalingKeys, ch->mNumScalingKeys, time, aiVector3D(1, 1, 1), lerp);
        // The frame's number is its position in the track, which Animation::Interpolate compares
        // to tell whether both neighbours are the same frame. Ticks become seconds here: tick 50
        // at 25 per second is 2.
        frames[n] = KeyFrame(static_cast<float>(n), static_cast<float>(time / ticksPerSecond), ToVec3(pos),
                             Quat_f(static_cast<float>(rot.w), static_cast<float>(rot.x), static_cast<float>(rot.y),
                                    static_cast<float>(rot.z)),
                             ToVec3(scale));
        ++n;
    }
    return AnimBone(boneId, std::move(frames));
}

Array<Animation, UInt_64> ConvertAnimations(const aiScene* scene, const BoneIndex& index, Tally& tally)
{
    Array<Animation, UInt_64> animations;
    for (unsigned a = 0; a < scene->mNumAnimations; ++a)
    {
        const aiAnimation* anim = scene->mAnimations[a];
        const double tps = anim->mTicksPerSecond > 0 ? anim->mTicksPerSecond : defaultTicksPerSecond;
        Array<AnimBone, UInt_64> tracks;
        for (unsigned c = 0; c < anim->mNumChannels; ++c)
        {
            const aiNodeAnim* ch = anim->mChannels[c];
            const auto id = index.idsByName.find(ch->mNodeName.C_Str());
            // Only skeleton nodes have an id, so a channel that moves some other node, such as one
            // that just carries a mesh, is counted and left out.
            if (id == index.idsByName.end())
            {
                ++tally.skippedTracks;
                continue;
            }
            tracks.Push(ConvertChannel(ch, id->second, tps));
        }
        Str_8 name = ToStr(anim->mName);
        if (!name.Size())
            name = "animation" + Str_8::FromNum(UInt_64(a));
        // The duration is divided by the same rate as the key times, so both are in seconds.
        animations.Push(Animation(std::move(name), static_cast<float>(anim->mDuration / tps), std::move(tracks)));
    }
    return animations;
}

bool Convert(const aiScene* scene, const Str_8& id, Mdl* out)
{
    if (!scene->mRootNode)
        return Fail(AssimpError::IMPORT, "Assimp gave a scene without a root node for \"" + id + "\".");
    BoneIndex index;
    Bone skeleton;
    // Comes first: ConvertNode and ConvertAnimations both look bone ids up in the index this
    // fills.
    if (!BuildSkeleton(scene, index, skeleton))
        return false;
    Tally tally;
    Array<Mesh, UInt_64> meshes;
    if (!ConvertNode(scene, scene->mRootNode, aiMatrix4x4(), index, tally, meshes))
        return false;
    Array<Animation, UInt_64> animations = ConvertAnimations(scene, index, tally);

    if (tally.skippedFaces || tally.skippedMeshes || tally.skippedTracks)
        ULM_LOG(LogType::WARN, AssimpError::LEFT_OUT, "AssimpImport",
                "Model \"" + id + "\" leaves out " + Str_8::FromNum(tally.skippedFaces) +
                    " faces that are points or lines (" + Str_8::FromNum(tally.skippedMeshes) +
                    " meshes hold nothing else) and " + Str_8::FromNum(tally.skippedTracks) +
                    " tracks of nodes outside the skeleton.");
    *out = Mdl(id, std::move(meshes), std::move(skeleton), std::move(animations));
    return true;
}

// A binary glTF declares its length and its first chunk's before any data, and Assimp allocates what they
// say before it compares them with the file: sizes that the bytes cannot back are refused here first.
bool CheckGlb(const Byte* head, UInt_64 headSize, UInt_64 fileSize, const Str_8& id)
{
    // Data without the binary glTF tag passes, since the sizes read below mean nothing in other
    // formats.
    if (headSize < 4 || head[0] != 'g' || head[1] != 'l' || head[2] != 'T' || head[3] != 'F')
        return true;
    // 12 bytes of file header and 8 of the first chunk's header; the lengths at 8 and 12 lie
    // within them.
    if (headSize < 20)
        return Fail(AssimpError::GLB_SIZES, "Binary glTF \"" + id + "\" ends inside its header.");
    const UInt_64 total = endian::LoadLE<UInt_32>(head + 8);
    const UInt_64 chunk = endian::LoadLE<UInt_32>(head + 12);
    // With 20 header bytes present the subtraction does not wrap. A file of 100 bytes may declare
    // at most 100 in total and 80 for its first chunk.
    if (total > fileSize || chunk > fileSize - 20)
        return Fail(AssimpError::GLB_SIZES, "Binary glTF \"" + id + "\" declares " + Str_8::FromNum(total) +
                                                " bytes and a first chunk of " + Str_8::FromNum(chunk) +
                                                ", but holds " + Str_8::FromNum(fileSize) + ".");
    return true;
}

// Assimp's importers keep state in globals they do not guard (ThreadSanitizer sees two glTF imports on
// different threads write the same buffer), so imports take turns. Never destroyed, so an import during
// static destruction still finds it.
Mutex& ImportLock()
{
    // The language initialises a local static once even when threads race for it, so Initialize
    // runs a single time, before any caller can lock.
    static Mutex* lock = []
    {
        Mutex* m = new Mutex();
        m->Initialize();
        return m;
    }();
    return *lock;
}

// Holds the import lock for a scope, so early returns and exceptions release it too. It cannot be
// copied, since a copy would unlock a second time.
class Turn
{
public:
    Turn() { ImportLock().Lock(); }
    ~Turn() { ImportLock().Unlock(); }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
};

// Assimp reports failures by a null scene, but its allocations may still throw; neither reaches the caller.
template <typename Read>
bool ImportWith(Read read, const Str_8& id, Mdl* out)
{
    if (!out)
        return Fail(AssimpError::IMPORT, "No model to import into.");
    try
    {
        // Declared before the importer so that it is destroyed after it: the importer's clean-up
        // still runs under the lock.
        const Turn turn;
        Assimp::Importer importer;
        const aiScene* scene = read(importer);
        if (!scene)
            return Fail(AssimpError::IMPORT,
                        "Assimp could not read \"" + id + "\": " + Str_8(importer.GetErrorString()));
        // The scene belongs to the importer and dies with it, so the conversion has to finish
        // inside this block.
        return Convert(scene, id, out);
    }
    catch (const std::exception& e)
    {
        return Fail(AssimpError::IMPORT, "Assimp failed on \"" + id + "\": " + Str_8(e.what()));
    }
    catch (...)
    {
        return Fail(AssimpError::IMPORT, "Assimp failed on \"" + id + "\".");
    }
}

} // namespace

bool AssimpImport(const Str_8& filePath, Mdl* out)
{
    const Str_8 id = BaseFile::ParseName_8(filePath);
    const std::string path(static_cast<const Char_8*>(filePath), filePath.Size());
    {
        // The inner scope ends the File's life before Assimp opens the same path. A file that
        // cannot be opened is not reported here, as Assimp then fails with its own message.
        File file(filePath, Mode::READ, Disposition::OPEN);
        if (file.IsValid())
        {
            const UInt_64 size = file.Size();
            const Array<Byte, UInt_64> head = file.ReadArray(20);
            if (!CheckGlb(head, head.Size(), size, id))
                return false;
        }
    }
    return ImportWith([&](Assimp::Importer& importer) { return importer.ReadFile(path, importFlags); }, id, out);
}

bool AssimpImport(const Byte* data, UInt_64 size, const Str_8& ext, Mdl* out)
{
    if (!data || !size || size > 0xFFFFFFFF)
        return Fail(AssimpError::IMPORT,
                    "Assimp reads from 1 byte to 4 GiB in memory; " + Str_8::FromNum(size) + " bytes were given.");
    // Memory has no file name to tell the format by, so the extension goes along as a hint.
    const std::string hint(static_cast<const Char_8*>(ext), ext.Size());
    // The model keeps the id it came with, copied here because Convert replaces `*out` as a whole.
    const Str_8 id = out ? out->GetId() : Str_8();
    if (!CheckGlb(data, size < 20 ? size : 20, size, id))
        return false;
    return ImportWith([&](Assimp::Importer& importer)
                      { return importer.ReadFileFromMemory(data, size_t(size), importFlags, hint.c_str()); },
                      id, out);
}

// Takes everything from the serializer's current offset to its end, and leaves that offset where
// it was.
bool DecodeAssimp(const MdlCodec* codec, Serializer<UInt_64>& in, Mdl* out)
{
    if (!codec)
        return Fail(AssimpError::IMPORT, "Assimp needs the codec's extension to know the format.");
    const Byte* data = in;
    return AssimpImport(data + in.GetOffset(), in.Remaining(), codec->GetExt(), out);
}

bool AssimpCanRead(const Str_8& ext)
{
    if (!ext.Size())
        return false;
    try
    {
        // Even this question builds an Importer, so it waits its turn like an import.
        const Turn turn;
        Assimp::Importer importer;
        // Assimp expects the extension with its leading dot, so `ext` is given without one.
        std::string dotted(1, '.');
        dotted.append(static_cast<const Char_8*>(ext), ext.Size());
        return importer.IsExtensionSupported(dotted.c_str());
    }
    catch (...)
    {
        return false;
    }
}

} // namespace ulm
