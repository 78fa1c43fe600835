/*
 * Defines the id functions of the search and list messages; each registers its name once, on first
 * use, and keeps the id in a local static.
 */
#include "frames/FrameSearchMessages.h"

#include "platform/Window.h"

// The ids exist only at run time, so they cannot serve as case labels; compare them with if.
// Initialising the static is thread-safe, so simultaneous first calls still register once.
#define VQ_FRAME_SEARCH_MESSAGE(name)                                      \
    platform::UINT name()                                                  \
    {                                                                      \
        static const platform::UINT id = platform::RegisterMessage(#name); \
        return id;                                                         \
    }

VQ_FRAME_SEARCH_MESSAGE(RWM_SET_SEARCH_QUERY_MSG)
VQ_FRAME_SEARCH_MESSAGE(RWM_GET_GLOBA_FILES_MSG)
VQ_FRAME_SEARCH_MESSAGE(RWM_GET_GLOBA_FILES_FOR_SECONDARY_SERVERS_MSG)
VQ_FRAME_SEARCH_MESSAGE(RWM_VIEW_ALL_STUDIES_MSG)
VQ_FRAME_SEARCH_MESSAGE(RWM_DO_FILTER_UNCACHED)
VQ_FRAME_SEARCH_MESSAGE(RWM_UPDATE_PATIENT_LIST_MSG)
VQ_FRAME_SEARCH_MESSAGE(RWM_UPDATE_STATUS_COMPLETE_MSG)
VQ_FRAME_SEARCH_MESSAGE(RWM_RELOAD_LISTS_MSG)
VQ_FRAME_SEARCH_MESSAGE(RWM_STUDY_LIST_SHOW_MSG)
VQ_FRAME_SEARCH_MESSAGE(RWM_STUDY_LIST_SELECTION_CHANGED_MSG)
VQ_FRAME_SEARCH_MESSAGE(RWM_ADD_EXTRA_STUDIES_FROM_STUDY_LIST_MSG)
