/*
 * Draws a list of studies, each a header band followed by a row of thumbnails and lines of
 * labelled text, and answers which record lies under a point. Records sit in a flat vector and
 * their position decides their role, so a layout pass walks it with index_ as the cursor and y_ as
 * the pen height, both shared by the header and body painters. The pass also stores on the records
 * the rectangles that hit testing and the circle refresh later read. Inserting, deleting or
 * selecting records marks the picture stale until the next full paint.
 */
#include "browser/VostList1.h"

#include "browser/FrameLink.h"
#include "browser/SortHeaderCtrl.h"
#include "browser/StudyListOwner.h"
#include "cache/DownloadTables.h"
#include "config/DataFromINI.h"
#include "foundation/Log.h"
#include "foundation/ScreenDepth.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "model/Allpatients.h"
#include "platform/Window.h"
#include "platform/ui/Font.h"

#include <QLinearGradient>
#include <QGuiApplication>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QStandardItemModel>

#include <algorithm>
#include <cmath>

namespace {

// Set in a position that names a top-level record. Without this bit, record 2 and child 0 of
// record 2 would be the same number, and a walk could not tell which of the two it had reached.
constexpr CVostList1::Position kTopLevelBit = CVostList1::Position(1) << 63;

// Bits 32 to 62 hold the record's index and the low half stays zero. Record 2 becomes
// 0x8000000200000000, while its child 3 is 0x0000000200000003, built in GetNextCSItem.
CVostList1::Position TopLevelPosition(std::size_t index)
{
    return kTopLevelBit | (CVostList1::Position(index) << 32);
}

// The mark has to be masked off before the shift, or it would come down as bit 31 of the index.
// Both kinds of position give the index of the top-level record here.
std::size_t TopIndexOf(CVostList1::Position position)
{
    return static_cast<std::size_t>((position & ~kTopLevelBit) >> 32);
}

// Meaningful only for a position without the top-level bit; for a top-level one the low half is
// zero, which would read as child 0.
std::size_t ChildIndexOf(CVostList1::Position position)
{
    return static_cast<std::size_t>(position & 0xFFFFFFFFu);
}

// Records carry message numbers in clickMessage, and they are compared with numbers looked up
// here, so the same name has to give the same number at each call.
platform::UINT Message(const char* name)
{
    return platform::RegisterMessage(name);
}

// Red is in the lowest byte and blue in the third, the reverse of the usual RRGGBB reading:
// 0x00102030 gives red 48, green 32 and blue 16.
QColor FromColourRef(platform::COLORREF colour)
{
    return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                  static_cast<int>((colour >> 16) & 0xFF));
}

QFont MakeListFont(const ListFontDesc& desc)
{
    platform::ui::FontDescription description;
    description.face = desc.face.toStdString();
    description.height = desc.height;
    description.weight = std::clamp(desc.weight, 100, 900);
    return platform::ui::MakeFont(description);
}

// A picture of `size` filled from `from` to `to` across its width (one colour when equal).
QImage GradientImage(const QSize& size, const QColor& from, const QColor& to)
{
    // A zero-sized client area, as before the first layout, still yields a 1 by 1 picture, because
    // a painter cannot work on a null image.
    QImage image(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    if (from == to) {
        image.fill(from);
        return image;
    }
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, image.width(), 0);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    painter.fillRect(image.rect(), gradient);
    return image;
}

}  // namespace

CVostList1::CVostList1(QWidget* parent) : BufferedScrollArea(parent)
{
    setFrameStyle(QFrame::NoFrame);
    verticalScrollBar()->setSingleStep(1);
    // The blocks take the client width: the list never scrolls sideways.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The model comes first, since the header view is attached to it, and SetColumns further down
    // needs both.
    headerModel_ = new QStandardItemModel(0, 0, this);
    header_ = new CSortHeaderCtrl(this);
    header_->setModel(headerModel_);
    // Fixed sections: the dividers neither move nor change the cursor.
    header_->SetDividerCursor(false);
    header_->setSectionResizeMode(QHeaderView::Fixed);
    header_->setSectionsMovable(false);
    background_ = QColor(251, 237, 221);
    gradient_ = QColor(151, 137, 121);
    // A depth of 0 falls through to the full-colour pair set above; only a known depth below 24
    // bits takes the plain white and grey pair.
    if (gDeviceScreenBits > 0 && gDeviceScreenBits < 24) {
        background_ = QColor(255, 255, 255);
        gradient_ = QColor(192, 192, 192);
    }
    // The height stays 0 until the screen's resolution is known, because the point size is
    // converted with dpiY_ a few lines below.
    defaultFont_ = {QStringLiteral("Arial"), 0, 400};
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        dpiY_ = std::max(1, static_cast<int>(std::lround(screen->logicalDotsPerInchY())));
    // Arial at 10 points, as a character height in pixels.
    defaultFont_.height = -((10 * dpiY_ + 36) / 72);
    // Only the face and weight given here reach the screen: DrawImageCount replaces the height
    // with one taken from the thumbnail.
    countFont_ = {QStringLiteral("MS Sans Serif"), 12, 600};
    SetColumns({""});
    window_ = std::make_unique<platform::MessageWindow>();
    // The handler captures this, so the message window must not deliver anything once the list
    // starts to go; the destructor destroys its handle first for that reason.
    window_->OnMessage(Message("RWM_EXPAND_MORE_STUDY_MSG"),
                       [this](platform::WPARAM, platform::LPARAM l) { return OnExpandMoreStudy(l); });
    // Without tracking, Qt reports mouse moves only while a button is held down.
    viewport()->setMouseTracking(true);
}

CVostList1::~CVostList1()
{
    // An exception that left a destructor would end the program, so failures are logged and
    // swallowed here.
    try {
        // Click messages still queued for the list die with it.
        window_->DestroyHandle();
        DeleteAllCSItems();
        // Emptied after the records and their measurements, because the measurements hold pointers
        // to cache entries.
        fontCache_.clear();
    } catch (const std::exception& e) {
        LogWrite(1, false, __FILE__, __LINE__, "Exception in CVostList1::~CVostList1(): %s\n", e.what());
    }
}

