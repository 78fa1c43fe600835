/*
 * Duplicates key objects and collects the SOP instance UIDs that a key-object file refers to. The
 * reader goes down three nested DICOM sequences, evidence, series and SOP, and gives up at the
 * first level that is missing or empty.
 */
#include "model/KeyObject.h"

#include "foundation/Log.h"
#include "imaging/DcmItemAccess.h"
#include "model/StudyObjectFile.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"

#include <exception>

// The copy constructor is private, so code outside the class copies a key object through here.
CKeyObject* CKeyObject::Clone() const
{
    try {
        return new CKeyObject(*this);
    } catch (const std::exception&) {
        LogWrite(3, true, "KeyObject", __LINE__, "\nException in CKeyObject::Clone()");
        return nullptr;
    }
}

namespace {

// The sequence when it is present and holds at least one item.
DcmSequenceOfItems* FindFilledSequence(DcmItem* item, const DcmTagKey& tag)
{
    DcmSequenceOfItems* sequence = DcmItemAccess(item).FindSequence(tag);
    return sequence != nullptr && sequence->card() > 0 ? sequence : nullptr;
}

}  // namespace

// UIDs are appended in file order and duplicates are kept. If the first series lists three UIDs
// and the second has no SOP list, the result is false with those three already in the list.
bool ReadKeyObjectReferences(const std::string& path, std::vector<std::string>& uids, const std::string& key)
{
    const std::unique_ptr<DcmFileFormat> file = ReadStudyObjectFile(path, key);
    if (!file || file->getDataset() == nullptr)
        return false;
    // The sequences and items belong to the file object, which must therefore live until the walk
    // ends.
    DcmSequenceOfItems* evidence =
        FindFilledSequence(file->getDataset(), DCM_CurrentRequestedProcedureEvidenceSequence);
    if (evidence == nullptr)
        return false;
    for (unsigned long e = 0; e < evidence->card(); ++e) {
        DcmItem* evidenceItem = evidence->getItem(e);
        if (evidenceItem == nullptr)
            return false;
        DcmSequenceOfItems* seriesList = FindFilledSequence(evidenceItem, DCM_ReferencedSeriesSequence);
        if (seriesList == nullptr)
            return false;
        for (unsigned long s = 0; s < seriesList->card(); ++s) {
            DcmItem* seriesItem = seriesList->getItem(s);
            if (seriesItem == nullptr)
                return false;
            DcmSequenceOfItems* sopList = FindFilledSequence(seriesItem, DCM_ReferencedSOPSequence);
            if (sopList == nullptr)
                return false;
            for (unsigned long i = 0; i < sopList->card(); ++i) {
                DcmItem* sopItem = sopList->getItem(i);
                // A null item is skipped at this level, whereas on the two levels above it ends
                // the read with false.
                if (sopItem != nullptr)
                    uids.push_back(DcmItemAccess(sopItem).GetString(DCM_ReferencedSOPInstanceUID));
            }
        }
    }
    return true;
}
