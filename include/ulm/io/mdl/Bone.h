#pragma once

#include "ulm/Array.h"
#include "ulm/Mat4.h"
#include "ulm/Str.h"

namespace ulm
{

/// A node of a skeleton: named, numbered for per-bone matrix arrays, owning its children by value.
class Bone
{
private:
    UInt_64 hashName;
    Str_8 name;
    UInt_8 id;
    Mat4_f animTrans;
    Mat4_f localBindTrans;
    Mat4_f invBindTrans;
    Array<Bone, UInt_64> children;

public:
    Bone();
    /// A bone without children: its bind pose relative to its parent and the inverse of its model-space bind pose.
    Bone(Str_8 name, UInt_8 id, const Mat4_f& localBindTrans, const Mat4_f& invBindTrans);
    Bone(const Bone& bone);
    Bone(Bone&& bone) noexcept;
    Bone& operator=(const Bone& bone);
    Bone& operator=(Bone&& bone) noexcept;

    UInt_64 GetHashName() const { return hashName; }
    void SetName(Str_8 newName);
    Str_8 GetName() const { return name; }
    UInt_8 GetId() const { return id; }

    void SetAnimTrans(const Mat4_f& newTrans) { animTrans = newTrans; }
    Mat4_f GetAnimTrans() const { return animTrans; }
    Mat4_f GetLocalBindTrans() const { return localBindTrans; }
    Mat4_f GetInvBindTrans() const { return invBindTrans; }

    /// Writes every animTrans of the tree at its id, parent before children; ids past the array are skipped.
    void GetAnimTransRec(Array<Mat4_f, UInt_64>& output) const;

    /// Wraps modulo 256, like the ids.
    UInt_8 GetBoneCount() const;

    /// Whether this bone or one below it has both this name hash and id (the other forms: either).
    bool HasBone(UInt_64 hashName, UInt_8 id) const;
    bool HasBone(UInt_64 hashName) const;
    bool HasBone(UInt_8 id) const;

    /// Adds a direct child, unless this subtree already holds a bone with both the same name and id; false when
    /// it is not added (also when the child list cannot grow, with an ERR log).
    bool AddBone(Bone child);

    /// This bone or the first one below it, depth first, with this name hash (or id); null when none has it.
    const Bone* GetBone(UInt_64 hashName) const;
    Bone* GetBone(UInt_64 hashName);
    const Bone* GetBone(UInt_8 id) const;
    Bone* GetBone(UInt_8 id);

    const Array<Bone, UInt_64>& GetChildren() const { return children; }
    Array<Bone, UInt_64>& GetChildren() { return children; }
};

} // namespace ulm
