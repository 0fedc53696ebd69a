#include "cube/pvxaddons.h"

// The attributes manager is in pvxattributes.cpp.
