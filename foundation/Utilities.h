#pragma once
// CUtilities: the program's shared helpers. It is a namespace spread over several headers,
// one per concern; this header brings them all in.

#include "foundation/Base64.h"
#include "foundation/CircularBuffer.h"
#include "foundation/CredentialCipher.h"
#include "foundation/DateFilter.h"
#include "foundation/EncipheredFile.h"
#include "foundation/MD5.h"
#include "foundation/UtilitiesFiles.h"
#include "foundation/SystemInfo.h"
#include "foundation/UtilitiesMisc.h"
#include "foundation/UtilitiesText.h"
#include "foundation/VostCriticalSection.h"
