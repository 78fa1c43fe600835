#pragma once
// CUtilities: the program's shared helpers. It is a namespace spread over several headers,
// one per concern; this header brings them all in.

#include "foundation/MD5.h"
#include "foundation/UtilitiesFiles.h"
