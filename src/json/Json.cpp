#include "ulm/json/Json.h"

#include "ulm/Log.h"

#include "JsonTree.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

namespace ulm
{

// A member as the scan finds it: the name still in the text with the hash the scan made of it, the value
// already built.
struct Json::Member
{
    const Char_8* name = nullptr;
    UInt_64 nameSize = 0;
    UInt_64 hash = 0;
    JsonBase* value = nullptr;
};

namespace
{

bool IsSpace(Char_8 c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsTerminator(Char_8 c)
{
    return IsSpace(c) || c == ',' || c == '}' || c == ']';
}

bool IsDigit(Char_8 c)
{
    return c >= '0' && c <= '9';
}

bool IsText(const Char_8* text, UInt_64 size, const Char_8* literal, UInt_64 literalSize)
{
    return size == literalSize && std::memcmp(text, literal, size) == 0;
}

// The number a token writes, read in one pass that both checks it (a digit, "-" or "." first, then digits
// and dots) and computes it with the string class's arithmetic, step for step, so that both give the same
// float: the fraction runs from the first dot, later dots count in it as the string class counts them, and
// digits past its 38th add nothing. False when the token is no number.
bool ScanNumber(const Char_8* text, UInt_64 size, float& num)
{
    bool negative = text[0] == '-';
    UInt_64 i = negative ? 1 : 0;
    float result = 0.0f;
    for (; i < size && IsDigit(text[i]); ++i)
        result = result * 10.0f + static_cast<float>(text[i] - '0');
    if (i < size)
    {
        if (text[i] != '.')
            return false;
        UInt_64 last = size - i > 39 ? i + 39 : size;
        float fraction = 0.0f;
        float scale = 1.0f;
        for (UInt_64 j = i + 1; j < size; ++j)
        {
            Char_8 c = text[j];
            if (!IsDigit(c) && c != '.')
                return false;
            if (j < last)
            {
                fraction = fraction * 10.0f + static_cast<float>(c - '0');
                scale *= 10.0f;
            }
        }
        result += fraction / scale;
    }
    num = negative ? -result : result;
    return true;
}

// A bare token's value: the three literals and numbers; anything else is no value at all.
JsonBase* Convert(const Char_8* text, UInt_64 size)
{
    switch (text[0])
    {
    case 't':
        return IsText(text, size, "true", 4) ? new JsonBool(true) : nullptr;
    case 'f':
        return IsText(text, size, "false", 5) ? new JsonBool(false) : nullptr;
    case 'n':
        return IsText(text, size, "null", 4) ? new JsonBase() : nullptr;
    default:
        float num;
        return ScanNumber(text, size, num) ? new JsonNum(num) : nullptr;
    }
}

// What the scan meets once whitespace and commas are passed over. Member names are read apart, by
// ParseVar, since a bracket ends a member even inside its name.
struct Piece
{
    enum Kind : UInt_8
    {
        END,    // the text ends first
        CLOSE,  // "}" or "]": the cursor stays on it
        OBJECT, // "{": the cursor steps past it
        ARRAY,  // "[": the cursor steps past it
        STRING, // the bytes between two quotes: the cursor steps past the closing one
        TOKEN,  // a bare token, up to a terminator: the cursor stays on the terminator
    };
    Kind kind;
    // False for a string without its closing quote and a token cut off by the end of the text; the cursor
    // is then at the end.
    bool whole;
    // A string's bytes or a token's text.
    const Char_8* text;
    UInt_64 size;
};

// The one scan of strings and tokens, for values at the top, in members and in arrays alike. The cursor
// is kept in a register while the scan runs and stored once.
inline Piece NextPiece(const Char_8*& cursor, const Char_8* end)
{
    for (const Char_8* at = cursor; at < end; ++at)
    {
        Char_8 c = *at;
        if (IsSpace(c) || c == ',')
            continue;
        if (c == '"')
        {
            // Nothing is escaped: a string runs to the next quote.
            const Char_8* start = at + 1;
            const Char_8* close = static_cast<const Char_8*>(std::memchr(start, '"', static_cast<Size>(end - start)));
            cursor = close ? close + 1 : end;
            return {Piece::STRING, close != nullptr, start, static_cast<UInt_64>((close ? close : end) - start)};
        }
        if (c == '{' || c == '[')
        {
            cursor = at + 1;
            return {c == '{' ? Piece::OBJECT : Piece::ARRAY, true, at, 0};
        }
        cursor = at;
        if (c == '}' || c == ']')
            return {Piece::CLOSE, true, at, 0};
        // The first character is no terminator.
        const Char_8* start = at;
        do
            ++at;
        while (at < end && !IsTerminator(*at));
        cursor = at;
        return {Piece::TOKEN, at < end, start, static_cast<UInt_64>(at - start)};
    }
    cursor = end;
    return {Piece::END, true, end, 0};
}

// Where a key lies in its access path.
struct KeySpan
{
    UInt_64 start;
    UInt_64 size;
};

bool IsNameCharacter(Char_8 c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '_';
}

// The keys of an access path, in order. A fault raises its log and ends the path: the keys before it
// stand, without the text after the last one.
void FindKeys(const Char_8* text, UInt_64 size, JsonStack<KeySpan>& spans)
{
    UInt_64 start = 0;
    bool index = false;
    for (UInt_64 i = 0; i < size; ++i)
    {
        Char_8 c = text[i];
        if (c == '[' && !index)
        {
            if (i > start)
                spans.Push({start, i - start});
            index = true;
            start = i + 1;
        }
        else if (c == ']')
        {
            if (!index)
            {
                ULM_LOG(LogType::ERR, JsonError::INDEX_NOT_OPEN, "ParseAccess", "Index has ended, but never started.");
                return;
            }
            if (i == start)
            {
                ULM_LOG(LogType::ERR, JsonError::INDEX_EMPTY, "ParseAccess", "Index has no value.");
                return;
            }
            spans.Push({start, i - start});
            index = false;
            start = i + 1;
        }
        else if (index)
        {
            if (!IsDigit(c))
            {
                ULM_LOG(LogType::ERR, JsonError::INDEX_CHARACTER, "ParseAccess",
                        "Index has an invalid character, \"" + Str_8(&text[i], 1) +
                            "\". Index must be a whole number.");
                return;
            }
        }
        else if (c == '.')
        {
            if (i > start)
                spans.Push({start, i - start});
            start = i + 1;
        }
        else if (!IsNameCharacter(c))
        {
            ULM_LOG(LogType::ERR, JsonError::NAME_CHARACTER, "ParseAccess",
                    "Member variable has an invalid character, \"" + Str_8(&text[i], 1) + "\".");
            return;
        }
    }
    // The text after the last key's start is the last key, an unclosed index included.
    if (start < size)
        spans.Push({start, size - start});
}

// An array index, checked digit by digit: an index too long for 64 bits must not wrap onto a real element.
bool ToIndex(const Str_8& key, UInt_64& index)
{
    index = 0;
    for (UInt_64 i = 0; i < key.Size(); ++i)
    {
        UInt_64 d = static_cast<UInt_64>(key[i] - '0');
        if (!IsDigit(key[i]) || index > (~0ull - d) / 10)
            return false;
        index = index * 10 + d;
    }
    return true;
}

} // namespace

Json::Json() : value(nullptr) {}

Json::Json(const JsonBase& value) : value(JsonTree::Copy(&value)) {}

Json::Json(const JsonObj& value) : value(JsonTree::Copy(&value)) {}

Json::Json(const JsonArray& value) : value(JsonTree::Copy(&value)) {}

Json::Json(const JsonBool& value) : value(JsonTree::Copy(&value)) {}

Json::Json(const JsonNum& value) : value(JsonTree::Copy(&value)) {}

Json::Json(const JsonStr& value) : value(JsonTree::Copy(&value)) {}

Json::Json(const Char_8* data, UInt_64 size, UInt_64 extra) : value(nullptr)
{
    Parse(data, size, extra);
}

Json::Json(const Str_8& data, UInt_64 extra) : value(nullptr)
{
    Parse(data, data.Size(), extra);
}

Json::Json(const Json& json) : value(JsonTree::Copy(json.value)) {}

Json::Json(Json&& json) noexcept : value(json.value)
{
    json.value = nullptr;
}

Json& Json::operator=(const Json& json)
{
    if (this == &json)
        return *this;
    JsonBase* copy = JsonTree::Copy(json.value);
    delete value;
    value = copy;
    return *this;
}

Json& Json::operator=(Json&& json) noexcept
{
    if (this == &json)
        return *this;
    delete value;
    value = json.value;
    json.value = nullptr;
    return *this;
}

Json::~Json()
{
    delete value;
}

Str_8 Json::ToStr(bool compact) const
{
    return value ? value->ToStr(0, compact) : Str_8();
}

namespace
{

// Plain entries that wait for their container to close, for all open containers at once: each open
// container's entries lie above those of the containers around it. It doubles as it grows; a growth that
// memory refuses leaves it as it was.
template <typename T>
class Scratch
{
private:
    static_assert(std::is_trivially_copyable_v<T>, "entries are moved as bytes");
    static constexpr UInt_64 inlineSize = 64;
    T inlineData[inlineSize];
    T* data;
    UInt_64 size;
    UInt_64 rawSize;

public:
    Scratch() : data(inlineData), size(0), rawSize(inlineSize) {}
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    ~Scratch()
    {
        if (data != inlineData)
            std::free(data);
    }

