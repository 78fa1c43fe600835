#pragma once
// The registered messages that end in the monitor frames and that no lower folder declares.
// Names the lower folders already declare are used from there: RWM_GET_MONITORID
// (cache/CacheProcessThread.h), RWM_GET_ISSEARCHLOCALMODE (net/StudyPrefetch.h), the queue
// notices (net/DownloadThread.h), RWM_IS_SEARCHING_NOW_MSG and the list messages
// (browser/BrowserMessages.h), the cine messages (display/PlayCineCtrl.h).
//
// They are sent or posted inside the process only; what a message carries:
//   RWM_GET_ISDICOMDIRMODE             sent; result 1 in DICOMDIR mode, else 0
//   RWM_LOW_QUALITY_WARNING_MESSAGE    posted; no parameters
//   RWM_STATUS_APPEND_PIXVAL           posted or sent; wParam a PixelValueRecord* the frame owns
//   RWM_STATUS_APPEND_USPIXMEASURES    sent; wParam (or lParam) a const Json::Value* the sender keeps
//   RWM_UPDATE_STATUSBAR_WINDOWSLEVEL  posted or sent; no parameters
//   RWM_RECREATE_TOOLBARS              sent; no parameters; result 0
//   RWM_LOAD_SELECTED_PATIENT_MSG, RWM_STUDY_LIST_CLEAR_MSG  posted to the list views

#include "platform/Types.h"

platform::UINT RWM_GET_ISDICOMDIRMODE();
platform::UINT RWM_LOW_QUALITY_WARNING_MESSAGE();
platform::UINT RWM_STATUS_APPEND_PIXVAL();
platform::UINT RWM_STATUS_APPEND_USPIXMEASURES();
platform::UINT RWM_UPDATE_STATUSBAR_WINDOWSLEVEL();
platform::UINT RWM_RECREATE_TOOLBARS();
platform::UINT RWM_LOAD_SELECTED_PATIENT_MSG();
platform::UINT RWM_STUDY_LIST_CLEAR_MSG();
