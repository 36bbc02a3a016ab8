#include "JsonTree.h"

#include "ulm/Log.h"

#include <cstring>
#include <new>

namespace ulm
{

void JsonText::Grow(UInt_64 more)
{
    UInt_64 grown = rawSize ? rawSize * 2 : 256;
    while (grown < size + more)
        grown *= 2;
    Char_8* buf = new Char_8[grown];
    if (size)
        Util::Copy(buf, data, size);
    delete[] data;
    data = buf;
    rawSize = grown;
}

void JsonText::Tabs(UInt_64 count)
{
    if (!count)
        return;
    Reserve(count);
    std::memset(data + size, '\t', count);
    size += count;
}

void JsonText::Digits(UInt_64 num)
{
    Char_8 digits[20];
    UInt_64 count = 0;
    do
    {
        digits[count++] = static_cast<Char_8>('0' + num % 10);
        num /= 10;
    } while (num);
    Reserve(count);
    while (count)
        data[size++] = digits[--count];
}

Str_8 JsonText::ToStr() const
{
    return size ? Str_8(data, size) : Str_8();
}

bool JsonTree::IsContainer(const JsonBase* value)
{
    return As<JsonObj>(value, JsonType::OBJ) || As<JsonArray>(value, JsonType::ARRAY);
}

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
            obj->size = src->size;
            obj->extra = src->extra;
            obj->vars = JsonObj::AllocVars(src->rawSize, src->size, obj->rawSize);
            obj->capacity = obj->rawSize;
            if (obj->rawSize < obj->size)
            {
                ULM_LOG(LogType::ERR, 0, "Copy", JsonNoRoom(obj->size));
                obj->size = 0;
            }
            return obj;
        }
        break;
    case JsonType::ARRAY:
        if (const JsonArray* src = As<JsonArray>(value, JsonType::ARRAY))
        {
            JsonArray* arr = new JsonArray();
            arr->size = src->size;
            arr->extra = src->extra;
            arr->data = JsonSlots(src->rawSize, src->size, arr->rawSize);
            arr->capacity = arr->rawSize;
            if (arr->rawSize < arr->size)
            {
                ULM_LOG(LogType::ERR, 0, "Copy", JsonNoRoom(arr->size));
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
                JsonVar* to = new (&dst->vars[i]) JsonVar(from.hashId, Str_8(from.id), Shell(from.value));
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
        if (JsonObj* obj = As<JsonObj>(value, JsonType::OBJ))
            frames.Push({obj, nullptr, 0});
        else if (JsonArray* arr = As<JsonArray>(value, JsonType::ARRAY))
            frames.Push({nullptr, arr, 0});
        else
            delete value;
    }
}

void JsonTree::Release(JsonObj& obj)
{
    Release(&obj, nullptr);
}

void JsonTree::Release(JsonArray& arr)
{
    Release(nullptr, &arr);
}

void JsonTree::WriteScalar(const JsonBase* value, UInt_64 level, bool compact, JsonText& out)
{
    if (!compact)
        out.Tabs(level);
    if (const JsonNum* num = As<JsonNum>(value, JsonType::NUM))
    {
        Char_8 text[numTextMax];
        out.Append(text, NumText(static_cast<float>(*num), text));
    }
    else if (const JsonBool* b = As<JsonBool>(value, JsonType::BOOL))
        out.Append(static_cast<bool>(*b) ? "true" : "false", static_cast<bool>(*b) ? 4 : 5);
    else if (const JsonStr* str = As<JsonStr>(value, JsonType::STR))
    {
        out.Append('"');
        out.Append(str->value);
        out.Append('"');
    }
    else
        out.Append("null", 4);
}

// Five places, rounded to the nearest (to even on a tie) so that a number read back from its text is
// written with the same text again; truncating lost a unit in the last place on every round. A number
// that is whole at five places has no decimal point, and one without a JSON form is null. Beyond the
// range where a float has a fraction, the string class writes its digits.
UInt_64 JsonTree::NumText(float num, Char_8* buf)
{
    if (num != num || num > 3.4028235e38f || num < -3.4028235e38f)
    {
        std::memcpy(buf, "null", 4);
        return 4;
    }
    if (num > 9.2233715e18f || num < -9.2233715e18f)
    {
        Str_8 text = Str_8::FromNum(num, 5);
        std::memcpy(buf, static_cast<const Char_8*>(text), text.Size());
        return text.Size();
    }
    bool negative = num < 0.0f;
    float magnitude = negative ? -num : num;
    UInt_64 whole = static_cast<UInt_64>(magnitude);
    // Both exact: the fraction keeps the float's bits, and its 24 bits times 10^5 fit a double's 53.
    double scaled = static_cast<double>(magnitude - static_cast<float>(whole)) * 100000.0;
    UInt_64 fraction = static_cast<UInt_64>(scaled);
    double rest = scaled - static_cast<double>(fraction);
    if (rest > 0.5 || (rest == 0.5 && (fraction & 1)))
        ++fraction;
    if (fraction == 100000)
    {
        ++whole;
        fraction = 0;
    }

    UInt_64 n = 0;
    if (negative)
        buf[n++] = '-';
    Char_8 digits[20];
    UInt_64 count = 0;
    do
    {
        digits[count++] = static_cast<Char_8>('0' + whole % 10);
        whole /= 10;
    } while (whole);
    while (count)
        buf[n++] = digits[--count];
    if (!fraction)
        return n;
    buf[n++] = '.';
    for (UInt_64 place = 10000; place; place /= 10)
        buf[n++] = static_cast<Char_8>('0' + fraction / place % 10);
    return n;
}

void JsonTree::Open(const JsonBase* value, bool compact, JsonText& out)
{
    out.Append(value->GetType() == JsonType::OBJ ? '{' : '[');
    if (!compact)
        out.Append("\r\n", 2);
}

void JsonTree::Write(const JsonBase* value, UInt_64 level, bool compact, JsonText& out)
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
            if (!compact)
                out.Tabs(f.level);
            out.Append(f.node->GetType() == JsonType::OBJ ? '}' : ']');
            frames.Pop();
            if (frames.IsEmpty())
                break;
            Frame& parent = frames.Top();
            if (parent.index != parent.count)
                out.Append(',');
            if (!compact)
                out.Append("\r\n", 2);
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
            if (!compact)
                out.Tabs(inner);
            out.Append('"');
            out.Append(var.id);
            out.Append("\":", 2);
            if (!compact)
                out.Append(' ');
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
            // The separator after it is written when it closes.
            Open(child, compact, out);
            frames.Push({child, 0, count(child), inner});
            continue;
        }
        if (!last)
            out.Append(',');
        if (!compact)
            out.Append("\r\n", 2);
    }
}

void JsonTree::WriteVar(const JsonVar& var, UInt_64 level, bool compact, JsonText& out)
{
    if (!compact)
        out.Tabs(level);
    out.Append('"');
    out.Append(var.id);
    out.Append("\":", 2);
    if (!compact)
        out.Append(' ');
    Write(var.value, IsContainer(var.value) ? level : 0, compact, out);
}

Str_8 JsonTree::ToStr(const JsonBase* value, UInt_64 level, bool compact)
{
    JsonText out;
    Write(value, level, compact, out);
    return out.ToStr();
}

} // namespace ulm
