#pragma once
// Real images in a frame's image frame: a study read from a test file is shown in the images
// mode and its window selected by a click, as a reader would.

#include "display/AImagearea.h"
#include "display/AViewer.h"
#include "display/AWindow.h"
#include "imaging/AImage.h"
#include "tests/common/TestSupport.h"
#include "tests/model/StudyListTestSupport.h"
#include "tests/frames/FrameTestSupport.h"
#include "tests/imageframe/ImageFrameTestSupport.h"

#include <QMouseEvent>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using vqbaseframe::PumpFrames;

class BaseFrameImages : public ::testing::Test {
protected:
    // A mouse event as Qt delivers it to the image frame's view.
    static void SendMouse(CImageFrame& images, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held,
                          QPoint at)
    {
        QMouseEvent event(type, QPointF(at), QPointF(images.GetView()->mapToGlobal(at)), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(images.GetView(), &event);
    }

    static void SetUpTestSuite() { imgtest::RegisterDecoders(); }
    void TearDown() override { gIsOnline = false; }

    // Shows the file's study in the frame's image frame, in the images mode.
    AImage* Show(CBaseFrame& frame, const std::filesystem::path& file)
    {
        APatient* patient = files.Add(file);
        if (patient == nullptr || patient->studies.empty()) {
            ADD_FAILURE() << "no patient from " << file;
            return nullptr;
        }
        frame.SetViewMode(4);
        frame.ArrangeViews();
        PumpFrames();
        gDeviceScreenBits = 32;
        ResetDisplayConstants();
        gIsOnline = true;
        CImageFrame* images = frame.GetImageFrame();
        if (images == nullptr) {
            ADD_FAILURE() << "no image frame";
            return nullptr;
        }
        images->ResetImageData();
        bool showList = false;
        AViewer* viewer = images->RefreshAcivePatient(patient, patient->studies[0].get(), &showList, false, false);
        if (viewer == nullptr || viewer->GetWindowCount() == 0) {
            ADD_FAILURE() << "the study was not shown";
            return nullptr;
        }
        images->RenderActivePatient("");
        PumpFrames();
        // A click on the image selects its window, as a reader's would.
        const AImagearea* first = viewer->windows[0]->cells[0].get();
        const QPoint centre(first->imageX + first->imageWidth / 2, first->imageY + first->imageHeight / 2);
        SendMouse(*images, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, centre);
        SendMouse(*images, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, centre);
        PumpFrames();
        AWindow* window = images->GetSelectedWindow();
        AImagearea* cell = window != nullptr ? window->GetActiveImagearea() : nullptr;
        if (cell == nullptr || cell->GetImage() == nullptr)
            ADD_FAILURE() << "no selected cell with an image (window " << (window != nullptr) << ")";
        return cell != nullptr ? cell->GetImage() : nullptr;
    }

    // A copy of a test file changed by DCMTK's dcmodify (made here).
    std::filesystem::path Modified(const std::string& name, const std::vector<std::string>& changes)
    {
        const std::filesystem::path to = folder.path() / ("mod-" + std::to_string(++copies) + "-" + name);
        std::filesystem::copy_file(vqtest::TestDataDir() / name, to, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::permissions(to, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
        std::vector<std::string> arguments = {"dcmodify", "-q", "-nb"};
        arguments.insert(arguments.end(), changes.begin(), changes.end());
        arguments.push_back(to.string());
        int exitCode = -1;
        vqtest::RunAndCapture(arguments, &exitCode);
        EXPECT_EQ(exitCode, 0) << to;
        return to;
    }

    vqframe::FileTree files;
    vqtest::TempDir folder;
    int copies = 0;
};
