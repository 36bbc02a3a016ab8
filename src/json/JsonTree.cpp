#include "JsonTree.h"

#include "support/ByteBuffer.h"

#include "ulm/Log.h"

#include <cassert>
#include <cstring>
#include <new>

namespace ulm
{

namespace
{

// Numbers have five places, rounded to the nearest (to even on a tie) so that a number read back from its
// text is written with the same text again; truncating lost a unit in the last place on every round. A
// number that is whole at five places has no decimal point, and one without a JSON form is null. Beyond
// the range where a float has a fraction, the string class writes its digits.
struct NumParts
{
    enum Kind
    {
        NO_FORM,
        LARGE,
        PARTS
    } kind;
    bool negative;
    UInt_64 whole;
    UInt_64 fraction;
};

NumParts Split(float num)
{
    if (num != num || num > 3.4028235e38f || num < -3.4028235e38f)
        return {NumParts::NO_FORM, false, 0, 0};
    if (num > 9.2233715e18f || num < -9.2233715e18f)
        return {NumParts::LARGE, false, 0, 0};
    bool negative = num < 0.0f;
    float magnitude = negative ? -num : num;
    UInt_64 whole = static_cast<UInt_64>(magnitude);
    float rest = magnitude - static_cast<float>(whole);
    if (rest == 0.0f)
        return {NumParts::PARTS, negative, whole, 0};
    // Both exact: the fraction keeps the float's bits, and its 24 bits times 10^5 fit a double's 53.
    double scaled = static_cast<double>(rest) * 100000.0;
    UInt_64 fraction = static_cast<UInt_64>(scaled);
    double above = scaled - static_cast<double>(fraction);
    if (above > 0.5 || (above == 0.5 && (fraction & 1)))
        ++fraction;
    if (fraction == 100000)
    {
        ++whole;
        fraction = 0;
    }
    return {NumParts::PARTS, negative, whole, fraction};
}

UInt_64 DigitCount(UInt_64 num)
{
    UInt_64 count = 1;
    for (; num >= 10000; num /= 10000)
        count += 4;
    return count + (num >= 10) + (num >= 100) + (num >= 1000);
}

// Writes count digits of num, ending just before end.
void PutDigits(UInt_64 num, UInt_64 count, Char_8* end)
{
    static const char pairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                                "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                                "8081828384858687888990919293949596979899";
    for (; count >= 2; count -= 2, num /= 100)
    {
        end -= 2;
        std::memcpy(end, pairs + 2 * (num % 100), 2);
    }
    if (count)
        *--end = static_cast<Char_8>('0' + num % 10);
}

UInt_64 NumSize(float num)
{
    NumParts parts = Split(num);
    if (parts.kind == NumParts::NO_FORM)
        return 4;
    if (parts.kind == NumParts::LARGE)
        return Str_8::FromNum(num, 5).Size();
    return parts.negative + DigitCount(parts.whole) + (parts.fraction ? 6 : 0);
}

// Room for the longest text: a sign and the 39 digits of the largest float.
constexpr UInt_64 numTextMax = 40;

UInt_64 NumText(float num, Char_8* buf)
{
    NumParts parts = Split(num);
    if (parts.kind == NumParts::NO_FORM)
    {
        std::memcpy(buf, "null", 4);
        return 4;
    }
    if (parts.kind == NumParts::LARGE)
    {
        Str_8 text = Str_8::FromNum(num, 5);
        std::memcpy(buf, static_cast<const Char_8*>(text), text.Size());
        return text.Size();
    }
    UInt_64 n = 0;
    if (parts.negative)
        buf[n++] = '-';
    UInt_64 digits = DigitCount(parts.whole);
    PutDigits(parts.whole, digits, buf + n + digits);
    n += digits;
    if (!parts.fraction)
        return n;
    buf[n] = '.';
    PutDigits(parts.fraction, 5, buf + n + 6);
    return n + 6;
}

// Compact text under construction, in a buffer that doubles as it grows. Compact text grows only with what
// the tree holds; indented text, whose indentation grows with the depth times the level, is measured first
// instead. Once memory for a growth is refused the text is lost: later pieces are dropped without trying
// again, and ToStr gives the empty string with a log.
class JsonText
{
private:
    ByteBuffer bytes;
    // The size the text needed when memory was refused; 0 while nothing is lost.
    UInt_64 lost;