// Takes the configured colours over the ones the constructor chose. With another scheme or no
// configuration loaded it returns at once, and the constructor's colours stay in force.
void CVostList1::Init()
{
    try {
        if (scheme_ != 1 || gDataFromINI == nullptr)
            return;
        const CDataFromINI& ini = *gDataFromINI;
        // Each colour exists twice in the configuration; this one test picks the same set for the
        // backgrounds here and, through the macro, for the status colours.
        const bool low = gDeviceScreenBits > 0 && gDeviceScreenBits < 24;
        background_ = FromColourRef(low ? ini.studybackgroundcolor_8bit.load() : ini.studybackgroundcolor.load());
        gradient_ = FromColourRef(low ? ini.studybackgroundgradcolor_8bit.load() : ini.studybackgroundgradcolor.load());
// Pastes _8bit onto the field name for the low-depth twin and relies on the local names low and
// ini, so it can be used only inside this method.
#define VQ_STATUS(slot, name) statusColours_[slot] = FromColourRef(low ? ini.name##_8bit.load() : ini.name.load());
        VQ_STATUS(kBorder, statusIconBorderColor)
        VQ_STATUS(kUncachedPie, statusIconUncachedPieColor)
        VQ_STATUS(kUncachedBackground, statusIconUncachedBackgroungColor)
        VQ_STATUS(kPartlyCachedBackground, statusIconPartlyCachedBackgroungColor)
        VQ_STATUS(kLoadingPie, statusIconLoadingPieColor)
        VQ_STATUS(kLoadingBackground, statusIconLoadingBackgroungColor)
        VQ_STATUS(kCached, statusIconCachedColor)
        VQ_STATUS(kViewed, statusIconViewedColor)
        VQ_STATUS(kRead, statusIconReadColor)
#undef VQ_STATUS
        rebuildListBackground_ = true;
        // The header band is kept as a finished picture in the old colours, and its size does not
        // change here, so without this flag DrawMoreStudyHeader would go on using it.
        rebuildHeaderBackground_ = true;
        InvalidateList();
    } catch (const std::exception& e) {
        LogWrite(1, false, __FILE__, __LINE__, "Exception in CVostList1::Init: %s\n", e.what());
    }
}

void CVostList1::SetColumns(const std::vector<std::string>& titles)
{
    headerModel_->setColumnCount(static_cast<int>(titles.size()));
    for (std::size_t i = 0; i < titles.size(); ++i)
        headerModel_->setHeaderData(static_cast<int>(i), Qt::Horizontal, QString::fromStdString(titles[i]));
    // Asked for after the titles are in the model, because the height a header view wants depends
    // on its contents.
    const int height = header_->sizeHint().height();
    // Reserves a strip above the viewport for the header. The viewport's own y of 0 is therefore
    // the first line below the header, and the layout needs no header height of its own.
    setViewportMargins(0, height, 0, 0);
    header_->setGeometry(0, 0, width(), height);
}

void CVostList1::resizeEvent(QResizeEvent* event)
{
    BufferedScrollArea::resizeEvent(event);
    // No layout manager looks after the header, which is a plain child laid over the reserved
    // margin, so its width has to follow the list's by hand.
    header_->setGeometry(0, 0, width(), header_->sizeHint().height());
    rebuildHeaderBackground_ = true;
    ClearBufferValid();
}

void CVostList1::scrollContentsBy(int dx, int dy)
{
    // Stored rectangles include the scroll position, so after a scroll they are out of date.
    // Marking the picture stale before the base class scrolls makes the resulting paint a full
    // layout and not a circle refresh.
    ClearBufferValid();
    BufferedScrollArea::scrollContentsBy(dx, dy);
}

void CVostList1::Init_CS_Item(CS_item* item)
{
    if (item == nullptr)
        return;
    *item = CS_item();
}

// Takes ownership and returns the record's index in items_, or -1 for a null record or a failure.
// The order of the calls is the layout: a study's header record, then its thumbnail record, then
// its text lines. A record with null text after those lines starts the next study.
int CVostList1::InsertCSItem(std::unique_ptr<CS_item> item)
{
    try {
        if (!item)
            return -1;
        items_.push_back(std::move(item));
        ClearBufferValid();
        InvalidateList();
        return static_cast<int>(items_.size()) - 1;
    } catch (const std::exception& e) {
        LogWrite(1, false, __FILE__, __LINE__, "Exception in CVostList1::InsertCSItem: %s\n", e.what());
        return -1;
    }
}

// Only the pointer is exchanged. The records built for the earlier patient stay until
// DeleteAllCSItems, and the caller keeps ownership of the patient.
void CVostList1::SetPatient(APatient* patient)
{
    LogWrite(4, false, __FILE__, __LINE__, "Enter into CVostList1::SetPatient(APatient *ap)\n");
    if (patient != patient_) {
        patient_ = patient;
        headerCount_ = 0;
        LogWrite(4, false, __FILE__, __LINE__, "Change VostList1 patient\n");
    }
    LogWrite(4, false, __FILE__, __LINE__, "Exit from CVostList1::SetPatient(APatient *ap)\n");
}

void CVostList1::DeleteAllCSItems()
{
    // The painting methods test this flag and stop, so a paint that arrived while the records are
    // going would not walk them.
    deletingAll_ = true;
    // The records own their children and looks; the measurements name records by address.
    items_.clear();
    measures_.clear();
    // The painters' cursor points into the vector that was just emptied, so it goes back to the
    // start.
    index_ = 0;
    deletingAll_ = false;
    ClearBufferValid();
    InvalidateList();
}

// While the content is not ready, the header method stops after drawing the empty band and the
// thumbnail method returns at once, so no record is shown or given a click area.
void CVostList1::SetContentReady(bool ready)
{
    contentReady_ = ready;
    ClearBufferValid();
    InvalidateList();
}

void CVostList1::InvalidateList()
{
    ClearBufferValid();
    InvalidateContent();
}

// Collects the study keys of the toggles that are switched on, in list order. The output is
// cleared before the patient is tested, so without a patient the caller gets an empty list and not
// its old contents.
void CVostList1::GetExpandedStudies(std::vector<std::string>& keys) const
{
    keys.clear();
    if (patient_ == nullptr)
        return;
    const platform::UINT expand = Message("RWM_EXPAND_MORE_STUDY_MSG");
    Position position = 0;
    for (CS_item* item = GetFirstCSItem(position); item != nullptr; item = GetNextCSItem(position))
        if (item->clickMessage == expand && item->selected && item->study != nullptr)
            keys.push_back(item->study->id.GetKey());
}

// Starts a walk and sets position for GetNextCSItem. Null slots are passed over, and when there is
// no record the position is left as it was, so callers must test the result first.
CS_item* CVostList1::GetFirstCSItem(Position& position) const
{
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (items_[i]) {
            position = TopLevelPosition(i);
            return items_[i].get();
        }
    }
    return nullptr;
}

