#pragma once

#include "ulm/Array.h"
#include "ulm/BaseObj.h"
#include "ulm/Serializer.h"
#include "ulm/Str.h"
#include "ulm/io/mdl/Animation.h"
#include "ulm/io/mdl/Bone.h"
#include "ulm/io/mdl/MdlCodec.h"
#include "ulm/io/mdl/Mesh.h"

namespace ulm
{

/// A 3D model: named meshes, one skeleton and its animations; loaded and exported by file extension.
class Mdl : public BaseObj
{
private:
    UInt_64 hashId;
    Str_8 id;
    Array<Mesh, UInt_64> meshes;
    Bone skeleton;
    Array<Animation, UInt_64> animations;

    static Array<MdlCodec, UInt_64> codecs;

public:
    Mdl();
    /// Loads by the path's extension, the file's name becoming the id; an empty model and an ERR log when
    /// there is no codec, the file cannot be read or the decoder refuses it.
    explicit Mdl(const Str_8& filePath);
    /// A model of these meshes, skeleton and animations (taken over).
    Mdl(Str_8 id, Array<Mesh, UInt_64> meshes, Bone skeleton, Array<Animation, UInt_64> animations);
    Mdl(Str_8 id, Array<Mesh, UInt_64> meshes, Bone skeleton);
    Mdl(Str_8 id, Array<Mesh, UInt_64> meshes);
    Mdl(const Mdl& mdl);
    Mdl(Mdl&& mdl) noexcept;
    Mdl& operator=(const Mdl& mdl);
    Mdl& operator=(Mdl&& mdl) noexcept;
    ~Mdl() override = default;

    static bool HasCodec(UInt_64 hashExt);
    static bool HasCodec(const Str_8& ext);
    /// Registers a codec; false, without a log, when its extension is registered already.
    static bool AddCodec(MdlCodec codec);
    /// The codec of this extension hash (or extension, exactly and by case), null when none is registered;
    /// the registry keeps it.
    static const MdlCodec* GetCodec(UInt_64 hashExt);
    static const MdlCodec* GetCodec(const Str_8& ext);

    /// Drops the content; the id and its hash stay.
    void Release();

    UInt_64 GetHashId() const { return hashId; }
    void SetId(Str_8 newId);
    Str_8 GetId() const { return id; }

    const Array<Mesh, UInt_64>& GetMeshes() const { return meshes; }
    Array<Mesh, UInt_64>& GetMeshes() { return meshes; }
    /// The first mesh with this id hash (or id), null when there is none; the model keeps it.
    const Mesh* GetMesh(UInt_64 hashId) const;
    Mesh* GetMesh(UInt_64 hashId);
    const Mesh* GetMesh(const Str_8& id) const;
    Mesh* GetMesh(const Str_8& id);

    const Bone& GetSkeleton() const { return skeleton; }
    Bone& GetSkeleton() { return skeleton; }

    /// The first animation with this id hash, null when there is none; the model keeps it.
    const Animation* GetAnimation(UInt_64 hashId) const;
    Animation* GetAnimation(UInt_64 hashId);
    const Array<Animation, UInt_64>& GetAnimations() const { return animations; }
    Array<Animation, UInt_64>& GetAnimations() { return animations; }

    /// Tangents of every mesh.
    void Calculate();

    /// Encodes with the codec of the path's extension and writes the file, cut to the new length; false when
    /// there is no codec or encoder, the encoder refuses the model, or the file cannot be fully written.
    bool Export(const Str_8& filePath) const;
};

/// The codes of the logs of the UXM codec. Every failure of a function carries code 0 and its message says
/// what was wrong; the numbers stay as they are, so a caller may compare Log::GetCode() with them.
struct UXMError
{
    /// One code per function tag, "DecodeUXM" and "EncodeUXM".
    enum Code : UInt_64
    {
        DECODE = 0,     ///< "DecodeUXM", ERR: any refusal of the data, or memory refused a part of the model
        ENCODE = 0,     ///< "EncodeUXM", ERR: a model the format cannot hold, or memory refused the file
        LOST_PARTS = 0, ///< "EncodeUXM", WARN: a model without meshes, whose skeleton and animations are not kept
    };
};

/// The framework's own model format, little-endian.
bool EncodeUXM(const MdlCodec* codec, Serializer<UInt_64>& out, const Mdl* in);
bool DecodeUXM(const MdlCodec* codec, Serializer<UInt_64>& in, Mdl* out);

} // namespace ulm
