// Presentation states on images. The states are made here from MR_small.dcm with DCMTK's
// dcmpsmk and changed with dcmodify; prLUTs.dcm comes with the test data. dcmp2pgm renders
// the image through a state as the oracle of our screen pixels.

#include "tests/imaging/ImagingTestTools.h"
#include "tests/common/TestSupport.h"
#include "display/AWindow.h"
#include "imageframe/ImageFrame.h"
#include "imaging/AImage.h"
#include "imaging/GraphItem.h"
#include "imaging/MarkHolder.h"
#include "imaging/PresentationState.h"
#include "model/ASeries.h"
#include "model/AStudy.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cstdlib>

namespace fs = std::filesystem;

namespace {

// The made state names its image by this UID. Lookups match the whole string: with a 9 appended,
// FindVOILUT finds nothing.
constexpr const char* kMRUID = "1.3.6.1.4.1.5962.1.1.4.1.1.20040826185059.5457";

// A window whose zoom and pan are recorded, with one cell that reports a true-size zoom.
class TrueSizeCell : public AImagearea {
public:
    // A figure that no state in these tests contains, so a zoom of 1.75 can only have come from
    // asking the cell.
    float GetTrueSizeZoom() const override { return 1.75f; }
};

// Both overrides still call AWindow, so the window behaves as usual while the tests count the
// calls and read their arguments.
class RecordingWindow : public AWindow {
public:
    // The window owns the cell. Without one there would be no TrueSizeCell to supply the zoom that
    // the TRUE SIZE case expects.
    RecordingWindow() { cells.push_back(std::make_unique<TrueSizeCell>()); }
    bool SetZoom(float factor) override
    {
        // Recorded before forwarding, so a call counts even if AWindow returns false.
        zoomCalls.push_back(factor);
        return AWindow::SetZoom(factor);
    }
    bool SetPan(float column, float row) override
    {
        panCalls.emplace_back(column, row);
        return AWindow::SetPan(column, row);
    }
    std::vector<float> zoomCalls;
    // Column first, then row, in the order of SetPan's arguments.
    std::vector<std::pair<float, float>> panCalls;
};

// The caller owns the result, which is not null even when loading fails.
std::unique_ptr<DcmFileFormat> ReadDicom(const fs::path& file)
{
    auto format = std::make_unique<DcmFileFormat>();
    // EXPECT rather than ASSERT, because gtest's fatal assertions need a function returning void.
    // A failed load marks the test as failed and the code goes on with whatever was read.
    EXPECT_TRUE(format->loadFile(file.c_str()).good()) << file;
    return format;
}

// Builds a state without a study model: SetFileFormat takes over the parsed file and fills the
// state's data, and the remaining fields are set by hand.
std::unique_ptr<CPresentationState> StateFromFile(const fs::path& file)
{
    auto state = std::make_unique<CPresentationState>();
    state->file = file.string();
    state->SetFileFormat(ReadDicom(file));
    state->applicable = 1;
    return state;
}

// gtest makes a new fixture object for each test, so every test has its own directory and its own
// freshly made ps.dcm, and no change made by dcmodify reaches another test.
class PresentationStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so a machine without these
        // tools reports a failure, not a skipped test.
        ASSERT_TRUE(imgtest::HaveTool("dcmpsmk") && imgtest::HaveTool("dcmodify"));
        base_ = dir_ / "ps.dcm";
        // With +Vw dcmpsmk carries over the image's window. That gives the state a VOI item with a
        // center and a width, which the -m changes below need, since -m modifies elements that
        // exist while -i also creates them.
        ASSERT_EQ(imgtest::Run({"dcmpsmk", "+Vw", (vqtest::TestDataDir() / "MR_small.dcm").string(), base_.string()}),
                  0);
    }

    // A copy of the made state changed by dcmodify with the given arguments.
    fs::path Modified(const std::string& name, const std::vector<std::string>& changes)
    {
        const fs::path out = dir_ / name;
        // copy_file throws if the target exists, so a test that calls this several times must pass
        // a different name each time; the loops below put a counter in it.
        fs::copy_file(base_, out);
        // With -nb dcmodify leaves no backup file beside the copy. Options and changes come first,
        // the file to change last.
        std::vector<std::string> argv{"dcmodify", "-nb"};
        argv.insert(argv.end(), changes.begin(), changes.end());
        argv.push_back(out.string());
        EXPECT_EQ(imgtest::Run(argv), 0) << name;
        return out;
    }

    // The MR image in a series of its own, with the state attached as the study model does.
    AImage* AttachToSeries(std::unique_ptr<CPresentationState> state, const std::string& modality = "MR")
    {
        // Replacing study_ destroys the study of an earlier call with its series and images, so an
        // AImage pointer from that call must not be used afterwards. The loops below fetch a new
        // one in each round.
        study_ = std::make_unique<AStudy>();
        study_->Modality = modality;
        auto series = std::make_unique<ASeries>();
        series->study = study_.get();
        // Ownership moves into the study, and from here on the series is reached through the
        // returned raw pointer.
        ASeries* owner = study_->AddSeries(std::move(series));
        AImage* image = owner->AddImage(imgtest::OpenImage(vqtest::TestDataDir() / "MR_small.dcm"));
        image->presentationStates.push_back(std::move(state));
        // Files the request that ApplyPresentationStateToSeries and PSRenderGASToScreen act on.
        // Each call uses up its own share, so one assignment serves one apply followed by one
        // render; a test that wants another round must set it again.
        image->pendingPresentation = 0x3F;
        return image;
    }

    // Members are destroyed in reverse order, so the study and its images go before the directory
    // that holds the state files.
    vqtest::TempDir dir_;
    fs::path base_;
    // Keeps alive the series and images that the tests hold as raw pointers.
    std::unique_ptr<AStudy> study_;
};

