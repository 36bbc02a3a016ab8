#include "JsonTree.h"

namespace ulm
{

void JsonText::Reserve(UInt_64 more)
{
    if (size + more <= rawSize)
        return;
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

void JsonText::Append(const Char_8* str, UInt_64 count)
{
    if (!count)
        return;
    Reserve(count);
    Util::Copy(data + size, str, count);
    size += count;
}

void JsonText::Append(Char_8 c)
{
    Reserve(1);
    data[size++] = c;
}

void JsonText::Tabs(UInt_64 count)
{
    Reserve(count);
    for (UInt_64 i = 0; i < count; ++i)
        data[size++] = '\t';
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
            obj->rawSize = src->rawSize;
            obj->vars = src->rawSize ? new JsonVar[src->rawSize] : nullptr;
            return obj;
        }
        break;
    case JsonType::ARRAY:
        if (const JsonArray* src = As<JsonArray>(value, JsonType::ARRAY))
        {
            JsonArray* arr = new JsonArray();
            arr->size = src->size;
            arr->extra = src->extra;
            arr->rawSize = src->rawSize;
            arr->data = src->rawSize ? new JsonBase*[src->rawSize]() : nullptr;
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
            for (UInt_64 i = 0; i < src->size; ++i)
            {
                const JsonVar& from = src->vars[i];
                JsonVar& to = dst->vars[i];
                to.hashId = from.hashId;
                to.id = from.id;
                to.value = Shell(from.value);
                if (IsContainer(to.value))
                    pending.Push({from.value, to.value});
            }
        }
        else if (JsonArray* dst = As<JsonArray>(p.dst, JsonType::ARRAY))
        {
            const JsonArray* src = static_cast<const JsonArray*>(p.src);
            for (UInt_64 i = 0; i < src->size; ++i)
            {
                dst->data[i] = Shell(src->data[i]);
                if (IsContainer(dst->data[i]))
                    pending.Push({src->data[i], dst->data[i]});
            }
        }
    }
    return root;
}

void JsonTree::Detach(JsonBase* value, JsonStack<JsonBase*>& out)
{
    if (JsonObj* obj = As<JsonObj>(value, JsonType::OBJ))
    {
        // Spare slots are included: a caller may have stored a value there through the member array.
        for (UInt_64 i = 0; i < obj->rawSize; ++i)
        {
            if (obj->vars[i].value)
            {
                out.Push(obj->vars[i].value);
                obj->vars[i].value = nullptr;
            }
        }
    }
    else if (JsonArray* arr = As<JsonArray>(value, JsonType::ARRAY))
    {
        for (UInt_64 i = 0; i < arr->size; ++i)
        {
            if (arr->data[i])
            {
                out.Push(arr->data[i]);
                arr->data[i] = nullptr;
            }
        }
    }
}

void JsonTree::Release(JsonObj& obj)
{
    JsonStack<JsonBase*> doomed;
    Detach(&obj, doomed);
    while (!doomed.IsEmpty())
    {
        // Emptied first, so its own destructor has nothing left to walk.
        JsonBase* value = doomed.Pop();
        Detach(value, doomed);
        delete value;
    }
}

void JsonTree::Release(JsonArray& arr)
{
    JsonStack<JsonBase*> doomed;
    Detach(&arr, doomed);
    while (!doomed.IsEmpty())
    {
        JsonBase* value = doomed.Pop();
        Detach(value, doomed);
        delete value;
    }
}

void JsonTree::WriteScalar(const JsonBase* value, UInt_64 level, bool compact, JsonText& out)
{
    if (!compact)
        out.Tabs(level);
    if (const JsonNum* num = As<JsonNum>(value, JsonType::NUM))
        out.Append(Str_8::FromNum(static_cast<float>(*num), 5));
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
            if (!IsContainer(child))
                WriteScalar(child, 0, compact, out);
        }
        else
        {
            child = static_cast<const JsonArray*>(f.node)->data[i];
            if (IsContainer(child))
            {
                if (!compact)
                    out.Tabs(inner);
            }
            else
                WriteScalar(child, inner, compact, out);
        }

        if (IsContainer(child))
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
