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

Mdl::Mdl(const Str_8& filePath) : hashId(0)
{
    AddType("Mdl");

    File file(filePath, Mode::READ, Disposition::OPEN);
    SetId(file.GetName());

    const Str_8 ext = file.GetExtension();
    const MdlCodec* codec = GetCodec(ext);
    if (!codec)
    {
        ULM_LOG(LogType::ERR, 0, "Mdl", "Codec not found for file extension, \"" + ext + "\".");
        return;
    }

    // The file layer has already reported why it could not open; decoding nothing would only add noise.
    if (!file.IsValid())
        return;

    Serializer<UInt_64> data = file.ReadSerializer_64(codec->GetEndianness(), file.Size());
    file.Release();
    codec->Decode(data, this);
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

Mdl::Mdl(Mdl&& mdl) noexcept
    : BaseObj(static_cast<BaseObj&&>(mdl)), hashId(mdl.hashId), id(std::move(mdl.id)), meshes(std::move(mdl.meshes)),
      skeleton(std::move(mdl.skeleton)), animations(std::move(mdl.animations))
{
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
    if (HasCodec(codec.GetHashExt()))
        return false;
    codecs.Push(std::move(codec));
    return true;
}

const MdlCodec* Mdl::GetCodec(UInt_64 hashExt)
{
    for (UInt_64 i = 0; i < codecs.Size(); ++i)
        if (codecs[i].GetHashExt() == hashExt)
            return &codecs[i];
    return nullptr;
}

const MdlCodec* Mdl::GetCodec(const Str_8& ext)
{
    return GetCodec(ext.Hash_64());
}

void Mdl::Release()
{
    meshes.Clear();
    skeleton = Bone();
    animations.Clear();
}

void Mdl::SetId(Str_8 newId)
{
    hashId = newId.Hash_64();
    id = std::move(newId);
}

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

void Mdl::Calculate()
{
    for (UInt_64 i = 0; i < meshes.Size(); ++i)
        meshes[i].Calculate();
}

bool Mdl::Export(const Str_8& filePath) const
{
    const Str_8 ext = BaseFile::ParseExt_8(filePath);
    const MdlCodec* codec = GetCodec(ext);
    if (!codec)
    {
        ULM_LOG(LogType::ERR, 0, "Export", "Codec not found for file extension, \"" + ext + "\".");
        return false;
    }

    Serializer<UInt_64> data;
    if (!codec->Encode(data, this))
        return false;

    File file(filePath, Mode::WRITE, Disposition::CREATE_PERSISTENT);
    if (!file.IsValid())
        return false;
    // The file is opened without truncation: cut it first, so no tail of an older, longer model remains,
    // and so a short write shows in its size.
    file.Truncate(0);
    file.WriteSerializer_64(data);
    const bool complete = file.Size() == data.Size();
    file.Release();
    return complete;
}

} // namespace ulm
