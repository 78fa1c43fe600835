/*
 * Defines the display constants from the header's one list and expands the same list again to
 * reset them, so both use identical values.
 */
#include "config/DisplayConstants.h"

#define VQ_DEFINE_DISPLAY_CONSTANT(name, kind, value) Display##kind name = value;
VQ_DISPLAY_CONSTANTS(VQ_DEFINE_DISPLAY_CONSTANT)
#undef VQ_DEFINE_DISPLAY_CONSTANT

std::atomic<int> gUseHardwareInterpolation{1};

void ResetDisplayConstants()
{
#define VQ_RESET_DISPLAY_CONSTANT(name, kind, value) name = value;
    VQ_DISPLAY_CONSTANTS(VQ_RESET_DISPLAY_CONSTANT)
#undef VQ_RESET_DISPLAY_CONSTANT
}
