#pragma once
// A frame showing MR_small.dcm (and, where a test asks, further files) for the annotation
// editing tests, with marks added the way the drawing tools add them: an undo step, then the
// mark in the new holder.

#include "imageframe/ImageFrame.h"
#include "imaging/AImage.h"
#include "imaging/MarkHolder.h"
#include "platform/ui/CommandRouter.h"
#include "tests/imageframe/ImageFrameTestSupport.h"
#include "tests/model/StudyListTestSupport.h"

#include <QAction>

#include <filesystem>
#include <string>
#include <vector>

namespace vqannot {

namespace fs = std::filesystem;

class AnnotateFixture : public vqframe::FrameFixture {
protected:
    void TearDown() override
    {
        frame.reset();
        vqframe::FrameFixture::TearDown();
    }

    // Shows the files' first study; false when it could not be shown.
    bool Show(const std::vector<fs::path>& paths)
    {
        for (const fs::path& path : paths)
            patient = files.Add(path);
        if (patient == nullptr)
            return false;
        if (frame->RefreshAcivePatient(patient, patient->studies.front().get(), nullptr, false, false) == nullptr)
            return false;
        frame->RenderActivePatient("");
        vqframe::Pump();
        return frame->IsActiveTreeStruct();
    }
    bool ShowSmallMr() { return Show({vqtest::TestDataDir() / "MR_small.dcm"}); }

    // A copy of a test file changed by DCMTK's dcmodify (made here).
    fs::path Modified(const std::string& name, const std::vector<std::string>& changes)
    {
        const fs::path to = dir / ("mod-" + std::to_string(++copies_) + "-" + name);
        fs::copy_file(vqtest::TestDataDir() / name, to, fs::copy_options::overwrite_existing);
        fs::permissions(to, fs::perms::owner_write, fs::perm_options::add);
        std::vector<std::string> arguments = {"dcmodify", "-q", "-nb"};
        arguments.insert(arguments.end(), changes.begin(), changes.end());
        arguments.push_back(to.string());
        int exitCode = -1;
        vqtest::RunAndCapture(arguments, &exitCode);
        EXPECT_EQ(exitCode, 0) << to;
        return to;
    }

    AImage* Image() const { return frame->annotationTarget != nullptr ? frame->annotationTarget->GetImage() : nullptr; }
    CMarkHolder* Holder() const { return Image() != nullptr ? Image()->GetCurrentMarkHolder() : nullptr; }

    // A line from (x0, y0) to (x1, y1) in image pixels, added in its own undo step.
    GraphItem* AddLine(int x0, int y0, int x1, int y1, bool user = true)
    {
        AImage* image = Image();
        image->PushMarkHolder();
        image->markPosition = static_cast<int>(image->markHolders.size()) - 1;
        const float points[] = {static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1),
                                static_cast<float>(y1)};
        GraphItem* item = Holder()->AddPolylineItem(points, 2, false, &frame->lengthFont, &frame->angleFont);
        if (item != nullptr)
            item->userFlag = user ? 1 : 0;
        frame->annotationTarget->Render(false, true, 0, true, false);
        return item;
    }

    // The enabled state of a command as its toolbar button shows it after the idle update.
    bool Enabled(int id)
    {
        frame->UpdateToolbar();
        return frame->Router().Action(static_cast<platform::UINT>(id))->isEnabled();
    }

    // The texts of the labels (spine labels) and the kinds of the marks of the current holder.
    std::vector<unsigned int> Kinds() const
    {
        std::vector<unsigned int> out;
        for (const auto& item : Holder()->items)
            out.push_back(item != nullptr ? item->type : 0u);
        return out;
    }

    vqtest::TempDir dir;
    vqframe::FileTree files;
    APatient* patient = nullptr;

private:
    int copies_ = 0;
};

}  // namespace vqannot
