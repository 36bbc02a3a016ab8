#pragma once

#include "ulm/Str.h"

#include <cstddef>

namespace ulm
{

/// The kind of a JSON value.
enum class JsonType : UInt_32
{
    NULLOBJ = 0,
    OBJ = 1,
    ARRAY = 2,
    BOOL = 3,
    NUM = 4,
    STR = 5
};

/// A JSON value handled through this base and its type; a plain JsonBase is the null value.
class JsonBase
{
protected:
    JsonType type;

private:
    /// The class this value really is; a plain or sliced JsonBase counts as null whatever its type says.
    JsonType kind;

    friend class JsonTree;

protected:
    struct Concrete
    {
    };
    /// For the value classes: a value of this type that really is of the class the type names.
    JsonBase(JsonType type, Concrete);

public:
    JsonBase();
    /// A value that reads as type but is no value class: read, copied and written as null.
    explicit JsonBase(JsonType type);
    JsonBase(const JsonBase& base);
    JsonBase& operator=(const JsonBase& base);

    /// Values are destroyed through base pointers, so the whole value must go, strings included.
    virtual ~JsonBase();

    /// Values made with new come from a pool of small blocks kept for documents, which are made of many of
    /// them. A value that no memory holds is null: new gives null instead of throwing.
    static void* operator new(std::size_t size) noexcept;
    /// Gives the value's block back; delete through any pointer to a value finds its size.
    static void operator delete(void* block, std::size_t size) noexcept;

    JsonType GetType() const { return type; }

    /// The JSON text of the value, indented with tabs from level unless compact; "null" for a plain JsonBase.
    virtual Str_8 ToStr(UInt_64 level, bool compact) const;
};

} // namespace ulm