// Visits a record, then its children, then the next record. From record 2 the search starts at
// child 0, from its child 3 at child 4, and when the children run out it moves to record 3. Only
// these two levels are walked; looks and deeper children are not returned.
CS_item* CVostList1::GetNextCSItem(Position& position) const
{
    const std::size_t top = TopIndexOf(position);
    // Guards against a position kept from before the list became shorter.
    if (top >= items_.size())
        return nullptr;
    std::size_t child = (position & kTopLevelBit) != 0 ? 0 : ChildIndexOf(position) + 1;
    if (const CS_item* parent = items_[top].get()) {
        for (; child < parent->children.size(); ++child) {
            if (parent->children[child]) {
                position = (Position(top) << 32) | Position(child);
                return parent->children[child].get();
            }
        }
    }
    for (std::size_t i = top + 1; i < items_.size(); ++i) {
        if (items_[i]) {
            position = TopLevelPosition(i);
            return items_[i].get();
        }
    }
    return nullptr;
}

// Keeps the last four sort columns, newest first: {2, 0, 1, 3} with column 5 pushed becomes {5, 2,
// 0, 1} and column 3 drops out. Pushing the column that is already first changes nothing.
void CVostList1::PushSortColumn(int column)
{
    if (column == sortColumns_[0])
        return;
    // Shifted from the oldest end, as going the other way would copy the newest entry over all the
    // others.
    sortColumns_[3] = sortColumns_[2];
    sortColumns_[2] = sortColumns_[1];
    sortColumns_[1] = sortColumns_[0];
    sortColumns_[0] = column;
}

// A record may name its study directly or only through a series. The direct link wins, and a null
// result means that the record has neither.
AStudy* CVostList1::GetItemStudy(const CS_item* item)
{
    if (item == nullptr)
        return nullptr;
    if (item->study != nullptr)
        return item->study;
    if (item->series != nullptr)
        return item->series->study;
    return nullptr;
}

// Sticky records, such as a toggle that is to stay unfolded, keep their selection, as does keep.
// The pressed mark is cleared on each record, the sticky ones included.
void CVostList1::unSelectCSItems(const CS_item* keep)
{
    Position position = 0;
    for (CS_item* item = GetFirstCSItem(position); item != nullptr; item = GetNextCSItem(position)) {
        item->pressed = false;
        if (!item->sticky && item != keep)
            item->selected = false;
    }
}

// Applies a click in three ways. Ctrl on a series toggles it and leaves the other series of its
// study alone; Shift on a series selects a run within the study; all else, including a click on
// nothing, clears the list and selects the hit alone. Sticky records outside the study are spared
// in each case.
void CVostList1::SelectCSItem(CS_item* hit, Qt::KeyboardModifiers modifiers)
{
    try {
        const bool ctrl = modifiers.testFlag(Qt::ControlModifier);
        const bool shift = modifiers.testFlag(Qt::ShiftModifier);
        const AStudy* study = GetItemStudy(hit);
        auto seriesOfStudy = [&](const CS_item* item) {
            return item->series != nullptr && GetItemStudy(item) == study;
        };
        Position position = 0;
        if (hit != nullptr && hit->series != nullptr && ctrl && !shift) {
            for (CS_item* item = GetFirstCSItem(position); item != nullptr; item = GetNextCSItem(position)) {
                if (item == hit)
                    item->selected = !item->selected;
                else if (!seriesOfStudy(item) && !item->sticky)
                    item->selected = false;
            }
        } else if (hit != nullptr && hit->series != nullptr && shift) {
            // First pass: anchor ends up as the last selected series before the hit, and end as
            // the first selected one after it. Both stay null when there is no such series.
            CS_item* anchor = nullptr;
            CS_item* end = nullptr;
            bool afterHit = false;
            for (CS_item* item = GetFirstCSItem(position); item != nullptr; item = GetNextCSItem(position)) {
                if (item == hit) {
                    afterHit = true;
                } else if (seriesOfStudy(item) && item->selected) {
                    if (!afterHit)
                        anchor = item;
                    else if (end == nullptr)
                        end = item;
                }
            }
            // Settles the run. With series 2 and 3 selected and 5 hit, it runs from 3 to 5 and
            // series 2 is cleared below. With 5 and 6 selected and 2 hit, anchor becomes 2 and end
            // stays 5. When both sides have a selection the earlier side wins, and with none the
            // run is the hit alone.
            if (anchor == nullptr || hit->selected)
                anchor = hit;
            if (anchor != hit || end == nullptr)
                end = hit;
            bool inside = false;
            for (CS_item* item = GetFirstCSItem(position); item != nullptr; item = GetNextCSItem(position)) {
                const bool edge = item == anchor || item == end;
                if (seriesOfStudy(item)) {
                    if (edge && !inside) {
                        item->selected = true;
                        // For a run of one record the first edge is also the last. Setting inside
                        // would then carry the selection on to the end of the study, since no
                        // second edge would come to stop it.
                        inside = anchor != end;
                    } else if (inside) {
                        item->selected = true;
                        if (edge)
                            inside = false;
                    } else {
                        // Series of the same study outside the run lose their selection, so a
                        // Shift click replaces the earlier run and does not add to it.
                        item->selected = false;
                    }
                } else if (!item->sticky) {
                    item->selected = false;
                }
            }
        } else {
            unSelectCSItems(nullptr);
            if (hit == nullptr)
                return;
            // A toggle survives unSelectCSItems because it is sticky, so it still holds its former
            // state here and can be flipped. An ordinary record was just cleared and is simply
            // switched on.
            if (hit->sticky && hit->toggleAllowed)
                hit->selected = !hit->selected;
            else
                hit->selected = true;
            if (hit->clickMessage == Message("RWM_EXPAND_MORE_STUDY_MSG")) {
                const platform::UINT showStudy = Message("RWM_SHOWSTUDY_MORE_STUDY_MSG");
                // The header texts of the study are highlighted together with its toggle, whether
                // the click unfolded the study or folded it.
                for (auto& child : hit->children)
                    if (child && child->clickMessage == showStudy)
                        child->selected = true;
            }
        }
        ClearBufferValid();
        InvalidateList();
    } catch (const std::exception& e) {
        LogWrite(1, false, __FILE__, __LINE__, "Exception in CVostList1::SelectCSItem: %s\n", e.what());
    }
}

