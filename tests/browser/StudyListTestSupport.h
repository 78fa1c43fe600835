/*
 * Supplies what a study list needs around it, so that it can be filled, clicked and painted
 * without the real view or frame. PrepareListEnvironment comes first, then the fixture builds
 * studies and series, AddStudyBlock turns them into rows, and the messages that follow end up in
 * the fakes' log and counter. The rows keep plain pointers to the studies and series, so the model
 * must outlive the list's use of them. ReleaseListEnvironment comes last, after the objects that
 * read the settings are gone.
 */
#pragma once
// The study list's tests: a fake study view (the list's owner, with a real window that records
// the posts it gets), a fake frame (a real window that records the messages the list sends and
// answers the monitor query from a script), and the record builder that fills the list the way
// the study view does.

#include "browser/CS_item.h"
#include "browser/FrameLink.h"
#include "browser/StudyListOwner.h"
#include "browser/VostList1.h"
#include "cache/DownloadTables.h"
#include "config/DataFromINI.h"
#include "display/Thumbnails.h"
#include "foundation/ObjID.h"
#include "foundation/ScreenDepth.h"
#include "imaging/ImageDecoders.h"
#include "imaging/MemoryManager.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "model/Allpatients.h"
#include "platform/Window.h"
#include "tests/common/TestSupport.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <memory>
#include <string>
#include <vector>

namespace vqbrowser {

// Registering a name again yields the same number, so sender and fake agree through the text
// alone; a misspelt name gives a message that nobody handles.
inline platform::UINT Msg(const char* name)
{
    return platform::RegisterMessage(name);
}

// The parameters are kept as raw numbers. A pointer in lParam may be dead by the time a test looks
// at the log, so what is needed from it has to be copied on receipt, as frameCount is.
struct Recorded {
    platform::UINT id;
    platform::WPARAM wParam;
    platform::LPARAM lParam;
    std::size_t frameCount;  // of the frame array a send carried, when it carried one
};

// A monitor frame: records what it is sent; the monitor query answers a new array of `selected`.
class FakeStudyListFrame : public platform::MessageWindow, public FrameLink {
public:
    FakeStudyListFrame()
    {
        // A new array is allocated for each query and belongs to the caller. It copies the
        // selection at that moment, so a test may change `selected` between two queries.
        OnMessage(Msg("RWM_MONITOR_GET_SELECTED_MSG"), [this](platform::WPARAM, platform::LPARAM) {
            return reinterpret_cast<platform::LRESULT>(new CFrameWndArray(selected));
        });
        OnMessage(Msg("RWM_SEND_STUDY_TO_FRAMES_MSG"), [this](platform::WPARAM w, platform::LPARAM l) {
            // The array is read while the send is still running; a null array is logged with a
            // count of 0.
            const auto* frames = reinterpret_cast<const CFrameWndArray*>(l);
            log.push_back({Msg("RWM_SEND_STUDY_TO_FRAMES_MSG"), w, l, frames != nullptr ? frames->size() : 0});
            return platform::LRESULT(0);
        });
        OnMessage(Msg("RWM_SEND_STUDY_TO_DICOMDIR_MSG"), [this](platform::WPARAM w, platform::LPARAM l) {
            log.push_back({Msg("RWM_SEND_STUDY_TO_DICOMDIR_MSG"), w, l, 0});
            return platform::LRESULT(0);
        });
    }
    platform::WindowHandle GetWindowHandle() const override { return Handle(); }
    bool IsCDExportMode() const override { return cdExport; }
    bool ShowsExportContent() const override { return false; }
    CImageFrame* GetImageFrame() const override { return nullptr; }
    void KeepPatientCopy(APatient*) override {}
    // No batch is offered, so there is nothing for HandOverBatch to receive.
    std::unique_ptr<FrameCommandBatch> StartBatch(AStudy*) override { return nullptr; }
    void HandOverBatch(std::unique_ptr<FrameCommandBatch>) override {}

    bool cdExport = false;
    CFrameWndArray selected;
    std::vector<Recorded> log;
};

// The study view as the list sees it; its window counts the paint-completed notices.
class FakeStudyListView : public platform::MessageWindow, public StudyListOwner {
public:
    FakeStudyListView()
    {
        // The notice has to arrive through this window's handle, so a posted one is counted only
        // after the message queue has been processed.
        OnMessage(Msg("RWM_STUDY_LIST_PAINT_COMPLETED_MSG"), [this](platform::WPARAM, platform::LPARAM) {
            ++paintCompleted;
            return platform::LRESULT(0);
        });
    }
    FrameLink* GetFrame() const override { return frame; }
    bool IsOnLine() const override { return true; }
    bool IsCDExportMode() const override { return cdExport; }
    QRect GetPatientViewScreenRect() const override { return {}; }
    void ClearEnsureVisibleStudyKey() override {}
    platform::WindowHandle GetViewHandle() const override { return Handle(); }
    AStudy* GetFirstSelectedStudy() const override { return nullptr; }