    bool Push(const T& value)
    {
        if (size == rawSize)
        {
            if (rawSize > ~0ull / 2 / sizeof(T))
                return false;
            T* buf = static_cast<T*>(data == inlineData ? std::malloc(rawSize * 2 * sizeof(T))
                                                        : std::realloc(data, rawSize * 2 * sizeof(T)));
            if (!buf)
                return false;
            if (data == inlineData)
                std::memcpy(buf, inlineData, sizeof(inlineData));
            data = buf;
            rawSize *= 2;
        }
        data[size++] = value;
        return true;
    }

    T& operator[](UInt_64 i) { return data[i]; }
    UInt_64 Size() const { return size; }
    void Cut(UInt_64 to) { size = to; }
};

// The room an object's fixed step gives once count members are in: whole steps, at least one (1 when the
// step is 0). A room beyond 64 bits is count, as a step that cannot be had is dropped.
UInt_64 ObjectRoom(UInt_64 extra, UInt_64 count)
{
    if (!extra)
        return count;
    if (count <= extra)
        return extra;
    UInt_64 room;
    return __builtin_mul_overflow((count - 1) / extra + 1, extra, &room) ? count : room;
}

// The same for an array, whose room grows to its size plus the step plus one at each step.
UInt_64 ArrayRoom(UInt_64 extra, UInt_64 count)
{
    if (count <= extra)
        return extra;
    UInt_64 step, room;
    if (__builtin_add_overflow(extra, 1, &step) ||
        __builtin_mul_overflow((count - extra - 1) / step + 1, step, &room) ||
        __builtin_add_overflow(room, extra, &room))
        return count;
    return room;
}

UInt_64 Home(UInt_64 hash, UInt_64 mask)
{
    return ((hash * 0x9e3779b97f4a7c15ull) >> 32) & mask;
}

// Objects with fewer members find a repeated name by scanning.
constexpr UInt_64 seenFrom = 16;

} // namespace

// The containers still open, innermost last, and the entries they will hold. Each object or array gets its
// member or pointer array once, when it closes, at the room its growth steps would have given it: filled
// member by member, every step moved all members so far.
struct Json::Build
{
    struct Frame
    {
        JsonBase* node = nullptr;
        // Where the container's entries start in members or elements.
        UInt_64 base = 0;
        // A member whose value is the container of the frame above.
        Member pending;
        // The name hashes of a large object's members, 0 marking a free entry, so that a repeated name is
        // found without a scan; null while the object scans, or when no memory held the table.
        UInt_64* seen = nullptr;
        UInt_64 seenMask = 0;
    };

