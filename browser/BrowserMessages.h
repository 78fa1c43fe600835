#pragma once
// The registered messages the study browser's controls send to the frame, the study view and
// themselves. Each function registers its name once and returns the id.

#include "platform/Types.h"

platform::UINT RWM_IS_SEARCHING_NOW_MSG();
platform::UINT RWM_STUDY_LIST_RESET_MSG();
platform::UINT RWM_LOAD_PATIENT_THUMBNAILS_MSG();
platform::UINT RWM_SET_REPORT_STUDY_MSG();
// lParam: a new std::string with the study key; the receiver frees it.
platform::UINT RWM_STUDY_LIST_SET_ENSURE_STUDY_VISIBLE_MSG();
platform::UINT RWM_LOAD_ORDER_MSG();
platform::UINT RWM_LOAD_REPORT_MSG();
platform::UINT RWM_UPDATE_CACHE_GLOB_INFO_MSG();
// lParam: the selected study's CObjID (valid during the send).
platform::UINT RWM_STUDY_OPEN_MSG();
// The answer: a new CFrameWndArray released into the result (or 0); the asker frees it.
platform::UINT RWM_MONITOR_GET_SELECTED_MSG();
platform::UINT RWM_START_PROCESS_COMMANDS_MSG();
platform::UINT RWM_GET_STUDY_DICOM_KEYIMAGE_FILES_MSG();
platform::UINT RWM_DISPLAY_STUDY_KEY_IMAGES_MSG();
platform::UINT RWM_SHOW_REPORT_MSG();
platform::UINT RWM_SHOW_ORDER_MSG();
platform::UINT RWM_COLLECT_COLUMN_WIDTHS_MSG();
// wParam 0 (a new search); lParam: the search tab's GlobaQueryParameters, valid during the
// send; the frame copies it and runs the search.
platform::UINT RWM_SERVER_SEARCH_PATIENT_MSG();
platform::UINT RWM_SHOW_PATIENT_LIST_MSG();
// wParam: the search to store (its Query is the name); lParam: the search form it is saved
// from. Non-zero when stored.
platform::UINT RWM_ADD_INI_FAVORITES_SEARCH_MSG();
// wParam: the saved search to remove. Non-zero when removed.
platform::UINT RWM_REMOVE_INI_FAVORITES_SEARCH_MSG();
// wParam: the address of the new default name, or 0 to clear it. Non-zero on success.
platform::UINT RWM_UPDATE_DEFAULT_QUERY_NAME();
