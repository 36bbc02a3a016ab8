/*
 * Keeps a JSON number of any accepted C++ type as a single float, so wide integers and doubles may
 * lose precision on entry; printing goes through JsonTree.
 */
#include "ulm/json/JsonNum.h"

#include "JsonTree.h"

namespace ulm
{

JsonNum::JsonNum() : JsonBase(JsonType::NUM, Concrete()), value(0.0f) {}

// A float has 24 significant bits: 16777217 becomes 16777216 under the usual rounding to nearest.
JsonNum::JsonNum(SInt_64 value) : JsonBase(JsonType::NUM, Concrete()), value(static_cast<float>(value)) {}

JsonNum::JsonNum(UInt_64 value) : JsonBase(JsonType::NUM, Concrete()), value(static_cast<float>(value)) {}

JsonNum::JsonNum(SInt_32 value) : JsonBase(JsonType::NUM, Concrete()), value(static_cast<float>(value)) {}

JsonNum::JsonNum(UInt_32 value) : JsonBase(JsonType::NUM, Concrete()), value(static_cast<float>(value)) {}

// Integers of 16 bits or fewer convert exactly.
JsonNum::JsonNum(SInt_16 value) : JsonBase(JsonType::NUM, Concrete()), value(static_cast<float>(value)) {}

JsonNum::JsonNum(UInt_16 value) : JsonBase(JsonType::NUM, Concrete()), value(static_cast<float>(value)) {}

JsonNum::JsonNum(SInt_8 value) : JsonBase(JsonType::NUM, Concrete()), value(static_cast<float>(value)) {}

JsonNum::JsonNum(UInt_8 value) : JsonBase(JsonType::NUM, Concrete()), value(static_cast<float>(value)) {}

// Rounds to float precision, which keeps about seven decimal digits.
JsonNum::JsonNum(double value) : JsonBase(JsonType::NUM, Concrete()), value(static_cast<float>(value)) {}

JsonNum::JsonNum(float value) : JsonBase(JsonType::NUM, Concrete()), value(value) {}

// The type starts as NUM whatever the source's says, whereas assignment copies it.
JsonNum::JsonNum(const JsonNum& num) : JsonBase(JsonType::NUM, Concrete()), value(num.value) {}

JsonNum& JsonNum::operator=(const JsonNum& num)
{
    JsonBase::operator=(num);
    value = num.value;
    return *this;
}

Str_8 JsonNum::ToStr(UInt_64 level, bool compact) const
{
    return JsonTree::ToStr(this, level, compact);
}

} // namespace ulm