// Finds the study by key, highlights its record and asks the frame's window to open it. An unknown
// key ends the method before anything is changed, and without a frame only the highlight is set.
void CVostList1::OpenStudyByID(const std::string& studyKey)
{
    try {
        if (patient_ == nullptr)
            return;
        const CObjID id(studyKey);
        AStudy* study = nullptr;
        // When the patient belongs to a collection the whole collection is searched and the first
        // match is used; otherwise only the patient itself is asked.
        if (patient_->patients != nullptr) {
            for (const auto& patient : patient_->patients->patients) {
                if (patient && (study = patient->FindStudy(id, nullptr)) != nullptr)
                    break;
            }
        } else {
            study = patient_->FindStudy(id, nullptr);
        }
        if (study == nullptr)
            return;
        Position position = 0;
        for (CS_item* item = GetFirstCSItem(position); item != nullptr; item = GetNextCSItem(position)) {
            // Looks for the record that stands for the study as a whole, so the expand toggle, the
            // series thumbnails and records marked noDrag are passed over. Only the first match is
            // highlighted.
            if (!(item->sticky && item->toggleAllowed) && GetItemStudy(item) == study && item->series == nullptr &&
                !item->noDrag) {
                item->selected = true;
                break;
            }
        }
        FrameLink* frame = owner_ != nullptr ? owner_->GetFrame() : nullptr;
        if (frame == nullptr)
            return;
        const platform::WindowHandle handle = frame->GetWindowHandle();
        // The reply is a pointer carried in the message result, and this side takes ownership of
        // the array and frees it.
        std::unique_ptr<CFrameWndArray> frames(
            reinterpret_cast<CFrameWndArray*>(platform::SendMessage(handle, Message("RWM_MONITOR_GET_SELECTED_MSG"))));
        // With no reply, an empty array is sent on, so the receiver gets a valid pointer either
        // way.
        if (!frames)
            frames = std::make_unique<CFrameWndArray>();
        const auto studyParam = reinterpret_cast<platform::WPARAM>(study);
        // A single selected frame that is in CD export mode, and is not this list's own frame,
        // gets the study through the DICOMDIR message. Other selections go out as the whole array.
        if (frames->size() == 1 && (*frames)[0] != nullptr && (*frames)[0] != frame && (*frames)[0]->IsCDExportMode()) {
            platform::SendMessage(handle, Message("RWM_SEND_STUDY_TO_DICOMDIR_MSG"), studyParam,
                                  reinterpret_cast<platform::LPARAM>((*frames)[0]));
        } else {
            // Has to be a synchronous send: the array is destroyed at the end of this block, so a
            // posted message would arrive with a dead pointer.
            platform::SendMessage(handle, Message("RWM_SEND_STUDY_TO_FRAMES_MSG"), studyParam,
                                  reinterpret_cast<platform::LPARAM>(frames.get()));
        }
    } catch (const std::exception& e) {
        LogWrite(1, false, __FILE__, __LINE__, "Exception in OpenStudyByID(CString sStudyID): %s\n", e.what());
    }
}

// Tests the areas left by the last layout pass, in viewport co-ordinates. A record is tested
// before its children and the first hit wins. The hidden thumbnails of a folded study hold an
// empty rectangle, which contains no point.
CS_item* CVostList1::getItemFromPoint(const QPoint& point, bool clearBufferValid)
{
    if (clearBufferValid)
        ClearBufferValid();
    for (const auto& item : items_) {
        if (!item)
            continue;
        if (item->selectableArea && item->selectableArea->contains(point))
            return item.get();
        for (const auto& child : item->children)
            if (child && child->selectableArea && child->selectableArea->contains(point))
                return child.get();
    }
    return nullptr;
}

// Matches by equality and not by overlap, so the caller has to pass a rectangle that the layout
// itself produced. The header band and the selected look count as well, and the result may be null
// for a record that has no study of its own.
AStudy* CVostList1::getItemStudyFromRect(const QRect* rect)
{
    ClearBufferValid();
    if (rect == nullptr)
        return nullptr;
    auto areaIs = [rect](const CS_item* item) {
        return item != nullptr && item->selectableArea && *item->selectableArea == *rect;
    };
    for (const auto& item : items_) {
        if (!item)
            continue;
        if (areaIs(item.get()) || (item->headerBand && *item->headerBand == *rect) || areaIs(item->selectedLook.get()))
            return item->study;
        for (const auto& child : item->children)
            if (child && (areaIs(child.get()) || areaIs(child->selectedLook.get())))
                return child->study;
    }
    return nullptr;
}

// Works like getItemStudyFromRect, except that the header band is not compared, because a band
// stands for a study and not for one series.
ASeries* CVostList1::getItemSeriesFromRect(const QRect* rect)
{
    ClearBufferValid();
    if (rect == nullptr)
        return nullptr;
    auto areaIs = [rect](const CS_item* item) {
        return item != nullptr && item->selectableArea && *item->selectableArea == *rect;
    };
    for (const auto& item : items_) {
        if (!item)
            continue;
        if (areaIs(item.get()) || areaIs(item->selectedLook.get()))
            return item->series;
        for (const auto& child : item->children)
            if (child && (areaIs(child.get()) || areaIs(child->selectedLook.get())))
                return child->series;
    }
    return nullptr;
}

// Null arguments are ignored, which lets callers pass selectedLook.get() without a test. Force
// does two things: it gives an area to a record that is not clickable, and it keeps the real
// rectangle while the study is folded.
void CVostList1::setSelectableArea(const QRect* rect, CS_item* item, bool force)
{
    if (item == nullptr || rect == nullptr || (!item->clickable && !force))
        return;
    hitBoundsPass_ = -1;
    // The folded study's body is still walked to move the cursor on, so its areas are emptied
    // here; otherwise its invisible thumbnails would catch clicks meant for the study drawn in
    // their place.
    if (currentStudyCollapsed_ && !force)
        item->selectableArea = QRect();
    else
        item->selectableArea = *rect;
}

// Finds or builds the font and its metrics for a description. Entries are held by pointer, so the
// references handed out, and the font pointers kept in DrawState and the measurements, stay valid
// when the vector grows.
const CVostList1::ItemFontData& CVostList1::FontData(const ListFontDesc& desc)
{
    for (const auto& entry : fontCache_)
        if (entry->desc.height == desc.height && entry->desc.weight == desc.weight && entry->desc.face == desc.face)
            return *entry;
    const QFont font = MakeListFont(desc);
    fontCache_.push_back(std::unique_ptr<ItemFontData>(new ItemFontData{desc, font, QFontMetrics(font)}));
    return *fontCache_.back();
}

