/*
 * Creates one "C" locale object and shares it between callers.
 */
#include "foundation/CLocale.h"

locale_t CLocaleHandle()
{
    static const locale_t handle = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return handle;
}
