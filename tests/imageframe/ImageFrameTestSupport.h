#pragma once
// Image frames made with Create under the scripted monitor frame of the display suites, which
// here also answers what the frame reads of its owner; patients, studies and series built from
// real DICOM files grouped by their identities.

#include "config/AppState.h"
#include "display/AImagearea.h"
#include "display/AMouse.h"
#include "display/AScreen.h"
#include "display/AViewer.h"
#include "display/AWindow.h"
#include "display/Allscreens.h"
#include "display/ScoutLinks.h"
#include "imageframe/ImageFrame.h"
#include "imageframe/ImageFrameOwner.h"
#include "tests/common/TestSupport.h"
#include "tests/display/FramesTestSupport.h"
#include "tests/imaging/ImagingTestTools.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMainWindow>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vqframe {

namespace fs = std::filesystem;

// The monitor frame: records every message (vqframes::ScriptedMonitor) and answers the owner's
// questions from its fields.
class ScriptedOwner : public vqframes::ScriptedMonitor, public CImageFrameOwner {
public:
    platform::WindowHandle GetOwnerHandle() const override { return Handle(); }
    QWidget* GetOwnerWidget() const override { return nullptr; }
    int GetMonitorIndex() const override { return monitor; }
    bool IsDicomDirMode() const override { return dicomDir; }
    bool IsDicomDirReadOnly() const override { return dicomDir; }
    int GetViewMode() const override { return viewMode; }
    std::vector<int> GetCustomActionIds() const override { return {}; }
    // As the monitor frame does: a preset of the image is added; the two true-size entries go.
    void BuildWindowLevelSubMenu(platform::ui::Menu& menu) override { menu.AppendCommand(33891, "Lung"); }
    void RemoveTrueSizeOriginalItem(platform::ui::Menu& menu) override
    {
        menu.RemoveCommand(34242);
        menu.RemoveCommand(34351);
    }
    int FindStudyDownloadedStateByID(const std::string&) override { return downloadState; }
    CImageFrame* GetImageFrame() override { return imageFrame; }
    platform::ui::Menu* GetFrameMenu() override { return &menuBar; }
    void MenuChanged() override { ++menuChanges; }
    void SetStudiesClosedMark(bool on) override { studiesClosed = on; }

    // The RWM_CHANGE_SERIES_STATE wParams, in order.
    std::vector<platform::WPARAM> SeriesStates() const
    {
        std::vector<platform::WPARAM> out;
        for (const Entry& e : Of(vqframes::Msg("RWM_CHANGE_SERIES_STATE")))
            out.push_back(e.wParam);
        return out;
    }

    int monitor = 0;
    bool dicomDir = false;
    int viewMode = 0;
    int downloadState = -1;             // of every study
    CImageFrame* imageFrame = nullptr;  // the frame the close-all and hanging-data messages reach
    platform::ui::Menu menuBar = DefaultMenuBar();
    int menuChanges = 0;
    bool studiesClosed = false;

    // The frame's menu bar: "&Workspaces" at position 7.
    static platform::ui::Menu DefaultMenuBar()
    {
        platform::ui::Menu bar;
        for (const char* text : {"&File", "&Edit", "&View", "&Image", "&Series", "&Study", "&Tools", "&Workspaces"})
            bar.AppendPopup(text);
        return bar;
    }

protected:
    platform::LRESULT OnUnhandledMessage(platform::UINT id, platform::WPARAM wParam, platform::LPARAM lParam) override
    {
        const platform::LRESULT answer = vqframes::ScriptedMonitor::OnUnhandledMessage(id, wParam, lParam);
        if (id == RwmStatusAppendPixval())  // the record is the receiver's
            delete reinterpret_cast<PixelValueRecord*>(lParam);
        // Until the monitor frames exist, what they do: close all clears the frame, hanging data
        // opens on it, and records are shown by each target frame.
        if (imageFrame != nullptr && id == WM_COMMAND && wParam == 32831)
            imageFrame->ResetImageData();
        if (imageFrame != nullptr && id == vqframes::Msg("RWM_OPEN_HANGING_DATA_MSG"))
            imageFrame->OpenHangingData(*reinterpret_cast<HangingData*>(lParam), nullptr);
        if (id == vqframes::Msg("RWM_SEND_SERIES_HANGING_TO_FRAMES_MSG"))
            for (CImageFrame* target : *reinterpret_cast<std::vector<CImageFrame*>*>(lParam)) {
                target->AddHangingSeriesData(*reinterpret_cast<CHangingSeriesDataArray*>(wParam), nullptr, false);
                target->RenderHangingSeriesData();
            }
        return answer;
    }
};

