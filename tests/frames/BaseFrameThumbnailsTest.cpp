// The frame decides which patient and study its study list shows when a patient becomes
// current, and with which server record the study view loads it.

#include "browser/PatientFormView.h"
#include "browser/StudyFormView.h"
#include "browser/VostListCtrlCustom.h"
#include "frames/BaseFrame.h"
#include "model/APatient.h"
#include "model/AStudy.h"
#include "tests/common/LogCapture.h"
#include "tests/frames/FrameTestSupport.h"

#include <gtest/gtest.h>

namespace {

// A frame whose study view is the real study list (the frame's own may still be a stand-in).
class ThumbnailsTestFrame : public CBaseFrame {
public:
    using CBaseFrame::CBaseFrame;

protected:
    QWidget* CreateFormView(FrameView kind, QWidget* parent) override
    {
        if (kind != FrameView::Study)
            return CBaseFrame::CreateFormView(kind, parent);
        auto* view = new CStudyFormView(parent);
        view->SetFrame(this);
        return view;
    }
};

std::unique_ptr<APatient> ThumbnailsTestPatient(const std::string& id, const std::string& server)
{
    auto patient = std::make_unique<APatient>(CObjID("Archive", "", id), "/tmp/none/", "/tmp/none/");
    auto study = std::make_unique<AStudy>();
    study->id = CObjID(server, "", id + ".1");
    patient->AddStudy(std::move(study));
    return patient;
}

}  // namespace

TEST(BaseFrameThumbnails, WithoutARowOrAnActivePatientNothingIsLoaded)
{
    vqtest::TempDir dir;
    vqtest::LogCapture log(dir);
    vqbaseframe::FrameEnvironment env;
    ThumbnailsTestFrame* frame = env.Make<ThumbnailsTestFrame>(0);
    ASSERT_NE(frame, nullptr);
    auto* view = dynamic_cast<CStudyFormView*>(frame->GetStudyView());
    ASSERT_NE(view, nullptr);
    frame->OnLoadPatientThumbnails(0, 0);
    EXPECT_TRUE(log.Has("Return 1 from CBaseFrame::OnLoadPatientThumbnails(WPARAM wParam, LPARAM lParam)"));
    EXPECT_EQ(view->GetCurrentPatient(), nullptr);
    LS_item empty;
    frame->OnLoadPatientThumbnails(0, reinterpret_cast<platform::LPARAM>(&empty));
    EXPECT_TRUE(log.Has("Return 2 from CBaseFrame::OnLoadPatientThumbnails(WPARAM wParam, LPARAM lParam)"));
}

TEST(BaseFrameThumbnails, ARowShowsItsPatientAndStudyAndAsksForTheirDownloadState)
{
    vqtest::TempDir dir;
    vqtest::LogCapture log(dir);
    vqbaseframe::FrameEnvironment env;
    ThumbnailsTestFrame* frame = env.Make<ThumbnailsTestFrame>(0);
    ASSERT_NE(frame, nullptr);
    auto* view = dynamic_cast<CStudyFormView*>(frame->GetStudyView());
    ASSERT_NE(view, nullptr);
    std::unique_ptr<APatient> patient = ThumbnailsTestPatient("PAT1", "Archive");
    LS_item row;
    row.patient = patient.get();
    row.studyKey = patient->studies.front()->id.GetKey();
    frame->OnLoadPatientThumbnails(0, reinterpret_cast<platform::LPARAM>(&row));
    ASSERT_NE(view->GetCurrentPatient(), nullptr);
    EXPECT_EQ(view->GetCurrentPatient()->id.GetUID(), "PAT1");
    EXPECT_EQ(view->GetCurrentStudyKey(), row.studyKey);
    EXPECT_TRUE(log.Has("Call UpdatePatientStudyDownloadedState(pPatient) for patient " + patient->id.GetKey()));
    EXPECT_TRUE(log.Has("Exit from CBaseFrame::OnLoadPatientThumbnails(WPARAM wParam, LPARAM lParam)"));
    // The steps find the study view's copy of the patient.
    EXPECT_EQ(frame->FindStudyViewPatient(patient->id), view->GetCurrentPatient());
    EXPECT_TRUE(frame->StudyViewHasPatient());
}

TEST(BaseFrameThumbnails, AStudyOfAServerTheFrameDoesNotKnowGetsTheOffLineRecord)
{
    vqbaseframe::FrameEnvironment env;
    ThumbnailsTestFrame* frame = env.Make<ThumbnailsTestFrame>(0);
    ASSERT_NE(frame, nullptr);
    ServerInfo archive;
    archive.nickname = "Archive";
    archive.host = "127.0.0.1";
    frame->GetServerList().push_back(archive);
    EXPECT_EQ(frame->GetServerByName("Archive").host, "127.0.0.1");
    EXPECT_EQ(frame->GetServerByName("Elsewhere").nickname, "Off-line");
    EXPECT_EQ(frame->GetServerByName("").nickname, "Off-line");
}

TEST(BaseFrameThumbnails, InDiscModeTheDownloadStateIsNotAsked)
{
    vqtest::TempDir dir;
    vqtest::LogCapture log(dir);
    vqbaseframe::FrameEnvironment env;
    ThumbnailsTestFrame* frame = env.Make<ThumbnailsTestFrame>(0);
    ASSERT_NE(frame, nullptr);
    frame->SetDicomdirMode(true, true);
    std::unique_ptr<APatient> patient = ThumbnailsTestPatient("PAT2", "Archive");
    LS_item row;
    row.patient = patient.get();
    row.studyKey = patient->studies.front()->id.GetKey();
    frame->OnLoadPatientThumbnails(0, reinterpret_cast<platform::LPARAM>(&row));
    EXPECT_EQ(log.Text().find("Call UpdatePatientStudyDownloadedState"), std::string::npos);
    EXPECT_TRUE(log.Has("Exit from CBaseFrame::OnLoadPatientThumbnails(WPARAM wParam, LPARAM lParam)"));
    auto* view = dynamic_cast<CStudyFormView*>(frame->GetStudyView());
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->GetCurrentPatient(), nullptr);
    EXPECT_EQ(view->GetCurrentPatient()->id.GetUID(), "PAT2");
}

TEST(BaseFrameThumbnails, InALightBoxWithTheListTheImageFramesPatientWinsOverTheRow)
{
    vqbaseframe::FrameEnvironment env;
    ThumbnailsTestFrame* frame = env.Make<ThumbnailsTestFrame>(0);
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(frame->GetImageFrame(), nullptr);
    std::unique_ptr<APatient> shown = ThumbnailsTestPatient("PAT3", "Archive");
    std::unique_ptr<APatient> clicked = ThumbnailsTestPatient("PAT4", "Archive");
    frame->GetImageFrame()->SaveFullPatient(shown.get());
    LS_item row;
    row.patient = clicked.get();
    row.studyKey = clicked->studies.front()->id.GetKey();
    auto* view = dynamic_cast<CStudyFormView*>(frame->GetStudyView());
    ASSERT_NE(view, nullptr);
    for (const int mode : {3, 1}) {
        frame->SetViewMode(mode);
        frame->OnLoadPatientThumbnails(0, reinterpret_cast<platform::LPARAM>(&row));
        ASSERT_NE(view->GetCurrentPatient(), nullptr) << mode;
        EXPECT_EQ(view->GetCurrentPatient()->id.GetUID(), mode == 3 ? "PAT3" : "PAT4") << mode;
    }
}
