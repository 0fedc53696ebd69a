// What a value dictionary derives from its entries and keeps parallel to
// them: the attributes of a field and its date and time paths, each
// declared in the header of the file that implements it. The dictionary
// and its split manager pass every change on to these managers (an entry
// inserted, deleted, the arrays resized, the entries sorted and
// renumbered).
#pragma once

#include "cube/pvxattributes.h"
#include "cube/pvxpathsmanager.h"
