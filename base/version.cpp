// The library's version at run time: the numbers it was built with.
#include "rastrex/version.h"

const char* RastrexVersion() { return RASTREX_VERSION_STRING; }

int32_t RastrexVersionNumber() { return RASTREX_VERSION_NUMBER; }
