#pragma once

namespace kestravo {

// The product version (major.minor.patch.build) compiled in from the build.
const char *EngineVersion();

} // namespace kestravo
