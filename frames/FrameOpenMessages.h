#pragma once
// The registered messages of the open path: studies and series sent to frames and shown, the
// image requests and the hanging data. Sent inside the process only (the image completion is
// posted by the download threads); what a message carries:
//   RWM_SEND_STUDY_TO_FRAMES_MSG        sent; wParam AStudy*, lParam CFrameWndArray* (the sender's)
//   RWM_SEND_SERIES_TO_FRAMES_MSG       sent; wParam CASeriesArray*, lParam CFrameWndArray*
//   RWM_SEND_SERIES_HANGING_TO_FRAMES_MSG  sent; wParam CHangingSeriesDataArray*, lParam CFrameWndArray*
//   RWM_DISPLAY_STUDY_MSG               sent; wParam bit 0 Ctrl, bit 1 second display; lParam AStudy*;
//                                       result 1 shown
//   RWM_DISPLAY_SERIES_MSG              sent; wParam Ctrl; lParam ASeries*; result the AWindow* or 0
//   RWM_CHECK_FOR_STUDY_MSG             sent; lParam AStudy* (live); result 1 handled
//   RWM_NOTIFY_OPEN_SERIES_MSG          sent; wParam 0 CASeriesArray*, 1 AStudy*, 2 ASeries*; result
//                                       1 when the user declined the download
//   RWM_NOTIFY_CLOSE_SERIES_MSG         sent; wParam 1; lParam AStudy*
//   RWM_CHANGE_SERIES_STATE             sent by the image frame; wParam the state code
//   RWM_GET_SERIES_DICOM_FILES_MSG      sent; wParam mode 0-6; lParam ASeries*
//   RWM_GET_SERIES_DICOM_FILES_FIRST_ONLY_MSG  sent; lParam CASeriesArray*
//   RWM_GET_STUDY_DICOM_FILES_MSG       sent; lParam AStudy*
//   RWM_GLOBB_CONFLICT_FOR_VARIOUS_SERVERS_MSG  sent or posted; no parameters
//   RWM_GET_REGULAR_IMAGES_SERIES_COUNT_MSG  sent; wParam const CObjID* of a study; result the count
//   RWM_OPEN_HANGING_DATA_MSG           sent; wParam Ctrl; lParam HangingData* (the sender's)
//   RWM_ADD_SERIES_HANGING_DATA_MSG     sent; wParam Ctrl; lParam CHangingSeriesDataArray*
//   RWM_SWAP_PATIENTS_MSG               sent by the image frame; lParam the other monitor's image
//                                       frame (or its CBaseFrame*)
//   RWM_OPEN_SIMPLE_HANGING_DATA_MSG    sent; lParam HangingData*
//   RWM_LINKAGE_HANGING_DATA            sent; lParam HangingData*
// RWM_GET_STUDY_DICOM_KEYIMAGE_FILES_MSG and RWM_MONITOR_GET_SELECTED_MSG are declared by the browser.

#include "platform/Types.h"

platform::UINT RWM_SEND_STUDY_TO_FRAMES_MSG();
platform::UINT RWM_SEND_SERIES_TO_FRAMES_MSG();
platform::UINT RWM_SEND_SERIES_HANGING_TO_FRAMES_MSG();
platform::UINT RWM_DISPLAY_STUDY_MSG();
platform::UINT RWM_DISPLAY_SERIES_MSG();
platform::UINT RWM_CHECK_FOR_STUDY_MSG();
platform::UINT RWM_NOTIFY_OPEN_SERIES_MSG();
platform::UINT RWM_NOTIFY_CLOSE_SERIES_MSG();
platform::UINT RWM_CHANGE_SERIES_STATE();
platform::UINT RWM_GET_SERIES_DICOM_FILES_MSG();
platform::UINT RWM_GET_SERIES_DICOM_FILES_FIRST_ONLY_MSG();
platform::UINT RWM_GET_STUDY_DICOM_FILES_MSG();
platform::UINT RWM_GLOBB_CONFLICT_FOR_VARIOUS_SERVERS_MSG();
platform::UINT RWM_GET_REGULAR_IMAGES_SERIES_COUNT_MSG();
platform::UINT RWM_OPEN_HANGING_DATA_MSG();
platform::UINT RWM_ADD_SERIES_HANGING_DATA_MSG();
platform::UINT RWM_SWAP_PATIENTS_MSG();
platform::UINT RWM_OPEN_SIMPLE_HANGING_DATA_MSG();
platform::UINT RWM_LINKAGE_HANGING_DATA();
