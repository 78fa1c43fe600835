/*
 * Shows a patient's studies as blocks of rows in a CVostList1 and owns the patient copies behind
 * them. SetPatient clears the rows, TakePatient replaces the copies, LoadMoreStudies filters,
 * sorts and limits the studies, and InsertStudyBlock turns each of those left into rows. The rows
 * hold bare pointers into patients_, so they have to go before the patients do. sortMode_ is the
 * order in use and chosenSortMode_ the one a reset returns to. The frame is questioned and
 * informed by window messages, and the list's paint-completed message triggers the scroll to a
 * remembered study.
 */
#include "browser/StudyFormView.h"

#include "browser/BrowserMessages.h"
#include "browser/EditFilterStudyListOptions.h"
#include "browser/EditSortStudyListOptions.h"
#include "browser/SortHeaderCtrl.h"
#include "browser/StudyListPictures.h"
#include "config/AppState.h"
#include "config/DataFromINI.h"
#include "foundation/Log.h"
#include "foundation/ScreenDepth.h"
#include "foundation/StringUtils.h"
#include "imaging/AImage.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "model/UtilitiesStudies.h"

#include <QApplication>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <cmath>

using platform::LPARAM;
using platform::LRESULT;
using platform::WPARAM;

namespace {

const QColor kStudyViewRowColour(251, 237, 221);
const QColor kStudyViewSelectedColour(151, 137, 121);
const QColor kStudyViewAccessionColour(201, 187, 171);
constexpr int kStudyViewHeaderHeight = 32;
constexpr int kStudyViewCellHeight = 48;
constexpr int kStudyViewThumbnailHeight = 96;

platform::UINT StudyViewMessage(const char* name)
{
    return platform::RegisterMessage(name);
}

// A COLORREF keeps red in its lowest byte: 0x00DDEDFB gives red 251, green 237, blue 221.
QColor StudyViewColour(platform::COLORREF colour)
{
    return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                  static_cast<int>((colour >> 16) & 0xFF));
}

QString StudyViewText(const std::string& text)
{
    return QString::fromStdString(TextToUtf8(text));
}

std::unique_ptr<CS_item> StudyViewItem(int height, const QColor& back)
{
    auto item = std::make_unique<CS_item>();
    CVostList1::Init_CS_Item(item.get());
    item->height = height;
    // The flags are assigned here, not added, so callers put in further ones with |= after this
    // call.
    item->flags = CS_item::kOwnBackColour;
    item->backColour = back;
    return item;
}

const QFont& StudyViewSmallFont()
{
    // Made on the first call and not at program start, since Qt needs its application object
    // before a QFont.
    static const QFont font = [] {
        QFont made(QStringLiteral("Small Font"));
        made.setPointSize(6);
        return made;
    }();
    return font;
}

// Mode to header column and direction: 1/2 date, 3/4 region, 5/6 modality (odd ascending).
void StudyViewModeColumn(int mode, int& column, bool& ascending)
{
    // Mode 4 gives column 3 and, being even, descending. 0 and unknown modes give column 0, for
    // which the header draws no arrow.
    switch (mode) {
    case 1:
    case 2: column = 1; break;
    case 3:
    case 4: column = 3; break;
    case 5:
    case 6: column = 2; break;
    default:
        column = 0;
        ascending = false;
        return;
    }
    ascending = mode % 2 == 1;
}

}  // namespace

CStudyFormView::CStudyFormView(QWidget* parent)
    : QWidget(parent), list_(new CVostList1(this)), window_(std::make_unique<platform::MessageWindow>(this))
{
    // The handlers below capture this; the destructor therefore takes the message window down
    // before anything they use.
    list_->SetOwner(this);
    list_->SetControlId(kListId);
    list_->SetScheme(1);
    window_->OnMessage(RWM_STUDY_LIST_RESET_MSG(), [this](WPARAM, LPARAM) { return OnStudyListReset(); });
    window_->OnMessage(StudyViewMessage("RWM_STUDY_LIST_CLEAR_MSG"), [this](WPARAM, LPARAM) -> LRESULT {
        RefreshList();
        return 0;
    });
    window_->OnMessage(RWM_STUDY_OPEN_MSG(),
                       [this](WPARAM w, LPARAM l) { return OnStudyOpen(w, reinterpret_cast<const CObjID*>(l)); });
    // This LPARAM carries a string whose ownership TakePayload passes on, so it is freed after the
    // handler. The CObjID of the study-open message is only lent and is not deleted.
    window_->OnMessage(RWM_STUDY_LIST_SET_ENSURE_STUDY_VISIBLE_MSG(), [this](WPARAM, LPARAM l) {
        return OnEnsureStudyVisible(platform::TakePayload<std::string>(l));
    });
    window_->OnMessage(StudyViewMessage("RWM_STUDY_LIST_PAINT_COMPLETED_MSG"),
                       [this](WPARAM, LPARAM) { return OnStudyListPaintCompleted(); });
    QObject::connect(list_->Header(), &platform::SortHeader::ColumnClicked, this,
                     [this](int column) { OnItemclickMorthumbnails(column); });
    // The columns keep their widths; a divider drag only repaints.
    QObject::connect(list_->Header(), &platform::SortHeader::ColumnResized, this,
                     [this](int, int) { InvalidateList(); });
}