    UInt_64 extra;
    JsonStack<Frame> frames;
    Scratch<Member> members;
    Scratch<JsonBase*> elements;

    explicit Build(UInt_64 extra) : extra(extra) {}
    Build(const Build&) = delete;
    Build& operator=(const Build&) = delete;

    void Open(JsonBase* node)
    {
        Frame frame;
        frame.node = node;
        frame.base = node->GetType() == JsonType::OBJ ? members.Size() : elements.Size();
        frames.Push(frame);
    }

    bool Repeats(const Frame& f, UInt_64 hash)
    {
        if (f.seen)
        {
            for (UInt_64 at = Home(hash, f.seenMask);; at = (at + 1) & f.seenMask)
            {
                if (!f.seen[at])
                    return false;
                if (f.seen[at] == hash)
                    return true;
            }
        }
        for (UInt_64 i = f.base; i < members.Size(); ++i)
            if (members[i].hash == hash)
                return true;
        return false;
    }

    static void Enter(Frame& f, UInt_64 hash)
    {
        UInt_64 at = Home(hash, f.seenMask);
        while (f.seen[at])
            at = (at + 1) & f.seenMask;
        f.seen[at] = hash;
    }

    // Called once a member is in. The table stays at most half full; past that it is made anew at four
    // times the members.
    void Seen(Frame& f)
    {
        UInt_64 count = members.Size() - f.base;
        if (count < seenFrom || (f.seen && count * 2 <= f.seenMask + 1))
        {
            if (f.seen)
                Enter(f, members[members.Size() - 1].hash);
            return;
        }
        delete[] f.seen;
        UInt_64 entries = 64;
        while (entries < count * 4)
            entries *= 2;
        f.seen = new (std::nothrow) UInt_64[entries]();
        if (!f.seen)
            return;
        f.seenMask = entries - 1;
        for (UInt_64 i = f.base; i < members.Size(); ++i)
            Enter(f, members[i].hash);
    }

