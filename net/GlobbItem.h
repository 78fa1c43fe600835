#pragma once
// The cache record of one downloaded object as the cache writer receives it. Only the fields
// the download machinery fills are here; the cache writer owns the record's meaning.

#include "foundation/Facility.h"
#include "platform/Window.h"

#include <string>

class CGlobbItem {
public:
    virtual ~CGlobbItem() = default;

    std::string PatientID;
    std::string StudyUID;
    std::string SeriesUID;
    std::string ImageName;
    std::string ObjectName;
    std::string LocalFileName;
    int CacheStatus = -1;
    std::string ServerNickname;
    CFacility Facility;
    platform::WindowHandle OwnerWindow = platform::WindowHandle::Null;
};