CStudyFormView::~CStudyFormView()
{
    // First of all, so that no message can reach a handler while the list and the patients are
    // being taken down.
    window_->DestroyHandle();
    frameCallback_ = nullptr;
    // The list's records point into the view's patients: the list goes first.
    delete list_;
    list_ = nullptr;
}

void CStudyFormView::SetFrameCallback(std::function<void(APatient*)> callback)
{
    frameCallback_ = std::move(callback);
}

// Sets the mode and the header but refills nothing: the studies take the new order when
// LoadMoreStudies next runs.
void CStudyFormView::SetChosenSortMode(int mode)
{
    chosenSortMode_ = mode;
    sortMode_ = mode;
    ApplySortMode(mode);
}

QRect CStudyFormView::GetPatientViewScreenRect() const
{
    if (patientView_ == nullptr)
        return {};
    return QRect(patientView_->mapToGlobal(QPoint(0, 0)), patientView_->size());
}

void CStudyFormView::OnInitialUpdate()
{
    // The columns are put in once; a later call just runs the list's Init and sets the sort arrow
    // again. The arrow comes last, when the header has its columns.
    if (!columnsInserted_) {
        list_->SetColumns({" ", "    Study Date", "Mod", "Region"});
        columnsInserted_ = true;
        SizeColumns();
    }
    list_->Init();
    ApplySortMode(sortMode_);
}

// Example: a list 427 wide with a 17 pixel scroll bar leaves w = 410. The date column gets 106,
// the modality 45 and the region 410 - 10 - 106 - 45 = 249, which leaves 10 pixels free. Section 0
// is held at width 0.
void CStudyFormView::SizeColumns()
{
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const int w = std::max(0, list_->width() - scrollBar);
    columnWidths_[0] = static_cast<int>(std::floor(w * 0.26));
    columnWidths_[1] = columnWidths_[0];
    columnWidths_[2] = static_cast<int>(std::floor(w * 0.11));
    columnWidths_[3] = w - static_cast<int>(std::floor(w * 0.025)) - columnWidths_[1] - columnWidths_[2];
    CSortHeaderCtrl* header = list_->Header();
    // A resize can come before OnInitialUpdate has put in the columns; that method calls here
    // again once they exist.
    if (header->count() < 4)
        return;
    header->resizeSection(0, 0);
    header->resizeSection(1, columnWidths_[1]);
    header->resizeSection(2, columnWidths_[2]);
    header->resizeSection(3, std::max(0, columnWidths_[3]));
}

void CStudyFormView::resizeEvent(QResizeEvent* event)
{
    // Forgets the study to keep in view, so the paints that follow a resize leave the scroll
    // position alone.
    ensureVisibleStudy_.clear();
    QWidget::resizeEvent(event);
    list_->setGeometry(rect());
    SizeColumns();
}

void CStudyFormView::InvalidateList()
{
    list_->InvalidateList();
    update();
}

void CStudyFormView::ApplySortMode(int mode)
{
    // The column and direction are stored as well as shown, since OnItemclickMorthumbnails
    // compares the next click with them to decide on reversing.
    StudyViewModeColumn(mode, sortColumn_, sortAscending_);
    list_->Header()->SetSortColumn(sortColumn_, sortAscending_ ? 1 : 0);
    list_->PushSortColumn(sortColumn_);
}

// Run when the user picks a new order. LoadMoreStudies also reads Flag3, to choose the place for
// an accession match.
void CStudyFormView::ClearPriorityFlags()
{
    for (const auto& patient : patients_.patients)
        if (patient != nullptr)
            for (const auto& study : patient->studies)
                if (study != nullptr)
                    study->Flag3 = false;
}

// Waits for the frame's reply and counts a missing frame as "no". Without a frame the filter
// question therefore hides no study.
bool CStudyFormView::FrameAnswers(const char* message, WPARAM wParam, LPARAM lParam) const
{
    if (frame_ == nullptr)
        return false;
    return platform::SendMessage(frame_->GetWindowHandle(), StudyViewMessage(message), wParam, lParam) != 0;
}

void CStudyFormView::PostSelectionChanged() const
{
    if (frame_ != nullptr)
        platform::PostMessage(frame_->GetWindowHandle(), StudyViewMessage("RWM_STUDY_LIST_SELECTION_CHANGED_MSG"));
}

QColor CStudyFormView::ShadedColour() const
{
    if (gDataFromINI == nullptr)
        return kStudyViewAccessionColour;
    // A depth of 16 takes the _8bit colour, 24 and 32 the normal one. A depth of 0 or less is not
    // treated as low.
    const bool low = gDeviceScreenBits > 0 && gDeviceScreenBits < 24;
    return StudyViewColour(low ? gDataFromINI->studybackgroundshadedcolor_8bit.load()
                               : gDataFromINI->studybackgroundshadedcolor.load());
}

// ---- messages ----------------------------------------------------------------------------------

LRESULT CStudyFormView::OnStudyListReset()
{
    // Affects the next fill: the study limit applies again and the order is the chosen one. Rows
    // already in the list are not rebuilt here.
    showAllStudies_ = false;
    sortMode_ = chosenSortMode_;
    ApplySortMode(sortMode_);
    return 0;
}

