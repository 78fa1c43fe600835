/*
 * Adds a fixed table of further DICOM element names to the DCMTK data dictionary and finds
 * dictionary entries by keyword. A row whose tag is already taken in the toolkit's dictionary goes
 * to one of two alias dictionaries, so one tag can be found under several names. A search by name
 * asks the memory of names, walks the toolkit's dictionary, then loads and searches the aliases,
 * and remembers what it found. The locks nest in one order: alias lock, the toolkit's dictionary
 * lock, the memory's own mutex. Entries handed out stay the property of their dictionary.
 */
#include "imaging/PrivateDictionary.h"

#include "foundation/VostCriticalSection.h"

#include "dcmtk/dcmdata/dcdicent.h"
#include "dcmtk/dcmdata/dcvr.h"

#include <array>
#include <atomic>
#include <mutex>
#include <string>
#include <unordered_map>

namespace {

// clang-format off
constexpr std::array<PrivateDictionaryRow, 527> kRows = {{
    {0x0019, 0x0005, "FH Angulation", "DS", 1, 1, "PHILIPS MR/PART"},
    {0x0019, 0x0008, "PatientOrientation1", "IS", 1, 1, "PHILIPS MR/PART"},
    {0x0019, 0x0009, "PatientOrientation2", "IS", 1, 1, "PHILIPS MR/PART"},
    {0x0019, 0x000C, "FHOffcenter", "DS", 1, 1, "PHILIPS MR/PART"},
    {0x0019, 0x0050, "NumberOfAveragesCurrent", "IS", 1, 1, "SIEMENS MR VA0  GEN"},
    {0x0021, 0x0049, "MIPStartSlice Name=", "IS", 1, 1, "SIEMENS MR VA0  GEN"},
    {0x0021, 0x00FF, "VostPrivateCreatorDataElement", "LO", 1, 1, "VOST Systems, Inc."},
    {0x0021, 0xFF00, "VostPersonInformationSequence", "SQ", 1, 1, "VOST Systems, Inc."},
    {0x0021, 0xFF01, "VostPersonID", "LO", 1, 1, "VOST Systems, Inc."},
    {0x0021, 0xFF02, "VostPersonName", "PN", 1, 1, "VOST Systems, Inc."},
    {0x0021, 0xFF03, "VostPersonRole", "LO", 1, 1, "VOST Systems, Inc."},
    {0x0021, 0xFF04, "VostPersonHomePhone", "SH", 1, 1, "VOST Systems, Inc."},
    {0x0021, 0xFF05, "VostPersonWorkPhone", "SH", 1, 1, "VOST Systems, Inc."},
    {0x0021, 0xFF06, "VostPersonCellPhone", "SH", 1, 1, "VOST Systems, Inc."},
    {0x0021, 0xFF07, "VostPersonPagerPhone", "SH", 1, 1, "VOST Systems, Inc."},
    {0x0021, 0xFF08, "VostPersonFaxPhone", "SH", 1, 1, "VOST Systems, Inc."},
    {0x0021, 0xFF09, "VostPersonEMail", "LO", 1, 1, "VOST Systems, Inc."},
    {0x0021, 0xFF0A, "VostPersonAddress", "ST", 1, 1, "VOST Systems, Inc."},
    {0x0021, 0xFF0B, "VostPersonPassword", "LO", 1, 1, "VOST Systems, Inc."},
    {0x0021, 0xFF0C, "VostPersonEmergencyPhone", "SH", 1, 1, "VOST Systems, Inc."},
    {0x0021, 0xFF0D, "VostPhysicianID", "LO", 1, 1, "VOST Systems, Inc."},
    {0x0021, 0xFF11, "VostOriginalPatientID", "LO", 1, 1, "VOST Systems, Inc."},
    {0x0021, 0xFF12, "VostOriginalStudyInstanceUID", "UI", 1, 1, "VOST Systems, Inc."},
    {0x0021, 0xFF13, "VostOriginalSeriesInstanceUID", "UI", 1, 1, "VOST Systems, Inc."},
    {0x0021, 0xFF14, "VostMasterAccessionNumber", "LO", 1, 1, "VOST Systems, Inc."},
    {0x0021, 0xFF15, "VostOrderCategory", "LO", 1, 1, "VOST Systems, Inc."},
    {0x0021, 0xFF16, "VostPatientICN", "LO", 1, 1, "VOST Systems, Inc."},
    {0x0021, 0xFF17, "VostPatientDFS", "LO", 1, 1, "VOST Systems, Inc."},
    {0x0021, 0xFF1F, "VostGenericString", "LT", 1, 1, "VOST Systems, Inc."},
    {0x0021, 0xFF20, "VostQCStudyAssignedBy", "LO", 1, 1, "VOST Systems, Inc."},
    {0x0021, 0xFF21, "VostQCStudySplitBy", "LO", 1, 1, "VOST Systems, Inc."},
    {0x0021, 0xFF22, "VostQCStudyMovedBy", "LO", 1, 1, "VOST Systems, Inc."},
    {0x0021, 0xFF23, "VostQCStudyEditedBy", "LO", 1, 1, "VOST Systems, Inc."},
    {0x0021, 0xFF24, "VostQCSeriesSplitBy", "LO", 1, 1, "VOST Systems, Inc."},
    {0x0021, 0xFF25, "VostQCSeriesMovedBy", "LO", 1, 1, "VOST Systems, Inc."},
    {0x0021, 0xFF26, "VostQCSeriesEditedBy", "LO", 1, 1, "VOST Systems, Inc."},
    {0x0021, 0xFF27, "VostQCImageMovedBy", "LO", 1, 1, "VOST Systems, Inc."},
    {0x0021, 0xFF28, "VostQCImageEditedBy", "LO", 1, 1, "VOST Systems, Inc."},
    {0x0021, 0xFF30, "VostQCDoneTime", "TM", 1, 1, "VOST Systems, Inc."},
    {0x0021, 0xFF31, "VostQCLastModificationTime", "TM", 1, 1, "VOST Systems, Inc."},
    {0x0021, 0xFF32, "VostQCImageAcceptedBy", "LO", 1, 1, "VOST Systems, Inc."},
    {0x0021, 0xFF33, "VostQCImageRejectedBy", "LO", 1, 1, "VOST Systems, Inc."},
    {0x0021, 0xFF34, "VostQCDoneDate", "DA", 1, 1, "VOST Systems, Inc."},
    {0x0021, 0xFF35, "VostQCLastModificationDate", "DA", 1, 1, "VOST Systems, Inc."},
    {0x0021, 0xFF50, "VostQCDeletionRequested", "LO", 1, 1, "VOST Systems, Inc."},
    {0x0021, 0xFF90, "VostOriginalSenderAETitle", "AE", 1, 1, "VOST Systems, Inc."},
    {0x0021, 0xFF91, "VostSoftwareTitle", "LO", 1, 1, "VOST Systems, Inc."},
    {0x0021, 0xFF92, "VostSoftwareVersion", "SH", 1, 1, "VOST Systems, Inc."},
    {0x0021, 0xFF93, "VostSerialNumber", "LO", 1, 1, "VOST Systems, Inc."},
    {0x0021, 0xFFA0, "VostObjectActionSequence", "SQ", 1, 1, "VOST Systems, Inc."},
    {0x0021, 0xFFA1, "VostObjectAction", "ST", 1, 1, "VOST Systems, Inc."},
    {0x0021, 0xFFA2, "VostObjectActionDate", "DA", 1, 1, "VOST Systems, Inc."},
    {0x0021, 0xFFA3, "VostObjectActionTime", "TM", 1, 1, "VOST Systems, Inc."},
    {0x0021, 0xFFA4, "VostObjectActionUser", "SH", 1, 1, "VOST Systems, Inc."},
    {0x0021, 0xFFA5, "VostLocalAETitle", "AE", 1, 1, "VOST Systems, Inc."},
    {0x0021, 0xFFA6, "VostLocalIPAddress", "SH", 1, 1, "VOST Systems, Inc."},
    {0x0021, 0xFFA7, "VostRemoteAETitle", "AE", 1, 1, "VOST Systems, Inc."},
    {0x0021, 0xFFA8, "VostRemoteIPAddress", "SH", 1, 1, "VOST Systems, Inc."},
    {0x0008, 0x0108, "ModifierItemCount", "IS", 1, 1, nullptr},
    {0x0008, 0x0109, "ModifierPropertyGroup", "SH", 1, -1, nullptr},
    {0x0008, 0x010A, "ModifierContextIDGroup", "IS", 1, -1, nullptr},
    {0x0008, 0x010E, "ModifierProperty", "SH", 1, 1, nullptr},
    {0x0018, 0x1122, "GantryDetectorMotion", "LO", 1, 1, nullptr},
    {0x0040, 0x052A, "SpecimenCollectionTime", "TM", 1, 1, nullptr},
    {0x0040, 0x053A, "SpecimenCollectionProcedureCodeSequence", "SQ", 1, 1, nullptr},
    {0x0040, 0x054A, "SpecimenCollectionProcedureDescription", "ST", 1, 1, nullptr},
    {0x0040, 0x055A, "SpecimenProcessingProcedureDescription", "ST", 1, 1, nullptr},
    {0x0040, 0x056A, "SpecimenProcessingProcedureCodeSequence", "SQ", 1, 1, nullptr},
    {0x0040, 0x057A, "SourceSpecimenNumber", "ST", 1, 1, nullptr},
    {0x0040, 0x058A, "SpecimenTypeDescription", "ST", 1, 1, nullptr},
    {0x0040, 0x05AA, "SpecimenFixationDescription", "ST", 1, -1, nullptr},
    {0x0040, 0x05BA, "SpecimenFixationCodeSequence", "SQ", 1, 1, nullptr},
    {0x0040, 0x05CA, "SpecimenStainDescription", "ST", 1, -1, nullptr},
    {0x0040, 0x05DA, "SpecimenStainCodeSequence", "SQ", 1, 1, nullptr},
    {0x0040, 0x05E4, "SpecimenCounterStainDescription", "ST", 1, -1, nullptr},
    {0x0040, 0x05E8, "SpecimenCounterStainCodeSequence", "SQ", 1, 1, nullptr},
    {0x0040, 0x05EA, "SpecimenExtractionDescription", "ST", 1, -1, nullptr},
    {0x0040, 0x05FA, "SpecimenExtractionCodeSequence", "SQ", 1, 1, nullptr},
    {0x0040, 0x060A, "SpecimenHybridizationDescription", "ST", 1, -1, nullptr},
    {0x0040, 0x061A, "SpecimenHybridizationCodeSequence", "SQ", 1, 1, nullptr},
    {0x0040, 0x062A, "HybridizationAmplificationDescription", "ST", 1, -1, nullptr},
    {0x0040, 0x063A, "HybridizationAmplificationCodeSequence", "SQ", 1, 1, nullptr},
    {0x0040, 0x064A, "CollectingPhysician", "PN", 1, 1, nullptr},
    {0x0040, 0x065A, "DescriptionOfSpecimenByCollectingPhysician", "LT", 1, 1, nullptr},
    {0x0040, 0x066A, "SpecimenHandlingPrecautions", "ST", 1, -1, nullptr},
    {0x0040, 0x067A, "SpecimenHandlingSpecialRequirements", "ST", 1, -1, nullptr},
    {0x0040, 0x068A, "ReasonForTheAccession", "ST", 1, -1, nullptr},
    {0x0040, 0x069A, "SubmittingPhysicianCommentsAboutAccession", "ST", 1, 1, nullptr},
    {0x0040, 0x06AA, "SubmittingPhysicianOfAccession", "PN", 1, 1, nullptr},
    {0x0040, 0x06BA, "SubmittingService", "LO", 1, 1, nullptr},
    {0x0040, 0x06CA, "SpecimenAccessionNumber", "LO", 1, 1, nullptr},
    {0x0040, 0x06DA, "CreationDateOfAccession", "DA", 1, 1, nullptr},
    {0x0040, 0x06EA, "CreationTimeOfAccession", "TM", 1, 1, nullptr},
    {0x0040, 0x070A, "SlideLabel", "LO", 1, 1, nullptr},
    {0x0040, 0x075A, "RotationAngleOfSlide", "FL", 1, 1, nullptr},
    {0x0040, 0x076A, "SlideThickness", "FL", 1, 1, nullptr},
    {0x0040, 0x077A, "CoverslipThickness", "FL", 1, 1, nullptr},
    {0x0040, 0x078A, "ObjectiveMagnification", "FL", 1, 1, nullptr},
    {0x0040, 0x079A, "ObjectiveNumericalAperture", "FL", 1, 1, nullptr},
    {0x0040, 0x07A4, "SecondaryObjectiveMagnification", "FL", 1, 1, nullptr},
    {0x0040, 0x07A8, "SecondaryObjectiveNumericalAperture", "FL", 1, 1, nullptr},
    {0x0040, 0x07AA, "TubeFactor", "FL", 1, 1, nullptr},
    {0x0040, 0x07BA, "CondenserNumericalAperture", "FL", 1, 1, nullptr},
    {0x0040, 0x07C4, "SecondaryCondenserNumericalAperture", "FL", 1, 1, nullptr},
    {0x0040, 0x07CA, "ObjectiveImmersion", "CS", 1, 1, nullptr},
    {0x0040, 0x07DA, "CondenserImmersion", "CS", 1, 1, nullptr},
    {0x0040, 0x07E4, "SecondaryObjectiveImmersion", "CS", 1, 1, nullptr},
    {0x0040, 0x07E8, "SecondaryCondenserImmersion", "CS", 1, 1, nullptr},
    {0x0040, 0x07EA, "LightSourceCodeSequence", "SQ", 1, 1, nullptr},
    {0x0040, 0x07FA, "LightSourceDescription", "ST", 1, -1, nullptr},
    {0x0040, 0x080A, "ColorTemperature", "FL", 1, 1, nullptr},
    {0x0040, 0x081A, "Polarization", "CS", 1, 1, nullptr},
    {0x0040, 0x082A, "CorrectionFilterCodeSequence", "SQ", 1, 1, nullptr},
    {0x0040, 0x083A, "CorrectionFilterDescription", "ST", 1, -1, nullptr},
    {0x0040, 0x084A, "ExcitationFilterCodeSequence", "SQ", 1, 1, nullptr},
    {0x0040, 0x085A, "ExcitationFilterDescription", "ST", 1, -1, nullptr},
    {0x0040, 0x086A, "EmissionFilterCodeSequence", "SQ", 1, 1, nullptr},
    {0x0040, 0x087A, "EmissionFilterDescription", "ST", 1, -1, nullptr},
    {0x0040, 0x088A, "IlluminationMethodologyCodeSequence", "SQ", 1, 1, nullptr},
    {0x0040, 0x089A, "IlluminationMethodologyDescription", "ST", 1, -1, nullptr},
    {0x0040, 0x08AA, "CollectedLightType", "CS", 1, 1, nullptr},
    {0x0040, 0x08BA, "CollectedLightDescription", "ST", 1, 3, nullptr},
    {0x0040, 0x08CA, "PolarizationAngle", "FL", 1, 1, nullptr},
    {0x0040, 0x08D4, "ConfocalFocalSpotSize", "FL", 1, 1, nullptr},
    {0x0040, 0x08E8, "RealNumber", "FL", 1, 1, nullptr},
    {0x0040, 0x08F8, "LightIntensityAtImagingSubjectSequence", "SQ", 1, 1, nullptr},
    {0x0040, 0x2002, "ImagingServiceRequestDescription", "LO", 1, 1, nullptr},
    {0x0040, 0xA0A0, "ProcedureReferencedTypeOfData", "CS", 1, 1, nullptr},
    {0x0040, 0xA16A, "ProcedureBibliographicsCitation", "ST", 1, 1, nullptr},
    {0x0040, 0xA992, "ProcedureUniformResourceLocator", "ST", 1, 1, nullptr},
    {0x0050, 0x0030, "CodedInterventionDeviceSequence", "SQ", 1, 1, nullptr},
    {0x0054, 0x1003, "ImagePixelDataInterpretation", "CS", 1, 1, nullptr},
    {0x1000, 0x0001, "RunLengthTriplet", "US", 3, 3, nullptr},
    {0x1000, 0x0002, "HuffmanTableSize", "US", 1, 1, nullptr},
    {0x1000, 0x0003, "HuffmanTableTriplet", "US", 3, 3, nullptr},
    {0x1000, 0x0004, "ShiftTableSize", "US", 1, 1, nullptr},
    {0x1000, 0x0005, "ShiftTableTriplet", "US", 3, 3, nullptr},
    {0x2005, 0x105F, "PhilipsMRImagingDD001", "LT", 1, 1, nullptr},
    {0x0004, 0x1142, "FileSetCharacterSet", "CS", 1, 1, nullptr},
    {0x0004, 0x1200, "RootDirectoryFirstRecord", "UL", 1, 1, nullptr},
    {0x0004, 0x1202, "RootDirectoryLastRecord", "UL", 1, 1, nullptr},
    {0x0004, 0x1400, "NextDirectoryRecordOffset", "UL", 1, 1, nullptr},
    {0x0004, 0x1420, "LowerLevelDirectoryOffset", "UL", 1, 1, nullptr},
    {0x0004, 0x1504, "MRDRDirectoryRecordOffset", "UL", 1, 1, nullptr},
    {0x0004, 0x1600, "NumberOfReferences", "UL", 1, 1, nullptr},
    {0x0008, 0x0001, "LengthToEnd", "UL", 1, 1, nullptr},
    {0x0008, 0x0023, "ImageDate", "DA", 1, 1, nullptr},
    {0x0008, 0x0024, "OverlayDate", "DA", 1, 1, nullptr},
    {0x0008, 0x0025, "CurveDate", "DA", 1, 1, nullptr},
    {0x0008, 0x0033, "ImageTime", "TM", 1, 1, nullptr},
    {0x0008, 0x0034, "OverlayTime", "TM", 1, 1, nullptr},
    {0x0008, 0x0035, "CurveTime", "TM", 1, 1, nullptr},
    {0x0008, 0x0040, "OldDataSetType", "US", 1, 1, nullptr},
    {0x0008, 0x0041, "OldDataSetSubtype", "LO", 1, 1, nullptr},
    {0x0008, 0x0042, "NuclearMedicineSeriesType", "CS", 1, 1, nullptr},
    {0x0008, 0x0061, "StudyModalities", "CS", 1, -1, nullptr},
    {0x0008, 0x0094, "ReferringPhysicianTelephoneNumber", "SH", 1, -1, nullptr},
    {0x0008, 0x0106, "MappingResourceVersion", "DT", 1, 1, nullptr},
    {0x0008, 0x0107, "ReferencedCodeSequenceModifier", "DT", 1, 1, nullptr},
    {0x0008, 0x010B, "ModifierPropertyContextID", "CS", 1, 1, nullptr},
    {0x0008, 0x1000, "NetworkID", "AE", 1, 1, nullptr},
    {0x0008, 0x1048, "PhysicianOfRecord", "PN", 1, -1, nullptr},
    {0x0008, 0x1060, "PhysicianReadingStudy", "PN", 1, -1, nullptr},
    {0x0008, 0x1070, "OperatorName", "PN", 1, -1, nullptr},
    {0x0008, 0x1080, "AdmittingDiagnosisDescription", "LO", 1, -1, nullptr},
    {0x0008, 0x1084, "AdmittingDiagnosisCodeSequence", "SQ", 1, 1, nullptr},
    {0x0008, 0x1100, "ReferencedResultsSequence", "SQ", 1, 1, nullptr},
    {0x0008, 0x1111, "ReferencedStudyComponentSequence", "SQ", 1, 1, nullptr},
    {0x0008, 0x1130, "ReferencedOverlaySequence", "SQ", 1, 1, nullptr},
    {0x0008, 0x1145, "ReferencedCurveSequence", "SQ", 1, 1, nullptr},
    {0x0008, 0x2130, "EventElapsedTime", "DS", 1, -1, nullptr},
    {0x0008, 0x2132, "EventTimerName", "LO", 1, -1, nullptr},
    {0x0008, 0x2200, "TransducerPosition", "CS", 1, 1, nullptr},
    {0x0008, 0x2204, "TransducerOrientation", "CS", 1, 1, nullptr},
    {0x0008, 0x2208, "AnatomicStructure", "CS", 1, 1, nullptr},
    {0x0008, 0x2240, "TransducerPositionSequence", "SQ", 1, 1, nullptr},
    {0x0008, 0x2242, "TransducerPositionModifierSequence", "SQ", 1, 1, nullptr},
    {0x0008, 0x2244, "TransducerOrientationSequence", "SQ", 1, 1, nullptr},
    {0x0008, 0x2246, "TransducerOrientationModifierSequence", "SQ", 1, 1, nullptr},
    {0x0008, 0x2251, "AnatomicStructureSpaceOrRegionCodeSequence", "SQ", 1, 1, nullptr},
    {0x0008, 0x2253, "AnatomicPortalOfEntranceCodeSequence", "SQ", 1, 1, nullptr},
    {0x0008, 0x2255, "AnatomicApproachDirectionCodeSequence", "SQ", 1, 1, nullptr},
    {0x0008, 0x2256, "AnatomicPerspectiveDescription", "ST", 1, 1, nullptr},
    {0x0008, 0x2257, "AnatomicPerspectiveCodeSequence", "SQ", 1, 1, nullptr},
    {0x0008, 0x2258, "AnatomicLocationOfExaminingInstrumentDescription", "ST", 1, 1, nullptr},
    {0x0008, 0x2259, "AnatomicLocationOfExaminingInstrumentCodeSequence", "SQ", 1, 1, nullptr},
    {0x0008, 0x225A, "AnatomicStructureSpaceOrRegionModifierCodeSequence", "SQ", 1, 1, nullptr},
    {0x0008, 0x225C, "OnAxisBackgroundAnatomicStructureCodeSequence", "SQ", 1, 1, nullptr},
    {0x0008, 0x4000, "IdentifyingComments", "LT", 1, 1, nullptr},
    {0x0010, 0x1000, "OtherPatientID", "LO", 1, -1, nullptr},
    {0x0010, 0x1001, "OtherPatientName", "PN", 1, -1, nullptr},
    {0x0010, 0x1050, "InsurancePlanIdentification", "LO", 1, -1, nullptr},
    {0x0010, 0x2154, "PatientTelephoneNumber", "SH", 1, -1, nullptr},
    {0x0018, 0x0030, "Radionuclide", "LO", 1, -1, nullptr},
    {0x0018, 0x0032, "EnergyWindowCenterline", "DS", 1, 1, nullptr},
    {0x0018, 0x0033, "EnergyWindowTotalWidth", "DS", 1, -1, nullptr},
    {0x0018, 0x0036, "InterventionTherapySequence", "SQ", 1, 1, nullptr},
    {0x0018, 0x0037, "TherapyType", "CS", 1, 1, nullptr},
    {0x0018, 0x0039, "TherapyDescription", "CS", 1, 1, nullptr},
    {0x0018, 0x1019, "SecondaryCaptureDeviceSoftwareVersion", "LO", 1, -1, nullptr},
    {0x0018, 0x1064, "FramingType", "LO", 1, 1, nullptr},
    {0x0018, 0x1141, "AngularPosition", "DS", 1, 1, nullptr},
    {0x0018, 0x1146, "RotationOffset", "DS", 1, -1, nullptr},
    {0x0018, 0x1149, "FieldOfViewDimension", "IS", 1, 2, nullptr},
    {0x0018, 0x1151, "XrayTubeCurrent", "IS", 1, 1, nullptr},
    {0x0018, 0x115E, "ImageAreaDoseProduct", "DS", 1, 1, nullptr},
    {0x0018, 0x11A0, "BodyPartThinkness", "DS", 1, 1, nullptr},
    {0x0018, 0x1240, "UpperLowerPixelValues", "IS", 1, -1, nullptr},
    {0x0018, 0x1250, "ReceivingCoil", "SH", 1, 1, nullptr},
    {0x0018, 0x1312, "PhaseEncodingDirection", "CS", 1, 1, nullptr},
    {0x0018, 0x1405, "RelativeXrayExposure", "IS", 1, 1, nullptr},
    {0x0018, 0x1620, "VerticesOfPolygonalShutter", "IS", 2, -1, nullptr},
    {0x0018, 0x1720, "VerticesOfPolygonalCollimator", "IS", 2, -1, nullptr},
    {0x0018, 0x4000, "AcquisitionComments", "LT", 1, 1, nullptr},
    {0x0018, 0x5021, "PostprocessingFunction", "LO", 1, 1, nullptr},
    {0x0018, 0x5024, "ThermalIndex", "DS", 1, 1, nullptr},
    {0x0018, 0x5030, "DynamicRange", "DS", 1, 1, nullptr},
    {0x0018, 0x5040, "TotalGain", "DS", 1, 1, nullptr},
    {0x0018, 0x5210, "ImageTransformationMatrix", "DS", 6, 6, nullptr},
    {0x0018, 0x5212, "ImageTranslationVector", "DS", 3, 3, nullptr},
    {0x0020, 0x0013, "ImageNumber", "IS", 1, 1, nullptr},
    {0x0020, 0x0014, "IsotopeNumber", "IS", 1, 1, nullptr},
    {0x0020, 0x0016, "IntervalNumber", "IS", 1, 1, nullptr},
    {0x0020, 0x0017, "TimeSlotNumber", "IS", 1, 1, nullptr},
    {0x0020, 0x0018, "AngleNumber", "IS", 1, 1, nullptr},
    {0x0020, 0x0022, "OverlayNumber", "IS", 1, 1, nullptr},
    {0x0020, 0x0024, "CurveNumber", "IS", 1, 1, nullptr},
    {0x0020, 0x0026, "LUTNumber", "IS", 1, 1, nullptr},
    {0x0020, 0x0050, "Location", "DS", 1, 1, nullptr},
    {0x0020, 0x0070, "ImageGeometryType", "LO", 1, 1, nullptr},
    {0x0020, 0x0080, "MaskingImage", "CS", 1, -1, nullptr},
    {0x0020, 0x1000, "SeriesInStudy", "IS", 1, 1, nullptr},
    {0x0020, 0x1001, "AcquisitionsInSeries", "IS", 1, 1, nullptr},
    {0x0020, 0x1004, "AcquisitionsInStudy", "IS", 1, 1, nullptr},
    {0x0020, 0x1020, "Reference", "LO", 1, -1, nullptr},
    {0x0020, 0x1070, "OtherStudyNumbers", "IS", 1, -1, nullptr},
    {0x0020, 0x1204, "NumberOfPatientRelatedImages", "IS", 1, 1, nullptr},
    {0x0020, 0x1208, "NumberOfStudyRelatedImages", "IS", 1, 1, nullptr},
    {0x0020, 0x1209, "NumberOfSeriesRelatedImages", "IS", 1, 1, nullptr},
    {0x0020, 0x3100, "SourceImageID", "CS", 1, -1, nullptr},
    {0x0020, 0x3401, "ModifyingDeviceID", "CS", 1, 1, nullptr},
    {0x0020, 0x3402, "ModifiedImageID", "CS", 1, 1, nullptr},
    {0x0020, 0x3403, "ModifiedImageDate", "DA", 1, 1, nullptr},
    {0x0020, 0x3404, "ModifyingDeviceManufacturer", "LO", 1, 1, nullptr},
    {0x0020, 0x3405, "ModifiedImageTime", "TM", 1, 1, nullptr},
    {0x0020, 0x3406, "ModifiedImageDescription", "LO", 1, 1, nullptr},
    {0x0020, 0x5000, "OriginalImageIdentification", "AT", 1, -1, nullptr},
    {0x0020, 0x5002, "OriginalImageIdentificationNomenclature", "LO", 1, -1, nullptr},
    {0x0028, 0x0005, "ImageDimensions", "US", 1, 1, nullptr},
    {0x0028, 0x0012, "Planes", "US", 1, 1, nullptr},
    {0x0028, 0x0040, "ImageFormat", "CS", 1, 1, nullptr},
    {0x0028, 0x0050, "ManipulatedImage", "LO", 1, -1, nullptr},
    {0x0028, 0x005F, "CompressionRecognitionCode", "LO", 1, 1, nullptr},
    {0x0028, 0x0060, "CompressionCode", "CS", 1, 1, nullptr},
    {0x0028, 0x0061, "CompressionOriginator", "SH", 1, 1, nullptr},
    {0x0028, 0x0062, "CompressionLabel", "LO", 1, 1, nullptr},
    {0x0028, 0x0063, "CompressionDescription", "SH", 1, 1, nullptr},
    {0x0028, 0x0065, "CompressionSequence", "CS", 1, -1, nullptr},
    {0x0028, 0x0066, "CompressionStepPointers", "AT", 1, -1, nullptr},
    {0x0028, 0x0068, "RepeatInterval", "US", 1, 1, nullptr},
    {0x0028, 0x0069, "BitsGrouped", "US", 1, 1, nullptr},
    {0x0028, 0x0070, "PerimeterTable", "US", 1, -1, nullptr},
    {0x0028, 0x0071, "PerimeterValue", "US or SS", 1, 1, nullptr},
    {0x0028, 0x0080, "PredictorRows", "US", 1, 1, nullptr},
    {0x0028, 0x0081, "PredictorColumns", "US", 1, 1, nullptr},
    {0x0028, 0x0082, "PredictorConstants", "US", 1, -1, nullptr},
    {0x0028, 0x0090, "BlockedPixels", "CS", 1, 1, nullptr},
    {0x0028, 0x0091, "BlockRows", "US", 1, 1, nullptr},
    {0x0028, 0x0092, "BlockColumns", "US", 1, 1, nullptr},
    {0x0028, 0x0093, "RowOverlap", "US", 1, 1, nullptr},
    {0x0028, 0x0094, "ColumnOverlap", "US", 1, 1, nullptr},
    {0x0028, 0x0104, "SmallestValidPixelValue", "US or SS", 1, 1, nullptr},
    {0x0028, 0x0105, "LargestValidPixelValue", "US or SS", 1, 1, nullptr},
    {0x0028, 0x0110, "SmallestPixelValueInPlane", "US or SS", 1, 1, nullptr},
    {0x0028, 0x0111, "LargestPixelValueInPlane", "US or SS", 1, 1, nullptr},
    {0x0028, 0x0400, "RowsForNthOrderCoefficients", "LO", 1, 1, nullptr},
    {0x0028, 0x0401, "ColumnsForNthOrderCoefficients", "LO", 1, 1, nullptr},
    {0x0028, 0x0402, "CoefficientCoding", "US", 1, 1, nullptr},
    {0x0028, 0x0403, "CoefficientCodingPointers", "LO", 1, -1, nullptr},
    {0x0028, 0x0404, "DetailsOfCoefficients", "AT", 1, -1, nullptr},
    {0x0028, 0x0700, "DCTLabel", "LO", 1, 1, nullptr},
    {0x0028, 0x0701, "DataBlockDescription", "CS", 1, -1, nullptr},
    {0x0028, 0x0702, "DataBlock", "AT", 1, -1, nullptr},
    {0x0028, 0x0710, "NormalizationFactorFormat", "US", 1, 1, nullptr},
    {0x0028, 0x0720, "ZonalMapNumberFormat", "US", 1, 1, nullptr},
    {0x0028, 0x0721, "ZonalMapLocation", "AT", 1, -1, nullptr},
    {0x0028, 0x0722, "ZonalMapFormat", "US", 1, 1, nullptr},
    {0x0028, 0x0730, "AdaptiveMapFormat", "US", 1, 1, nullptr},
    {0x0028, 0x0740, "CodeNumberFormat", "US", 1, 1, nullptr},
    {0x0028, 0x0800, "CodeLabel", "CS", 1, -1, nullptr},
    {0x0028, 0x0802, "NumberOfTables", "US", 1, 1, nullptr},
    {0x0028, 0x0803, "CodeTableLocation", "AT", 1, -1, nullptr},
    {0x0028, 0x0804, "BitsForCodeWord", "US", 1, 1, nullptr},
    {0x0028, 0x0808, "ImageDataLocation", "AT", 1, -1, nullptr},
    {0x0028, 0x1080, "GrayScale", "CS", 1, 1, nullptr},
    {0x0028, 0x1100, "GrayLookupTableDescriptor", "US or SS", 3, 3, nullptr},
    {0x0028, 0x1111, "LargeRedPaletteColorLookupTableDescriptor", "US or SS", 4, 4, nullptr},
    {0x0028, 0x1112, "LargeGreenPaletteColorLookupTableDescriptor", "US or SS", 4, 4, nullptr},
    {0x0028, 0x1113, "LargeBluePaletteColorLookupTableDescriptor", "US or SS", 4, 4, nullptr},
    {0x0028, 0x1200, "GrayLookupTableData", "OW", 1, -1, nullptr},
    {0x0028, 0x1211, "LargeRedPaletteColorLookupTableData", "OW", 1, 1, nullptr},
    {0x0028, 0x1212, "LargeGreenPaletteColorLookupTableData", "OW", 1, 1, nullptr},
    {0x0028, 0x1213, "LargeBluePaletteColorLookupTableData", "OW", 1, 1, nullptr},
    {0x0028, 0x1214, "LargePaletteColorLookupTableUID", "UI", 1, 1, nullptr},
    {0x0028, 0x1300, "ImplantPresent", "CS", 1, 1, nullptr},
    {0x0028, 0x4000, "ImagePresentationComments", "LT", 1, 1, nullptr},
    {0x0028, 0x5000, "BiplaneAcquisitionSequence", "SQ", 1, 1, nullptr},
    {0x0028, 0x6030, "MaskPointer", "US", 1, -1, nullptr},
    {0x0032, 0x000A, "StudyStatusID", "CS", 1, 1, nullptr},
    {0x0032, 0x000C, "StudyPriorityID", "CS", 1, 1, nullptr},
    {0x0032, 0x0012, "StudyIDIssuer", "LO", 1, 1, nullptr},
    {0x0032, 0x0032, "StudyVerifiedDate", "DA", 1, 1, nullptr},
    {0x0032, 0x0033, "StudyVerifiedTime", "TM", 1, 1, nullptr},
    {0x0032, 0x0034, "StudyReadDate", "DA", 1, 1, nullptr},
    {0x0032, 0x0035, "StudyReadTime", "TM", 1, 1, nullptr},
    {0x0032, 0x1000, "ScheduledStudyStartDate", "DA", 1, 1, nullptr},
    {0x0032, 0x1001, "ScheduledStudyStartTime", "TM", 1, 1, nullptr},
    {0x0032, 0x1010, "ScheduledStudyStopDate", "DA", 1, 1, nullptr},
    {0x0032, 0x1011, "ScheduledStudyStopTime", "TM", 1, 1, nullptr},
    {0x0032, 0x1020, "ScheduledStudyLocation", "LO", 1, 1, nullptr},
    {0x0032, 0x1021, "ScheduledStudyLocationAETitle", "AE", 1, -1, nullptr},
    {0x0032, 0x1030, "ReasonForStudy", "LO", 1, 1, nullptr},
    {0x0032, 0x1040, "StudyArrivalDate", "DA", 1, 1, nullptr},
    {0x0032, 0x1041, "StudyArrivalTime", "TM", 1, 1, nullptr},
    {0x0032, 0x1050, "StudyCompletionDate", "DA", 1, 1, nullptr},
    {0x0032, 0x1051, "StudyCompletionTime", "TM", 1, 1, nullptr},
    {0x0032, 0x1055, "StudyComponentStatusID", "CS", 1, 1, nullptr},
    {0x0038, 0x0011, "IssuerOfAdmissionID", "LO", 1, 1, nullptr},
    {0x0038, 0x001A, "ScheduledAdmissionDate", "DA", 1, 1, nullptr},
    {0x0038, 0x001B, "ScheduledAdmissionTime", "TM", 1, 1, nullptr},
    {0x0038, 0x001C, "ScheduledDischargeDate", "DA", 1, 1, nullptr},
    {0x0038, 0x001D, "ScheduledDischargeTime", "TM", 1, 1, nullptr},
    {0x0038, 0x001E, "ScheduledPatientInstitutionResidence", "LO", 1, 1, nullptr},
    {0x0038, 0x0030, "DischargeDate", "DA", 1, 1, nullptr},
    {0x0038, 0x0032, "DischargeTime", "TM", 1, 1, nullptr},
    {0x0038, 0x0040, "DischargeDiagnosisDescription", "LO", 1, 1, nullptr},
    {0x0038, 0x0044, "DischargeDiagnosisCodeSequence", "SQ", 1, 1, nullptr},
    {0x0040, 0x0008, "ScheduledProcedureStepCodeSequence", "SQ", 1, 1, nullptr},
    {0x0040, 0x0012, "ScheduledPreOrderOfMedication", "LO", 1, 1, nullptr},
    {0x0040, 0x0220, "ReferencedStandaloneSOPInstanceSequence", "SQ", 1, 1, nullptr},
    {0x0040, 0x0243, "PerformedStationLocation", "SH", 1, 1, nullptr},
    {0x0040, 0x0260, "PerformedActionItemSequence", "SQ", 1, 1, nullptr},
    {0x0040, 0x0275, "RequestedAttributesSequence", "SQ", 1, 1, nullptr},
    {0x0040, 0x0280, "CommentsOnThePerformedProcedureSteps", "ST", 1, 1, nullptr},
    {0x0040, 0x0293, "QualitySequence", "SQ", 1, 1, nullptr},
    {0x0040, 0x0294, "Quality", "DS", 1, 1, nullptr},
    {0x0040, 0x0324, "BillingSuppliedAndDevicesSequence", "SQ", 1, 1, nullptr},
    {0x0040, 0x0330, "ReferencedProcedureStepSequence", "SQ", 1, 1, nullptr},
    {0x0040, 0x0400, "CommentsOnScheduledProcedureStep", "LT", 1, 1, nullptr},
    {0x0040, 0x050A, "SpecimenNumber", "LO", 1, 1, nullptr},
    {0x0040, 0x051A, "SpecimenCollectionDate", "LO", 1, 1, nullptr},
    {0x0040, 0x0550, "SpecimenSequence", "SQ", 1, 1, nullptr},
    {0x0040, 0x06FA, "SlideIdentifier", "LO", 1, 1, nullptr},
    {0x0040, 0x08D8, "PixelSpacingSequence", "SQ", 1, 1, nullptr},
    {0x0040, 0x08DA, "CoordinateSystemAxisCodeSequence", "SQ", 1, 1, nullptr},
    {0x0040, 0x1002, "ReasonForRequestedProcedure", "LO", 1, 1, nullptr},
    {0x0040, 0x1006, "PlacerOrderNumberOfProcedure", "SH", 1, 1, nullptr},
    {0x0040, 0x1007, "FillerOrderNumberOfProcedure", "SH", 1, 1, nullptr},
    {0x0040, 0x2006, "PlacerOrderNumberOfImagingServiceRequest", "SH", 1, 1, nullptr},
    {0x0040, 0x2007, "FillerOrderNumberOfImagingServiceRequest", "SH", 1, 1, nullptr},
    {0x0040, 0x3001, "ConfidentialityConstraint", "LO", 1, 1, nullptr},
    {0x0040, 0xA010, "ProcedureRelationshipType", "CS", 1, 1, nullptr},
    {0x0040, 0xA027, "ProcedureVerifyingOrganization", "LO", 1, 1, nullptr},
    {0x0040, 0xA030, "ProcedureVerificationDateTime", "DT", 1, 1, nullptr},
    {0x0040, 0xA032, "ProcedureObservationDateTime", "DT", 1, 1, nullptr},
    {0x0040, 0xA040, "ProcedureValueType", "CS", 1, 1, nullptr},
    {0x0040, 0xA043, "ProcedureConceptNameCodeSequence", "SQ", 1, 1, nullptr},
    {0x0040, 0xA050, "ProcedureContinuityOfContent", "CS", 1, 1, nullptr},
    {0x0040, 0xA073, "ProcedureVerifyingObserverSequence", "SQ", 1, 1, nullptr},
    {0x0040, 0xA075, "ProcedureVerifyingObserverName", "PN", 1, 1, nullptr},
    {0x0040, 0xA088, "ProcedureVerifyingObserverIdentificationCodeSequence", "SQ", 1, 1, nullptr},
    {0x0040, 0xA0B0, "ProcedureReferencedWaveformChannels", "US", 2, -1, nullptr},
    {0x0040, 0xA120, "ProcedureDateTime", "DT", 1, 1, nullptr},
    {0x0040, 0xA121, "ProcedureDate", "DA", 1, 1, nullptr},
    {0x0040, 0xA122, "ProcedureTime", "TM", 1, 1, nullptr},
    {0x0040, 0xA123, "ProcedurePersonName", "PN", 1, 1, nullptr},
    {0x0040, 0xA124, "ProcedureUID", "UI", 1, 1, nullptr},
    {0x0040, 0xA130, "ProcedureTemporalRangeType", "CS", 1, 1, nullptr},
    {0x0040, 0xA132, "ProcedureReferencedSampleOffsets", "UL", 1, -1, nullptr},
    {0x0040, 0xA138, "ProcedureReferencedTimeOffsets", "DS", 1, -1, nullptr},
    {0x0040, 0xA13A, "ProcedureReferencedDateTime", "DT", 1, -1, nullptr},
    {0x0040, 0xA160, "ProcedureTextValue", "UT", 1, 1, nullptr},
    {0x0040, 0xA168, "ProcedureConceptCodeSequence", "SQ", 1, 1, nullptr},
    {0x0040, 0xA180, "ProcedureAnnotationGroupNumber", "US", 1, 1, nullptr},
    {0x0040, 0xA195, "ProcedureConceptNameCodeSequenceModifier", "SQ", 1, 1, nullptr},
    {0x0040, 0xA300, "ProcedureMeasuredValueSequence", "SQ", 1, 1, nullptr},
    {0x0040, 0xA30A, "ProcedureNumericValue", "DS", 1, -1, nullptr},
    {0x0040, 0xA353, "ProcedureAddress", "ST", 1, 1, nullptr},
    {0x0040, 0xA354, "ProcedureTelephoneNumber", "LO", 1, 1, nullptr},
    {0x0040, 0xA360, "ProcedurePredecessorDocumentsSequence", "SQ", 1, 1, nullptr},
    {0x0040, 0xA370, "ProcedureReferencedRequestSequence", "SQ", 1, 1, nullptr},
    {0x0040, 0xA385, "ProcedurePertinentOtherEvidenceSequence", "SQ", 1, 1, nullptr},
    {0x0040, 0xA491, "ProcedureCompletionFlag", "CS", 1, 1, nullptr},
    {0x0040, 0xA492, "ProcedureCompletionFlagDescription", "LO", 1, 1, nullptr},
    {0x0040, 0xA493, "ProcedureVerificationFlag", "CS", 1, 1, nullptr},
    {0x0040, 0xA504, "ProcedureContentTemplateSequence", "SQ", 1, 1, nullptr},
    {0x0040, 0xA525, "ProcedureIdenticalDocumentsSequence", "SQ", 1, 1, nullptr},
    {0x0040, 0xA730, "ProcedureContentSequence", "SQ", 1, 1, nullptr},
    {0x0040, 0xB020, "ProcedureAnnotationSequence", "SQ", 1, 1, nullptr},
    {0x0040, 0xDB00, "ProcedureTemplateIdentifier", "CS", 1, 1, nullptr},
    {0x0050, 0x0012, "DeviceType", "SQ", 1, 1, nullptr},
    {0x0054, 0x0073, "TimeSlotTimeVector", "DS", 1, 1, nullptr},
    {0x0054, 0x0222, "ViewAngulationModifierCodeSequence", "SQ", 1, 1, nullptr},
    {0x0054, 0x0302, "RadiopharmaceuticalRouteCodeSequence", "SQ", 1, 1, nullptr},
    {0x0054, 0x1000, "PositronEmissionTomographySeriesType", "CS", 2, 2, nullptr},
    {0x0054, 0x1001, "PositronEmissionTomographyUnits", "CS", 1, 1, nullptr},
    {0x0054, 0x1004, "ProjectionMethod", "CS", 1, 1, nullptr},
    {0x0054, 0x1310, "PrimaryCountsAccumulated", "IS", 1, 1, nullptr},
    {0x0054, 0x1322, "DoseCalibratorFactor", "DS", 1, 1, nullptr},
    {0x0070, 0x0010, "BoundingBoxTLHC", "FL", 2, 2, nullptr},
    {0x0070, 0x0011, "BoundingBoxBRHC", "FL", 2, 2, nullptr},
    {0x0070, 0x0012, "BoundingBoxTHJ", "CS", 1, 1, nullptr},
    {0x0070, 0x0052, "DisplayedAreaTopLHCorner", "SL", 2, 2, nullptr},
    {0x0070, 0x0053, "DisplayedAreaBottomRHCorner", "SL", 2, 2, nullptr},
    {0x0070, 0x0067, "GraphicLayerRecommendedDisplayRGBValue", "US", 3, 3, nullptr},
    {0x0070, 0x0080, "PresentationLabel", "CS", 1, 1, nullptr},
    {0x0070, 0x0081, "PresentationDescription", "LO", 1, 1, nullptr},
    {0x0070, 0x0084, "PresentationCreatorsName", "PN", 1, 1, nullptr},
    {0x0070, 0x0103, "PresentationPixelMagificationRatio", "FL", 1, 1, nullptr},
    {0x0088, 0x0904, "TopicTitle", "LO", 1, 1, nullptr},
    {0x0088, 0x0906, "TopicSubject", "ST", 1, 1, nullptr},
    {0x0088, 0x0910, "TopicAuthor", "LO", 1, 1, nullptr},
    {0x0088, 0x0912, "TopicKeyWords", "LO", 1, 32, nullptr},
    {0x0100, 0x0420, "SOPAuthorizationDateAndTime", "DT", 1, 1, nullptr},
    {0x2020, 0x0110, "PreformattedGrayscaleImageSequence", "SQ", 1, 1, nullptr},
    {0x2020, 0x0111, "PreformattedColorImageSequence", "SQ", 1, 1, nullptr},
    {0x2020, 0x0130, "ReferencedImageOverlayBoxSequence", "SQ", 1, 1, nullptr},
    {0x2020, 0x0140, "ReferencedVOILUTBoxSequence", "SQ", 1, 1, nullptr},
    {0x2040, 0x0010, "ReferencedOverlayPlaneSequence", "SQ", 1, 1, nullptr},
    {0x2040, 0x0011, "ReferencedOverlayPlaneGroups", "US", 1, 99, nullptr},
    {0x2040, 0x0060, "OverlayMagnificationType", "CS", 1, 1, nullptr},
    {0x2040, 0x0070, "OverlaySmoothingType", "CS", 1, 1, nullptr},
    {0x2040, 0x0080, "OverlayForegroundDensity", "CS", 1, 1, nullptr},
    {0x2040, 0x0090, "OverlayMode", "CS", 1, 1, nullptr},
    {0x2040, 0x0100, "ThresholdDensity", "CS", 1, 1, nullptr},
    {0x2040, 0x0500, "ReferencedOverlayImageBoxSequence", "SQ", 1, 1, nullptr},
    {0x2100, 0x0500, "ReferencedPrintJobSequence", "SQ", 1, 1, nullptr},
    {0x2110, 0x0099, "PrintQueueID", "SH", 1, 1, nullptr},
    {0x4000, 0x0010, "TextArbitrary", "LT", 1, 1, nullptr},
    {0x4000, 0x4000, "TextComments", "LT", 1, 1, nullptr},
    {0x4008, 0x0040, "ResultsID", "SH", 1, 1, nullptr},
    {0x4008, 0x0042, "ResultsIDIssuer", "LO", 1, 1, nullptr},
    {0x4008, 0x0050, "ReferencedInterpretationSequence", "SQ", 1, 1, nullptr},
    {0x4008, 0x0100, "InterpretationRecordedDate", "DA", 1, 1, nullptr},
    {0x4008, 0x0101, "InterpretationRecordedTime", "TM", 1, 1, nullptr},
    {0x4008, 0x0102, "InterpretationRecorder", "PN", 1, 1, nullptr},
    {0x4008, 0x0103, "ReferenceToRecordedSound", "LO", 1, 1, nullptr},
    {0x4008, 0x0108, "InterpretationTranscriptionDate", "DA", 1, 1, nullptr},
    {0x4008, 0x0109, "InterpretationTranscriptionTime", "TM", 1, 1, nullptr},
    {0x4008, 0x010A, "InterpretationTranscriber", "PN", 1, 1, nullptr},
    {0x4008, 0x010B, "InterpretationText", "ST", 1, 1, nullptr},
    {0x4008, 0x010C, "InterpretationAuthor", "PN", 1, 1, nullptr},
    {0x4008, 0x0111, "InterpretationApproverSequence", "SQ", 1, 1, nullptr},
    {0x4008, 0x0112, "InterpretationApprovalDate", "DA", 1, 1, nullptr},
    {0x4008, 0x0113, "InterpretationApprovalTime", "TM", 1, 1, nullptr},
    {0x4008, 0x0114, "PhysicianApprovingInterpretation", "PN", 1, 1, nullptr},
    {0x4008, 0x0115, "InterpretationDiagnosisDescription", "LT", 1, 1, nullptr},
    {0x4008, 0x0117, "InterpretationDiagnosisCodeSequence", "SQ", 1, 1, nullptr},
    {0x4008, 0x0118, "ResultsDistributionListSequence", "SQ", 1, 1, nullptr},
    {0x4008, 0x0119, "DistributionName", "PN", 1, 1, nullptr},
    {0x4008, 0x011A, "DistributionAddress", "LO", 1, 1, nullptr},
    {0x4008, 0x0200, "InterpretationID", "SH", 1, 1, nullptr},
    {0x4008, 0x0202, "InterpretationIDIssuer", "LO", 1, 1, nullptr},
    {0x4008, 0x0210, "InterpretationTypeID", "CS", 1, 1, nullptr},
    {0x4008, 0x0212, "InterpretationStatusID", "CS", 1, 1, nullptr},
    {0x4008, 0x0300, "Impressions", "ST", 1, 1, nullptr},
    {0x4008, 0x4000, "ResultsComments", "ST", 1, 1, nullptr},
    {0x5000, 0x0005, "CurveDimensions", "US", 1, 1, nullptr},
    {0x5000, 0x0010, "NumberOfPoints", "US", 1, 1, nullptr},
    {0x5000, 0x0020, "TypeOfData", "CS", 1, 1, nullptr},
    {0x5000, 0x0022, "CurveDescription", "LO", 1, 1, nullptr},
    {0x5000, 0x0030, "AxisUnits", "SH", 1, -1, nullptr},
    {0x5000, 0x0040, "AxisLabels", "SH", 1, -1, nullptr},
    {0x5000, 0x0103, "DataValueRepresentation", "US", 1, 1, nullptr},
    {0x5000, 0x0104, "MinimumCoordinateValue", "US", 1, -1, nullptr},
    {0x5000, 0x0105, "MaximumCoordinateValue", "US", 1, -1, nullptr},
    {0x5000, 0x0106, "CurveRange", "SH", 1, -1, nullptr},
    {0x5000, 0x0110, "CurveDataDescriptor", "US", 1, -1, nullptr},
    {0x5000, 0x0112, "CoordinateStartValue", "US", 1, -1, nullptr},
    {0x5000, 0x0114, "CoordinateStepValue", "US", 1, -1, nullptr},
    {0x5000, 0x2000, "AudioType", "US", 1, 1, nullptr},
    {0x5000, 0x2002, "AudioSampleFormat", "US", 1, 1, nullptr},
    {0x5000, 0x2004, "NumberOfChannels", "US", 1, 1, nullptr},
    {0x5000, 0x200A, "TotalTime", "UL", 1, 1, nullptr},
    {0x5000, 0x200C, "AudioSampleData", "OB or OW", 1, 1, nullptr},
    {0x5000, 0x200E, "AudioComments", "LT", 1, 1, nullptr},
    {0x5000, 0x2500, "CurveLabel", "LO", 1, 1, nullptr},
    {0x5000, 0x2600, "CurveReferencedOverlaySequence", "SQ", 1, 1, nullptr},
    {0x5000, 0x2610, "CurveReferencedOverlayGroup", "US", 1, 1, nullptr},
    {0x5000, 0x3000, "CurveData", "OB or OW", 1, 1, nullptr},
    {0x6000, 0x0012, "OverlayPlanes", "US", 1, 1, nullptr},
    {0x6000, 0x0015, "OverlayNumberOfFrames", "IS", 1, 1, nullptr},
    {0x6000, 0x0051, "OverlayImageFrameOrigin", "US", 1, 1, nullptr},
    {0x6000, 0x0052, "OverlayPlaneOrigin", "US", 1, 1, nullptr},
    {0x6000, 0x0060, "OverlayCompressionCode", "CS", 1, 1, nullptr},
    {0x6000, 0x0061, "OverlayCompressionOriginator", "SH", 1, 1, nullptr},
    {0x6000, 0x0062, "OverlayCompressionLabel", "SH", 1, 1, nullptr},
    {0x6000, 0x0063, "OverlayCompressionDescription", "CS", 1, 1, nullptr},
    {0x6000, 0x0066, "OverlayCompressionStepPointers", "AT", 1, -1, nullptr},
    {0x6000, 0x0068, "OverlayRepeatInterval", "US", 1, 1, nullptr},
    {0x6000, 0x0069, "OverlayBitsGrouped", "US", 1, 1, nullptr},
    {0x6000, 0x0110, "OverlayFormat", "CS", 1, 1, nullptr},
    {0x6000, 0x0200, "OverlayLocation", "US", 1, 1, nullptr},
    {0x6000, 0x0800, "OverlayCodeLabel", "CS", 1, -1, nullptr},
    {0x6000, 0x0802, "OverlayNumberOfTables", "US", 1, 1, nullptr},
    {0x6000, 0x0803, "OverlayCodeTableLocation", "AT", 1, -1, nullptr},
    {0x6000, 0x0804, "OverlayBitsForCodeWord", "US", 1, 1, nullptr},
    {0x6000, 0x1100, "OverlayDescriptorGray", "US", 1, 1, nullptr},
    {0x6000, 0x1101, "OverlayDescriptorRed", "US", 1, 1, nullptr},
    {0x6000, 0x1102, "OverlayDescriptorGreen", "US", 1, 1, nullptr},
    {0x6000, 0x1103, "OverlayDescriptorBlue", "US", 1, 1, nullptr},
    {0x6000, 0x1200, "OverlayGray", "US", 1, -1, nullptr},
    {0x6000, 0x1201, "OverlayRed", "US", 1, -1, nullptr},
    {0x6000, 0x1202, "OverlayGreen", "US", 1, -1, nullptr},
    {0x6000, 0x1203, "OverlayBlue", "US", 1, -1, nullptr},
    {0x6000, 0x4000, "OverlayComments", "LT", 1, 1, nullptr},
    {0x7F00, 0x0010, "VariablePixelData", "OB or OW", 1, 1, nullptr},
    {0x7F00, 0x0011, "VariableNextDataGroup", "US", 1, 1, nullptr},
    {0x7F00, 0x0020, "VariableCoefficientsSDVN", "OW", 1, 1, nullptr},
    {0x7F00, 0x0030, "VariableCoefficientsSDHN", "OW", 1, 1, nullptr},
    {0x7F00, 0x0040, "VariableCoefficientsSDDN", "OW", 1, 1, nullptr},
    {0x7FE0, 0x0020, "CoefficientsSDVN", "OW", 1, 1, nullptr},
    {0x7FE0, 0x0030, "CoefficientsSDHN", "OW", 1, 1, nullptr},
    {0x7FE0, 0x0040, "CoefficientsSDDN", "OW", 1, 1, nullptr},
    {0x0028, 0x0401, "TransformVersionNumber", "LO", 1, 1, nullptr},
    {0x0028, 0x0402, "NumberOfTransformSteps", "US", 1, 1, nullptr},
    {0x0028, 0x0403, "SequenceOfCompressedData", "LO", 1, -1, nullptr},
}};
// clang-format on

// The alias dictionaries start empty (no built-in and no external dictionary) and live
// until exit; the lock below guards them.
DcmDataDictionary gFirstAlias(OFFalse, OFFalse);
// Takes the rows whose tag is already present both in the toolkit's dictionary and in gFirstAlias.
// It is needed where the table names one tag twice: (0028,0402) is CoefficientCoding and also
// NumberOfTransformSteps. When the toolkit has its own entry for that tag, the first of the two
// rows goes to gFirstAlias and the second comes here.
DcmDataDictionary gSecondAlias(OFFalse, OFFalse);
// Has to be taken before the toolkit's dictionary lock, not while that one is held.
// LoadPrivateDictionary waits for the write lock with this lock in hand, so a thread that kept the
// read lock and waited here would block both for good. It must also let its owner enter again,
// because FindDictionaryTagByName calls LoadPrivateDictionary while it holds the lock.
CUtilities::CVostCriticalSection gAliasLock;
// Set once, after the last row has been placed, and not cleared again. It is atomic because
// LoadPrivateDictionary reads it before it takes gAliasLock, so that calls after the first cost
// one read and no lock.
std::atomic<bool> gLoaded{false};

// The toolkit finds a keyword by walking its whole dictionary, comparing names: this
// remembers each name found. An entry of the toolkit's dictionary is looked up again by its
// tag (a hashed lookup) and used only while that gives the same entry under the same name,
// so an entry replaced meanwhile is never handed out; any change in the dictionary's size
// forgets everything, so that a name added since is found where the walk would find it.
// The alias dictionaries only grow, under the alias lock, and live until exit.
class RememberedNames {
public:
    // Called with the toolkit's dictionary read-locked.
    const DcmDictEntry* Recall(const std::string& name, const DcmDataDictionary& global)
    {
        // The dictionary's read lock does not protect the map, since several readers can hold it
        // at once and both Recall and Remember change the map. This mutex is the innermost of the
        // locks: nothing that runs under it takes another one, and it should stay so.
        std::lock_guard lock(lock_);
        // Has to come before the lookup, because it may empty the map and would leave an iterator
        // taken earlier dangling. Whatever is found after it was remembered while the dictionary
        // had its present size.
        Sync(global);
        const auto found = names_.find(name);
        // Null says only that the name is not remembered, not that it is unknown; the caller then
        // does the walk. Names found nowhere are not stored, so each call with an unknown name
        // walks the toolkit's dictionary and both alias dictionaries again.
        if (found == names_.end())
            return nullptr;
        const Remembered& remembered = found->second;
        // An alias entry can be returned as it stands, because its dictionary does not replace or
        // delete it before exit. The check below would even reject it: the entry went to an alias
        // because the toolkit's dictionary had another entry for its tag, so a lookup by tag there
        // would bring up that other entry.
        if (!remembered.global)
            return remembered.entry;
        // The lookup uses the tag and creator copied when the name was stored, not the stored
        // entry, whose memory may be gone by now. An entry without a creator was stored with an
        // empty text and is asked for with a null pointer, which is how the toolkit expresses that
        // there is no creator.
        const DcmDictEntry* now =
            global.findEntry(remembered.key, remembered.creator.empty() ? nullptr : remembered.creator.c_str());
        // The stored pointer is compared here but not followed. It is not null, so a now that
        // equals it is not null either, and now is an entry the dictionary holds at this moment,
        // so its name can be read. The name is compared as well because a new entry may come to
        // lie at the address of a deleted one: pointer and tag could then match while the keyword
        // differs.
        if (now == remembered.entry && now->getTagName() != nullptr && name == now->getTagName())
            return now;
        // The entry was replaced or removed, or the tag now leads to another one, so the record is
        // of no further use. Dropping it makes the caller walk the dictionary and store the entry
        // that is there now. The reference remembered points into the erased element and must not
        // be read after this line.
        names_.erase(found);
        return nullptr;
    }

