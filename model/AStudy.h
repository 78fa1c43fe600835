#pragma once
// AStudy: one study of a patient. This is the least the image object needs (identity, the
// texts it reads, the owned series, key objects and presentation states, the window rule);
// the study model completes it.

#include "foundation/ObjID.h"

#include <memory>
#include <string>
#include <vector>

class APatient;
class ASeries;
class CKeyObject;
class CPresentationState;
class CStructuredReport;

class AStudy {
public:
    AStudy();
    virtual ~AStudy();
    AStudy(const AStudy&) = delete;
    AStudy& operator=(const AStudy&) = delete;

    // False when the modality group of the study's modality is CR, SC, NM, MG, RF or MR
    // (each image keeps its own window), true otherwise (a series shares one window).
    bool UsesSeriesWindow() const;

    // Appends a series the study then owns and sets its owner.
    ASeries* AddSeries(std::unique_ptr<ASeries> series);

    CObjID objID;
    std::string StudyDate;
    std::string StudyTime;
    std::string BodyPart;
    std::string Modality;
    std::string Comparison;
    int StudyNumber = 0;
    APatient* patient = nullptr;  // not owned
    std::string Origin;           // "RestoredFromLocalCache" for a study restored from the cache
    std::string AETitle;
    std::vector<std::unique_ptr<ASeries>> series;
    std::vector<std::unique_ptr<CKeyObject>> keyObjects;
    std::vector<std::unique_ptr<CPresentationState>> presentationStates;
    std::vector<std::unique_ptr<CStructuredReport>> structuredReports;
};
