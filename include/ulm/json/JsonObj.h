#pragma once

#include "ulm/json/JsonBase.h"

namespace ulm
{

class JsonVar;

/// An object: members by value in an array that grows by the fixed step extra (1 when extra is 0).
class JsonObj : public JsonBase
{
private:
    UInt_64 size;
    UInt_64 extra;
    UInt_64 rawSize;
    JsonVar* vars;
    /// Slots of vars that hold constructed members, at least size. The spare slots become default members
    /// only when the member array is handed out, so that parsing does not build names nobody sees.
    mutable UInt_64 built;
    // Slots allocated behind vars, at least rawSize: the counts follow the fixed step, but the members move
    // only when this runs out, so large objects are not copied over and over.
    UInt_64 capacity;
    // Once an object is large, its members are found through this table of slot numbers (plus one, 0 for an
    // empty entry), kept by the name hashes; null while lookups scan.
    UInt_64* index;
    UInt_64 indexMask;
    // A mutable pointer to a member is out, so a member may have been renamed: lookups scan until the
    // members move and every such pointer is void.
    bool exposed;

    friend class JsonTree;
    friend class Json;

    /// Appends without the checks of AddVar, growing by the fixed step; false when no slot can be had.
    bool Append(JsonVar&& var);
    void BuildSpare() const;
    void Destroy();
    // The slot of the first member with this hash, or size.
    UInt_64 Find(UInt_64 hashId) const;
    void Expose();
    void Reindex();
    void Enter(UInt_64 slot);
    void Take(JsonObj& obj);

public:
    JsonObj();
    /// An empty object whose room grows by extra members at a time.
    explicit JsonObj(UInt_64 extra);
    /// Slots for size + extra members; a step that cannot be had is dropped, and members that cannot be had
    /// leave the object empty with an error log. Growing and copying follow the same rule.
    JsonObj(UInt_64 size, UInt_64 extra);
    JsonObj(const JsonObj& obj);
    JsonObj(JsonObj&& obj) noexcept;
    JsonObj& operator=(const JsonObj& obj);
    JsonObj& operator=(JsonObj&& obj) noexcept;
    ~JsonObj() override;

    /// The members in order; the object keeps owning them. Building the spare slots here means readers on two
    /// threads must not take it at once.
    operator const JsonVar*() const;
    /// The members, spare slots included. Names may be changed through it (and through the mutable GetVar);
    /// until the members next move, lookups in this object then compare every member's hash.
    operator JsonVar*();

    UInt_64 Size() const { return size; }
    UInt_64 Extra() const { return extra; }
    UInt_64 RawSize() const { return rawSize; }

    bool HasVar(UInt_64 hashId) const;
    bool HasVar(const Str_8& id) const;

    /// False for a nameless member, one whose name is already taken, and one no memory holds (with a log).
    bool AddVar(const JsonVar& var);

    /// The first member with this name hash (or name), null when there is none; the object keeps it.
    const JsonVar* GetVar(UInt_64 hashId) const;
    const JsonVar* GetVar(const Str_8& id) const;
    JsonVar* GetVar(UInt_64 hashId);
    JsonVar* GetVar(const Str_8& id);

    Str_8 ToStr(UInt_64 level, bool compact) const override;

private:
    bool Grow();
    bool Reserve(UInt_64 count);
    /// Room for want members, none of them built, or, when that cannot be had, for least; count says how
    /// many (0 with a null result). Never throws.
    static JsonVar* AllocVars(UInt_64 want, UInt_64 least, UInt_64& count);
};

} // namespace ulm