inline void Pump()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// A patient tree over real files: patients by PatientID, studies by Study Instance UID, series
// by Series Instance UID, images in file-name order.
class FileTree {
public:
    APatient* Add(const fs::path& file)
    {
        DcmFileFormat format;
        if (format.loadFile(file.c_str()).bad())
            return nullptr;
        DcmDataset* data = format.getDataset();
        const std::string patientId = Text(data, DCM_PatientID);
        const std::string studyUid = Text(data, DCM_StudyInstanceUID);
        const std::string seriesUid = Text(data, DCM_SeriesInstanceUID);
        APatient*& patient = patients_[patientId];
        if (patient == nullptr) {
            owned_.push_back(std::make_unique<APatient>(CObjID("srv", "site", patientId), "", "", nullptr));
            patient = owned_.back().get();
            patient->PatientName = Text(data, DCM_PatientName);
        }
        AStudy* study = patient->FindStudy(CObjID("srv", "site", studyUid), nullptr);
        if (study == nullptr) {
            study = patient->AddStudy(std::make_unique<AStudy>());
            study->id = CObjID("srv", "site", studyUid);
            study->StudyKey = study->id.GetKey();
            study->Modality = Text(data, DCM_Modality);
        }
        ASeries* series = study->FindSeries(seriesUid, nullptr);
        if (series == nullptr) {
            series = study->AddSeries(std::make_unique<ASeries>());
            series->SeriesInstanceUID = seriesUid;
            series->SeriesDescription = Text(data, DCM_SeriesDescription);
        }
        auto image = std::make_unique<AImage>();
        image->fullLocalPath = file.string();
        image->fileName = file.filename().string();
        image->ImageSopUID = Text(data, DCM_SOPInstanceUID);
        image->objectKind = kObjectImage;
        image->parentSeries = series;
        series->AddImage(std::move(image));
        return patient;
    }
    void AddFolder(const fs::path& folder)
    {
        std::vector<fs::path> files;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_regular_file() && entry.path().filename() != "DICOMDIR")
                files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        for (const auto& file : files)
            Add(file);
    }
    std::vector<APatient*> Patients() const
    {
        std::vector<APatient*> out;
        for (const auto& patient : owned_)
            out.push_back(patient.get());
        return out;
    }

private:
    static std::string Text(DcmDataset* data, const DcmTagKey& tag)
    {
        OFString value;
        data->findAndGetOFString(tag, value);
        return value.c_str();
    }
    std::map<std::string, APatient*> patients_;
    std::vector<std::unique_ptr<APatient>> owned_;
};

// One frame made with Create under the scripted owner, its window at the given size.
class FrameFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { imgtest::RegisterDecoders(); }

    void SetUp() override
    {
        gDataFromINI = &settings;
        gDeviceScreenBits = 32;
        ResetDisplayConstants();
        gIsOnline = true;
        frame = std::make_unique<CImageFrame>(&scout, nullptr);
        ASSERT_TRUE(frame->Create(&owner));
        frame->GetMainWindow()->resize(width, height);
        frame->GetMainWindow()->show();
        Pump();
    }
    void TearDown() override
    {
        frame.reset();
        gIsOnline = false;
        gDataFromINI = nullptr;
    }

    // The window picture as the widget shows it.
    QImage Grab() const
    {
        Pump();
        return frame->GetView()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    int width = 800;
    int height = 600;
    CDataFromINI settings;
    AScoutLines scout;
    ScriptedOwner owner;
    std::unique_ptr<CImageFrame> frame;
};

// The number of distinct grey levels (the red channel) inside the rectangle of the picture.
inline int DistinctLevels(const QImage& picture, const QRect& rect)
{
    bool seen[256] = {};
    int count = 0;
    const QRect r = rect.intersected(picture.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const int level = qRed(picture.pixel(x, y));
            if (!seen[level]) {
                seen[level] = true;
                ++count;
            }
        }
    return count;
}

inline QRect ImageRect(const AImagearea& cell)
{
    return QRect(cell.imageX, cell.imageY, cell.imageWidth, cell.imageHeight);
}

}  // namespace vqframe
