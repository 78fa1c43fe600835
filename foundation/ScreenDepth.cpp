/*
 * Keeps two shared display settings, the palette being created on first use.
 */
#include "foundation/ScreenDepth.h"

int gDeviceScreenBits = 32;

QList<QRgb>& ApplicationPalette()
{
    static QList<QRgb> palette;
    return palette;
}