    // Called with the toolkit's dictionary read-locked.
    void Remember(const std::string& name, const DcmDictEntry* entry, bool inGlobal, const DcmDataDictionary& global)
    {
        // The mutex is released between Recall and this call, so two threads that miss the same
        // name may both walk the dictionary and both arrive here. That costs a second walk and
        // does no harm, because the assignment below simply overwrites the record.
        std::lock_guard lock(lock_);
        // On the alias path the load may have added entries to the toolkit's dictionary since
        // Recall ran. Syncing first drops the old names and notes the new size. Without it the
        // next Recall would notice the change and throw away the name stored here along with the
        // others.
        Sync(global);
        // Null for an entry without a private creator. A std::string must not be built from null,
        // so the line below stores an empty text instead, and Recall turns that back into null.
        const char* creator = entry->getPrivateCreator();
        // The tag and the creator are copied so that Recall can look the entry up again without
        // touching it. The entry itself is not owned: the record holds only its address, and
        // deleting the record leaves the dictionary as it is.
        names_[name] = {entry, inGlobal, entry->getKey(), creator != nullptr ? creator : ""};
    }

private:
    // What it takes to check a name again later: the address of the entry, plus copies of its tag
    // and creator that stay readable even after the entry has been deleted.
    struct Remembered {
        const DcmDictEntry* entry;
        // True for an entry of the toolkit's dictionary, which is checked on each recall because
        // that dictionary can change. False for an entry of an alias dictionary, which is returned
        // without a check. A wrong true would make Recall drop the alias name each time; a wrong
        // false could hand out a deleted entry.
        bool global;
        DcmTagKey key;
        // Empty when the entry has no private creator. It belongs to the lookup because a private
        // DICOM tag has a meaning only together with its creator: two vendors may use the same odd
        // group and element for different things.
        std::string creator;
    };

