// The time-stamp counter's rate cache, "TSC_Frequencies.json": read, and written when this processor is not
// listed yet. It lives with the files and JSON it uses, so that the CPU class needs nothing above the system
// layer.
#include "ulm/system/CPU.h"

#include "ulm/io/File_UNX.h"
#include "ulm/json/Json.h"

namespace ulm
{

namespace
{

const Char_8* const tscCacheName = "TSC_Frequencies.json";

// A stored rate is used only when it is a number that converts to a tick count: a hand-edited negative,
// zero or out-of-range value would otherwise be cast to a type it cannot have.
bool UsableRate(const JsonBase* value, UInt_64& rate)
{
    if (!value || value->GetType() != JsonType::NUM)
        return false;
    float stored = *static_cast<const JsonNum*>(value);
    if (!(stored >= 1.0f && stored < 18446744073709551616.0f))
        return false;
    rate = static_cast<UInt_64>(stored);
    return true;
}

JsonObj BrandObject(const Str_8& brand, UInt_64 rate)
{
    JsonObj obj(1, 0);
    static_cast<JsonVar*>(obj)[0] = JsonVar(brand, JsonNum(rate));
    return obj;
}

} // namespace

UInt_64 CPU::RetrieveTSC_Freq()
{
    File file(tscCacheName, Mode::READ_WRITE, Disposition::CREATE_PERSISTENT);

    Char_8 vendorBuf[13];
    GetManufacturer(vendorBuf);
    vendorBuf[12] = 0;
    Char_8 brandBuf[49];
    GetBrand(brandBuf);
    brandBuf[48] = 0;
    Str_8 vendor(vendorBuf);
    Str_8 brand(brandBuf);

    UInt_64 size = file.Size();
    Json doc;
    if (size)
        doc = Json(file.ReadStr_8(size), 5);

    JsonBase* root = doc.GetValue();
    UInt_64 freq = 0;
    if (root && root->GetType() == JsonType::OBJ)
    {
        JsonObj* rootObj = static_cast<JsonObj*>(root);
        JsonVar* vendorVar = rootObj->GetVar(vendor);
        JsonBase* vendorValue = vendorVar ? vendorVar->GetValue() : nullptr;
        if (vendorValue && vendorValue->GetType() == JsonType::OBJ)
        {
            JsonObj* vendorObj = static_cast<JsonObj*>(vendorValue);
            JsonVar* brandVar = vendorObj->GetVar(brand);
            if (brandVar && UsableRate(brandVar->GetValue(), freq))
            {
                file.Release();
                return freq;
            }

            freq = CalculateTSC_Freq();
            if (brandVar)
                brandVar->SetValue(JsonNum(freq));
            else
                vendorObj->AddVar(JsonVar(brand, JsonNum(freq)));
        }
        else
        {
            freq = CalculateTSC_Freq();
            if (vendorVar)
                vendorVar->SetValue(BrandObject(brand, freq));
            else
                rootObj->AddVar(JsonVar(vendor, BrandObject(brand, freq)));
        }
    }
    else
    {
        // No file, an empty one, or text whose root is no object: start the cache afresh.
        freq = CalculateTSC_Freq();
        JsonObj rootObj(1, 0);
        static_cast<JsonVar*>(rootObj)[0] = JsonVar(vendor, BrandObject(brand, freq));
        doc = Json(rootObj);
    }

    // Cut to what was written, so a longer earlier text leaves no tail behind.
    Str_8 text = doc.ToStr(false);
    file.SeekBeginning();
    file.WriteStr_8(text);
    file.Truncate(text.Size());
    file.Release();
    return freq;
}

} // namespace ulm