const QFont& CVostList1::GetCachedFont(const ListFontDesc& desc)
{
    return FontData(desc).font;
}

QImage CVostList1::GetDefaultBitmap() const
{
    return GradientImage(QSize(kDefaultBitmapSize, kDefaultBitmapSize), background_, gradient_);
}

// Starts from the list's own look, lets the record override each part whose flag is set, and then
// fits the font size. A null record gives the plain look, which the painters use for blanks and
// for the empty band.
CVostList1::DrawState CVostList1::setFontsAndColors(const CS_item* item)
{
    DrawState state;
    state.back = background_;
    ListFontDesc desc = defaultFont_;
    if (item != nullptr) {
        if ((item->flags & CS_item::kOwnBackColour) != 0 && item->backColour.isValid())
            state.back = item->backColour;
        if ((item->flags & CS_item::kOwnTextColour) != 0 && item->textColour.isValid())
            state.text = item->textColour;
        if ((item->flags & CS_item::kOwnFont) != 0 && item->font) {
            const QFont& font = *item->font;
            desc.face = font.family();
            desc.weight = font.weight();
            // A QFont set in points reports a pixel size of -1, so the point size is converted: 10
            // points at 96 dots per inch gives -13.
            desc.height = font.pixelSize() > 0 ? -font.pixelSize()
                                               : -static_cast<int>(std::lround(font.pointSizeF() * dpiY_ / 72.0));
        }
    }
    const bool resize = gDataFromINI == nullptr || gDataFromINI->resize.load();
    if (resize) {
        const bool hasThumbnail = item != nullptr && !item->thumbnail.isNull();
        if (desc.height < 0) {
            if (!hasThumbnail)
                desc.weight = 700;
            const int points = std::abs(desc.height + (hasThumbnail ? 2 : 3));
            // With the default -13 at 96 dots per inch, a record without a picture gets |-13 + 3|
            // = 10, then 10 * 96 / 72 = 13, so -13 in bold. A record with a picture gets 11, then
            // 14, so -14. The clamp holds the result between 8 and 14 pixels.
            desc.height = -std::clamp(points * dpiY_ / 72, 8, 14);
        } else {
            desc.height = std::clamp(desc.height, 8, 14);
        }
    }
    state.font = &FontData(desc);
    return state;
}

// Returns the stored measurements of a record and starts afresh when its text or font differs.
// Widths also depend on the space available, so callers compare room themselves before they use
// the cut or wrapped text.
CVostList1::MeasureCache& CVostList1::Measures(const CS_item* item, const QString& text, const ItemFontData* font)
{
    MeasureCache& cache = measures_[item];
    if (cache.font != font || cache.source != text) {
        cache = MeasureCache();
        cache.source = text;
        cache.font = font;
    }
    return cache;
}

// Tells whether a vertical span touches the viewport. It only saves drawing: positions and click
// areas are worked out for records outside it as well.
bool CVostList1::Visible(int top, int bottom) const
{
    return top <= viewport()->height() && bottom >= 0;
}

void CVostList1::PostPaintCompleted()
{
    // Posted and not sent, so the view handles it after the paint is over and not in the middle of
    // it.
    if (owner_ != nullptr)
        platform::PostMessage(owner_->GetViewHandle(), Message("RWM_STUDY_LIST_PAINT_COMPLETED_MSG"), 0, 0);
}

void CVostList1::PaintContent(QPainter& painter, const QRect& dirty)
{
    try {
        // The list lays out and draws in window co-ordinates; the rows start below the header.
        const QPoint offset = ScrollOffset();
        // The painter arrives in content co-ordinates, while LayoutPass already subtracts the
        // scroll position from y. The translation makes the two agree; without it the rows would
        // move twice.
        painter.translate(offset);
        if (scheme_ != 1) {
            painter.fillRect(dirty.translated(-offset), background_);
            return;
        }
        // Kept until the next layout pass: the circles' rectangles arrive one by one.
        if (circleRefresh_ && bufferValid_) {
            for (const auto& item : items_) {
                if (!item || !item->progressCircle || !item->progressCircle->intersects(dirty.translated(-offset)))
                    continue;
                // Before the circle is redrawn, the matching piece of the band picture is copied
                // over it, cut out relative to the band's corner. The pie would otherwise be
                // painted on top of its older state.
                const QRect& circle = *item->progressCircle;
                if (item->headerBand)
                    painter.drawImage(circle.topLeft(), headerBackground_,
                                      circle.translated(-item->headerBand->topLeft()));
                DrawStudyStatusIcon(&painter, circle, item.get());
            }
            return;
        }
        circleRefresh_ = false;
        if (deletingAll_)
            return;
        if (items_.empty() && itemCount_ == 0)
            itemCount_ = 1;
        const int scroll = verticalScrollBar()->value();
        LayoutPass(&painter);
        // The height is known only after a pass has walked the records, so the scroll range is set
        // after drawing and not before.
        const QSize wanted(viewport()->width(), laidOutHeight_);
        if (ContentSize() != wanted) {
            SetContentSize(wanted);
            // The range may have moved the scroll position (a shorter list).
            if (verticalScrollBar()->value() != scroll)
                LayoutPass(&painter);
        }
        // Reached only after a full layout, so DrawCircularGraphs can trust that each stored
        // circle matches what is on the screen.
        bufferValid_ = true;
        PostPaintCompleted();
    } catch (const std::exception& e) {
        LogWrite(1, false, __FILE__, __LINE__, "Exception in CVostList1::OnPaint(): %s\n", e.what());
    }
}

// Walks the vector one study at a time. The header method handles the record at index_, the body
// method leaves index_ on the last record of that study, and the loop's increment then lands on
// the next header.
void CVostList1::LayoutPass(QPainter* painter)
{
    ++layoutPasses_;
    headerCount_ = 0;
    const QSize client = viewport()->size();
    if (rebuildListBackground_) {
        listBackground_ = GradientImage(client, background_, background_);
        rebuildListBackground_ = false;
    }
    const int y0 = -verticalScrollBar()->value();
    painter->fillRect(QRect(QPoint(0, 0), client), background_);
    y_ = y0;
    for (index_ = 0; index_ < items_.size(); ++index_) {
        DrawMoreStudyHeader(painter);
        if (currentStudyCollapsed_) {
            // A null painter means layout only: the cursor passes over the study's records and
            // their areas are emptied, but nothing is drawn and y_ does not move.
            DrawMoreStudyThumbnails(nullptr);
            // Has to be cleared before the next header, whose toggle gets its area without force
            // and would otherwise be stored as empty.
            currentStudyCollapsed_ = false;
        } else {
            DrawMoreStudyThumbnails(painter);
        }
    }
    // The distance walked does not depend on the scroll position, because the start value y0 is
    // taken out again.
    laidOutHeight_ = y_ - y0;
}