    // Forgets the names when the number of entries differs from that of the last call, whether it
    // grew or shrank. If names were stored at 4,000 entries and the next call counts 4,150, the
    // map is emptied and 4,150 is noted. A replacement that keeps the count equal goes unnoticed
    // here, which is why Recall also checks the single entry. The caller holds lock_ and the
    // dictionary's read lock, so the count cannot move in between.
    void Sync(const DcmDataDictionary& global)
    {
        const int size = global.numberOfEntries();
        if (size != size_) {
            // Alias names are dropped too, although their entries are still good. A keyword found
            // in an alias may meanwhile have been added to the toolkit's dictionary, which is
            // searched first, and a kept record would hide the new entry. Each name comes back at
            // the price of one more search.
            names_.clear();
            size_ = size;
        }
    }

    // Guards the map and the size together, since one is only right for the other. A mutex that a
    // thread cannot enter twice is enough, because Sync relies on its caller's lock and does not
    // lock again.
    std::mutex lock_;
    // The key is the name without spaces, as FindDictionaryTagByName builds it. Only names that
    // were found get in, so a caller that asks for many unknown names does not make the map grow.
    std::unordered_map<std::string, Remembered> names_;
    // The number of entries seen by the last Sync. A real count is not negative, so -1 differs
    // from it and makes the first Sync take over the size; the map is still empty at that time, so
    // nothing is lost.
    int size_ = -1;
};

// One memory serves the whole process, so a name looked up by one thread is quick for the others
// as well.
RememberedNames gNames;

// Tells whether the dictionary has an entry for the row's tag. The tag alone decides: keyword and
// VR are not compared, and the null asks for an entry without a private creator, whatever creator
// the row has. So the row ImageNumber for (0020,0013) counts as present when the toolkit knows
// that tag as InstanceNumber, and is sent on to an alias dictionary. The caller must hold the
// locks of the dictionary it passes.
bool HasTag(const DcmDataDictionary& dictionary, const PrivateDictionaryRow& row)
{
    return dictionary.findEntry(DcmTagKey(row.group, row.element), nullptr) != nullptr;
}

}  // namespace