    // Not owned, and null until a test sets it; a test that expects messages at the frame has to
    // connect the two first.
    FrameLink* frame = nullptr;
    bool cdExport = false;
    int paintCompleted = 0;
};

// A solid picture with a white border (the header icons' transparent colour).
inline QImage SolidIcon(const QColor& colour, int size = 16)
{
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter(&image).fillRect(2, 2, size - 4, size - 4, colour);
    return image;
}

// An 11 x 11 box with a plus (collapsed) or a minus (expanded).
inline QImage ToggleBox(bool plus)
{
    QImage image(11, 11, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    painter.drawRect(0, 0, 10, 10);
    painter.drawLine(2, 5, 8, 5);
    if (plus)
        painter.drawLine(5, 2, 5, 8);
    return image;
}

// The 85 x 85 thumbnail of a real file, made by the program's own thumbnail functions.
inline QImage ThumbnailOf(const std::string& fileName)
{
    ImageDecoders::Register();
    // The manager is shared by the whole process, so it is created at the first call and reused
    // afterwards.
    if (CMemoryManager::GetInstance() == nullptr)
        CMemoryManager::Create(CMemoryManager::kDefaultPercent);
    const CObjID patient("SRV", CFacility("Site", ""), "PID");
    QImage rendered;
    QImage cell;
    const std::string path = (vqtest::TestDataDir() / fileName).string();
    if (!CUtilities::RenderThumbnailPixels(patient, vqtest::TestDataDir().string(), path, rendered) ||
        !CUtilities::CreateThumbnailBitmap(rendered, cell))
        return {};
    return cell.convertToFormat(QImage::Format_RGB32);
}

struct SeriesCell {
    ASeries* series = nullptr;  // null: the "No Data" row or the placeholder
    QImage thumbnail;
    int total = 0;
    int available = 0;
    QString text;
    bool clickable = true;
};

// A null picture means that the study has no such link; AddStudyBlock still adds the cell, but
// empty and without a message.
struct StudyIcons {
    QImage key;
    QImage report;
    QImage order;
    QImage reportPressed;
};

inline const QColor& RowColour()
{
    static const QColor colour(251, 237, 221);
    return colour;
}
// Each component is the row colour less 100: 251, 237, 221 become 151, 137, 121. The shaded colour
// below is the row colour less 50, so the three can be told apart in rendered pixels.
inline const QColor& SelectedColour()
{
    static const QColor colour(151, 137, 121);
    return colour;
}
inline const QColor& ShadedColour()
{
    static const QColor colour(201, 187, 171);
    return colour;
}

// Items start from the list's own defaults, so the builder sets just the fields that differ.
inline std::unique_ptr<CS_item> NewItem()
{
    auto item = std::make_unique<CS_item>();
    CVostList1::Init_CS_Item(item.get());
    return item;
}

inline QFont SmallFont()
{
    QFont font(QStringLiteral("Small Font"));
    font.setPointSize(6);
    return font;
}

// One study block as the study view builds it: the header with its texts and icons, the
// thumbnail row (or the "No Data" row without cells) and the information lines.
inline void AddStudyBlock(CVostList1& list, AStudy* study, bool expanded, const std::vector<SeriesCell>& cells,
                          const std::vector<std::pair<QString, QString>>& lines, const StudyIcons& icons = {})
{
    auto header = NewItem();
    header->flags = CS_item::kOwnBackColour;
    header->backColour = RowColour();
    header->clickable = header->sticky = header->noDrag = true;
    header->thumbnail = ToggleBox(true);
    header->clickMessage = Msg("RWM_EXPAND_MORE_STUDY_MSG");
    // The two looks carry opposite pictures and messages, plus with expand and minus with
    // collapse. The `selected` flag chooses between them, so the same item serves both states.
    header->selectedLook = NewItem();
    header->selectedLook->thumbnail = ToggleBox(false);
    header->selectedLook->clickMessage = Msg("RWM_COLLAPSE_MORE_STUDY_MSG");
    header->selectedLook->clickable = true;
    header->study = study;
    header->selected = expanded;
    header->height = 32;
    // The texts are the same for each study, so tests have to tell blocks apart by the study
    // pointer.
    for (const QString& text : {QStringLiteral("01/02/2020"), QStringLiteral("MR"), QStringLiteral("HEAD")}) {
        auto cell = NewItem();
        cell->flags = CS_item::kOwnTextColour | CS_item::kOwnBackColour;
        cell->textColour = Qt::black;
        cell->backColour = RowColour();
        cell->clickable = true;
        cell->clickMessage = Msg("RWM_SHOWSTUDY_MORE_STUDY_MSG");
        cell->study = study;
        cell->text = text;
        cell->selectedLook = NewItem();
        cell->selectedLook->flags = cell->flags;
        cell->selectedLook->textColour = Qt::black;
        cell->selectedLook->backColour = SelectedColour();
        cell->selectedLook->text = text;
        header->children.push_back(std::move(cell));
    }
    const std::pair<const QImage*, const char*> links[] = {{&icons.key, "RWM_SHOWKEY_MORE_STUDY_MSG"},
                                                           {&icons.report, "RWM_SHOW_REPORT_MSG"},
                                                           {&icons.order, "RWM_SHOW_ORDER_MSG"}};
    // The three link cells are added with or without an icon, which keeps the header at six
    // children and the columns in place.
    for (const auto& [icon, message] : links) {
        auto link = NewItem();
        link->flags = CS_item::kOwnBackColour;
        link->backColour = RowColour();
        link->toggleAllowed = false;
        if (!icon->isNull()) {
            link->thumbnail = *icon;
            link->clickable = link->sticky = link->noDrag = true;
            link->clickMessage = Msg(message);
            link->study = study;
            link->pressedLook = NewItem();
            // The comparison is between addresses and picks out the report link, the one cell that
            // has a picture of its own for the pressed state.
            if (icon == &icons.report && !icons.reportPressed.isNull())
                link->pressedLook->thumbnail = icons.reportPressed;
        }
        header->children.push_back(std::move(link));
    }
    list.InsertCSItem(std::move(header));

    // Builds one thumbnail with its selected look. Without a series there is no click message. The
    // selected look stays clickable even when the cell is not.
    auto thumbnailItem = [&](const SeriesCell& cell) {
        auto item = NewItem();
        item->flags = CS_item::kOwnBackColour | CS_item::kOwnFont;
        item->backColour = RowColour();
        item->font = SmallFont();
        item->thumbnail = cell.thumbnail;
        item->text = cell.text;
        item->series = cell.series;
        item->clickMessage = cell.series != nullptr ? Msg("RWM_SHOWSERIES_MORE_STUDY_MSG") : 0;
        item->totalImages = cell.total;
        item->availableImages = cell.available;
        item->clickable = cell.clickable;
        item->height = 96;
        item->selectedLook = NewItem();
        item->selectedLook->flags = item->flags;
        item->selectedLook->backColour = SelectedColour();
        item->selectedLook->font = SmallFont();
        item->selectedLook->thumbnail = cell.thumbnail;
        item->selectedLook->text = cell.text;
        item->selectedLook->clickable = true;
        return item;
    };
    if (cells.empty()) {
        SeriesCell none;
        none.text = QStringLiteral("No Data");
        none.clickable = false;
        list.InsertCSItem(thumbnailItem(none));
    } else {
        // The first cell is the row itself and the others become its children, so three series
        // give one list item with two children.
        auto row = thumbnailItem(cells[0]);
        for (std::size_t i = 1; i < cells.size(); ++i)
            row->children.push_back(thumbnailItem(cells[i]));
        list.InsertCSItem(std::move(row));
    }
    // The label belongs to the row and the value to a child, which gives the value its own shaded
    // background.
    for (const auto& [label, value] : lines) {
        auto line = NewItem();
        line->flags = CS_item::kOwnBackColour;
        line->backColour = RowColour();
        line->text = label;
        auto part = NewItem();
        part->flags = CS_item::kOwnBackColour;
        part->backColour = ShadedColour();
        part->text = value;
        line->children.push_back(std::move(part));
        list.InsertCSItem(std::move(line));
    }
}

// A patient in a patient list with studies and series of the given counts.
struct ModelFixture {
    Allpatients patients;
    APatient* patient = nullptr;
    std::vector<AStudy*> studies;
    std::vector<std::vector<ASeries*>> series;

    explicit ModelFixture(int studyCount, int seriesPerStudy = 3, const std::string& server = "SRV")
    {
        patient = patients.AddPatient(
            std::make_unique<APatient>(CObjID(server, CFacility("Site", ""), "PID"), "/tmp/p/", "/tmp/i/"));
        for (int s = 0; s < studyCount; ++s) {
            auto study = std::make_unique<AStudy>();
            study->id = CObjID(server, CFacility("Site", ""), "1.2.3." + std::to_string(s));
            AStudy* added = patient->AddStudy(std::move(study));
            studies.push_back(added);
            // Added before the inner loop, so `series` stays as long as `studies` even when a
            // study has no series.
            series.emplace_back();
            for (int k = 0; k < seriesPerStudy; ++k) {
                auto one = std::make_unique<ASeries>();
                one->SeriesInstanceUID = "1.2.3." + std::to_string(s) + "." + std::to_string(k);
                series.back().push_back(added->AddSeries(std::move(one)));
            }
        }
    }
};

// Settings, screen depth and the shared download states as the program has them at start.
inline void PrepareListEnvironment()
{
    CreateDataFromINI();
    gDeviceScreenBits = 32;
    InitStudyDownloadedStates();
    ClearStudyDownloadedStates();
}

// Their release, after each test.
inline void ReleaseListEnvironment()
{
    FreeStudyDownloadedStates();
    DestroyDataFromINI();
}

}  // namespace vqbrowser
