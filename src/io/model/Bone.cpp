/*
 * Builds and searches a tree in which each bone owns its children by value, so copying, moving or
 * destroying a bone does the same to its whole subtree. Lookups and counts recurse depth first
 * from the bone they are called on and never look upwards. Whatever sets name also sets hashName,
 * because lookups compare only the hash. Pointers from GetBone point into the tree and die when
 * the array holding the bone is replaced.
 */
#include "ulm/io/mdl/Bone.h"

#include <utility>

namespace ulm
{

Bone::Bone() : hashName(0), id(0), animTrans(Mat4_f::Identity()) {}

// Members initialise in declaration order, so hashName has to be declared ahead of name; otherwise
// it would hash a moved-from string.
Bone::Bone(Str_8 name, UInt_8 id, const Mat4_f& localBindTrans, const Mat4_f& invBindTrans)
    : hashName(name.Hash_64()), name(std::move(name)), id(id), animTrans(Mat4_f::Identity()),
      localBindTrans(localBindTrans), invBindTrans(invBindTrans)
{
}

Bone::Bone(const Bone& bone) = default;

Bone::Bone(Bone&& bone) noexcept
    : hashName(bone.hashName), name(std::move(bone.name)), id(bone.id), animTrans(bone.animTrans),
      localBindTrans(bone.localBindTrans), invBindTrans(bone.invBindTrans), children(std::move(bone.children))
{
    bone.hashName = 0;
    bone.id = 0;
    bone.animTrans = Mat4_f::Identity();
    bone.localBindTrans = Mat4_f();
    bone.invBindTrans = Mat4_f();
}

Bone& Bone::operator=(const Bone& bone)
{
    if (this == &bone)
        return *this;
    // The source may be one of our own descendants, which goes when our children are replaced.
    Bone copy(bone);
    return *this = std::move(copy);
}

Bone& Bone::operator=(Bone&& bone) noexcept
{
    if (this == &bone)
        return *this;
    hashName = bone.hashName;
    name = std::move(bone.name);
    id = bone.id;
    animTrans = bone.animTrans;
    localBindTrans = bone.localBindTrans;
    invBindTrans = bone.invBindTrans;
    // The source may be one of our own descendants: take its children and reset it before our old
    // children, and with them the source, are destroyed.
    Array<Bone, UInt_64> taken(std::move(bone.children));
    bone.hashName = 0;
    bone.id = 0;
    bone.animTrans = Mat4_f::Identity();
    bone.localBindTrans = Mat4_f();
    bone.invBindTrans = Mat4_f();
    // Destroys the old children last. When a root is assigned from its own child, the
    // grandchildren are already in taken and the child is already reset, so nothing touches it
    // after it dies here.
    children = std::move(taken);
    return *this;
}

void Bone::SetName(Str_8 newName)
{
    hashName = newName.Hash_64();
    name = std::move(newName);
}

// Writes each bone's own animTrans, without multiplying in the parent's. The caller sizes output
// first; ids past its end are skipped, and where ids repeat the bone visited last wins.
void Bone::GetAnimTransRec(Array<Mat4_f, UInt_64>& output) const
{
    if (id < output.Size())
        output[id] = animTrans;
    for (UInt_64 i = 0; i < children.Size(); ++i)
        children[i].GetAnimTransRec(output);
}

UInt_8 Bone::GetBoneCount() const
{
    UInt_8 count = 1;
    for (UInt_64 i = 0; i < children.Size(); ++i)
        count = static_cast<UInt_8>(count + children[i].GetBoneCount());
    return count;
}

bool Bone::HasBone(UInt_64 hashName, UInt_8 id) const
{
    if (this->hashName == hashName && this->id == id)
        return true;
    for (UInt_64 i = 0; i < children.Size(); ++i)
        if (children[i].HasBone(hashName, id))
            return true;
    return false;
}

bool Bone::HasBone(UInt_64 hashName) const
{
    return GetBone(hashName) != nullptr;
}

bool Bone::HasBone(UInt_8 id) const
{
    return GetBone(id) != nullptr;
}

// Refuses a duplicate only when one bone in this subtree matches both hash and id, so a shared
// name with a different id is accepted.
bool Bone::AddBone(Bone child)
{
    if (HasBone(child.hashName, child.id))
        return false;
    // A child list that cannot grow has logged why and keeps the bone out.
    const UInt_64 before = children.Size();
    children.Push(std::move(child));
    return children.Size() != before;
}

// Tests this bone before its children, so of several matches the first in depth-first order is
// returned.
const Bone* Bone::GetBone(UInt_64 hashName) const
{
    if (this->hashName == hashName)
        return this;
    for (UInt_64 i = 0; i < children.Size(); ++i)
        if (const Bone* found = children[i].GetBone(hashName))
            return found;
    return nullptr;
}

Bone* Bone::GetBone(UInt_64 hashName)
{
    return const_cast<Bone*>(static_cast<const Bone*>(this)->GetBone(hashName));
}

const Bone* Bone::GetBone(UInt_8 id) const
{
    if (this->id == id)
        return this;
    for (UInt_64 i = 0; i < children.Size(); ++i)
        if (const Bone* found = children[i].GetBone(id))
            return found;
    return nullptr;
}

Bone* Bone::GetBone(UInt_8 id)
{
    return const_cast<Bone*>(static_cast<const Bone*>(this)->GetBone(id));
}

} // namespace ulm
