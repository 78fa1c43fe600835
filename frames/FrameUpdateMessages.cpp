/*
 * Each function registers its own name as a window message on its first call and returns that
 * stored id from then on.
 */
#include "frames/FrameUpdateMessages.h"

#include "platform/Window.h"

// #name makes the function's name the registered text, so renaming a function changes its message
// too.
#define VQ_UPDATE_MESSAGE(name)                                            \
    platform::UINT name()                                                  \
    {                                                                      \
        static const platform::UINT id = platform::RegisterMessage(#name); \
        return id;                                                         \
    }

VQ_UPDATE_MESSAGE(RWM_UPDATE_MESSAGE_MSG)
VQ_UPDATE_MESSAGE(RWM_LOCAL_UPDATE_MESSAGE_MSG)
VQ_UPDATE_MESSAGE(RWM_GLOBA_STUDY_MSG)
VQ_UPDATE_MESSAGE(RWM_GLOBA_STUDIES_MSG)
VQ_UPDATE_MESSAGE(RWM_LOAD_RADIOLOGIST_STUDIES)
VQ_UPDATE_MESSAGE(RWM_SEND_SERIES_TO_DICOMDIR_MSG)
VQ_UPDATE_MESSAGE(RWM_SEND_STUDY_TO_DICOMDIR_MSG)

#undef VQ_UPDATE_MESSAGE