    // The first block holds a short text whole, so that it is not grown piece by piece.
    bool Grow(UInt_64 more)
    {
        if (lost)
            return false;
        if (bytes.Reserve(bytes.Capacity() || more > 256 ? more : 256))
            return true;
        lost = SumOr(bytes.Size(), more, ~0ull);
        return false;
    }

    bool Room(UInt_64 more) { return more <= bytes.Capacity() - bytes.Size() || Grow(more); }
    Char_8* End() { return reinterpret_cast<Char_8*>(bytes.End()); }

public:
    JsonText() : lost(0) {}

    // Most pieces are a few bytes long; the C library's copy is inlined for those.
    void Append(const Char_8* str, UInt_64 count)
    {
        if (!count || !Room(count))
            return;
        std::memcpy(End(), str, count);
        bytes.Commit(count);
    }

    void Append(Char_8 c)
    {
        if (!Room(1))
            return;
        *End() = c;
        bytes.Commit(1);
    }

    void Append(const Str_8& str) { Append(str, str.Size()); }

    void Tabs(UInt_64 count)
    {
        if (!count || !Room(count))
            return;
        std::memset(End(), '\t', count);
        bytes.Commit(count);
    }

    void Num(float num)
    {
        if (Room(numTextMax))
            bytes.Commit(NumText(num, End()));
    }

    // The text; the empty string with an error log when memory for it was refused.
    Str_8 ToStr()
    {
        UInt_64 size = bytes.Size();
        if (!lost)
        {
            // A string that memory cannot hold comes out empty, with the string's own log before this one.
            Str_8 text = size ? Str_8(reinterpret_cast<const Char_8*>(bytes.Data()), size) : Str_8();
            if (text.Size() == size)
                return text;
            lost = size;
        }
        ULM_LOG(LogType::ERR, JsonError::NO_TEXT_MEMORY, "ToStr",
                "Failed to allocate " + Str_8::FromNum(lost) + " bytes for the compact JSON text.");
        return Str_8();
    }
};

// Writes into a string of the size measured for it. The bounds hold even if measure and writer ever
// disagreed, which would leave the text short, never write past it.
class TextFill
{
private:
    Char_8* at;
    Char_8* end;

