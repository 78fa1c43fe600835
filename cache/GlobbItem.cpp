/*
 * Fills the two special kinds of record, one for a file and one for a study; fields not named in a
 * constructor keep their defaults.
 */
#include "cache/GlobbItem.h"

#include <utility>

CGlobbItem::CGlobbItem(std::string patientId, std::string studyUid, std::string seriesUid, std::string imageName,
                       std::string objectFileName)
    : m_strPatientID(std::move(patientId)), m_strStudyUID(std::move(studyUid)), m_strSeriesUID(std::move(seriesUid)),
      m_strImageName(std::move(imageName)), m_strObjectFileName(std::move(objectFileName))
{}

// Server nickname and site come from the study alone, so GetPatientObjID pairs the patient's UID
// with the study's server.
CGlobbItem::CGlobbItem(platform::WindowHandle ownerWindow, CBaseFrame* ownerFrame, const CObjID& study,
                       const CObjID& patient, bool restored)
    : m_strPatientID(patient.GetUID()), m_strStudyUID(study.GetUID()), m_strServerNick(study.GetServerNick()),
      m_Facility(study.GetFacility()), m_hOwnerWindow(ownerWindow), m_pOwnerFrame(ownerFrame), m_bRestored(restored)
{}
