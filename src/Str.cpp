#include "ulm/Str.h"

namespace ulm
{

// Instantiated once here so every member of the three widths is compiled and checked.
template class Str<Char_8, UInt_64>;
template class Str<Char_16, UInt_64>;
template class Str<Char_32, UInt_64>;

} // namespace ulm
