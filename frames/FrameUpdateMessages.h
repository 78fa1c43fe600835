#pragma once
// The registered messages of the server update messages, the studies opened for them and the
// DICOMDIR modes of the frames; what a message carries:
//   RWM_UPDATE_MESSAGE_MSG            posted by the download threads; wParam the chain's token,
//                                     payload the VostWorksMessageList (or none)
//   RWM_LOCAL_UPDATE_MESSAGE_MSG      inside the process only; wParam flags (2: statuses changed),
//                                     payload a CBaseFrame::LocalUpdateRecord
//   RWM_GLOBA_STUDY_MSG               posted; payload a ServerStudyRequest with the study key
//   RWM_GLOBA_STUDIES_MSG             posted; payload a ServerStudyRequest with the study's
//                                     identity key
//   RWM_LOAD_RADIOLOGIST_STUDIES      posted; payload a ServerStudyRequest (no key)
//   RWM_SEND_SERIES_TO_DICOMDIR_MSG   sent; wParam CASeriesArray*, lParam the target CBaseFrame*
//   RWM_SEND_STUDY_TO_DICOMDIR_MSG    sent; wParam AStudy*, lParam the target CBaseFrame*

#include "platform/Types.h"

#include <string>

// What the completion of a request for a server message's study carries: the server by its
// nickname (looked up when the answer arrives) and the study's key.
struct ServerStudyRequest {
    std::string server;
    std::string key;
};

platform::UINT RWM_UPDATE_MESSAGE_MSG();
platform::UINT RWM_LOCAL_UPDATE_MESSAGE_MSG();
platform::UINT RWM_GLOBA_STUDY_MSG();
platform::UINT RWM_GLOBA_STUDIES_MSG();
platform::UINT RWM_LOAD_RADIOLOGIST_STUDIES();
platform::UINT RWM_SEND_SERIES_TO_DICOMDIR_MSG();
platform::UINT RWM_SEND_STUDY_TO_DICOMDIR_MSG();
