#pragma once

#include "ulm/json/JsonBase.h"

namespace ulm
{

/// A number, held in single precision whatever it was made from.
class JsonNum : public JsonBase
{
private:
    float value;

public:
    JsonNum();
    /// value converted to float (the other forms likewise).
    JsonNum(SInt_64 value);
    JsonNum(UInt_64 value);
    JsonNum(SInt_32 value);
    JsonNum(UInt_32 value);
    JsonNum(SInt_16 value);
    JsonNum(UInt_16 value);
    JsonNum(SInt_8 value);
    JsonNum(UInt_8 value);
    JsonNum(double value);
    JsonNum(float value);
    JsonNum(const JsonNum& num);
    JsonNum& operator=(const JsonNum& num);

    operator float() const { return value; }
    operator float&() { return value; }

    /// The number's text, with up to 5 fraction digits (cut, not rounded).
    Str_8 ToStr(UInt_64 level, bool compact) const override;
};

} // namespace ulm
