#pragma once
// One object (image, presentation state, key object) or one study handed between the
// download threads, the frames, the prefetch thread and the cache writer, and the file
// record the cache manager queues for deletion. Whoever receives one in a message owns it.

#include "foundation/Facility.h"
#include "foundation/ObjID.h"
#include "platform/Window.h"

#include <cstdint>
#include <memory>
#include <string>

class CBaseFrame;

class CGlobbItem {
public:
    CGlobbItem() = default;
    // A file record: the other fields as in the default constructor.
    CGlobbItem(std::string patientId, std::string studyUid, std::string seriesUid, std::string imageName,
               std::string objectFileName);
    // A study record for the frame that asked for the study.
    CGlobbItem(platform::WindowHandle ownerWindow, CBaseFrame* ownerFrame, const CObjID& study, const CObjID& patient,
               bool restored);
    virtual ~CGlobbItem() = default;
    CGlobbItem(const CGlobbItem&) = default;
    CGlobbItem& operator=(const CGlobbItem&) = default;

    std::unique_ptr<CGlobbItem> Clone() const { return std::make_unique<CGlobbItem>(*this); }

    // Server nickname, site and patient ID (text 1).
    CObjID GetPatientObjID() const { return CObjID(m_strServerNick, m_Facility, m_strPatientID); }
    // Server nickname, site and study UID (text 2).
    CObjID GetStudyObjID() const { return CObjID(m_strServerNick, m_Facility, m_strStudyUID); }

    std::string m_strPatientID;
    std::string m_strStudyUID;
    std::string m_strSeriesUID;
    std::string m_strImageName;
    std::string m_strObjectFileName;  // as listed in CACHE_GLOBB.ImageFilename
    std::string m_strLocalFileName;
    std::string m_strText7;  // three texts no producer fills; carried and copied only
    std::string m_strText8;
    std::string m_strText9;
    std::string m_strRetrieveMethod;  // "C_MOVE" or "C_GET", empty when not set
    std::string m_strServerNick;
    CFacility m_Facility;
    std::string m_strFurtherText;  // carried and copied only
    platform::WindowHandle m_hOwnerWindow = platform::WindowHandle::Null;
    std::int32_t m_nCacheStatus = 0;
    CBaseFrame* m_pOwnerFrame = nullptr;  // not owned
    bool m_bRestored = false;
};