// Changes the first VOI item to center 300 and width 800, a window from 300 - 400 = -100 to 300 +
// 400 = 700. Both elements must already be in the item, as -m does not create them.
const std::vector<std::string> kWindow300 = {"-m", "(0028,3110)[0].(0028,1050)=300", "-m",
                                             "(0028,3110)[0].(0028,1051)=800"};

TEST_F(PresentationStateTest, IndexesByReferencedImageAndForAllImages)
{
    auto named = StateFromFile(base_);
    ASSERT_TRUE(named->data);
    EXPECT_TRUE(named->data->hasImageItems);
    EXPECT_NE(named->data->FindVOILUT(kMRUID), nullptr);
    EXPECT_NE(named->data->FindDisplayedArea(kMRUID), nullptr);
    EXPECT_EQ(named->data->FindVOILUT(std::string(kMRUID) + "9"), nullptr);
    // The VOI item names its image, so it is filed under that UID and not as the window for all
    // images.
    EXPECT_EQ(named->data->allImagesWindow, nullptr);

    std::vector<std::string> changes = kWindow300;
    // Erasing the item's list of referenced images turns its window into one for all images.
    changes.insert(changes.end(), {"-e", "(0028,3110)[0].(0008,1140)"});
    auto all = StateFromFile(Modified("all.dcm", changes));
    // Still true, because the displayed area item goes on naming the MR image.
    EXPECT_TRUE(all->data->hasImageItems);
    EXPECT_EQ(all->data->FindVOILUT(kMRUID), nullptr);
    ASSERT_NE(all->data->allImagesWindow, nullptr);

    // An image with another UID takes the all-images window, not the displayed area that
    // names the MR image.
    AImage other;
    other.ImageSopUID = "1.2.3";
    // One matching part is enough for success: the window applies although no displayed area fits
    // this UID.
    EXPECT_TRUE(other.ApplyPresentationState(all.get()));
    EXPECT_DOUBLE_EQ(other.psWindowCenter, 300);
    EXPECT_DOUBLE_EQ(other.psWindowWidth, 800);
    EXPECT_TRUE(other.psSizeMode.empty());

    // A source image UID finds the named item.
    AImage derived;
    derived.ImageSopUID = "1.2.4";
    // The first source UID matches nothing and the second does, so the search has to go past a
    // miss.
    derived.sourceImageUIDs = {"1.2.5", kMRUID};
    EXPECT_TRUE(derived.ApplyPresentationState(named.get()));
    EXPECT_EQ(derived.psSizeMode, "SCALE TO FIT");

    CPresentationState empty;
    // The same image accepted a state above, so the refusal is due to this state having no data.
    EXPECT_FALSE(other.ApplyPresentationState(&empty));
}

