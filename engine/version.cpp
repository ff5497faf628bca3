/*
 * Returns the version string the build defines as KESTRAVO_VERSION.
 */
#include "version.h"

namespace kestravo {

const char *EngineVersion()
{
    return KESTRAVO_VERSION;
}

} // namespace kestravo
