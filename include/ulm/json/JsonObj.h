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

    friend class JsonTree;
    friend class Json;

    /// Takes the member over instead of copying it; same rules as AddVar.
    bool AddVarMove(JsonVar&& var);
    /// Appends without the checks of AddVar, growing by the fixed step.
    void Append(JsonVar&& var);
    void BuildSpare() const;
    void Destroy();

public:
    JsonObj();
    /// An empty object whose room grows by extra members at a time.
    explicit JsonObj(UInt_64 extra);
    /// size nameless members, with room for extra more.
    JsonObj(UInt_64 size, UInt_64 extra);
    JsonObj(const JsonObj& obj);
    JsonObj(JsonObj&& obj) noexcept;
    JsonObj& operator=(const JsonObj& obj);
    JsonObj& operator=(JsonObj&& obj) noexcept;
    ~JsonObj() override;

    /// The members in order; the object keeps owning them. Building the spare slots here means readers on two
    /// threads must not take it at once.
    operator const JsonVar*() const;
    operator JsonVar*();

    UInt_64 Size() const { return size; }
    UInt_64 Extra() const { return extra; }
    UInt_64 RawSize() const { return rawSize; }

    bool HasVar(UInt_64 hashId) const;
    bool HasVar(const Str_8& id) const;

    /// Refuses a nameless member and one whose name is already taken.
    bool AddVar(const JsonVar& var);

    /// The first member with this name hash (or name), null when there is none; the object keeps it.
    const JsonVar* GetVar(UInt_64 hashId) const;
    const JsonVar* GetVar(const Str_8& id) const;
    JsonVar* GetVar(UInt_64 hashId);
    JsonVar* GetVar(const Str_8& id);

    Str_8 ToStr(UInt_64 level, bool compact) const override;

private:
    void Grow();
    /// Room for count members, none of them built.
    static JsonVar* AllocVars(UInt_64 count);
};

} // namespace ulm
