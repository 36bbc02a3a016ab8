/*
 * A boolean JSON value that converts implicitly from and to bool.
 */
#pragma once

#include "ulm/json/JsonBase.h"

namespace ulm
{

/// A JSON true or false.
class JsonBool : public JsonBase
{
private:
    bool value;

public:
    JsonBool();
    JsonBool(bool value);
    JsonBool(const JsonBool& b);
    JsonBool& operator=(const JsonBool& b);

    operator bool() const { return value; }
    // Refers to the member itself, so writing through it changes this value.
    operator bool&() { return value; }

    Str_8 ToStr(UInt_64 level, bool compact) const override;
};

} // namespace ulm