TEST_F(PresentationStateTest, CopiesShareDataUntilTheLastGoes)
{
    auto state = StateFromFile(base_);
    state->creationTime = "101010";
    auto copy = state->Clone();
    auto copyOfCopy = copy->Clone();
    // A raw address kept for comparison only. It shows that clones share one data object instead
    // of each holding an equal copy.
    const CPresentationStateData* data = state->data.get();
    // The original goes first, then the clone in the middle. The data must survive both, since the
    // clone of the clone still holds it.
    state.reset();
    copy.reset();
    ASSERT_EQ(copyOfCopy->data.get(), data);
    EXPECT_EQ(copyOfCopy->creationTime, "101010");
    EXPECT_NE(copyOfCopy->data->FindVOILUT(kMRUID), nullptr);

    auto other = copyOfCopy->Clone();
    other->SetFileFormat(ReadDicom(base_));
    // The old data is still held by copyOfCopy, so the new object cannot have been given the same
    // address and the comparison is reliable.
    EXPECT_NE(other->data.get(), copyOfCopy->data.get());
    EXPECT_EQ(copyOfCopy->data.get(), data);
    // A null file format clears the data of this state.
    other->SetFileFormat(nullptr);
    EXPECT_FALSE(other->data);
}

TEST_F(PresentationStateTest, ApplyStoresTheStateValues)
{
    std::vector<std::string> changes = kWindow300;
    // The doubled backslash in the source is a single one in the argument, DICOM's separator
    // between values. Coordinates are column first: 60\50 means column 60, row 50.
    changes.insert(changes.end(),
                   {"-m", "(0070,005a)[0].(0070,0100)=TRUE SIZE", "-m", "(0070,005a)[0].(0070,0101)=0.5\\0.5", "-i",
                    "(0070,005a)[0].(0070,0102)=1\\2", "-m", "(0070,005a)[0].(0070,0053)=60\\50"});
    auto state = StateFromFile(Modified("true.dcm", changes));
    AImage image;
    // The UID is all the image needs here: no file is opened, and the values are stored on the
    // image without a series or window.
    image.ImageSopUID = kMRUID;
    EXPECT_TRUE(image.ApplyPresentationState(state.get()));
    EXPECT_DOUBLE_EQ(image.psWindowCenter, 300);
    EXPECT_DOUBLE_EQ(image.psWindowWidth, 800);
    // The top left corner was not changed, so it is the 1\1 written by dcmpsmk; positions in the
    // displayed area count from 1.
    EXPECT_EQ(image.psAreaTopLeftColumn, 1);
    EXPECT_EQ(image.psAreaTopLeftRow, 1);
    EXPECT_EQ(image.psAreaBottomRightColumn, 60);
    EXPECT_EQ(image.psAreaBottomRightRow, 50);
    EXPECT_EQ(image.psSizeMode, "TRUE SIZE");
    EXPECT_FLOAT_EQ(image.psPixelSpacing[0], 0.5f);
    EXPECT_FLOAT_EQ(image.psPixelSpacing[1], 0.5f);
    // The state holds both a spacing and an aspect ratio, and each is stored without displacing
    // the other.
    EXPECT_EQ(image.psPixelAspectRatio[0], 1);
    EXPECT_EQ(image.psPixelAspectRatio[1], 2);
}

