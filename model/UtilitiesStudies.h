#pragma once
// CUtilities answers about patients, studies and images for the lists, views and frames:
// demographics corrected by a study's reconciliation record, the facility of a study, study
// orderings, mammography view names, report files, preset order, status tests and the
// question before a large download.

#include "config/DataFromINI.h"
#include "foundation/ObjID.h"

#include <memory>
#include <string>
#include <vector>

class APatient;
class AStudy;
class ASeries;
class DcmItem;
class QWidget;
struct CWorkspacePatientEntry;

namespace CUtilities {

// The patient's values, each replaced by its line of the study's reconciliation record when
// the record has it; nothing is set without a patient.
void GetPatientDemographics(const APatient* patient, const AStudy* study, std::string& patientId, std::string& name,
                            std::string& sex, std::string& birthDate);
CObjID GetPatientObjId(const APatient* patient, const AStudy* study);
std::string GetPatientName(const APatient* patient, const AStudy* study);
std::string GetPatientSex(const APatient* patient, const AStudy* study);
std::string GetPatientBirthDate(const APatient* patient, const AStudy* study);
CObjID GetWorkspacePatientObjId(const CWorkspacePatientEntry* entry);
std::string GetWorkspacePatientName(const CWorkspacePatientEntry* entry);
CFacility GetStudyFacility(const AStudy* study);
// A new patient made of the reconciled values, with its folders in the image cache; null
// when both are missing.
std::unique_ptr<APatient> MakePatientWithOverrides(const APatient* patient, const AStudy* study);

// Study comparators (<0, 0, >0); a missing study sorts after every study.
int CompareStudyDateAcending(const AStudy* a, const AStudy* b);
int CompareStudyDateDecending(const AStudy* a, const AStudy* b);
int CompareStudyRegionAcending(const AStudy* a, const AStudy* b);
int CompareStudyRegionDecending(const AStudy* a, const AStudy* b);
int CompareStudyModalityAcending(const AStudy* a, const AStudy* b);
int CompareStudyModalityDecending(const AStudy* a, const AStudy* b);
// Stable sort by kind 1..6 (date, date descending, region, region descending, modality,
// modality descending); other kinds leave the array alone.
void SortStudies(AStudy** studies, int count, int kind);
// Numbers the studies of the study's patient 1..n, newest first.
bool RenumberStudies(AStudy* study);

bool IsReportStatusFinal(const std::string& status);
bool IsNewStudyStatus(const std::string& status);
// "RCC", "LMLO-RL", "CV", ... from the view code, laterality, modifier and intent; else the
// series description when it is a view name; else empty.
std::string GetMammoViewName(DcmItem* dataset);
// 0 .pdf, 1 .hrpt, 2 .rpt of the first name, 3 .rpt of the second name, 4 none found.
int GetReportFileName(const std::string& folder, const std::string& firstName, const std::string& secondName,
                      std::string& path, bool skipPdf);
// Drops the remembered answer of the PDF viewer test.
void FreeSharedBuffer();
// Where the preset belongs in the sorted preset list; -1 when one of the same modality and
// name is there.
int FindPresetInsertIndex(const CDataFromINI::CWindowsPreset& preset);
// The same rule over any list of presets (the presets page's rows): after the first entry whose
// modality is not less, among that modality's names (texts compared byte by byte).
int FindPresetInsertIndex(const std::vector<CDataFromINI::CWindowsPreset>& presets,
                          const CDataFromINI::CWindowsPreset& preset);
// 1 when the user declined a large download of the series' uncached images, else 0.
int CheckSeriesDownloadSize(QWidget* parent, const std::vector<ASeries*>& series);

}  // namespace CUtilities

// True when a key object of the study lists the SOP instance UID (ignoring case).
bool IsKeyImageFile(const AStudy* study, const std::string& sopInstanceUid);
