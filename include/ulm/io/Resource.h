#pragma once

#include "ulm/BaseObj.h"
#include "ulm/Str.h"

namespace ulm
{

/// A named object: media share this base so they can be found by the hash of their name.
class Resource : public BaseObj
{
private:
    UInt_64 hashId;
    Str_8 id;

public:
    Resource();
    explicit Resource(Str_8 id);
    Resource(const Resource& res);
    Resource(Resource&& res) noexcept;
    Resource& operator=(const Resource& res);
    Resource& operator=(Resource&& res) noexcept;
    ~Resource() override = default;

    virtual Resource* Clone() const override;
    /// Frees what a derived resource holds (nothing here); the id stays.
    virtual void Release();
    /// Whether the resource has an id.
    virtual bool IsValid() const;

    /// Whether the id's hash is otherHashId.
    bool operator==(UInt_64 otherHashId) const;
    bool operator!=(UInt_64 otherHashId) const;

    void SetId(Str_8 newId);
    UInt_64 GetHashId() const;
    Str_8 GetId() const;
};

} // namespace ulm