TEST_F(PresentationStateTest, SeriesTakesWindowZoomAndPan)
{
    struct Case {
        std::string mode;
        std::vector<std::string> extra;
        // Goes into the series' WindowMode. With 2 the state's window is taken without force; with
        // 0 it is taken only when force is set.
        int windowSource;
        bool force;
        bool expectWindow;
        // What SetZoom must receive: 0 for SCALE TO FIT, the state's own magnification of 2 for
        // MAGNIFY, and the cell's 1.75 for TRUE SIZE.
        float expectZoom;
    };
    const std::vector<Case> cases = {
        {"SCALE TO FIT", {}, 2, false, true, 0.0f},
        {"MAGNIFY", {"-i", "(0070,005a)[0].(0070,0103)=2"}, 2, false, true, 2.0f},
        {"TRUE SIZE", {"-m", "(0070,005a)[0].(0070,0101)=0.5\\0.5"}, 2, false, true, 1.75f},
        // The user set a window: only the force flag applies the state's.
        {"SCALE TO FIT", {}, 0, false, false, 0.0f},
        {"SCALE TO FIT", {}, 0, true, true, 0.0f},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode + " source " + std::to_string(c.windowSource) + (c.force ? " forced" : ""));
        std::vector<std::string> changes = kWindow300;
        changes.insert(changes.end(), {"-m", "(0070,005a)[0].(0070,0100)=" + c.mode});
        changes.insert(changes.end(), c.extra.begin(), c.extra.end());
        AImage* image = AttachToSeries(StateFromFile(Modified("s" + std::to_string(n++) + ".dcm", changes)));
        image->parentSeries->WindowMode = c.windowSource;
        // Starts at a value other than 2, so the check for 2 below proves that applying the window
        // changed it.
        image->parentSeries->InvertState = 1;
        // Read before applying, for the case in which the image must keep its window.
        const int fileWindow = image->defwindow;
        RecordingWindow window;
        // With a null state the call picks the one attached to the image, as the check of its
        // active flag shows.
        image->ApplyPresentationStateToSeries(nullptr, &window, c.force);
        CPresentationState& state = *image->presentationStates[0];
        EXPECT_EQ(state.active, c.expectWindow ? 1 : 0);
        EXPECT_EQ(image->defwindow, c.expectWindow ? 800 : fileWindow);
        if (c.expectWindow) {
            EXPECT_EQ(image->deflevel, 300);
            EXPECT_EQ(image->parentSeries->InvertState, 2);
        }
        // Zoom and pan are set in every case, including the one where the state's window is
        // refused and the state stays inactive.
        ASSERT_EQ(window.zoomCalls.size(), 1u);
        EXPECT_FLOAT_EQ(window.zoomCalls[0], c.expectZoom);
        ASSERT_EQ(window.panCalls.size(), 1u);
        // The pan goes to the middle of the displayed area in whole numbers: 65 / 2 gives 32, not
        // 32.5.
        EXPECT_FLOAT_EQ(window.panCalls[0].first, 32);  // (1 + 64) / 2
        EXPECT_FLOAT_EQ(window.panCalls[0].second, 32);
        if (c.mode == "TRUE SIZE") {
            EXPECT_DOUBLE_EQ(image->xspacing, 0.5);
            EXPECT_EQ(image->spacingSource, 1);
            // Resetting switches the state off and brings back the file's spacing, which is kept
            // in fileXSpacing while xspacing holds the state's 0.5.
            image->ResetPresentation();
            EXPECT_EQ(state.active, 0);
            EXPECT_DOUBLE_EQ(image->xspacing, image->fileXSpacing);
        }
        // Once per request.
        image->ApplyPresentationStateToSeries(nullptr, &window, c.force);
        // In the TRUE SIZE case this also shows that ResetPresentation does not renew the request.
        EXPECT_EQ(window.zoomCalls.size(), 1u);
    }
}

TEST_F(PresentationStateTest, TrueSizeOnASharedWindowSeriesGivesEveryImageTheSpacing)
{
    std::vector<std::string> changes = {"-m", "(0070,005a)[0].(0070,0100)=TRUE SIZE", "-m",
                                        "(0070,005a)[0].(0070,0101)=0.5\\0.5"};
    AImage* image = AttachToSeries(StateFromFile(Modified("t.dcm", changes)), "CT");
    // The second image has no state of its own, so a spacing of 0.5 on it must come from the state
    // of the first.
    AImage* second = image->parentSeries->AddImage(imgtest::OpenImage(vqtest::TestDataDir() / "MR_small.dcm"));
    // The precondition of this test. The study's modality is CT here so that the images share the
    // series' window.
    ASSERT_TRUE(image->UsesSeriesWindow());
    RecordingWindow window;
    image->ApplyPresentationStateToSeries(nullptr, &window, false);
    EXPECT_DOUBLE_EQ(second->xspacing, 0.5);
    EXPECT_DOUBLE_EQ(second->yspacing, 0.5);
    image->ResetPresentation();
    // The reset also reaches the whole series, not just the image that carries the state.
    EXPECT_DOUBLE_EQ(second->xspacing, second->fileXSpacing);
}

