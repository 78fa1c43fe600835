// Overlay texts from an arbitrary template text, for a small image dataset made here.

#include "config/DataFromINI.h"
#include "imaging/AImage.h"
#include "imaging/Markup.h"
#include "imaging/PrivateDictionary.h"
#include "tests/fuzz/FuzzTarget.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/oflog/oflog.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Lays the input out as template text over one CT dataset, which is built together with the global
// settings on the first input and shared by all later ones. The image and its markup are made anew
// for each input. The resulting texts are not compared with anything, so a failure shows only as a
// crash or a sanitizer report.
VQ_FUZZ_TARGET(markup_template)
{
    static DcmFileFormat* file = [] {
        OFLog::configure(OFLogger::OFF_LOG_LEVEL);
        LoadPrivateDictionary();
        // Static because gDataFromINI keeps pointing at it after this lambda has returned.
        static CDataFromINI settings;
        settings.Modalities = {"CT", "MG"};
        settings.ModalityValues = {{"CT"}, {"MG"}};
        gDataFromINI = &settings;
        auto* made = new DcmFileFormat();
        DcmDataset* dataset = made->getDataset();
        dataset->putAndInsertString(DCM_Modality, "CT");
        dataset->putAndInsertString(DCM_PatientName, "Doe^Jane");
        dataset->putAndInsertString(DCM_StudyDate, "20260102");
        dataset->putAndInsertString(DCM_WindowWidth, "400\\1500");
        dataset->putAndInsertString(DCM_PatientOrientation, "A\\R");
        return made;
    }();
    const std::string text(reinterpret_cast<const char*>(data), size);
    AImage image;
    CMarkup markup(&image);
    markup.MakeMarkupsFromText(text, &image, file, true);
    return 0;
}