LRESULT CStudyFormView::OnStudyOpen(WPARAM later, const CObjID* study)
{
    try {
        if (study == nullptr)
            return 0;
        // Zero opens the study at once. Otherwise only a copy of its key is kept, so the sender's
        // CObjID is not needed after this call.
        if (later == 0)
            list_->OpenStudyByID(study->GetKey());
        else
            studyToOpen_ = study->GetKey();
    } catch (const std::exception& e) {
        VQ_LOG(1, "Exception in CStudyFormView::OnStudyOpen(WPARAM wParam, LPARAM lParam): %s\n", e.what());
    }
    return 0;
}

LRESULT CStudyFormView::OnEnsureStudyVisible(std::unique_ptr<std::string> studyKey)
{
    // A null payload works like an empty key: no study is kept in view.
    ensureVisibleStudy_ = studyKey != nullptr ? *studyKey : std::string();
    return 0;
}

LRESULT CStudyFormView::OnStudyListPaintCompleted()
{
    try {
        // The list has painted: a pending relayout is done.
        relayoutPending_ = false;
        // The key is left in place after the scroll, so the next paint makes the same check;
        // resizeEvent drops it.
        if (ensureVisibleStudy_.empty())
            return 0;
        // The records' rectangles are those of the last layout, in window co-ordinates.
        QScrollBar* bar = list_->verticalScrollBar();
        // The bands move with the scrolling. Adding the bar's value turns them into positions in
        // the whole content, the scale the scroll bar itself uses.
        const int scroll = bar->value();
        const platform::UINT expand = StudyViewMessage("RWM_EXPAND_MORE_STUDY_MSG");
        int first = -1;
        int last = -1;
        // Two stages in one pass: first the header of the wanted study, known by its expand
        // message and key, then the next band of something else, whose top is the end of the
        // study's block.
        for (const auto& item : list_->Items()) {
            if (item == nullptr || !item->headerBand)
                continue;
            const bool same = item->study != nullptr && item->study->id.GetKey() == ensureVisibleStudy_;
            if (first < 0) {
                if (item->clickMessage == expand && same)
                    first = item->headerBand->top() + scroll;
            } else if (!same) {
                last = item->headerBand->top() + scroll;
                break;
            }
        }
        if (first < 0)
            return 0;
        // No other band follows the study, so its block runs to the end of the content.
        if (last < 0)
            last = list_->LaidOutHeight();
        const int page = list_->viewport()->height();
        if (page <= 0)
            return 0;
        // Example with a page of 500 and a scroll of 0: a block from 700 to 1000 gives 700, as its
        // end lies before 1200. A block from 700 to 1400 first gives 700 and then 1400 - 500 =
        // 900, so its end is in view.
        int value = scroll;
        // The study's first row, then its last one: a block taller than the page shows its end.
        if (first < value || first + CVostList1::kHeaderBandHeight > value + page)
            value = first;
        if (last > value + page)
            value = last - page;
        if (last < value)
            value = last;
        value = std::clamp(value, bar->minimum(), bar->maximum());
        // Only a real move repaints. A repaint ends in this handler again, and asking for one each
        // time would never come to rest.
        if (value != scroll) {
            bar->setValue(value);
            list_->InvalidateList();
        }
    } catch (const std::exception& e) {
        VQ_LOG(1, "Exception in CStudyFormView::OnStudyListPaintCompleted(WPARAM wParam, LPARAM lParam): %s\n",
               e.what());
    }
    return 0;
}

// ---- sorting and filtering ---------------------------------------------------------------------

void CStudyFormView::OnItemclickMorthumbnails(int column)
{
    try {
        relayoutPending_ = true;
        list_->InvalidateList();
        // The first click on a column sorts ascending, the next one on the same column reverses
        // it: with mode 1 in use, a click on column 1 gives 2, and another gives 1 again.
        const bool ascending = column != sortColumn_ || !sortAscending_;
        // A column without modes of its own, such as 0, keeps the mode in use.
        int mode = sortMode_;
        if (column == 1)
            mode = ascending ? 1 : 2;
        else if (column == 2)
            mode = ascending ? 5 : 6;
        else if (column == 3)
            mode = ascending ? 3 : 4;
        sortColumn_ = column;
        sortAscending_ = ascending;
        list_->Header()->SetSortColumn(column, ascending ? 1 : 0);
        list_->PushSortColumn(column);
        sortMode_ = mode;
        chosenSortMode_ = mode;
        ClearPriorityFlags();
        // This is the view's own copy. TakePatient recognises it and keeps it, so the rows are
        // rebuilt in the new order with the same studies expanded.
        SetPatient(currentPatient_);
        update();
    } catch (const std::exception& e) {
        VQ_LOG(3, "\nException in CStudyFormView::OnItemclickMorthumbnails(NMHDR* pNMHDR, LRESULT* pResult): %s\n",
               e.what());
    }
}

void CStudyFormView::EditSortOptions()
{
    try {
        CEditSortStudyListOptions dialog(this);
        dialog.m_nSort = sortMode_;
        if (dialog.DoModal() != platform::IDOK)
            return;
        // Both modes are set, so OnStudyListReset comes back to this choice and not to an older
        // one.
        sortMode_ = chosenSortMode_ = dialog.m_nSort;
        relayoutPending_ = true;
        list_->InvalidateList();
        ApplySortMode(sortMode_);
        ClearPriorityFlags();
        SetPatient(currentPatient_);
        update();
    } catch (const std::exception& e) {
        VQ_LOG(1, "Exception in CBaseFrame::OnStudyListSortOptions(): %s\n", e.what());
    }
}