TEST_F(PresentationStateTest, StateWithLutOnlyKeepsTheWindow)
{
    const fs::path folder = vqtest::TestDataDir() / "gsps-lut";
    auto state = StateFromFile(folder / "prLUTs.dcm");
    // Built by hand because AttachToSeries opens MR_small.dcm, and this state belongs to another
    // image.
    study_ = std::make_unique<AStudy>();
    study_->Modality = "MR";
    ASeries* series = study_->AddSeries(std::make_unique<ASeries>());
    AImage* image = series->AddImage(imgtest::OpenImage(folder / "imageForPrLUTs.dcm"));
    ASSERT_NE(image, nullptr);
    const int window = image->defwindow;
    const int level = image->deflevel;
    // Succeeds although no window is read: the displayed area alone gives the state something to
    // apply.
    EXPECT_TRUE(image->ApplyPresentationState(state.get()));
    image->presentationStates.push_back(std::move(state));
    image->pendingPresentation = 0x3F;
    RecordingWindow recording;
    // The state was moved into the image's list, so the local pointer is empty now and the state
    // is passed from its new place.
    image->ApplyPresentationStateToSeries(image->presentationStates[0].get(), &recording, false);
    EXPECT_EQ(image->psSizeMode, "SCALE TO FIT");
    ASSERT_EQ(recording.zoomCalls.size(), 1u);
    EXPECT_FLOAT_EQ(recording.zoomCalls[0], 0.0f);
    ASSERT_EQ(recording.panCalls.size(), 1u);
    EXPECT_FLOAT_EQ(recording.panCalls[0].first, 256);
    EXPECT_FLOAT_EQ(recording.panCalls[0].second, 256);
    // The VOI item holds only a LUT, which is not read: the image keeps its own window.
    EXPECT_FALSE(image->psHasWindow);
    EXPECT_EQ(image->defwindow, window);
    EXPECT_EQ(image->deflevel, level);
    // The state becomes active without supplying a window, unlike the earlier case where the
    // user's window held it back.
    EXPECT_EQ(image->presentationStates[0]->active, 1);
}