    UInt_64 Fit(UInt_64 count) const { return count < static_cast<UInt_64>(end - at) ? count : end - at; }

public:
    TextFill(Char_8* buf, UInt_64 size) : at(buf), end(buf + size) {}
    void Append(const Char_8* str, UInt_64 count)
    {
        count = Fit(count);
        if (!count)
            return;
        std::memcpy(at, str, count);
        at += count;
    }
    void Append(Char_8 c)
    {
        if (at < end)
            *at++ = c;
    }
    void Append(const Str_8& str) { Append(str, str.Size()); }
    // Most lines are indented by a few tabs: a fixed run is copied where it fits, and the text after it
    // overwrites what lies past the count.
    void Tabs(UInt_64 count)
    {
        static const Char_8 run[16] = {'\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t',
                                       '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t'};
        if (count <= sizeof(run) && static_cast<UInt_64>(end - at) >= sizeof(run))
        {
            std::memcpy(at, run, sizeof(run));
            at += count;
            return;
        }
        count = Fit(count);
        std::memset(at, '\t', count);
        at += count;
    }
    void Num(float num)
    {
        if (static_cast<UInt_64>(end - at) >= numTextMax)
        {
            at += NumText(num, at);
            return;
        }
        Char_8 text[numTextMax];
        Append(text, NumText(num, text));
    }
    bool Full() const { return at == end; }
};

} // namespace

JsonBase* JsonTree::Shell(const JsonBase* value)
{
    if (!value)
        return nullptr;
    switch (value->GetType())
    {
    case JsonType::OBJ:
        if (const JsonObj* src = As<JsonObj>(value, JsonType::OBJ))
        {
            JsonObj* obj = new JsonObj();
            if (!obj)
                return nullptr;
            obj->size = src->size;
            obj->extra = src->extra;
            obj->vars = JsonObj::AllocVars(src->rawSize, src->size, obj->rawSize);
            obj->capacity = obj->rawSize;
            if (obj->rawSize < obj->size)
            {
                ULM_LOG(LogType::ERR, JsonError::NO_ROOM, "Copy", JsonNoRoom(obj->size));
                obj->size = 0;
            }
            return obj;
        }
        break;
    case JsonType::ARRAY:
        if (const JsonArray* src = As<JsonArray>(value, JsonType::ARRAY))
        {
            JsonArray* arr = new JsonArray();
            if (!arr)
                return nullptr;
            arr->size = src->size;
            arr->extra = src->extra;
            arr->data = JsonSlots(src->rawSize, src->size, arr->rawSize);
            arr->capacity = arr->rawSize;
            if (arr->rawSize < arr->size)
            {
                ULM_LOG(LogType::ERR, JsonError::NO_ROOM, "Copy", JsonNoRoom(arr->size));
                arr->size = 0;
            }
            return arr;
        }
        break;
    case JsonType::BOOL:
        if (const JsonBool* src = As<JsonBool>(value, JsonType::BOOL))
            return new JsonBool(*src);
        break;
    case JsonType::NUM:
        if (const JsonNum* src = As<JsonNum>(value, JsonType::NUM))
            return new JsonNum(*src);
        break;
    case JsonType::STR:
        if (const JsonStr* src = As<JsonStr>(value, JsonType::STR))
            return new JsonStr(*src);
        break;
    default:
        break;
    }
    return new JsonBase();
}

JsonBase* JsonTree::Copy(const JsonBase* value)
{
    struct Pair
    {
        const JsonBase* src;
        JsonBase* dst;
    };

    JsonBase* root = Shell(value);
    if (!IsContainer(root))
        return root;

    JsonStack<Pair> pending;
    pending.Push({value, root});
    while (!pending.IsEmpty())
    {
        Pair p = pending.Pop();
        if (JsonObj* dst = As<JsonObj>(p.dst, JsonType::OBJ))
        {
            const JsonObj* src = static_cast<const JsonObj*>(p.src);
            for (UInt_64 i = 0; i < dst->size; ++i)
            {
                const JsonVar& from = src->vars[i];
                JsonVar* to =
                    new (&dst->vars[i]) JsonVar(from.hashId, from.NameData(), from.NameSize(), Shell(from.value));
                dst->built = i + 1;
                if (IsContainer(to->value))
                    pending.Push({from.value, to->value});
            }
            dst->Reindex();
        }
        else if (JsonArray* dst = As<JsonArray>(p.dst, JsonType::ARRAY))
        {
            const JsonArray* src = static_cast<const JsonArray*>(p.src);
            for (UInt_64 i = 0; i < dst->size; ++i)
            {
                dst->data[i] = Shell(src->data[i]);
                if (IsContainer(dst->data[i]))
                    pending.Push({src->data[i], dst->data[i]});
            }
        }
    }
    return root;
}

namespace
{

// A tree is freed long after most of it was made, so its member arrays are no longer cached: reading
// them member by member waited for memory once per line. Their first lines are asked for at once.
void Fetch(const void* block, UInt_64 size)
{
    constexpr UInt_64 line = 64, most = 16 * line;
    const char* at = static_cast<const char*>(block);
    for (UInt_64 off = 0; off < size && off < most; off += line)
        __builtin_prefetch(at + off);
}

// The count elements that follow the one being freed.
void Ahead(JsonBase* const* next, UInt_64 count)
{
    if (count > 1)
        __builtin_prefetch(next[1]);
    if (!count || !next[0])
        return;
    if (const JsonObj* obj = JsonTree::As<JsonObj>(next[0], JsonType::OBJ))
        Fetch(JsonTree::Members(obj), JsonTree::MemberBytes(obj));
}

} // namespace

// Depth first, so the walk needs room for the depth of the tree rather than its breadth. A container is
// deleted once all its values are out; its own destructor then finds nothing left to walk. The root's
// class comes from its destructor, not from its type, which a caller may have overwritten.
void JsonTree::Release(JsonObj* rootObj, JsonArray* rootArr)
{
    struct Frame
    {
        JsonObj* obj;
        JsonArray* arr;
        UInt_64 index;
    };

    JsonStack<Frame> frames;
    frames.Push({rootObj, rootArr, 0});
    bool freed = false;
    while (!frames.IsEmpty())
    {
        Frame& f = frames.Top();
        JsonBase** slot = nullptr;
        if (f.obj)
        {
            // Spare slots are included: a caller may have stored a value there through the member array.
            while (!slot && f.index < f.obj->built)
            {
                JsonBase*& value = f.obj->vars[f.index++].value;
                if (value)
                    slot = &value;
            }
        }
        else
        {
            while (!slot && f.index < f.arr->size)
            {
                JsonBase*& value = f.arr->data[f.index++];
                if (value)
                    slot = &value;
            }
            // Long arrays of records are the common large tree: the next element's member array, and the
            // one after it itself, are asked for while this one is freed.
            if (slot)
                Ahead(f.arr->data + f.index, f.arr->size - f.index);
        }

        if (!slot)
        {
            Frame done = frames.Pop();
            if (done.obj && done.obj != rootObj)
                delete done.obj;
            else if (done.arr && done.arr != rootArr)
                delete done.arr;
            continue;
        }
        JsonBase* value = *slot;
        *slot = nullptr;
        freed = true;
        if (JsonObj* obj = As<JsonObj>(value, JsonType::OBJ))
        {
            Fetch(Members(obj), MemberBytes(obj));
            frames.Push({obj, nullptr, 0});
        }
        else if (JsonArray* arr = As<JsonArray>(value, JsonType::ARRAY))
        {
            Fetch(arr->data, arr->size * sizeof(JsonBase*));
            frames.Push({nullptr, arr, 0});
        }
        else
            delete value;
    }
    // The containers inside were freed with nothing left below them, so this is the whole tree's end.
    if (freed)
        JsonPool::Settle();
}

void JsonTree::Release(JsonObj& obj)
{
    Release(&obj, nullptr);
}

void JsonTree::Release(JsonArray& arr)
{
    Release(nullptr, &arr);
}

template <typename Out>
void JsonTree::WriteScalar(const JsonBase* value, UInt_64 level, bool compact, Out& out)
{
    if (!compact)
        out.Tabs(level);
    switch (value && value->type == value->kind ? value->kind : JsonType::NULLOBJ)
    {
    case JsonType::NUM:
        out.Num(static_cast<float>(*static_cast<const JsonNum*>(value)));
        break;
    case JsonType::BOOL:
        if (static_cast<bool>(*static_cast<const JsonBool*>(value)))
            out.Append("true", 4);
        else
            out.Append("false", 5);
        break;
    case JsonType::STR:
        out.Append('"');
        out.Append(static_cast<const JsonStr*>(value)->Text(), static_cast<const JsonStr*>(value)->TextSize());
        out.Append('"');
        break;
    default:
        out.Append("null", 4);
        break;
    }
}

template <typename Out>
void JsonTree::Open(const JsonBase* value, bool compact, Out& out)
{
    const Char_8* open = value->GetType() == JsonType::OBJ ? "{\r\n" : "[\r\n";
    out.Append(open, compact ? 1 : 3);
}

// What follows an element or member: a comma unless it is the last, and the line break.
template <typename Out>
void JsonTree::Separate(bool last, bool compact, Out& out)
{
    if (compact)
    {
        if (!last)
            out.Append(',');
        return;
    }
    out.Append(last ? "\r\n" : ",\r\n", last ? 2 : 3);
}

// A member's indentation and quoted name, the colon, and a space unless compact.
template <typename Out>
void JsonTree::WriteName(const JsonVar& var, UInt_64 level, bool compact, Out& out)
{
    if (!compact)
        out.Tabs(level);
    out.Append('"');
    out.Append(var.NameData(), var.NameSize());
    out.Append("\": ", compact ? 2 : 3);
}

template <typename Out>
void JsonTree::Write(const JsonBase* value, UInt_64 level, bool compact, Out& out)
{
    struct Frame
    {
        const JsonBase* node;
        UInt_64 index;
        UInt_64 count;
        UInt_64 level;
    };

    if (!IsContainer(value))
    {
        WriteScalar(value, level, compact, out);
        return;
    }

    auto count = [](const JsonBase* node)
    {
        if (node->GetType() == JsonType::OBJ)
            return static_cast<const JsonObj*>(node)->size;
        return static_cast<const JsonArray*>(node)->size;
    };

    JsonStack<Frame> frames;
    Open(value, compact, out);
    frames.Push({value, 0, count(value), level});
    while (!frames.IsEmpty())
    {
        Frame& f = frames.Top();
        if (f.index == f.count)
        {
            // A complete container: its closing bracket, then what follows it in its parent.
            if (!compact)
                out.Tabs(f.level);
            out.Append(f.node->GetType() == JsonType::OBJ ? '}' : ']');
            frames.Pop();
            if (frames.IsEmpty())
                break;
            Frame& parent = frames.Top();
            Separate(parent.index == parent.count, compact, out);
            continue;
        }

        UInt_64 i = f.index++;
        UInt_64 inner = f.level + 1;
        bool last = f.index == f.count;
        const JsonBase* child;
        bool nested;
        if (f.node->GetType() == JsonType::OBJ)
        {
            const JsonVar& var = static_cast<const JsonObj*>(f.node)->vars[i];
            WriteName(var, inner, compact, out);
            child = var.value;
            nested = IsContainer(child);
            if (!nested)
                WriteScalar(child, 0, compact, out);
        }
        else
        {
            child = static_cast<const JsonArray*>(f.node)->data[i];
            nested = IsContainer(child);
            if (!nested)
                WriteScalar(child, inner, compact, out);
            else if (!compact)
                out.Tabs(inner);
        }

        if (nested)
        {
            // Its entries come next, and the separator after it once it closes.
            Open(child, compact, out);
            frames.Push({child, 0, count(child), inner});
            continue;
        }
        Separate(last, compact, out);
    }
}

template <typename Out>
void JsonTree::WriteVar(const JsonVar& var, UInt_64 level, bool compact, Out& out)
{
    WriteName(var, level, compact, out);
    Write(var.value, IsContainer(var.value) ? level : 0, compact, out);
}

// Only a value that really is of the class its type names is read as that class; anything else is null.
inline UInt_64 JsonTree::ScalarSize(const JsonBase* value)
{
    if (!value || value->type != value->kind)
        return 4;
    switch (value->kind)
    {
    case JsonType::NUM:
        return NumSize(static_cast<float>(*static_cast<const JsonNum*>(value)));
    case JsonType::BOOL:
        return static_cast<bool>(*static_cast<const JsonBool*>(value)) ? 4 : 5;
    case JsonType::STR:
        return static_cast<const JsonStr*>(value)->TextSize() + 2;
    default:
        return 4;
    }
}

// The size of the indented text that Write gives, container by container: its brackets, the line break
// after the opening one and the indentation of the closing one; per element or member its indentation,
// its line break and the comma after all but the last; per member its quoted name, colon and space. The
// indentation grows with the depth times the level, which a caller chooses, so the sums are checked.
bool JsonTree::Measure(const JsonBase* value, UInt_64 level, UInt_64& size)
{
    struct Pending
    {
        const JsonBase* node;
        UInt_64 level;
    };

    size = 0;
    bool fits = true;
    auto add = [&](UInt_64 count) { fits &= !__builtin_add_overflow(size, count, &size); };
    if (!IsContainer(value))
    {
        add(level);
        add(ScalarSize(value));
        return fits;
    }

    JsonStack<Pending> pending;
    pending.Push({value, level});
    while (fits && !pending.IsEmpty())
    {
        Pending p = pending.Pop();
        UInt_64 inner = p.level + 1;
        UInt_64 count;
        if (const JsonObj* obj = As<JsonObj>(p.node, JsonType::OBJ))
        {
            count = obj->size;
            for (UInt_64 i = 0; i < count; ++i)
            {
                const JsonVar& var = obj->vars[i];
                add(var.NameSize() + 4);
                if (IsContainer(var.value))
                    pending.Push({var.value, inner});
                else
                    add(ScalarSize(var.value));
            }
        }
        else
        {
            const JsonArray* arr = static_cast<const JsonArray*>(p.node);
            count = arr->size;
            for (UInt_64 i = 0; i < count; ++i)
            {
                if (IsContainer(arr->data[i]))
                    pending.Push({arr->data[i], inner});
                else
                    add(ScalarSize(arr->data[i]));
            }
        }
        UInt_64 perChild = 0, children = 0;
        fits &= !__builtin_add_overflow(p.level, 3, &perChild) && !__builtin_mul_overflow(count, perChild, &children);
        add(children);
        add(count ? count - 1 : 0);
        add(4);
        add(p.level);
    }
    return fits;
}

// Indented text is measured first and then written once into a string of its size: growing it by
// doubling took up to twice the text and a copy of it, and a deep tree's indentation alone can be more
// than any memory holds.
template <typename Emit>
Str_8 JsonTree::Indented(bool fits, UInt_64 size, const Emit& emit)
{
    if (!fits)
    {
        ULM_LOG(LogType::ERR, JsonError::TEXT_TOO_LARGE, "ToStr",
                "The indented JSON text would be larger than 64-bit sizes count.");
        return Str_8();
    }
    // A string that memory cannot hold comes out empty, with the string's own log before this one.
    Str_8 text(size);
    if (text.Size() != size)
    {
        ULM_LOG(LogType::ERR, JsonError::NO_TEXT_MEMORY, "ToStr",
                "Failed to allocate " + Str_8::FromNum(size) + " bytes for the indented JSON text.");
        return Str_8();
    }
    TextFill fill(text, size);
    emit(fill);
    assert(fill.Full());
    return text;
}

Str_8 JsonTree::ToStr(const JsonBase* value, UInt_64 level, bool compact)
{
    auto emit = [&](auto& out) { Write(value, level, compact, out); };
    if (compact)
    {
        JsonText out;
        emit(out);
        return out.ToStr();
    }
    UInt_64 size;
    bool fits = Measure(value, level, size);
    return Indented(fits, size, emit);
}

Str_8 JsonTree::ToStr(const JsonVar& var, UInt_64 level, bool compact)
{
    auto emit = [&](auto& out) { WriteVar(var, level, compact, out); };
    if (compact)
    {
        JsonText out;
        emit(out);
        return out.ToStr();
    }
    // The member's line: indentation, quoted name, colon and space, then its value as WriteVar writes it.
    UInt_64 size = 0, valueSize = 0;
    bool container = IsContainer(var.value);
    bool fits = Measure(var.value, container ? level : 0, valueSize) &&
                !__builtin_add_overflow(valueSize, var.NameSize() + 4, &size) &&
                !__builtin_add_overflow(size, level, &size);
    return Indented(fits, size, emit);
}

} // namespace ulm