void CStudyFormView::EditFilterOptions()
{
    try {
        CEditFilterStudyListOptions dialog(this);
        dialog.m_nFilter = patients_.FilterFlags;
        if (dialog.DoModal() != platform::IDOK)
            return;
        // The flags belong to the container, not to a patient. TakePatient clears just the
        // patients in it, so the filter carries over to the next one.
        patients_.FilterFlags = dialog.m_nFilter;
        SetPatient(currentPatient_);
        update();
    } catch (const std::exception& e) {
        VQ_LOG(1, "Exception in CBaseFrame::OnStudyListFilterOptions(): %s\n", e.what());
    }
}

// ---- the patient -------------------------------------------------------------------------------

int CStudyFormView::TakePatient(APatient* patient)
{
    // A patient the view holds already is left alone: the clearing below would destroy it before
    // it could be cloned. The frame callback is not called in this case.
    for (const auto& held : patients_.patients)
        if (patient != nullptr && held.get() == patient)
            return 0;
    if (!patients_.patients.empty() || currentPatient_ != nullptr) {
        // The list's records point into the patients: they go first.
        list_->DeleteAllCSItems();
        list_->SetItemCount(0);
        list_->SetPatient(nullptr);
        patients_.patients.clear();
        currentPatient_ = nullptr;
        currentStudyKey_.clear();
    }
    // The view works on a clone, so the caller keeps its own patient. With null the view simply
    // stays empty.
    if (patient != nullptr) {
        currentPatient_ = patients_.AddPatient(patient->Clone(true));
        // Studies merged in from another patient go back under a copy of that patient.
        for (std::size_t i = 0; i < currentPatient_->studies.size();) {
            // i moves on only when the study stays. After an erase the following study has slid
            // into place i: with A, B, C and B moved away, C is looked at next with i still 1.
            AStudy* study = currentPatient_->studies[i].get();
            if (study == nullptr || study->SourcePatient == nullptr) {
                ++i;
                continue;
            }
            // Studies from the same source patient end up under one copy, as the copy made for the
            // first of them is found here for the others.
            APatient* owner = patients_.FindPatient(study->SourcePatient->id, nullptr);
            if (owner == nullptr)
                owner = patients_.AddPatient(study->SourcePatient->Clone(false));
            // A study of the shown patient itself keeps its record: it is not merged in.
            if (owner == currentPatient_) {
                ++i;
                continue;
            }
            // Taken out before the erase, which would otherwise destroy the study along with its
            // slot.
            std::unique_ptr<AStudy> moved = std::move(currentPatient_->studies[i]);
            currentPatient_->studies.erase(currentPatient_->studies.begin() + static_cast<std::ptrdiff_t>(i));
            // The study now sits under its source patient, so it no longer counts as merged in.
            // owner lives in patients_ and does not depend on the pointer dropped here.
            moved->SourcePatient.reset();
            owner->AddStudy(std::move(moved));
        }
    }
    // Also called with null, when the view has just been emptied.
    if (frameCallback_)
        frameCallback_(currentPatient_);
    return 0;
}

void CStudyFormView::SetPatient(APatient* patient)
{
    try {
        std::vector<std::string> keys;
        bool same = false;
        // Compared by ID, not by pointer, so a freshly loaded version of the same patient keeps
        // its expanded studies. Another patient starts with all of them collapsed. The keys have
        // to be read while the rows still exist.
        if (currentPatient_ != nullptr && patient != nullptr &&
            patients_.FindPatient(patient->id, nullptr) != nullptr) {
            same = true;
            list_->GetExpandedStudies(keys);
        }
        const AStudy* first = GetFirstSelectedStudy();
        // The key is copied as text, since TakePatient may destroy the study the pointer refers
        // to.
        const std::string firstKey = first != nullptr ? first->id.GetKey() : std::string();
        // The patient may be the view's own copy: keep it alive while the rows go.
        list_->DeleteAllCSItems();
        list_->SetItemCount(0);
        TakePatient(patient);
        LoadMoreStudies(same ? &keys : nullptr, &firstKey);
        // Set whatever LoadMoreStudies returned: a patient with no study to show counts as loaded
        // too.
        list_->SetContentReady(true);
        list_->update();
    } catch (const std::exception& e) {
        VQ_LOG(1, "Exception in CStudyFormView::SetPatient(APatient* ap): %s\n", e.what());
    }
}

// Empties the view rather than loading it anew. The content counts as not ready until SetPatient
// or UpdateStudy fills the list again. The result tells whether the frame could be notified.
bool CStudyFormView::RefreshList()
{
    TakePatient(nullptr);
    list_->SetContentReady(false);
    sortMode_ = chosenSortMode_;
    ApplySortMode(sortMode_);
    list_->InvalidateList();
    if (frame_ == nullptr)
        return false;
    return platform::PostMessage(frame_->GetWindowHandle(), StudyViewMessage("RWM_STUDY_LIST_SELECTION_CHANGED_MSG"));
}

