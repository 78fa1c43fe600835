#pragma once
// What the browser tests share: patients and studies of the model read from a study-list text
// through the real working table, a frame that is a real message window (it answers the
// searching and monitor questions as the test says and records every message), a study view
// that records and frees what it gets, and the owning view's answers.

#include "browser/BrowserMessages.h"
#include "browser/FrameLink.h"
#include "browser/PatientListOwner.h"
#include "config/AppState.h"
#include "config/DataFromINI.h"
#include "model/APatient.h"
#include "model/AStudy.h"
#include "model/Allpatients.h"
#include "model/GLOBAFile.h"
#include "tests/model/StudyListTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vqtest {

struct SentMessage {
    platform::UINT id = 0;
    platform::WPARAM wParam = 0;
    platform::LPARAM lParam = 0;
};

// One batch as the frame received it: its study and its steps.
struct RecordedBatch {
    AStudy* study = nullptr;
    std::vector<FrameCommandKind> steps;
    FrameLink* displayTarget = nullptr;
    bool displayCtrl = false;
};

class FakeFrame : public platform::MessageWindow, public FrameLink {
public:
    class Batch : public FrameCommandBatch {
    public:
        explicit Batch(AStudy* study) { record.study = study; }
        void Append(FrameCommandKind kind) override { record.steps.push_back(kind); }
        void AppendDisplayKeyImages(FrameLink* target, bool ctrlDown) override
        {
            record.steps.push_back(FrameCommandKind::DisplayKeyImages);
            record.displayTarget = target;
            record.displayCtrl = ctrlDown;
        }
        RecordedBatch record;
    };

    ~FakeFrame() override { DestroyHandle(); }

    platform::WindowHandle GetWindowHandle() const override { return Handle(); }
    bool IsCDExportMode() const override { return cdExport; }
    bool ShowsExportContent() const override { return cdExport; }
    CImageFrame* GetImageFrame() const override { return nullptr; }
    void KeepPatientCopy(APatient* patient) override { keptPatients.push_back(patient); }
    std::unique_ptr<FrameCommandBatch> StartBatch(AStudy* study) override { return std::make_unique<Batch>(study); }
    void HandOverBatch(std::unique_ptr<FrameCommandBatch> batch) override
    {
        batches.push_back(static_cast<Batch&>(*batch).record);
    }

    // The messages of one id, in order.
    std::vector<SentMessage> Of(platform::UINT id) const
    {
        std::vector<SentMessage> found;
        for (const SentMessage& message : messages)
            if (message.id == id)
                found.push_back(message);
        return found;
    }

    bool searching = false;
    bool cdExport = false;
    // What RWM_MONITOR_GET_SELECTED_MSG answers: a new array of these, or 0 when unset.
    bool answerSelected = false;
    std::vector<FrameLink*> selectedFrames;
    int arraysGiven = 0;
    std::vector<SentMessage> messages;
    std::vector<RecordedBatch> batches;
    std::vector<APatient*> keptPatients;

protected:
    platform::LRESULT WindowProc(platform::UINT id, platform::WPARAM wParam, platform::LPARAM lParam) override
    {
        messages.push_back({id, wParam, lParam});
        if (id == RWM_IS_SEARCHING_NOW_MSG())
            return searching ? 1 : 0;
        if (id == RWM_MONITOR_GET_SELECTED_MSG() && answerSelected) {
            ++arraysGiven;
            return reinterpret_cast<platform::LRESULT>(new CFrameWndArray(selectedFrames));
        }
        return 0;
    }
};

// The study view: keeps the texts of the ensure-visible messages and frees them, as the real
// receiver does.
class FakeStudyView : public platform::MessageWindow {
public:
    ~FakeStudyView() override { DestroyHandle(); }
    std::vector<SentMessage> messages;
    std::vector<std::string> ensureVisible;
    std::vector<std::string> opened;

protected:
    platform::LRESULT WindowProc(platform::UINT id, platform::WPARAM wParam, platform::LPARAM lParam) override
    {
        messages.push_back({id, wParam, lParam});
        if (id == RWM_STUDY_LIST_SET_ENSURE_STUDY_VISIBLE_MSG()) {
            std::unique_ptr<std::string> text(reinterpret_cast<std::string*>(lParam));
            ensureVisible.push_back(*text);
        } else if (id == RWM_STUDY_OPEN_MSG()) {
            opened.push_back(reinterpret_cast<const CObjID*>(lParam)->GetKey());
        }
        return 0;
    }
};

class FakeOwner : public PatientListOwner {
public:
    FrameLink* GetFrame() const override { return frame; }
    platform::WindowHandle GetStudyViewHandle() const override
    {
        return studyView != nullptr ? studyView->Handle() : platform::WindowHandle::Null;
    }
    AccessionSearch GetAccessionSearch() const override { return accession; }
    bool IsDicomDirMode() const override { return dicomDir; }
    bool IsOnLine() const override { return onLine; }
    void ShowContextMenu(const QPoint& screenPoint) override { menus.push_back(screenPoint); }

    FakeFrame* frame = nullptr;
    FakeStudyView* studyView = nullptr;
    AccessionSearch accession;
    bool dicomDir = false;
    bool onLine = true;
    std::vector<QPoint> menus;
};

// A study-list text: one "Glob" header, then key=value lines.
inline std::string StudyListText(const std::string& body)
{
    return "Glob=PatientList\r\nHeaderSize=64\r\nBodySize=" + std::to_string(body.size()) + "\r\n" + body;
}

// The patients of a study-list text of server "srv", read through TEMP_GLOBA as the frames read them.
class PatientsFromStudyList : public StudyListDatabaseTest {
protected:
    void SetUp() override
    {
        StudyListDatabaseTest::SetUp();
        settings_.ImageDirectory = (dir_ / "images").string();
        gDataFromINI = &settings_;
    }
    void TearDown() override
    {
        gDataFromINI = nullptr;
        gIsOnline = false;
        StudyListDatabaseTest::TearDown();
    }
    void Load(const std::string& body)
    {
        GLOBAFile list;
        const std::string text = StudyListText(body);
        ASSERT_TRUE(list.Parse(text, "srv"));
        ASSERT_TRUE(list.StoreToDB(1, "srv", false)) << list.ErrorText;
        ASSERT_TRUE(
            patients_.OpenPatientListByGlobA(1, nullptr, settings_.GetDatabaseFullFileName(), {}, CObjID(), true));
    }
    APatient* Patient(const std::string& id) const
    {
        for (const auto& patient : patients_.patients)
            if (patient->id.GetUID() == id)
                return patient.get();
        ADD_FAILURE() << "no patient " << id;
        return nullptr;
    }

    CDataFromINI settings_;
    Allpatients patients_;
};

}  // namespace vqtest
