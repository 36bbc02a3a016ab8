#pragma once

#include "ulm/Type.h"

namespace ulm
{

/// Root of most framework classes: records the class names the object was built as, most derived first.
class BaseObj
{
private:
    /// Shared and immutable: every object built as the same classes points to the same list, so building,
    /// copying and destroying an object allocate nothing for it.
    const Type* hierarchy;
    UInt_64 hierarchySize;

public:
    BaseObj();
    BaseObj(const BaseObj& base);
    BaseObj(BaseObj&& base) noexcept;
    BaseObj& operator=(const BaseObj& base);
    BaseObj& operator=(BaseObj&& base) noexcept;
    virtual ~BaseObj();

    /// A copy allocated with new, of the most derived class where it overrides this; the caller owns it.
    virtual BaseObj* Clone() const;

    /// True when both were built as the same classes (the type lists match); the contents are not compared.
    bool operator==(const BaseObj& base) const;
    bool operator!=(const BaseObj& base) const;

    /// The class names the object was built as, the most derived first and "BaseObj" last; shared, not owned.
    const Type* GetHierarchy() const { return hierarchy; }
    UInt_64 GetHierarchySize() const { return hierarchySize; }

    /// Whether the object was built as the class of this name hash (or name).
    bool HasType(UInt_64 typeHashId) const;
    bool HasType(const Char_8* typeId) const;

    /// On a moved-from object (empty hierarchy) these answer an invalid type rather than fault.
    Type GetType() const;
    UInt_64 GetTypeIdSize() const;
    const Char_8* GetTypeId() const;
    UInt_64 GetTypeHashId() const;

protected:
    /// For constructors: records that the object is also of class id (the name is copied, so it need not
    /// outlive the call); a name already there is skipped.
    void AddType(const Char_8* id);
};

} // namespace ulm
