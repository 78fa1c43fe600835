/*
 * Sets up a complete, visible image frame for benchmarks from generated data. The constructor
 * prepares the global state, writes four grey files to the scratch folder and hangs each as a
 * series of one image under a single study. It then creates the frame, gives it the patient and
 * renders, with event processing in between. A QApplication must exist before the object is made,
 * because widgets are created.
 */
#pragma once
// A 1920 x 1080 image frame made with Create, showing four 512 x 512 images (four series of one
// study, laid out 2 x 2). The images are 12-bit grey files made here with the toolkit.

#include "config/AppState.h"
#include "config/DataFromINI.h"
#include "config/DisplayConstants.h"
#include "display/AViewer.h"
#include "display/ScoutLinks.h"
#include "foundation/ScreenDepth.h"
#include "imageframe/ImageFrame.h"
#include "imaging/AImage.h"
#include "imaging/ImageDecoders.h"
#include "imaging/MemoryManager.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "dcmtk/oflog/oflog.h"

#include "bench/BenchSupport.h"
#include "bench/GreyImages.h"

#include <QApplication>
#include <QMainWindow>

#include <filesystem>
#include <memory>
#include <string>

namespace vqbench {

// The frame and the patient it shows, made once.
struct FourImageFrame {
    // gDataFromINI points at this member once the constructor has run, so the object must stay
    // alive and in place while anything reads the settings.
    CDataFromINI settings;
    AScoutLines scout;
    APatient patient{CObjID("srv", "site", "BENCH-1"), "", "", nullptr};
    // Declared after scout and patient so that it is destroyed before them; the frame was given
    // pointers to both.
    std::unique_ptr<CImageFrame> frame;
    // Not owned here: it is the pointer that the frame returned for the patient.
    AViewer* viewer = nullptr;

    FourImageFrame()
    {
        OFLog::configure(OFLogger::OFF_LOG_LEVEL);
        ImageDecoders::Register();
        // Must come before the image frame is made, since a frame registers with the memory budget
        // at that moment.
        CMemoryManager::Create(CMemoryManager::kDefaultPercent);
        gDeviceScreenBits = 32;
        gDataFromINI = &settings;
        ResetDisplayConstants();
        gIsOnline = true;
        AStudy* study = patient.AddStudy(std::make_unique<AStudy>());
        study->id = CObjID("srv", "site", "1.2.826.0.1.3680043.2.1143.890");
        for (int i = 0; i < 4; ++i) {
            GreyImage grey;
            grey.sopClass = UID_CTImageStorage;
            grey.sopInstance = "1.2.826.0.1.3680043.2.1143.890." + std::to_string(i + 1);
            // Centre 1500 and width 2000 span about 500 to 2500, so the generated values lie
            // below, inside and above the window.
            grey.windowCenter = "1500";
            grey.windowWidth = "2000";
            // The values run from 20 to 4019 and so fit into 12 bits. For i = 0, x = 100, y = 10
            // the sum is 300 + 50 + 30 = 380, which gives 400. The factor 3 + i makes the four
            // pictures differ.
            const std::filesystem::path file =
                WriteGreyImage(ScratchFolder("imageframe") / ("grey" + std::to_string(i) + ".dcm"), grey,
                               [i](int x, int y) { return (x * (3 + i) + y * 5 + (x * y) % 97) % 4000 + 20; });
            ASeries* series = study->AddSeries(std::make_unique<ASeries>());
            series->SeriesInstanceUID = "1.2.826.0.1.3680043.2.1143.891." + std::to_string(i + 1);
            AImage* image = series->AddImage(std::make_unique<AImage>());
            image->fullLocalPath = file.string();
            image->fileName = file.filename().string();
            // The same UID as in the file just written, so that record and file agree.
            image->ImageSopUID = grey.sopInstance;
            image->objectKind = kObjectImage;
            image->parentSeries = series;
        }
        frame = std::make_unique<CImageFrame>(&scout, nullptr);
        frame->Create(nullptr);
        frame->GetMainWindow()->resize(1920, 1080);
        frame->GetMainWindow()->show();
        // Lets the resize and show events take effect before the images are laid out.
        QCoreApplication::processEvents();
        frame->ResetImageData();
        viewer = frame->RefreshAcivePatient(&patient, study, nullptr, false, false);
        frame->RenderActivePatient("");
        // Handles the events that rendering has queued, so they do not fall into the first
        // measurement.
        QCoreApplication::processEvents();
    }
};

}  // namespace vqbench