// Gives a view of the constant table, which stays valid until exit and can be read without a lock
// or a load. The rows come in table order, and that order has a meaning: when two rows share a
// tag, LoadPrivateDictionary places the earlier one first.
std::span<const PrivateDictionaryRow> PrivateDictionaryTable()
{
    return kRows;
}

// Hands out the dictionary itself and neither loads nor locks it. It is empty until
// LoadPrivateDictionary has run, so a caller has to run that first. Once the load has returned,
// the dictionary no longer changes and several threads can read it at the same time.
const DcmDataDictionary& FirstAliasDictionary()
{
    return gFirstAlias;
}
// The same conditions hold as for the first alias dictionary. A tag found here is present in the
// first one as well, under another row, so a search by tag that stops at its first hit does not
// reach this dictionary.
const DcmDataDictionary& SecondAliasDictionary()
{
    return gSecondAlias;
}

// Puts each table row into the first of three dictionaries that has no entry for its tag: the
// toolkit's, the first alias, the second alias. The work is done once per process; later calls
// return at once, and a call that arrives while another thread is loading waits for the end of the
// load. The caller must not hold the toolkit's read lock, because the write lock taken here waits
// until the readers have left.
void LoadPrivateDictionary()
{
    // The quick way out, without a lock. The acquire read pairs with the release store at the end,
    // so a thread that reads true also sees the entries written before that store.
    if (gLoaded.load(std::memory_order_acquire))
        return;
    std::lock_guard lock(gAliasLock);
    // Asked again because another thread may have finished the load while this one waited for the
    // lock. Without the second test the rows would be placed once more, one dictionary further on:
    // a row without a creator would find its own tag in the toolkit's dictionary and land in the
    // first alias. A relaxed read is enough here, since the lock already orders the two threads.
    if (gLoaded.load(std::memory_order_relaxed))
        return;
    // Held over the whole table, so no reader meets a dictionary that is half filled. No guard
    // object gives it back, so the loop may skip a row but must not return.
    DcmDataDictionary& global = dcmDataDict.wrlock();
    // The table order settles which row comes first when two share a tag. (0028,0401) stands as
    // ColumnsForNthOrderCoefficients and, near the end, as TransformVersionNumber. If the toolkit
    // does not know the tag, the first row goes to its dictionary and the second to gFirstAlias.
    // If it does, they go to gFirstAlias and gSecondAlias.
    for (const PrivateDictionaryRow& row : kRows) {
        DcmDataDictionary* target = nullptr;
        // Each test sees the rows placed in earlier rounds as well as the entries the toolkit
        // brought along. The toolkit's own dictionary is preferred because DCMTK consults it when
        // it needs the VR or the name of a tag; an entry in an alias dictionary helps only code
        // that asks that dictionary.
        if (!HasTag(global, row))
            target = &global;
        else if (!HasTag(gFirstAlias, row))
            target = &gFirstAlias;
        else if (!HasTag(gSecondAlias, row))
            target = &gSecondAlias;
        // Here the three dictionaries all have the tag, and the row is left out. Adding it anyway
        // would replace the entry for that tag and so lose a name that could be found before. In
        // effect a tag the toolkit knows can get two more names from the table, and a third row
        // for it would end here.
        if (target == nullptr)
            continue;
        // The texts are not copied: the table outlives every dictionary.
        target->addEntry(new DcmDictEntry(row.group, row.element, DcmVR(row.vr), row.keyword, row.vmMin,
                                          row.vmMax > 0 ? row.vmMax : DcmVariableVM, nullptr, OFFalse,
                                          row.privateCreator));
    }
    // Given back while gAliasLock is still held, the reverse of the order in which the two were
    // taken. From here on readers can find the new rows in the toolkit's dictionary, and its
    // larger entry count makes the memory of names start afresh.
    dcmDataDict.wrunlock();
    // Set last and still under gAliasLock. The release store publishes the entries added above to
    // a thread that reads true without the lock. Set before the loop, it would let such a thread
    // go on to alias dictionaries that are still being filled.
    gLoaded.store(true, std::memory_order_release);
}

