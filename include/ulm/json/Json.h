#pragma once

#include "ulm/Vector.h"
#include "ulm/json/JsonVar.h"

namespace ulm
{

/// The codes of the ERR logs of the JSON classes. A code is read together with the log's function tag:
/// "ParseAccess" numbers the faults of a path, and every other tag has one code, 0, for a size or an
/// allocation that cannot be had. The numbers stay as they are, so a caller may compare Log::GetCode()
/// with them.
struct JsonError
{
    /// The numbers are per function tag, so the names of different tags share them.
    enum Code : UInt_64
    {
        INDEX_NOT_OPEN = 0,  ///< "ParseAccess": a "]" with no index open
        INDEX_EMPTY = 1,     ///< "ParseAccess": an index without digits, "[]"
        INDEX_CHARACTER = 2, ///< "ParseAccess": a character other than "0" to "9" inside an index
        NAME_CHARACTER = 3,  ///< "ParseAccess": a character other than a letter, "-" or "_" in a member name
        /// "JsonObj", "JsonArray", "Copy", "operator=", "Push", "Insert", "AddVar": room for the values or
        /// members cannot be allocated
        NO_ROOM = 0,
        TEXT_TOO_LARGE = 0, ///< "ToStr": the size of the indented text does not fit 64 bits
        NO_TEXT_MEMORY = 0, ///< "ToStr": the text cannot be allocated
    };
};

/// A JSON document: one owned root value, parsed from text by a single lenient forward scan.
class Json
{
private:
    JsonBase* value;

public:
    /// A document without a root.
    Json();
    /// A document whose root is a copy of value.
    Json(const JsonBase& value);
    Json(const JsonObj& value);
    Json(const JsonArray& value);
    Json(const JsonBool& value);
    Json(const JsonNum& value);
    Json(const JsonStr& value);
    /// Parses size bytes of data leniently (it never fails; what it cannot read it skips). extra is the
    /// initial room and the growth step of every object and array the parser creates.
    Json(const Char_8* data, UInt_64 size, UInt_64 extra);
    /// Parses data as the pointer form does.
    Json(const Str_8& data, UInt_64 extra);
    Json(const Json& json);
    Json(Json&& json) noexcept;
    Json& operator=(const Json& json);
    Json& operator=(Json&& json) noexcept;
    virtual ~Json();

    /// The root, null when there is none; the document owns it.
    const JsonBase* GetValue() const { return value; }
    JsonBase* GetValue() { return value; }

    /// The value at an access path, member names joined by dots, array indices in brackets: "a.b[3].c";
    /// null when the path names nothing. The document keeps owning the value.
    const JsonBase* RetrieveValue(const Str_8& access) const;
    JsonBase* RetrieveValue(const Str_8& access);

    /// A document without a root writes the empty string.
    Str_8 ToStr(bool compact) const;

    /// The keys of an access path; a malformed path raises an ERR log from "ParseAccess" and gives the keys
    /// before the fault.
    static Vector<Str_8, UInt_64> ParseAccess(const Str_8& access);

private:
    struct Member;
    struct Build;

    /// The scan works on a cursor advanced in place up to end (one past the last byte). Nesting is kept
    /// on an explicit stack, not the call stack: ParseObject and ParseArray return false when they meet
    /// a nested object or array (handed out in nested) and are called again once it is complete. The
    /// members and elements of open containers wait in build until their container closes.
    void Parse(const Char_8* data, UInt_64 size, UInt_64 extra);
    static bool ParseObject(const Char_8*& cursor, const Char_8* end, Build& build, JsonBase*& nested);
    static JsonBase* ParseVar(const Char_8*& cursor, const Char_8* end, UInt_64 extra, Member& member);
    static JsonBase* ParseValue(const Char_8*& cursor, const Char_8* end, UInt_64 extra, JsonBase*& result);
    static bool ParseArray(const Char_8*& cursor, const Char_8* end, Build& build, JsonBase*& nested);
    /// Parses what lies inside root, an object or array just opened, until it closes or the text ends;
    /// returns root.
    static JsonBase* ParseNested(const Char_8*& cursor, const Char_8* end, UInt_64 extra, JsonBase* root);
    static bool AddMember(Build& build, Member& member);
    static JsonBase* Close(Build& build);
};

} // namespace ulm
