#include "AutoMod.h"

AutoMod::Ptr AutoMod::create (int typeNumber)
{
    switch (typeNumber)
    {
        case 0: case 1: case 2: case 3: case 4: case 5:
            return new AutoMod (typeNumber);
        default:
            return nullptr;
    }
}
