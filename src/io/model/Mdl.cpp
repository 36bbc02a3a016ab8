/*
 * Groups meshes, one skeleton and animations under an id, and keeps a static codec list shared by
 * all models. Loading and exporting go through the media helpers, while the codec methods forward
 * to that list by the hash of an extension. The id and its hash change together, and mesh and
 * animation lookups compare hashes only. Release empties the contents but keeps the id, which lets
 * a decoder refill the same model.
 */
#include "ulm/io/mdl/Mdl.h"

#include "ulm/Log.h"
#include "ulm/io/File_UNX.h"

#include <utility>

namespace ulm
{

Array<MdlCodec, UInt_64> Mdl::codecs;

Mdl::Mdl() : hashId(0)
{
    AddType("Mdl");
}

// The id is taken from the file's name before loading; DecodeUXM leaves it alone, as it replaces
// only meshes, skeleton and animations.
Mdl::Mdl(const Str_8& filePath) : hashId(0)
{
    AddType("Mdl");

    File file(filePath, Mode::READ, Disposition::OPEN);
    SetId(file.GetName());
    media::Load(file, this, "Mdl");
}

Mdl::Mdl(Str_8 id, Array<Mesh, UInt_64> meshes, Bone skeleton, Array<Animation, UInt_64> animations)
    : hashId(id.Hash_64()), id(std::move(id)), meshes(std::move(meshes)), skeleton(std::move(skeleton)),
      animations(std::move(animations))
{
    AddType("Mdl");
}

Mdl::Mdl(Str_8 id, Array<Mesh, UInt_64> meshes, Bone skeleton)
    : hashId(id.Hash_64()), id(std::move(id)), meshes(std::move(meshes)), skeleton(std::move(skeleton))
{
    AddType("Mdl");
}

Mdl::Mdl(Str_8 id, Array<Mesh, UInt_64> meshes) : hashId(id.Hash_64()), id(std::move(id)), meshes(std::move(meshes))
{
    AddType("Mdl");
}

Mdl::Mdl(const Mdl& mdl)
    : BaseObj(mdl), hashId(mdl.hashId), id(mdl.id), meshes(mdl.meshes), skeleton(mdl.skeleton),
      animations(mdl.animations)
{
}

// The cast hands over only the base part, so the members of mdl are still intact when they are
// moved afterwards.
Mdl::Mdl(Mdl&& mdl) noexcept
    : BaseObj(static_cast<BaseObj&&>(mdl)), hashId(mdl.hashId), id(std::move(mdl.id)), meshes(std::move(mdl.meshes)),
      skeleton(std::move(mdl.skeleton)), animations(std::move(mdl.animations))
{
    // The id string has been moved out, so its hash must not go on matching.
    mdl.hashId = 0;
}

Mdl& Mdl::operator=(const Mdl& mdl)
{
    if (this == &mdl)
        return *this;
    BaseObj::operator=(mdl);
    hashId = mdl.hashId;
    id = mdl.id;
    meshes = mdl.meshes;
    skeleton = mdl.skeleton;
    animations = mdl.animations;
    return *this;
}

Mdl& Mdl::operator=(Mdl&& mdl) noexcept
{
    if (this == &mdl)
        return *this;
    BaseObj::operator=(static_cast<BaseObj&&>(mdl));
    hashId = mdl.hashId;
    id = std::move(mdl.id);
    meshes = std::move(mdl.meshes);
    skeleton = std::move(mdl.skeleton);
    animations = std::move(mdl.animations);
    mdl.hashId = 0;
    return *this;
}

bool Mdl::HasCodec(UInt_64 hashExt)
{
    return GetCodec(hashExt) != nullptr;
}

bool Mdl::HasCodec(const Str_8& ext)
{
    return HasCodec(ext.Hash_64());
}

bool Mdl::AddCodec(MdlCodec codec)
{
    return media::AddCodec(codecs, std::move(codec));
}

const MdlCodec* Mdl::GetCodec(UInt_64 hashExt)
{
    return media::FindCodec(codecs, hashExt);
}

const MdlCodec* Mdl::GetCodec(const Str_8& ext)
{
    return GetCodec(ext.Hash_64());
}

void Mdl::Release()
{
    meshes.Clear();
    // The skeleton is a value and cannot be absent, so it becomes a default bone with id 0.
    skeleton = Bone();
    animations.Clear();
}

void Mdl::SetId(Str_8 newId)
{
    hashId = newId.Hash_64();
    id = std::move(newId);
}

// A linear scan that returns the first match. The pointer refers into meshes, so it must not be
// kept across a change to that array.
const Mesh* Mdl::GetMesh(UInt_64 hashId) const
{
    for (UInt_64 i = 0; i < meshes.Size(); ++i)
        if (meshes[i].GetHashId() == hashId)
            return &meshes[i];
    return nullptr;
}

Mesh* Mdl::GetMesh(UInt_64 hashId)
{
    return const_cast<Mesh*>(static_cast<const Mdl*>(this)->GetMesh(hashId));
}

const Mesh* Mdl::GetMesh(const Str_8& id) const
{
    return GetMesh(id.Hash_64());
}

Mesh* Mdl::GetMesh(const Str_8& id)
{
    return GetMesh(id.Hash_64());
}

const Animation* Mdl::GetAnimation(UInt_64 hashId) const
{
    for (UInt_64 i = 0; i < animations.Size(); ++i)
        if (animations[i].GetHashId() == hashId)
            return &animations[i];
    return nullptr;
}

Animation* Mdl::GetAnimation(UInt_64 hashId)
{
    return const_cast<Animation*>(static_cast<const Mdl*>(this)->GetAnimation(hashId));
}

// DecodeUXM sets the tangents to zero, so a model it has filled gets real ones only once this
// runs.
void Mdl::Calculate()
{
    for (UInt_64 i = 0; i < meshes.Size(); ++i)
        meshes[i].Calculate();
}

bool Mdl::Export(const Str_8& filePath) const
{
    return media::Export(filePath, this);
}

} // namespace ulm