// Rebuilds the rows from the patients already held, for studies whose data has changed. Unlike
// SetPatient it replaces no copies and does not call the frame callback. Expanded studies and the
// first selected one are noted before the rows go and restored by key.
void CStudyFormView::UpdateStudy()
{
    try {
        std::vector<std::string> keys;
        list_->GetExpandedStudies(keys);
        const AStudy* first = GetFirstSelectedStudy();
        const std::string firstKey = first != nullptr ? first->id.GetKey() : std::string();
        list_->DeleteAllCSItems();
        list_->SetItemCount(0);
        LoadMoreStudies(&keys, &firstKey);
        list_->SetContentReady(true);
        list_->update();
    } catch (const std::exception& e) {
        VQ_LOG(1, "Exception in CStudyFormView::UpdateStudy(): %s\n", e.what());
    }
}

AStudy* CStudyFormView::GetFirstSelectedStudy() const
{
    CVostList1::Position position = 0;
    for (CS_item* item = list_->GetFirstCSItem(position); item != nullptr; item = list_->GetNextCSItem(position)) {
        // Study headers use selected to mean expanded and are marked noDrag, so this test keeps an
        // open study from passing for a selected one.
        if (!item->selected || item->noDrag)
            continue;
        if (item->series != nullptr)
            return item->series->study;
        if (item->study != nullptr)
            return item->study;
    }
    return nullptr;
}

// The array holds bare pointers to series owned by the view's patients, so it must not be used
// after those are replaced. A selected series adds itself, a selected study cell all the series of
// its study.
std::unique_ptr<CASeriesArray> CStudyFormView::GetSelectedStudies() const
{
    auto array = std::make_unique<CASeriesArray>();
    CVostList1::Position position = 0;
    for (CS_item* item = list_->GetFirstCSItem(position); item != nullptr; item = list_->GetNextCSItem(position)) {
        if (!item->selected || item->noDrag)
            continue;
        if (item->series != nullptr)
            array->push_back(item->series);
        else if (item->study != nullptr)
            for (const auto& series : item->study->series)
                array->push_back(series.get());
    }
    return array;
}

AStudy* CStudyFormView::FindStudyByUid(const std::string& studyUid) const
{
    // The rows are searched, not the patients: a study that is filtered out or lies beyond the
    // limit is not found.
    CVostList1::Position position = 0;
    for (CS_item* item = list_->GetFirstCSItem(position); item != nullptr; item = list_->GetNextCSItem(position))
        if (item->study != nullptr && item->study->id.GetUID() == studyUid)
            return item->study;
    return nullptr;
}

// ---- filling the list --------------------------------------------------------------------------

int CStudyFormView::LoadMoreStudies(const std::vector<std::string>* selectedKeys, const std::string* firstKey)
{
    VQ_LOG(4, "Enter into CStudyFormView::LoadMoreStudies()\n");
    try {
        list_->InfoWindow().Destroy();
        if (currentPatient_ == nullptr) {
            VQ_LOG(4, "Return 1 from CStudyFormView::LoadMoreStudies()\n");
            // 1 means that there is no patient or that the filters left no study; no rows are
            // added and no selection message goes out. 0 is returned after a fill, and after a
            // caught exception as well.
            return 1;
        }
        std::vector<AStudy*> taken;
        bool unnumbered = false;
        for (const auto& patient : patients_.patients) {
            if (patient == nullptr)
                continue;
            for (const auto& study : patient->studies) {
                if (study == nullptr)
                    continue;
                // The frame gets the study's download state and hides the study with a non-zero
                // answer, independently of the view's own filter flags.
                const bool hidden = FrameAnswers("RWM_DO_FILTER_UNCACHED", static_cast<WPARAM>(study->DownloadState));
                if (!patients_.IsStudyShown(study.get(), 0) || hidden)
                    continue;
                taken.push_back(study.get());
                unnumbered = unnumbered || study->StudyNumber < 1;
            }
        }
        // One study without a number renumbers all the shown ones: 4, 0, 7 become 1, 2, 3. This
        // happens before the sort, so the numbers follow the order in the patients and not the
        // order on screen.
        if (unnumbered)
            for (std::size_t i = 0; i < taken.size(); ++i)
                taken[i]->StudyNumber = static_cast<int>(i) + 1;
        if (taken.empty()) {
            VQ_LOG(4, "Return 2 from CStudyFormView::LoadMoreStudies()\n");
            return 1;
        }
        // Only the array of pointers is sorted; the studies keep their places in their patients.
        CUtilities::SortStudies(taken.data(), static_cast<int>(taken.size()), sortMode_);
        // Brings the study with the sought accession number forward by swapping, not shifting: A,
        // B, C with C as the match becomes C, B, A. It runs after the sort, which would undo it,
        // and before the limit, so an unflagged match at the front is among the shown studies.
        if (accession_ != nullptr && accession_->active) {
            const auto match = std::find_if(taken.begin(), taken.end(), [&](const AStudy* study) {
                return EqualsNoCase(study->AccessionNumber, accession_->accessionNumber);
            });
            if (match != taken.end()) {
                auto target = taken.begin();
                // A flagged match changes places with the first flagged study. The search cannot
                // fail here, since the match itself carries the flag.
                if ((*match)->Flag3)
                    target = std::find_if(taken.begin(), taken.end(), [](const AStudy* study) { return study->Flag3; });
                std::iter_swap(match, target);
            }
        }
        const int limit = gDataFromINI != nullptr ? gDataFromINI->limitstudyview.load() : 0;
        const int count = static_cast<int>(taken.size());
        // With a limit of 5 and 8 studies, 5 are shown and the closing block speaks of 3 more. A
        // limit of 0 means none, and a limit equal to the count adds no block, so it never
        // announces 0 more.
        const bool limited = limit > 0 && limit < count && !showAllStudies_;
        const int shown = limited ? limit : count;
        if (list_->GetPatient() != currentPatient_)
            list_->SetPatient(currentPatient_);
        const bool haveFirst = firstKey != nullptr && !firstKey->empty();
        for (int i = 0; i < shown; ++i)
            InsertStudyBlock(taken[static_cast<std::size_t>(i)],
                             haveFirst && taken[static_cast<std::size_t>(i)]->id.GetKey() == *firstKey, selectedKeys);
        if (limited)
            InsertMoreStudiesBlock(taken.front(), count - shown);
        // Posted, so the frame looks at the selection after this fill has returned.
        PostSelectionChanged();
    } catch (const std::exception& e) {
        VQ_LOG(1, "Exception in CStudyFormView::LoadMoreStudies(): %s\n", e.what());
        return 0;
    }
    VQ_LOG(4, "Exit from CStudyFormView::LoadMoreStudies()\n");
    return 0;
}

