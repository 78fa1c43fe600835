#pragma once
// The registered messages of the frame's searches and patient lists that no lower folder
// declares (the lists and the study view send them by name). What each carries:
//   RWM_SET_SEARCH_QUERY_MSG        sent; wParam a GlobaQueryParameters* the sender keeps;
//                                   lParam 0 = the current search, else the search a refresh repeats
//   RWM_GET_GLOBA_FILES_MSG         posted or sent; wParam the refresh flag; lParam APatient* or 0
//   RWM_GET_GLOBA_FILES_FOR_SECONDARY_SERVERS_MSG  sent; lParam an APatient* the sender keeps
//   RWM_VIEW_ALL_STUDIES_MSG        sent by the study list's "more studies" item
//   RWM_DO_FILTER_UNCACHED          sent; wParam a study's download state; 1 = hide the study
//   RWM_UPDATE_PATIENT_LIST_MSG     posted by a one-patient refresh; its payload the patient copy
//   RWM_UPDATE_STATUS_COMPLETE_MSG  posted by a status change; its payload the status record
//   RWM_RELOAD_LISTS_MSG            wParam a FrameReloadListsRecord* (or 0) the frame marks done;
//                                   lParam the APatient* the study view shows next, or 0
//   RWM_STUDY_LIST_SHOW_MSG         shows or hides the study list
//   RWM_STUDY_LIST_SELECTION_CHANGED_MSG  posted by the lists when their selection changes
//   RWM_ADD_EXTRA_STUDIES_FROM_STUDY_LIST_MSG  sent by the image frame; wParam the APatient* that
//                                   receives the studies, lParam the APatient* it was made from

#include "platform/Types.h"

platform::UINT RWM_SET_SEARCH_QUERY_MSG();
platform::UINT RWM_GET_GLOBA_FILES_MSG();
platform::UINT RWM_GET_GLOBA_FILES_FOR_SECONDARY_SERVERS_MSG();
platform::UINT RWM_VIEW_ALL_STUDIES_MSG();
platform::UINT RWM_DO_FILTER_UNCACHED();
platform::UINT RWM_UPDATE_PATIENT_LIST_MSG();
platform::UINT RWM_UPDATE_STATUS_COMPLETE_MSG();
platform::UINT RWM_RELOAD_LISTS_MSG();
platform::UINT RWM_STUDY_LIST_SHOW_MSG();
platform::UINT RWM_STUDY_LIST_SELECTION_CHANGED_MSG();
platform::UINT RWM_ADD_EXTRA_STUDIES_FROM_STUDY_LIST_MSG();

// What a sender of RWM_RELOAD_LISTS_MSG learns: the frame sets `done` once the lists are reloaded.
struct FrameReloadListsRecord {
    bool done = false;
};
