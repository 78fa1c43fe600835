#pragma once
// The study-status record the patient view and the frame's status requests build; the handler
// of the message that carries it owns it.

#include "foundation/ObjID.h"

#include <string>

struct UpdateStudyStatusParameters {
    std::string serverNickname;
    CObjID patient;
    CObjID study;
    std::string keyImages;
    std::string studyStatus;
    unsigned char urgentActionNeeded = 0;
    unsigned char discordanceActionNeeded = 0;
    int discordanceCode = 0;
    std::string holdText;
    unsigned char last = 0;  // only the frame's status-change request fills it
};