// The list's item count is kept apart from its records. InsertStudyBlock and
// InsertMoreStudiesBlock each raise it by two, once before and once after inserting their header
// record.
void CStudyFormView::InsertListViewItem()
{
    list_->SetItemCount(list_->GetItemCount() + 1);
}

int CStudyFormView::CachedCount(const ASeries* series) const
{
    const int total = static_cast<int>(series->images.size());
    // With the CCOW link active outside local-search mode, and in DICOMDIR mode, every image
    // counts as available without a look at the files. Otherwise only images whose local file is
    // found count: 12 present out of 20 give 12.
    if (IsCCOWLinkActive() && !FrameAnswers("RWM_GET_ISSEARCHLOCALMODE"))
        return total;
    if (FrameAnswers("RWM_GET_ISDICOMDIRMODE"))
        return total;
    int found = 0;
    for (const auto& image : series->images)
        found += image != nullptr && image->IsLocalFileFound() ? 1 : 0;
    return found;
}

bool CStudyFormView::RefreshSeriesCounts(const std::string& studyKey)
{
    bool changed = false;
    CVostList1::Position position = 0;
    for (CS_item* item = list_->GetFirstCSItem(position); item != nullptr; item = list_->GetNextCSItem(position)) {
        if (item->series == nullptr || item->series->study == nullptr || item->series->study->id.GetKey() != studyKey)
            continue;
        const int available = CachedCount(item->series);
        // Rows with an unchanged count are passed over, so a call that alters nothing causes no
        // repaint and returns false.
        if (available == item->availableImages)
            continue;
        item->availableImages = available;
        // The same rule as in InsertStudyBlock: a series can be clicked from its first available
        // image on, and a count that falls to 0 locks it again.
        item->clickable = available > 0;
        changed = true;
    }
    if (changed)
        list_->InvalidateList();
    return changed;
}

bool CStudyFormView::RefreshSeriesThumbnail(const std::string& studyKey, const std::string& seriesUID)
{
    bool shown = false;
    CVostList1::Position position = 0;
    for (CS_item* item = list_->GetFirstCSItem(position); item != nullptr; item = list_->GetNextCSItem(position)) {
        const ASeries* series = item->series;
        if (series == nullptr || series->study == nullptr || series->SeriesInstanceUID != seriesUID ||
            series->study->id.GetKey() != studyKey)
            continue;
        // The selected look has a picture of its own derived from this one. Both are replaced
        // together, or a selected series would go on showing the old one. The result says that a
        // row was found, not that the picture differs.
        item->thumbnail = GetThumbnail(GetThumbnailPath(series->study, series), GetThumbnailType(series));
        if (item->selectedLook != nullptr)
            item->selectedLook->thumbnail = SelectedThumbnailOf(item->thumbnail);
        shown = true;
    }
    if (shown)
        list_->InvalidateList();
    return shown;
}