void CVostList1::DrawTransparentBitmap(QPainter& painter, const QImage& bitmap, int x, int y, QRgb transparent)
{
    // Works on a converted copy, so the picture kept in the record is left as it was.
    QImage masked = bitmap.convertToFormat(QImage::Format_ARGB32);
    for (int row = 0; row < masked.height(); ++row) {
        auto* line = reinterpret_cast<QRgb*>(masked.scanLine(row));
        // The top byte is left out of the comparison, so a pixel matches by its colour whatever
        // its alpha. Zero is fully transparent in this format.
        for (int column = 0; column < masked.width(); ++column)
            if ((line[column] & 0xFFFFFF) == (transparent & 0xFFFFFF))
                line[column] = 0;
    }
    painter.drawImage(x, y, masked);
}

void CVostList1::DrawMoreStudyHeader(QPainter* painter)
{
    try {
        const int clientWidth = viewport()->width();
        const QRect band(0, y_, clientWidth, kHeaderBandHeight);
        // Moved on before any early return, so the band takes up its height even when nothing is
        // written in it.
        y_ += kHeaderBandHeight;
        if (rebuildHeaderBackground_ || headerBackground_.size() != band.size()) {
            headerBackground_ = GradientImage(band.size(), background_, gradient_);
            rebuildHeaderBackground_ = false;
        }
        const bool bandVisible = Visible(band.top(), band.bottom());
        if (bandVisible)
            painter->drawImage(band.topLeft(), headerBackground_);
        if (!contentReady_)
            return;
        // The reference outlives the temporary state because the font pointer leads into the font
        // cache. The same holds for the plain font in DrawMoreStudyThumbnails.
        const ItemFontData& blankFont = *setFontsAndColors(nullptr).font;
        int x = band.left() + 10;
        int textTop = band.top() + kHeaderBandHeight / 2 - blankFont.metrics.height() / 2;
        CS_item* item = index_ < items_.size() ? items_[index_].get() : nullptr;
        if (item == nullptr || deletingAll_) {
            if (bandVisible) {
                painter->setFont(blankFont.font);
                painter->setPen(Qt::black);
                painter->drawText(QPoint(x, textTop + blankFont.metrics.ascent()), QStringLiteral("+"));
            }
            return;
        }
        item->headerBand = band;
        ++headerCount_;

        // The expand toggle.
        CS_item* look = item->selected && item->selectedLook ? item->selectedLook.get() : item;
        if (look->thumbnail.isNull())
            look->thumbnail = GetDefaultBitmap();
        const QImage& toggle = look->thumbnail;
        if (Visible(textTop, textTop + toggle.height() + kToggleEnlargement)) {
            painter->save();
            painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
            painter->drawImage(
                QRect(x, textTop, toggle.width() + kToggleEnlargement, toggle.height() + kToggleEnlargement), toggle);
            painter->restore();
        }
        const QRect toggleRect(x, textTop, toggle.width(), toggle.height());
        // Stored before the folded flag is set on the next line; in the other order the toggle of
        // a folded study would get an empty area and could not be clicked open.
        setSelectableArea(&toggleRect, look, false);
        currentStudyCollapsed_ = !item->selected;
        x += toggle.width() + 10;
        textTop -= 2;

        bool anySelected = false;
        // One selected child among the first three switches all three to their selected looks, so
        // the header texts light up as one strip.
        for (std::size_t c = 0; c < 3 && c < item->children.size(); ++c)
            anySelected = anySelected || (item->children[c] && item->children[c]->selected);
        // Starts as a zero-wide rectangle 10 to the left of x, so that without a text child the
        // circle lands exactly at x.
        QRect lastText(x - 10, textTop, 0, 0);
        for (std::size_t c = 0; c < 3 && c < item->children.size(); ++c) {
            CS_item* child = item->children[c].get();
            if (child == nullptr)
                continue;
            const CS_item* shown =
                (child->selected || anySelected) && child->selectedLook ? child->selectedLook.get() : child;
            const DrawState state = setFontsAndColors(shown);
            const QString text = shown->text.isNull() ? defaultText_ : shown->text;
            const QRect rect(x, textTop, state.font->metrics.horizontalAdvance(text), state.font->metrics.height());
            if (bandVisible) {
                if (anySelected)
                    painter->fillRect(rect, state.back);
                painter->setFont(state.font->font);
                painter->setPen(state.text);
                painter->drawText(QPoint(x, textTop + state.font->metrics.ascent()), text);
            }
            // Forced, because the header texts stay visible and have to react to clicks while the
            // study is folded.
            setSelectableArea(&rect, child, true);
            setSelectableArea(&rect, child->selectedLook.get(), true);
            lastText = rect;
            x += rect.width() + 10;
        }

        if (owner_ == nullptr || !owner_->IsCDExportMode()) {
            item->progressCircle =
                QRect(lastText.left() + lastText.width() + 10, band.top(), kHeaderBandHeight, kHeaderBandHeight);
            if (bandVisible)
                DrawStudyStatusIcon(painter, *item->progressCircle, item);
        }

        // Icons are placed from the right edge inwards: in a band 600 wide, two icons 20 wide
        // start at 580 and 560. A child without a picture leaves no gap.
        int right = band.left() + band.width();
        for (std::size_t c = 3; c < 6 && c < item->children.size(); ++c) {
            CS_item* child = item->children[c].get();
            if (child == nullptr || child->thumbnail.isNull())
                continue;
            const QImage& icon = child->pressed && child->pressedLook && !child->pressedLook->thumbnail.isNull()
                                     ? child->pressedLook->thumbnail
                                     : child->thumbnail;
            const QRect rect(right - icon.width(), band.top() + (kHeaderBandHeight - icon.width()) / 2, icon.width(),
                             icon.height());
            if (Visible(rect.top(), rect.bottom()))
                DrawTransparentBitmap(*painter, icon, rect.left(), rect.top(), qRgb(255, 255, 255));
            setSelectableArea(&rect, child, true);
            // The pressed picture lasts for one layout pass; the next pass shows the normal icon
            // again.
            child->pressed = false;
            right = rect.left();
        }
    } catch (const std::exception& e) {
        LogWrite(1, false, __FILE__, __LINE__, "Exception in CVostList1::DrawMoreStudyHeader(CDC *dc): %s\n", e.what());
    }
}