TEST_F(PresentationStateTest, GraphicAnnotationsBecomeMarks)
{
    // This first annotation item lists no referenced images, so it applies to the MR image; the
    // second item names 1.2.3 and must not.
    const std::string g = "(0070,0001)[0]";
    const std::string go = g + ".(0070,0009)";
    const std::string to = g + ".(0070,0008)";
    // Eight objects go in: three graphics, four texts and one text for another image. Without the
    // two in DISPLAY units and the foreign one, five marks remain.
    const std::vector<std::string> changes = {
        "-i", g + ".(0070,0002)=LAYER1",
        // a filled closed polyline, an ellipse and a polyline in DISPLAY units
        "-i", go + "[0].(0070,0005)=PIXEL", "-i", go + "[0].(0070,0023)=POLYLINE", "-i", go + "[0].(0070,0024)=Y", "-i",
        go + "[0].(0070,0021)=4", "-i", go + "[0].(0070,0022)=10\\10\\40\\10\\40\\30\\10\\10", "-i",
        go + "[1].(0070,0005)=PIXEL", "-i", go + "[1].(0070,0023)=ELLIPSE", "-i", go + "[1].(0070,0024)=N", "-i",
        go + "[1].(0070,0021)=4", "-i", go + "[1].(0070,0022)=20\\32\\44\\32\\32\\26\\32\\38", "-i",
        go + "[2].(0070,0005)=DISPLAY", "-i", go + "[2].(0070,0023)=POLYLINE", "-i", go + "[2].(0070,0024)=N", "-i",
        go + "[2].(0070,0021)=2", "-i", go + "[2].(0070,0022)=0.1\\0.1\\0.5\\0.5",
        // a text with a visible anchor, one with a bounding box, one in DISPLAY units
        "-i", to + "[0].(0070,0006)=Anchored", "-i", to + "[0].(0070,0004)=PIXEL", "-i",
        to + "[0].(0070,0014)=12.7\\20.2", "-i", to + "[0].(0070,0015)=Y", "-i", to + "[0].(0070,0003)=PIXEL", "-i",
        to + "[0].(0070,0010)=2\\3", "-i", to + "[0].(0070,0011)=30\\9", "-i", to + "[1].(0070,0006)=Boxed", "-i",
        to + "[1].(0070,0003)=PIXEL", "-i", to + "[1].(0070,0010)=5\\50", "-i", to + "[1].(0070,0011)=40.9\\60", "-i",
        to + "[1].(0070,0012)=LEFT", "-i", to + "[2].(0070,0006)=OnScreen", "-i", to + "[2].(0070,0003)=DISPLAY", "-i",
        to + "[2].(0070,0010)=0.1\\0.1", "-i", to + "[2].(0070,0011)=0.3\\0.2",
        // a visible anchor without text still gives a text
        "-i", to + "[3].(0070,0004)=PIXEL", "-i", to + "[3].(0070,0014)=3\\4", "-i", to + "[3].(0070,0015)=Y",
        // an annotation of another image
        "-i", "(0070,0001)[1].(0070,0002)=LAYER1", "-i", "(0070,0001)[1].(0008,1140)[0].(0008,1155)=1.2.3", "-i",
        "(0070,0001)[1].(0070,0008)[0].(0070,0006)=Elsewhere", "-i", "(0070,0001)[1].(0070,0008)[0].(0070,0003)=PIXEL"};
    AImage* image = AttachToSeries(StateFromFile(Modified("ga.dcm", changes)));
    CImageFrame frame;
    // Not active yet: nothing is drawn, and the request is used up.
    image->PSRenderGASToScreen(&frame);
    EXPECT_EQ(image->GetCurrentMarkHolder()->CountItems(false), 0);

    // The render call above spent its share of the request, so it is filed again. Applying has to
    // come before rendering, because only an active state is drawn.
    image->pendingPresentation = 0x3F;
    RecordingWindow window;
    image->ApplyPresentationStateToSeries(nullptr, &window, false);
    image->PSRenderGASToScreen(&frame);
    const CMarkHolder& holder = *image->GetCurrentMarkHolder();
    // The three texts come first and then the two graphics, and the indexes below rely on that
    // order.
    ASSERT_EQ(holder.CountItems(false), 5);
    ASSERT_EQ(holder.GetItemType(0), kGraphText);
    const auto* anchored = holder.GetItem(0)->Payload<GraphText>();
    EXPECT_EQ(anchored->text, "Anchored");
    EXPECT_EQ((std::vector<int>{anchored->left, anchored->top, anchored->right, anchored->bottom}),
              (std::vector<int>{2, 3, 30, 9}));
    // Fractions are cut off, not rounded: the anchor 12.7\20.2 becomes 12 and 20.
    EXPECT_EQ(anchored->pointerX, 12);
    EXPECT_EQ(anchored->pointerY, 20);
    ASSERT_EQ(holder.GetItemType(1), kGraphText);
    const auto* boxed = holder.GetItem(1)->Payload<GraphText>();
    EXPECT_EQ(boxed->text, "Boxed");
    // The right edge 40.9 becomes 40 by the same cut.
    EXPECT_EQ((std::vector<int>{boxed->left, boxed->top, boxed->right, boxed->bottom}),
              (std::vector<int>{5, 50, 40, 60}));
    // -1 marks a text without an anchor point.
    EXPECT_EQ(boxed->pointerX, -1);
    ASSERT_EQ(holder.GetItemType(2), kGraphText);
    const auto* empty = holder.GetItem(2)->Payload<GraphText>();
    EXPECT_EQ(empty->text, "");
    EXPECT_EQ(empty->pointerX, 3);
    EXPECT_EQ(empty->pointerY, 4);
    ASSERT_EQ(holder.GetItemType(3), kGraphPolyline);
    const auto* line = holder.GetItem(3)->Payload<GraphPolyline>();
    EXPECT_TRUE(line->filled);
    ASSERT_EQ(line->nodes.size(), 4u);  // the closing point as the state gives it
    EXPECT_EQ(line->nodes.front()->x, 10);
    // The third point is 40\30, so its y is 30.
    EXPECT_EQ(line->nodes[2]->y, 30);
    ASSERT_EQ(holder.GetItemType(4), kGraphEllipse);
    const auto* ellipse = holder.GetItem(4)->Payload<GraphEllipse>();
    // The state gives the ends of both axes, (20,32) to (44,32) and (32,26) to (32,38). The mark
    // stores the box around them: left 20, top 26, right 44, bottom 38.
    EXPECT_EQ((std::vector<int>{ellipse->left, ellipse->top, ellipse->right, ellipse->bottom}),
              (std::vector<int>{20, 26, 44, 38}));

    // Drawn once per request.
    image->PSRenderGASToScreen(&frame);
    EXPECT_EQ(image->GetCurrentMarkHolder()->CountItems(false), 5);
}