// A block consists of a header record with three text cells and three link cells as children, one
// record for the row of thumbnails, and four records of a label with its value. study has to
// outlive these rows, which keep pointers to it and its series.
void CStudyFormView::InsertStudyBlock(AStudy* study, bool first, const std::vector<std::string>* selectedKeys)
{
    using namespace StudyListPictures;
    InsertListViewItem();
    study->MonitorIndex = monitorIndex_;
    const std::string key = study->id.GetKey();

    auto header = StudyViewItem(kStudyViewHeaderHeight, kStudyViewRowColour);
    header->clickable = header->sticky = header->noDrag = true;
    header->thumbnail = Picture(kExpandBox);
    header->clickMessage = StudyViewMessage("RWM_EXPAND_MORE_STUDY_MSG");
    // For a header, selected stands for expanded: the plain look offers the expand box and its
    // message, the selected look the collapse ones. OnStudyListPaintCompleted finds a study's
    // header by the expand message in the plain look, whether the study is open or not.
    header->selectedLook = StudyViewItem(kStudyViewHeaderHeight, kStudyViewSelectedColour);
    header->selectedLook->thumbnail = Picture(kCollapseBox);
    header->selectedLook->clickMessage = StudyViewMessage("RWM_COLLAPSE_MORE_STUDY_MSG");
    header->selectedLook->clickable = header->selectedLook->sticky = header->selectedLook->noDrag = true;
    header->study = study;
    // Without a list of keys, as for a new patient, the study starts collapsed.
    header->selected =
        selectedKeys != nullptr && std::find(selectedKeys->begin(), selectedKeys->end(), key) != selectedKeys->end();

    ComparisonColors colours;
    // Comparison colours are fetched and used only when the study has a comparison text; other
    // studies get black text on the usual backgrounds.
    const bool compared = !study->Comparison.empty();
    if (compared)
        study->GetComparisonColors(colours);
    const platform::UINT showStudy = StudyViewMessage("RWM_SHOWSTUDY_MORE_STUDY_MSG");
    // The same order as header columns 1 to 3: date, modality, region.
    for (const std::string* text : {&study->StudyDate, &study->Modality, &study->BodyPart}) {
        auto cell = StudyViewItem(kStudyViewCellHeight, kStudyViewRowColour);
        cell->flags |= CS_item::kOwnTextColour;
        cell->clickable = true;
        cell->clickMessage = showStudy;
        cell->study = study;
        cell->textColour = compared ? StudyViewColour(colours.mark) : QColor(Qt::black);
        cell->text = StudyViewText(*text);
        // The selected look is a separate CS_item, so its message, text and colours are set again
        // here.
        cell->selectedLook = StudyViewItem(kStudyViewCellHeight, compared ? StudyViewColour(colours.selectedBackground)
                                                                          : kStudyViewSelectedColour);
        cell->selectedLook->flags |= CS_item::kOwnTextColour;
        cell->selectedLook->clickMessage = showStudy;
        cell->selectedLook->textColour = compared ? StudyViewColour(colours.contrast) : QColor(Qt::black);
        cell->selectedLook->text = cell->text;
        header->children.push_back(std::move(cell));
    }
    // The front child is the date cell. The selection of a study is restored on that cell alone,
    // and GetFirstSelectedStudy can then find it.
    header->children.front()->selected = first;

    struct Link {
        bool present;
        int picture;
        int pressed;
        const char* message;
    };
    // An empty text and the word "false" both mean that there is nothing to open. Reports also
    // count as present with a structured report or an attachment alone.
    const Link links[] = {
        {study->KeyImages != "false" && !study->KeyImages.empty(), kKeyImages, kKeyImagesPressed,
         "RWM_SHOWKEY_MORE_STUDY_MSG"},
        {(study->Reports != "false" && !study->Reports.empty()) || !study->structuredReports.empty() ||
             !study->attachments.empty(),
         kReport, kReportPressed, "RWM_SHOW_REPORT_MSG"},
        {study->Orders != "false" && !study->Orders.empty(), kOrder, kOrderPressed, "RWM_SHOW_ORDER_MSG"},
    };
    // A missing link still adds a blank cell, so the others keep their places: the order picture
    // is in the third link cell even when the study has neither key images nor reports.
    for (const Link& link : links) {
        auto cell = StudyViewItem(kStudyViewHeaderHeight, kStudyViewRowColour);
        cell->toggleAllowed = false;
        if (link.present) {
            cell->clickable = cell->sticky = cell->noDrag = true;
            cell->study = study;
            cell->thumbnail = Picture(link.picture);
            cell->clickMessage = StudyViewMessage(link.message);
            cell->pressedLook = StudyViewItem(kStudyViewHeaderHeight, kStudyViewSelectedColour);
            cell->pressedLook->thumbnail = Picture(link.pressed);
            cell->pressedLook->clickMessage = cell->clickMessage;
        }
        header->children.push_back(std::move(cell));
    }
    // header is null after this move, so its children have to be complete by now.
    list_->InsertCSItem(std::move(header));
    InsertListViewItem();

    // One row of thumbnails: the first series' item carries the others as children.
    const platform::UINT showSeries = StudyViewMessage("RWM_SHOWSERIES_MORE_STUDY_MSG");
    std::unique_ptr<CS_item> row;
    for (const auto& series : study->series) {
        const int kind = GetThumbnailType(series.get());
        // Series of this kind get no item, so the row can hold fewer thumbnails than the study has
        // series.
        if (kind == kNoThumbnail)
            continue;
        const std::string path = GetThumbnailPath(study, series.get());
        auto item = StudyViewItem(kStudyViewThumbnailHeight, kStudyViewRowColour);
        item->flags |= CS_item::kOwnFont;
        item->font = StudyViewSmallFont();
        item->thumbnail = GetThumbnail(path, kind);
        item->text =
            series->SeriesDescription.empty() ? QStringLiteral("No Data") : StudyViewText(series->SeriesDescription);
        item->series = series.get();
        item->clickMessage = showSeries;
        item->totalImages = static_cast<int>(series->images.size());
        item->availableImages = CachedCount(series.get());
        // A series with no available image stays in the row with its total but takes no clicks
        // until RefreshSeriesCounts finds one.
        item->clickable = item->availableImages > 0;
        item->selectedLook = StudyViewItem(kStudyViewThumbnailHeight, kStudyViewSelectedColour);
        item->selectedLook->flags |= CS_item::kOwnFont;
        item->selectedLook->font = item->font;
        item->selectedLook->clickable = true;
        item->selectedLook->thumbnail = SelectedThumbnailOf(item->thumbnail);
        item->selectedLook->text = item->text;
        item->selectedLook->clickMessage = showSeries;
        if (row == nullptr)
            row = std::move(item);
        else
            row->children.push_back(std::move(item));
    }
    // No series gave a thumbnail. A "No Data" record takes the row's place, so each study block
    // has the same number of records.
    if (row == nullptr) {
        row = StudyViewItem(kStudyViewThumbnailHeight, kStudyViewRowColour);
        row->flags |= CS_item::kOwnFont;
        row->font = StudyViewSmallFont();
        row->text = QStringLiteral("No Data");
        row->clickMessage = showSeries;
    }
    list_->InsertCSItem(std::move(row));

    const QColor shaded = ShadedColour();
    // Inserts one record per line: the label on the row colour, with the value as its only child
    // on the background given.
    const auto line = [&](const char* label, const QString& value, const QColor& back) {
        auto labelItem = StudyViewItem(kStudyViewHeaderHeight, kStudyViewRowColour);
        labelItem->text = QString::fromLatin1(label);
        auto valueItem = StudyViewItem(kStudyViewHeaderHeight, back);
        valueItem->text = value;
        labelItem->children.push_back(std::move(valueItem));
        list_->InsertCSItem(std::move(labelItem));
    };
    const auto orNoData = [](const std::string& text) {
        return text.empty() ? QStringLiteral("No Data") : StudyViewText(text);
    };
    line("Description: ", orNoData(study->StudyDescription), shaded);
    line("Accession: ", orNoData(study->AccessionNumber), kStudyViewAccessionColour);
    line("Status: ", orNoData(study->StudyStatus), shaded);
    // The snippet goes in as MakeSnippet returns it, without the "No Data" replacement of the
    // lines above.
    line("Report Snip: ", MakeSnippet(GetReportdata(study, true)), shaded);
}

