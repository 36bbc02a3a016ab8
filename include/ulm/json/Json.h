#pragma once

#include "ulm/Vector.h"
#include "ulm/json/JsonVar.h"

namespace ulm
{

/// A JSON document: one owned root value, parsed from text by a single lenient forward scan.
class Json
{
private:
    JsonBase* value;

public:
    Json();
    Json(const JsonBase& value);
    Json(const JsonObj& value);
    Json(const JsonArray& value);
    Json(const JsonBool& value);
    Json(const JsonNum& value);
    Json(const JsonStr& value);
    /// extra is the initial room and the growth step of every object and array the parser creates.
    Json(const Char_8* data, UInt_64 size, UInt_64 extra);
    Json(const Str_8& data, UInt_64 extra);
    Json(const Json& json);
    Json(Json&& json) noexcept;
    Json& operator=(const Json& json);
    Json& operator=(Json&& json) noexcept;
    virtual ~Json();

    const JsonBase* GetValue() const { return value; }
    JsonBase* GetValue() { return value; }

    /// Member names joined by dots, array indices in brackets: "a.b[3].c".
    const JsonBase* RetrieveValue(const Str_8& access) const;
    JsonBase* RetrieveValue(const Str_8& access);

    /// A document without a root writes the empty string.
    Str_8 ToStr(bool compact) const;

    static Vector<Str_8, UInt_64> ParseAccess(const Str_8& access);

private:
    struct Member;

    /// The scan works on a cursor advanced in place up to end (one past the last byte). Nesting is kept
    /// on an explicit stack, not the call stack: ParseObject and ParseArray return false when they meet
    /// a nested object or array (handed out in nested) and are called again once it is complete.
    void Parse(const Char_8* data, UInt_64 size, UInt_64 extra);
    static bool ParseObject(const Char_8*& cursor, const Char_8* end, UInt_64 extra, JsonObj* obj, Member& pending,
                            JsonBase*& nested);
    static JsonBase* ParseVar(const Char_8*& cursor, const Char_8* end, UInt_64 extra, Member& member);
    static JsonBase* ParseValue(const Char_8*& cursor, const Char_8* end, UInt_64 extra, JsonBase*& result);
    static bool ParseArray(const Char_8*& cursor, const Char_8* end, UInt_64 extra, JsonArray* arr, JsonBase*& nested);
    static bool AddMember(JsonObj* obj, Member& member);
};

} // namespace ulm