// Lays out one study below its header: a wrapped grid of thumbnails, then text lines with a label
// on the left and wrapped values on the right. On return index_ stands on the last record used, or
// at the end of the list, for LayoutPass to step on from.
void CVostList1::DrawMoreStudyThumbnails(QPainter* painter)
{
    try {
        const bool layoutOnly = painter == nullptr;
        if (!contentReady_ || items_.empty())
            return;
        const int clientWidth = viewport()->width();
        const int savedY = y_;
        const std::size_t header = index_;
        index_ = header + 1;

        // The label column: two blanks and the widest label of the text lines.
        const ItemFontData& plain = *setFontsAndColors(nullptr).font;
        const int blank = plain.metrics.horizontalAdvance(QLatin1Char(' '));
        int widest = 0;
        // Measures at most seven text lines, from the second record after the header. A null
        // record or null text ends the study, as it does in the drawing loop below.
        for (std::size_t i = index_ + 1; i < items_.size() && i < index_ + 8; ++i) {
            const CS_item* line = items_[i].get();
            if (line == nullptr || line->text.isNull())
                break;
            const ItemFontData* font = setFontsAndColors(line).font;
            MeasureCache& cache = Measures(line, line->text, font);
            if (cache.width < 0)
                cache.width = font->metrics.horizontalAdvance(line->text);
            widest = std::max(widest, cache.width);
        }
        const int labelColumn = 2 * blank + widest;

        int y = y_;
        CS_item* row = index_ < items_.size() ? items_[index_].get() : nullptr;
        if (row != nullptr) {
            // The row record is itself the first thumbnail, and its children are the others, so
            // all of them go through the same loop.
            std::vector<CS_item*> thumbnails{row};
            for (const auto& child : row->children)
                if (child)
                    thumbnails.push_back(child.get());
            int x = 5;
            int lastHeight = 0;
            int labelHeight = 0;
            for (std::size_t i = 0; i < thumbnails.size(); ++i) {
                CS_item* record = thumbnails[i];
                CS_item* look = record->selected && record->selectedLook ? record->selectedLook.get() : record;
                // Filled in before the font is chosen, because the picture gives the cell its size
                // and setFontsAndColors treats records with and without a picture differently.
                if (look->thumbnail.isNull())
                    look->thumbnail = GetDefaultBitmap();
                const QImage& bitmap = look->thumbnail;
                const QRect rect(x, y, bitmap.width(), bitmap.height());
                const DrawState state = setFontsAndColors(look);
                labelHeight = state.font->metrics.height();
                if (!layoutOnly && Visible(rect.top(), rect.bottom() + labelHeight)) {
                    painter->drawImage(rect.topLeft(), bitmap);
                    if (!record->clickable) {
                        painter->save();
                        // Joins the bits of a light grey into the picture to show that it cannot
                        // be clicked: a black pixel becomes 211 and a white one stays white, so
                        // the image looks washed out.
                        painter->setCompositionMode(QPainter::RasterOp_SourceOrDestination);
                        painter->fillRect(rect, QColor(211, 211, 211));
                        painter->restore();
                    }
                    DrawImageCount(*painter, rect, record);
                    const QString& full = look->text.isNull() ? defaultText_ : look->text;
                    MeasureCache& cache = Measures(look, full, state.font);
                    // The label is cut from the end until it fits the picture's width, and the cut
                    // text is kept, so later paints skip the measuring unless the width changes.
                    if (cache.room != rect.width()) {
                        QString label = full;
                        while (!label.isEmpty() && state.font->metrics.horizontalAdvance(label) > rect.width())
                            label.chop(1);
                        cache.shortLabel = label;
                        cache.room = rect.width();
                    }
                    painter->setFont(state.font->font);
                    painter->setPen(state.text);
                    // QRect::bottom() is the last row inside the picture, so the label starts one
                    // pixel below it.
                    painter->drawText(QRect(rect.left(), rect.bottom() + 1, rect.width(), labelHeight),
                                      Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, cache.shortLabel);
                }
                setSelectableArea(&rect, record, false);
                setSelectableArea(&rect, record->selectedLook.get(), false);
                lastHeight = bitmap.height();
                if (i == 0) {
                    x = 5 + rect.width() + 5;
                } else if (x + 2 * rect.width() + 5 < clientWidth) {
                    x += rect.width() + 5;
                } else if (i + 1 < thumbnails.size()) {
                    // A new row is opened only when another thumbnail follows; otherwise a full
                    // last row would leave an empty one below it.
                    x = 5;
                    y += bitmap.height() + kThumbnailRowGap;
                }
            }
            y += lastHeight + labelHeight + 5;
        }
        index_ = header + 2;

        // The width left for values. With a client width of 400, blanks of 4 and a widest label of
        // 72, the label column is 80 and the room is 400 - 80 - 10 - 8 - 4 = 298.
        const int room = clientWidth - labelColumn - 10 - 2 * blank - 4;
        while (index_ < items_.size() && !deletingAll_) {
            CS_item* line = items_[index_].get();
            if (line == nullptr || line->text.isNull()) {
                // This record is the next study's header. LayoutPass adds one after this method
                // returns, so the cursor steps back: if the header is at 5, index_ leaves as 4 and
                // the loop arrives at 5.
                --index_;
                break;
            }
            const DrawState labelState = setFontsAndColors(line);
            const int lineHeight = labelState.font->metrics.height();
            if (!layoutOnly && Visible(y, y + lineHeight)) {
                painter->setFont(labelState.font->font);
                painter->setPen(labelState.text);
                painter->drawText(QPoint(5, y + labelState.font->metrics.ascent()), line->text);
            }
            for (const auto& value : line->children) {
                if (!value)
                    continue;
                const DrawState state = setFontsAndColors(value.get());
                const QString& text = value->text.isNull() ? defaultText_ : value->text;
                MeasureCache& cache = Measures(value.get(), text, state.font);
                if (cache.room != room) {
                    cache.lines.clear();
                    const QFontMetrics& metrics = state.font->metrics;
                    for (QString rest : text.split(QLatin1Char('\n'))) {
                        // Text with Windows line ends leaves a carriage return after the split,
                        // which would be measured and drawn as a character.
                        if (rest.endsWith(QLatin1Char('\r')))
                            rest.chop(1);
                        do {
                            // An empty line passes this test as well, so blank lines in the text
                            // keep their height. With no room at all the line is kept whole and
                            // not cut up.
                            if (room <= 0 || metrics.horizontalAdvance(rest) <= room) {
                                cache.lines.push_back(rest);
                                break;
                            }
                            // The longest prefix that fits, by halving the interval of counts.
                            int lo = 1;
                            int hi = static_cast<int>(rest.size());
                            for (int step = 0; step < 20 && lo < hi; ++step) {
                                const int mid = (lo + hi + 1) / 2;
                                if (metrics.horizontalAdvance(rest.left(mid)) <= room)
                                    lo = mid;
                                else
                                    hi = mid - 1;
                            }
                            cache.lines.push_back(rest.left(lo));
                            rest = rest.mid(lo);
                        } while (!rest.isEmpty());
                    }
                    cache.room = room;
                }
                const int valueHeight = state.font->metrics.height();
                for (const QString& text : cache.lines) {
                    if (!layoutOnly && Visible(y, y + valueHeight)) {
                        painter->fillRect(
                            QRect(labelColumn, y, std::max(0, clientWidth - 10 - labelColumn), valueHeight),
                            state.back);
                        painter->setFont(state.font->font);
                        painter->setPen(state.text);
                        painter->drawText(QPoint(labelColumn, y + state.font->metrics.ascent()), text);
                    }
                    // Only value lines move y down; the label was drawn beside the first of them.
                    y += valueHeight;
                }
            }
            y += 5;
            ++index_;
        }
        // A folded study gives back the height it walked, so the next header follows directly
        // below its band, while index_ keeps its progress.
        y_ = layoutOnly ? savedY : y;
    } catch (const std::exception& e) {
        LogWrite(1, false, __FILE__, __LINE__, "Exception in DrawMoreStudyThumbnails(CDC *dc): %s\n", e.what());
    }
}

