/*
 * Defines one function per message, which registers the message's name on the first call and
 * returns the stored id from then on.
 */
#include "frames/FrameMessages.h"

#include "platform/Window.h"

// The registered text is the function's own name, so renaming a function also changes the message
// it stands for.
#define VQ_FRAME_MESSAGE(name)                                             \
    platform::UINT name()                                                  \
    {                                                                      \
        static const platform::UINT id = platform::RegisterMessage(#name); \
        return id;                                                         \
    }

VQ_FRAME_MESSAGE(RWM_GET_ISDICOMDIRMODE)
VQ_FRAME_MESSAGE(RWM_LOW_QUALITY_WARNING_MESSAGE)
VQ_FRAME_MESSAGE(RWM_STATUS_APPEND_PIXVAL)
VQ_FRAME_MESSAGE(RWM_STATUS_APPEND_USPIXMEASURES)
VQ_FRAME_MESSAGE(RWM_UPDATE_STATUSBAR_WINDOWSLEVEL)
VQ_FRAME_MESSAGE(RWM_RECREATE_TOOLBARS)
VQ_FRAME_MESSAGE(RWM_LOAD_SELECTED_PATIENT_MSG)
VQ_FRAME_MESSAGE(RWM_STUDY_LIST_CLEAR_MSG)

#undef VQ_FRAME_MESSAGE