// Finds the dictionary entry for a keyword; null when the name is null or no dictionary has it.
// Spaces do not count but case does: Patient Name finds PatientName, patientname does not. The
// toolkit's dictionary is asked first, then the first and the second alias, so a keyword present
// in more than one resolves to the toolkit's entry. With (0028,0401) known to the toolkit under
// its own name, TransformVersionNumber comes from the second alias and carries that same tag. The
// caller must not delete the entry.
const DcmDictEntry* FindDictionaryTagByName(const char* name)
{
    // Has to stand before the loop, which reads through the pointer up to the closing zero.
    if (name == nullptr)
        return nullptr;
    // This stripped copy is used for the memory and for the three dictionaries alike, so spellings
    // that differ only in their spaces share one record and give the same entry.
    std::string key;
    for (const char* p = name; *p != '\0'; ++p) {
        // Drops the space character and nothing else; tabs, punctuation and the case of letters
        // stay as they are. Study Instance UID becomes StudyInstanceUID, the form in which the
        // toolkit stores its keywords.
        if (*p != ' ')
            key += *p;
    }
    // Held over the recall, the walk and the storing, so that the size Sync reads, the entry
    // Recall checks and the entry the walk finds belong to one state of the dictionary. The lock
    // is given back by hand below, so nothing may return in between.
    const DcmDataDictionary& global = dcmDataDict.rdlock();
    // For a name used before, this normally ends the search: one hashed lookup of the name and,
    // for an entry of the toolkit's dictionary, a second one by tag, in place of a walk over the
    // whole dictionary. The result may also be an alias entry that an earlier call stored.
    const DcmDictEntry* entry = gNames.Recall(key, global);
    if (entry == nullptr) {
        // The slow way. It is taken on the first use of a name, after the dictionary's size has
        // changed, after Recall has dropped a record that no longer fits, and for a name the
        // toolkit does not have.
        entry = global.findEntry(key.c_str());
        // A miss is not stored. The name may still turn up in an alias dictionary below, and a
        // stored miss would have to be undone as soon as somebody adds the name.
        if (entry != nullptr)
            gNames.Remember(key, entry, true, global);
    }
    // Given back before gAliasLock is taken, to keep the order of the locks. Keeping it would also
    // stop this very thread: LoadPrivateDictionary asks for the write lock, which waits until the
    // readers are gone, and this thread would be one of them.
    dcmDataDict.rdunlock();
    // The entry may come from an alias dictionary through Recall. It can be returned without
    // gAliasLock, because an alias entry is not changed or removed once it has been added.
    if (entry != nullptr)
        return entry;
    // Covers the load, both searches and the storing of the result, so no other thread can fill
    // the alias dictionaries while they are walked here.
    std::lock_guard lock(gAliasLock);
    // The load locks gAliasLock a second time on this thread. Before the first load the alias
    // dictionaries are empty and the two searches below would have nothing to find; after it the
    // call returns at its first test.
    LoadPrivateDictionary();
    // The first alias goes before the second, in the order in which the load fills them, so a
    // keyword held by both would give the same entry on each call. Both searches walk the entries
    // and compare names.
    entry = gFirstAlias.findEntry(key.c_str());
    if (entry == nullptr)
        entry = gSecondAlias.findEntry(key.c_str());
    // An alias hit is remembered too. Otherwise each call for such a name would first walk the
    // whole toolkit dictionary without success and then the aliases.
    if (entry != nullptr) {
        // The false marks an alias entry, which Recall then returns without a check. The read lock
        // is needed only because Sync reads the entry count; it is taken in the argument list,
        // where rdlock also supplies the dictionary, and given back on the next line. Taking it
        // with gAliasLock held follows the same order as LoadPrivateDictionary.
        gNames.Remember(key, entry, false, dcmDataDict.rdlock());
        dcmDataDict.rdunlock();
    }
    // Null when neither alias has the keyword. Nothing is kept of the failed search, so a caller
    // that asks for the same unknown name in a loop should hold on to the answer itself.
    return entry;
}
