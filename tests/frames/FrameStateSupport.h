#pragma once
// Frames with patients of real files in their lists and image frames, for the tests of closing,
// status updates, cache clearing and marks: each frame's patient list gets its own copy of the
// patients, as the searches give every frame its own.

#include "browser/PatientFormView.h"
#include "browser/StudyFormView.h"
#include "model/APatient.h"
#include "model/AStudy.h"
#include "model/Allpatients.h"
#include "tests/frames/FrameImagesSupport.h"

#include <string>
#include <vector>

class BaseFrameShown : public BaseFrameImages {
protected:
    // Two patients of one MR image each: the test file, and a copy that dcmodify gave another
    // patient, study and series.
    void MakeTwoPatients()
    {
        first = files.Add(vqtest::TestDataDir() / "MR_small.dcm");
        second = files.Add(
            Modified("MR_small.dcm", {"-m", "(0010,0020)=OTHER-PATIENT", "-m", "(0010,0010)=Other^Patient", "-m",
                                      "(0020,000D)=1.2.826.0.1.54.1", "-m", "(0020,000E)=1.2.826.0.1.54.2"}));
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        ASSERT_NE(first->id.GetKey(), second->id.GetKey());
    }

    // The frame's patient list holds copies of `patients`, the first one selected.
    static void ListPatients(CBaseFrame& frame, const std::vector<APatient*>& patients)
    {
        auto list = std::make_unique<Allpatients>();
        for (APatient* patient : patients)
            list->AddPatient(patient->Clone(true));
        frame.GetPatientView()->SetPatients(std::move(list));
        frame.GetPatientView()->loadDataIntoListCtrl();
        if (!frame.GetPatientView()->GetPatients()->patients.empty())
            frame.GetPatientView()->SelectPatient(frame.GetPatientView()->GetPatients()->patients.front().get());
        PumpFrames();
    }

    // Shows the patient's first study in the frame's image frame, in the images mode.
    static bool ShowPatient(CBaseFrame& frame, APatient* patient)
    {
        frame.SetViewMode(4);
        frame.ArrangeViews();
        PumpFrames();
        gDeviceScreenBits = 32;
        ResetDisplayConstants();
        CImageFrame* images = frame.GetImageFrame();
        if (images == nullptr)
            return false;
        images->ResetImageData();
        bool showList = false;
        AViewer* viewer = images->RefreshAcivePatient(patient, patient->studies[0].get(), &showList, false, false);
        images->RenderActivePatient("");
        PumpFrames();
        if (viewer == nullptr || viewer->GetWindowCount() == 0)
            return false;
        // A click on the image selects its window, as a reader's would.
        const AImagearea* cell = viewer->windows[0]->cells[0].get();
        const QPoint centre(cell->imageX + cell->imageWidth / 2, cell->imageY + cell->imageHeight / 2);
        SendMouse(*images, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, centre);
        SendMouse(*images, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, centre);
        PumpFrames();
        return images->GetSelectedViewer() != nullptr;
    }

    // The key of the patient the frame's image frame shows; empty when it shows none.
    static std::string ShownPatientKey(CBaseFrame& frame)
    {
        APatient* patient = frame.GetImageFrame() != nullptr ? frame.GetImageFrame()->GetActivePatient() : nullptr;
        return patient != nullptr ? patient->id.GetKey() : std::string();
    }

    APatient* first = nullptr;
    APatient* second = nullptr;
};