    static JsonObj* NewObj(UInt_64 extra)
    {
        JsonObj* obj = new JsonObj();
        if (obj)
            obj->extra = extra;
        return obj;
    }

    static JsonArray* NewArray(UInt_64 extra)
    {
        JsonArray* arr = new JsonArray();
        if (arr)
            arr->extra = extra;
        return arr;
    }

    // An element that finds no room is dropped with a log, as a push that memory refuses.
    void Element(JsonBase* value)
    {
        if (elements.Push(value))
            return;
        ULM_LOG(LogType::ERR, JsonError::NO_ROOM, "Push", JsonNoRoom(elements.Size() - frames.Top().base + 1));
        delete value;
    }
};

bool Json::AddMember(Build& build, Member& member)
{
    Build::Frame& f = build.frames.Top();
    JsonBase* value = member.value;
    member.value = nullptr;
    if (!member.hash || build.Repeats(f, member.hash))
    {
        delete value;
        return false;
    }
    Member entry = member;
    entry.value = value;
    if (!build.members.Push(entry))
    {
        ULM_LOG(LogType::ERR, JsonError::NO_ROOM, "AddVar", JsonNoRoom(build.members.Size() - f.base + 1));
        delete value;
        return false;
    }
    build.Seen(f);
    return true;
}

// The container of the innermost frame takes its entries over and the frame goes. Entries that find no
// room go with a log, leaving the container empty.
JsonBase* Json::Close(Build& build)
{
    Build::Frame f = build.frames.Pop();
    if (f.node->GetType() == JsonType::OBJ)
    {
        JsonObj* obj = static_cast<JsonObj*>(f.node);
        UInt_64 count = build.members.Size() - f.base, room;
        JsonVar* vars = JsonObj::AllocVars(ObjectRoom(build.extra, count), count, room);
        if (room < count)
        {
            ULM_LOG(LogType::ERR, JsonError::NO_ROOM, "AddVar", JsonNoRoom(count));
            for (UInt_64 i = f.base; i < build.members.Size(); ++i)
                delete build.members[i].value;
            count = 0;
        }
        for (UInt_64 i = 0; i < count; ++i)
        {
            const Member& m = build.members[f.base + i];
            new (&vars[i]) JsonVar(m.hash, m.name, m.nameSize, m.value);
        }
        obj->vars = vars;
        obj->size = count;
        obj->built = count;
        obj->rawSize = room;
        obj->capacity = room;
        obj->Reindex();
        build.members.Cut(f.base);
        delete[] f.seen;
        return obj;
    }
    JsonArray* arr = static_cast<JsonArray*>(f.node);
    UInt_64 count = build.elements.Size() - f.base, room;
    JsonBase** data = JsonSlots(ArrayRoom(build.extra, count), count, room);
    if (room < count)
    {
        ULM_LOG(LogType::ERR, JsonError::NO_ROOM, "Push", JsonNoRoom(count));
        for (UInt_64 i = f.base; i < build.elements.Size(); ++i)
            delete build.elements[i];
        count = 0;
    }
    if (count)
        std::memcpy(data, &build.elements[f.base], count * sizeof(JsonBase*));
    arr->data = data;
    arr->size = count;
    arr->rawSize = room;
    arr->capacity = room;
    build.elements.Cut(f.base);
    return arr;
}

// A closing bracket, and the terminator after a token, stay for ParseVar, which ends the object there.
JsonBase* Json::ParseValue(const Char_8*& cursor, const Char_8* end, UInt_64 extra, JsonBase*& result)
{
    Piece piece = NextPiece(cursor, end);
    switch (piece.kind)
    {
    case Piece::OBJECT:
        return Build::NewObj(extra);
    case Piece::ARRAY:
        return Build::NewArray(extra);
    case Piece::STRING:
        result = piece.whole ? new JsonStr(piece.text, piece.size) : new JsonStr();
        return nullptr;
    case Piece::TOKEN:
        if (piece.whole)
            result = Convert(piece.text, piece.size);
        return nullptr;
    default:
        return nullptr;
    }
}

// The name is hashed as it is scanned, as the strings hash theirs (64-bit FNV-1a, 0 for the empty name).
JsonBase* Json::ParseVar(const Char_8*& cursor, const Char_8* end, UInt_64 extra, Member& member)
{
    constexpr UInt_64 fnvBasis = 0xcbf29ce484222325ull;
    constexpr UInt_64 fnvPrime = 0x100000001b3ull;
    const Char_8* at = cursor;
    while (at < end)
    {
        Char_8 c = *at;
        // Tested before the quotes, so a bracket ends the member even inside a name.
        if (c == '}' || c == ']')
        {
            cursor = at + 1;
            return nullptr;
        }
        if (c == '"')
        {
            const Char_8* start = ++at;
            UInt_64 hash = fnvBasis;
            while (at < end && *at != '"' && *at != '}' && *at != ']')
            {
                hash = (hash ^ static_cast<Byte>(*at)) * fnvPrime;
                ++at;
            }
            // A name cut off by a bracket or by the end of the text is no name: the bracket is seen above.
            if (at == end || *at != '"')
                continue;
            member.name = start;
            member.nameSize = static_cast<UInt_64>(at - start);
            member.hash = member.nameSize ? hash : 0;
        }
        else if (c == ':' && member.nameSize)
        {
            cursor = at + 1;
            return ParseValue(cursor, end, extra, member.value);
        }
        ++at;
    }
    cursor = end;
    return nullptr;
}

bool Json::ParseObject(const Char_8*& cursor, const Char_8* end, Build& build, JsonBase*& nested)
{
    while (true)
    {
        Member member;
        if (JsonBase* inner = ParseVar(cursor, end, build.extra, member))
        {
            build.frames.Top().pending = member;
            nested = inner;
            return false;
        }
        // The closing bracket yields a nameless member, which is refused; so is a repeated name.
        if (!AddMember(build, member))
            return true;
    }
}

// A string or token cut off by the end of the text may be incomplete, so it is dropped.
bool Json::ParseArray(const Char_8*& cursor, const Char_8* end, Build& build, JsonBase*& nested)
{
    while (true)
    {
        Piece piece = NextPiece(cursor, end);
        switch (piece.kind)
        {
        case Piece::END:
            return true;
        case Piece::CLOSE:
            ++cursor;
            return true;
        case Piece::OBJECT:
            nested = Build::NewObj(build.extra);
            return false;
        case Piece::ARRAY:
            nested = Build::NewArray(build.extra);
            return false;
        case Piece::STRING:
            if (!piece.whole)
                return true;
            if (piece.size)
                if (JsonBase* element = new JsonStr(piece.text, piece.size))
                    build.Element(element);
            break;
        case Piece::TOKEN:
            if (!piece.whole)
                return true;
            if (JsonBase* element = Convert(piece.text, piece.size))
                build.Element(element);
            break;
        }
    }
}

// Each frame is an open object or array; the pending member of an object frame waits for the nested value
// that the frame above it is building. The root is complete when its frame closes or the text ends.
JsonBase* Json::ParseNested(const Char_8*& cursor, const Char_8* end, UInt_64 extra, JsonBase* root)
{
    Build build(extra);
    build.Open(root);
    while (!build.frames.IsEmpty())
    {
        JsonBase* nested = nullptr;
        bool done = build.frames.Top().node->GetType() == JsonType::OBJ ? ParseObject(cursor, end, build, nested)
                                                                        : ParseArray(cursor, end, build, nested);
        // A nested value that no memory holds ends its parent there.
        if (!done && nested)
        {
            build.Open(nested);
            continue;
        }

        // A complete value goes into its parent; a refused member also completes the parent object.
        JsonBase* child = Close(build);
        while (!build.frames.IsEmpty())
        {
            Build::Frame& parent = build.frames.Top();
            if (parent.node->GetType() == JsonType::ARRAY)
            {
                build.Element(child);
                break;
            }
            parent.pending.value = child;
            if (AddMember(build, parent.pending))
                break;
            child = Close(build);
        }
    }
    return root;
}

// Only the first value is read; at the top a token may end with the text, but not at a closing bracket.
void Json::Parse(const Char_8* data, UInt_64 size, UInt_64 extra)
{
    if (!data || !size)
        return;
    const Char_8* cursor = data;
    const Char_8* end = data + size;
    Piece first = NextPiece(cursor, end);
    switch (first.kind)
    {
    case Piece::OBJECT:
        if (JsonObj* root = Build::NewObj(extra))
            value = ParseNested(cursor, end, extra, root);
        break;
    case Piece::ARRAY:
        if (JsonArray* root = Build::NewArray(extra))
            value = ParseNested(cursor, end, extra, root);
        break;
    case Piece::STRING:
        if (first.whole && first.size)
            value = new JsonStr(first.text, first.size);
        break;
    case Piece::TOKEN:
        if (!first.whole || (*cursor != '}' && *cursor != ']'))
            value = Convert(first.text, first.size);
        break;
    default:
        break;
    }
}

// The keys are found first and then made once in a vector of their number: pushed one by one, every
// growth by the vector's step moved all keys found so far.
Vector<Str_8, UInt_64> Json::ParseAccess(const Str_8& access)
{
    JsonStack<KeySpan> spans;
    const Char_8* text = access;
    FindKeys(text, access.Size(), spans);

    Vector<Str_8, UInt_64> keys(spans.Size(), 5);
    Str_8* slots = keys;
    for (UInt_64 k = 0; k < spans.Size(); ++k)
        slots[k] = Str_8(text + spans[k].start, spans[k].size);
    return keys;
}

const JsonBase* Json::RetrieveValue(const Str_8& access) const
{
    if (!value || !access.Size())
        return nullptr;
    Vector<Str_8, UInt_64> keys = ParseAccess(access);
    const JsonBase* current = value;
    for (UInt_64 k = 0; k < keys.Size(); ++k)
    {
        const Str_8& key = keys[k];
        bool digit = IsDigit(key[0]);
        if (const JsonArray* arr = JsonTree::As<JsonArray>(current, JsonType::ARRAY))
        {
            UInt_64 index;
            if (!digit || !ToIndex(key, index) || index >= arr->Size())
                return nullptr;
            current = static_cast<JsonBase* const*>(*arr)[index];
        }
        else if (const JsonObj* obj = JsonTree::As<JsonObj>(current, JsonType::OBJ))
        {
            if (digit)
                return nullptr;
            const JsonVar* var = obj->GetVar(key.Hash_64());
            if (!var || !var->GetValue())
                return nullptr;
            current = var->GetValue();
        }
        else
            return nullptr;
        if (!current)
            return nullptr;
    }
    return current;
}

JsonBase* Json::RetrieveValue(const Str_8& access)
{
    return const_cast<JsonBase*>(static_cast<const Json*>(this)->RetrieveValue(access));
}

} // namespace ulm