// Writes the number of images in the lower left corner of a thumbnail: a plain total when all are
// available, otherwise for example 12/40.
void CVostList1::DrawImageCount(QPainter& painter, const QRect& rect, const CS_item* item)
{
    ListFontDesc desc = countFont_;
    // The text grows with the picture: a thumbnail 140 pixels high gives a height of 10.
    desc.height = rect.height() / 14;
    // A copy, because the style change on the next line must not reach the font that the cache
    // shares.
    QFont font = GetCachedFont(desc);
    font.setStyleStrategy(QFont::NoAntialias);
    const QString text = item->availableImages == item->totalImages
                             ? QString::number(item->totalImages)
                             : QStringLiteral("%1/%2").arg(item->availableImages).arg(item->totalImages);
    const QRect inner = rect.adjusted(1, 1, -1, -1);
    const int flags = Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine;
    painter.save();
    painter.setFont(font);
    painter.setPen(Qt::black);
    // Four black copies, each shifted by one pixel, form an outline that keeps the yellow number
    // readable on light and dark images. The rectangle was shrunk by one pixel so that the outline
    // stays within the picture.
    for (const QPoint shift : {QPoint(-1, 0), QPoint(1, 0), QPoint(0, -1), QPoint(0, 1)})
        painter.drawText(inner.translated(shift), flags, text);
    painter.setPen(QColor(224, 224, 0));
    painter.drawText(inner, flags, text);
    painter.restore();
}

// Draws nothing when no download state is found for the study, when the state is -1, or when the
// entry belongs to another server than the study's.
void CVostList1::DrawStudyStatusIcon(QPainter* painter, const QRect& rect, const CS_item* item) const
{
    if (painter == nullptr || item == nullptr || item->study == nullptr)
        return;
    StudyDownloadedState state;
    if (!FindStudyDownloadedState(item->study->id.GetKey(), state) || state.state == -1 ||
        state.cacheText != item->study->id.GetServerNick())
        return;
    const QRect circle = rect.adjusted(5, 5, -5, -5);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(QPen(statusColours_[kBorder], 1));
    painter->setBrush(Qt::NoBrush);
    // States 1 to 4 are a circle in one colour. State 0 leaves it hollow here and is filled in
    // below once some images are cached; other values get the uncached background.
    switch (state.state) {
    case 4: painter->setBrush(statusColours_[kLoadingPie]); break;
    case 1: painter->setBrush(statusColours_[kCached]); break;
    case 2: painter->setBrush(statusColours_[kViewed]); break;
    case 3: painter->setBrush(statusColours_[kRead]); break;
    case 0: break;
    default: painter->setBrush(statusColours_[kUncachedBackground]); break;
    }
    painter->drawEllipse(circle);
    if (state.state == 0 && state.cachedImages > 0) {
        // While images are still waiting, the loading colours are used for both the ground and the
        // pie; otherwise the partly cached ones are.
        const bool waiting = state.imagesWaiting > 0;
        const QColor back = statusColours_[waiting ? kLoadingBackground : kPartlyCachedBackground];
        const QColor pie = statusColours_[waiting ? kLoadingPie : kUncachedPie];
        painter->setBrush(back);
        painter->drawEllipse(circle);
        painter->setBrush(pie);
        if (state.cachedImages == state.totalImages) {
            painter->drawEllipse(circle);
        } else {
            // A quarter cached, 30 of 120, gives 90 degrees. One image of 1000 would come to 0 and
            // is raised to 5, so that a started download can be seen. A total that is zero or
            // below the cached count leaves the full 360.
            int degrees = 360;
            if (state.totalImages > 0 && state.totalImages >= state.cachedImages)
                degrees =
                    std::max(5, static_cast<int>(static_cast<double>(state.cachedImages) / state.totalImages * 360.0));
            // Clockwise from 12 o'clock.
            painter->drawPie(circle, 90 * 16, -degrees * 16);
        }
    }
    painter->restore();
}

// Refreshes only the status circles when download progress changes, without a new layout. It gives
// up when the picture is stale, since the stored circles may then be in the wrong place and a full
// paint draws them anyway.
void CVostList1::DrawCircularGraphs()
{
    try {
        if ((owner_ != nullptr && owner_->IsCDExportMode()) || items_.empty())
            return;
        if (!bufferValid_)
            return;
        // Set before the areas are invalidated, so the paints they cause take the short path in
        // PaintContent. A full layout clears it again.
        circleRefresh_ = true;
        Position position = 0;
        for (CS_item* item = GetFirstCSItem(position); item != nullptr; item = GetNextCSItem(position))
            if (item->progressCircle)
                InvalidateContent(item->progressCircle->translated(ScrollOffset()));
    } catch (const std::exception& e) {
        LogWrite(1, false, __FILE__, __LINE__, "Exception in CVostList1::DrawCircularGraphs(): %s\n", e.what());
    }
}