TEST_F(PresentationStateTest, WindowOnlyStatesRenderAsTheToolkitRendersThem)
{
    // States made here that change only the window; dcmp2pgm renders the image through each.
    // Widths of 256 or more keep our ramp within one grey level of the toolkit's.
    ASSERT_TRUE(imgtest::HaveTool("dcmp2pgm"));
    struct Case {
        int center;
        int width;
    };
    // These windows run from -100 to 700, from 250 to 550 and from 300 to 1300.
    const std::vector<Case> cases = {{300, 800}, {400, 300}, {800, 1000}};
    const fs::path mr = vqtest::TestDataDir() / "MR_small.dcm";
    // The black and white counts run over all cases together, so a single window need not reach
    // both ends of the ramp.
    int n = 0, black = 0, white = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.center) + "/" + std::to_string(c.width));
        const fs::path stateFile = Modified("w" + std::to_string(n++) + ".dcm",
                                            {"-m", "(0028,3110)[0].(0028,1050)=" + std::to_string(c.center), "-m",
                                             "(0028,3110)[0].(0028,1051)=" + std::to_string(c.width)});
        AImage* image = AttachToSeries(StateFromFile(stateFile));
        // Lets the state's window in without the force flag.
        image->parentSeries->WindowMode = 2;
        RecordingWindow window;
        image->ApplyPresentationStateToSeries(nullptr, &window, false);
        // Fatal checks, since comparing pixels says nothing unless the state's window is really in
        // use.
        ASSERT_EQ(image->presentationStates[0]->active, 1);
        ASSERT_EQ(image->defwindow, c.width);
        ASSERT_EQ(image->deflevel, c.center);
        ASSERT_TRUE(image->LoadPixelData());
        // The comparison reads the pixels from this buffer; the QImage is only checked for being
        // there.
        std::vector<std::uint8_t> buffer;
        const QImage bitmap = image->CreateDisplayBitmap(24, buffer);
        ASSERT_FALSE(bitmap.isNull());

        // The counter has already moved on, so w0.dcm goes with toolkit1.pgm. The names stay
        // distinct all the same.
        const fs::path output = dir_ / ("toolkit" + std::to_string(n) + ".pgm");
        ASSERT_EQ(imgtest::Run({"dcmp2pgm", "-p", stateFile.string(), mr.string(), output.string()}), 0);
        imgtest::Pnm expected;
        ASSERT_TRUE(imgtest::ReadPnm(output, expected));
        ASSERT_EQ(expected.channels, 1);
        // Sizes must agree before the loop, because the image's width and height index the
        // toolkit's data.
        ASSERT_EQ(expected.width, image->width);
        ASSERT_EQ(expected.height, image->height);
        // Our rows are stepped by the image's own row length, which may exceed three bytes per
        // pixel times the width, while the PGM data has one byte per pixel and no gaps between
        // rows.
        const std::size_t rowBytes = static_cast<std::size_t>(image->DisplayRowBytes(24));
        int largest = 0;
        for (int y = 0; y < image->height; ++y)
            for (int x = 0; x < image->width; ++x) {
                const std::uint8_t* ours =
                    &buffer[static_cast<std::size_t>(y) * rowBytes + 3 * static_cast<std::size_t>(x)];
                // A grey image must have equal values in all three bytes of a pixel, so comparing
                // the first with the toolkit's is enough.
                EXPECT_EQ(ours[1], ours[0]);
                EXPECT_EQ(ours[2], ours[0]);
                const int want = expected.data[static_cast<std::size_t>(y) * static_cast<std::size_t>(image->width) +
                                               static_cast<std::size_t>(x)];
                largest = std::max(largest, std::abs(ours[0] - want));
                black += want == 0;
                white += want == 255;
            }
        // Checked once per image on the largest difference, so a wrong ramp gives one message and
        // not one for each pixel.
        EXPECT_LE(largest, 1);
    }
    // The windows cut into the image's values, so both ends of the ramp are checked.
    EXPECT_GT(black, 0);
    // Without pixels at both ends, a mistake in clamping below or above the window could pass
    // unnoticed.
    EXPECT_GT(white, 0);
}

}  // namespace