// Stands in for the studies beyond the limit and follows the shape of a study block: a header with
// six children, a thumbnail record and two blank lines. With 8 studies and a limit of 5, more is
// 3.
void CStudyFormView::InsertMoreStudiesBlock(AStudy* first, int more)
{
    using namespace StudyListPictures;
    InsertListViewItem();
    auto header = StudyViewItem(kStudyViewHeaderHeight, kStudyViewRowColour);
    header->clickable = header->sticky = header->noDrag = true;
    header->toggleAllowed = false;
    header->thumbnail = Picture(kMoreStudies);
    header->clickMessage = StudyViewMessage("RWM_VIEW_ALL_STUDIES_MSG");
    header->selectedLook = StudyViewItem(kStudyViewHeaderHeight, kStudyViewSelectedColour);
    header->selectedLook->thumbnail = Picture(kMoreStudiesSelected);
    // Both looks send the same message, as this header has nothing to expand or collapse.
    header->selectedLook->clickMessage = header->clickMessage;
    header->selectedLook->clickable = header->selectedLook->sticky = header->selectedLook->noDrag = true;
    header->selectedLook->toggleAllowed = false;
    // The hidden studies have no rows, so this block carries the first shown one. If one of its
    // text cells is selected, GetFirstSelectedStudy returns that study.
    header->study = first;
    for (int c = 0; c < 3; ++c) {
        auto cell = StudyViewItem(kStudyViewHeaderHeight, kStudyViewRowColour);
        cell->study = first;
        cell->text = c == 0 ? QString::fromStdString(StrFormat("There are %d more studies for this patient.", more))
                            : QString(QLatin1String(""));
        cell->selectedLook = StudyViewItem(kStudyViewHeaderHeight, kStudyViewSelectedColour);
        cell->selectedLook->text = cell->text;
        header->children.push_back(std::move(cell));
    }
    // Blank counterparts of the three link cells, which give this header the same six children as
    // a study's.
    for (int c = 0; c < 3; ++c) {
        auto cell = StudyViewItem(kStudyViewHeaderHeight, kStudyViewRowColour);
        cell->toggleAllowed = false;
        header->children.push_back(std::move(cell));
    }
    list_->InsertCSItem(std::move(header));
    InsertListViewItem();

    // A study without a patient gives an empty folder name instead of a null access.
    const std::string folder = first->patient != nullptr ? first->patient->PatientFolder : std::string();
    auto placeholder = StudyViewItem(kStudyViewThumbnailHeight, kStudyViewRowColour);
    placeholder->flags |= CS_item::kOwnFont;
    placeholder->clickable = true;
    placeholder->font = StudyViewSmallFont();
    placeholder->thumbnail = GetThumbnail(folder, kNoThumbnail);
    placeholder->text = QString(QLatin1String(""));
    placeholder->selectedLook = StudyViewItem(kStudyViewThumbnailHeight, kStudyViewSelectedColour);
    placeholder->selectedLook->flags |= CS_item::kOwnFont;
    placeholder->selectedLook->clickable = true;
    placeholder->selectedLook->font = placeholder->font;
    placeholder->selectedLook->thumbnail = SelectedThumbnailOf(placeholder->thumbnail);
    placeholder->selectedLook->text = placeholder->text;
    list_->InsertCSItem(std::move(placeholder));

    const QColor shaded = ShadedColour();
    for (int i = 0; i < 2; ++i) {
        auto label = StudyViewItem(kStudyViewHeaderHeight, kStudyViewRowColour);
        label->text = QString(QLatin1String(""));
        auto value = StudyViewItem(kStudyViewHeaderHeight, shaded);
        value->text = QString(QLatin1String(""));
        label->children.push_back(std::move(value));
        list_->InsertCSItem(std::move(label));
    }
}
