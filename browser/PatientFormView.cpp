/*
 * Keeps the rows of the patient list in step with a patient collection that the view owns, while
 * each row holds only plain pointers into that collection. A full fill empties and rebuilds the
 * rows, a keyed reload swaps in a new collection and re-points the surviving rows, and smaller
 * updates touch one patient or one study. Rows must therefore be deleted or re-pointed before
 * their collection is freed. Whether a study is listed depends on the display mode, the
 * collection's own filter, the frame's filter on uncached studies and the last search. Results
 * travel to the study view and the frame as window messages, sent when the answer is needed at
 * once and posted when it can wait.
 */
#include "browser/PatientFormView.h"

#include "browser/BrowserMessages.h"
#include "browser/PatientListColumns.h"
#include "browser/UpdateStudyStatusParameters.h"
#include "cache/DownloadTables.h"
#include "config/DataFromINI.h"
#include "config/GlobaQueryParameters.h"
#include "foundation/Log.h"
#include "foundation/ScreenDepth.h"
#include "foundation/StringUtils.h"
#include "foundation/UtilitiesText.h"
#include "model/APatient.h"
#include "model/AStudy.h"
#include "model/UtilitiesStudies.h"

#include <QApplication>
#include <QHeaderView>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

using platform::LPARAM;
using platform::LRESULT;
using platform::WPARAM;

namespace {

constexpr platform::UINT kPatientViewCommandMessage = 0x0111;  // WM_COMMAND

// Messages are named by text and turned into a number at run time, so sender and receiver must
// spell the name identically. A misspelt name yields a different number and the message is simply
// not handled.
platform::UINT PatientViewMessage(const char* name)
{
    return platform::RegisterMessage(name);
}

// A COLORREF holds red in the lowest byte, then green, then blue, the reverse of the usual RGB hex
// order. 0x0000FF therefore becomes QColor(255, 0, 0), pure red.
QColor PatientViewColour(platform::COLORREF colour)
{
    return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                  static_cast<int>((colour >> 16) & 0xFF));
}

// Throws for a null patient or an index outside the studies, so callers run it inside a try block.
// The slot itself may still hold null, which is why some callers test the result too. The study
// stays owned by the patient.
AStudy* PatientViewStudyAt(APatient* patient, int index)
{
    if (patient == nullptr || index < 0 || index >= static_cast<int>(patient->studies.size()))
        throw std::invalid_argument("study index out of range");
    return patient->studies[static_cast<std::size_t>(index)].get();
}

}  // namespace

CPatientFormView::CPatientFormView(QWidget* parent)
    : QWidget(parent), list_(new CVostListCtrlCustom(this, this)),
      window_(std::make_unique<platform::MessageWindow>(this)), storedSet_(DefaultColumnSet(true))
{
    list_->SetControlId(kListId);
    // The view also sends or posts this message to its own window after a reload or a row change.
    // Posting lets the current update finish before the selected patient is loaded.
    window_->OnMessage(PatientViewMessage("RWM_LOAD_SELECTED_PATIENT_MSG"), [this](WPARAM, LPARAM) -> LRESULT {
        list_->LoadSelectedPatient();
        return 0;
    });
    // The Control key is read at the moment of the click and handed on as a flag, because the
    // header signal carries only the section number.
    QObject::connect(&list_->Header(), &QHeaderView::sectionClicked, this, [this](int section) {
        OnHeaderClicked(section, (QApplication::keyboardModifiers() & Qt::ControlModifier) != 0);
    });
}

// The body runs before the members are destroyed, so the explicit delete removes the list while
// patients_ still exists. Left to the QWidget base destructor, the child would be deleted only
// after the members were gone.
CPatientFormView::~CPatientFormView()
{
    // The message handler uses list_, so the window has to go first. Otherwise a late message
    // could reach a deleted list.
    window_->DestroyHandle();
    // The list outlives the collections its rows point into (it is a child widget).
    delete list_;
}

void CPatientFormView::LogFailure(const char* where, const std::exception& e) const
{
    VQ_LOG(1, "Exception in CPatientFormView::%s: %s\n", where, e.what());
}

void CPatientFormView::OnInitialUpdate()
{
    // A second call must do nothing, since it would put the default columns back over whatever set
    // is in use by then.
    if (initialised_)
        return;
    initialised_ = true;
    const ColumnSet normal = DefaultColumnSet(false);
    setColumns(normal.ids.data(), normal.count);
    ApplyListColors();
    setPatientCount();
}

// Draws the three marks in code rather than loading them, so no picture files are needed. Returns
// false, after logging, when drawing throws.
bool CPatientFormView::InitImageList()
{
    try {
        const auto picture = [](int kind) {
            QPixmap pixmap(16, 16);
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            const QColor ink(40, 40, 40);
            painter.setPen(QPen(ink, 1.2));
            if (kind == 1) {  // a key
                painter.setBrush(QColor(230, 180, 40));
                painter.drawEllipse(QRectF(2, 5, 6, 6));
                painter.drawLine(QPointF(8, 8), QPointF(14, 8));
                painter.drawLine(QPointF(12, 8), QPointF(12, 11));
                painter.drawLine(QPointF(14, 8), QPointF(14, 11));
            } else if (kind == 2) {  // a page of text
                painter.setBrush(Qt::white);
                painter.drawRect(QRectF(3.5, 1.5, 9, 13));
                // The loop draws three lines, at y = 4, 7 and 10; the next value, 13, is past the
                // limit. The added 0.5 puts each line on a pixel centre, which keeps it sharp
                // under antialiasing.
                for (int y = 4; y <= 12; y += 3)
                    painter.drawLine(QPointF(5.5, y + 0.5), QPointF(10.5, y + 0.5));
            } else {  // the order's information mark
                painter.setBrush(QColor(40, 110, 200));
                painter.setPen(Qt::NoPen);
                painter.drawEllipse(QRectF(1.5, 1.5, 13, 13));
                painter.setPen(QPen(Qt::white, 2));
                painter.drawPoint(QPointF(8, 4.5));
                painter.drawLine(QPointF(8, 7), QPointF(8, 12));
            }
            return pixmap;
        };
        // Position alone tells the pictures apart from here on: key, text page, information mark.
        // Changing the order changes which mark is shown for which condition.
        list_->SetMarkImages({picture(1), picture(2), picture(3)});
        return true;
    } catch (const std::exception& e) {
        LogFailure("InitImageList ()", e);
        return false;
    }
}

void CPatientFormView::ApplyListColors()
{
    // Without loaded settings the widget keeps the colours it already has.
    const CDataFromINI* data = gDataFromINI;
    if (data == nullptr)
        return;
    // Every depth below 24 bits takes the 8-bit colours, so a 16-bit screen uses them as well.
    const bool low = gDeviceScreenBits < 24;
    list_->SetTextBkColor(low ? data->patienttextbackgroundcolor_8bit : data->patienttextbackgroundcolor);
    list_->SetHighlightColors(low ? data->patienthighlightcolor_8bit : data->patienthighlightcolor,
                              low ? data->patienthighlighttextcolor_8bit : data->patienthighlighttextcolor);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window,
                     PatientViewColour(low ? data->patientbackgroundcolor_8bit : data->patientbackgroundcolor));
    setPalette(palette);
    // A child widget does not paint its palette's window colour by itself; without this flag the
    // colour set above would have no effect.
    setAutoFillBackground(true);
}

void CPatientFormView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // No layout manages the list, so its size follows the view only through this call.
    list_->setGeometry(rect());
}

// Takes ownership of the collection but adds no rows; the list stays empty until
// loadDataIntoListCtrl runs. A null collection is accepted and is treated there as an empty one.
void CPatientFormView::SetPatients(std::unique_ptr<Allpatients> patients)
{
    // The rows point into the collection that goes.
    list_->DeleteAllItems();
    patients_ = std::move(patients);
}

AccessionSearch CPatientFormView::GetAccessionSearch() const
{
    return accession_ != nullptr ? *accession_ : AccessionSearch();
}

// One row per study is the default when no settings are loaded. The value is read afresh on each
// call, so longer methods take it once and use that copy throughout their loops.
bool CPatientFormView::LinePerStudy() const
{
    return gDataFromINI == nullptr || gDataFromINI->LinePerStudyPatientList.load();
}

// Gives -1 both for a null study and for a study without an entry in the download table, so
// callers cannot tell these two apart.
int CPatientFormView::StudyState(const AStudy* study) const
{
    StudyDownloadedState state;
    return study != nullptr && FindStudyDownloadedStateByID(study->id, state) ? state.state : -1;
}

// Asks the frame synchronously and takes any non-zero answer as "hide". Without a frame nothing is
// hidden. It costs one message per call, so callers place it after the cheaper collection test.
bool CPatientFormView::FrameHidesUncached(int state) const
{
    if (frame_ == nullptr)
        return false;
    return platform::SendMessage(frame_->GetWindowHandle(), PatientViewMessage("RWM_DO_FILTER_UNCACHED"),
                                 static_cast<WPARAM>(state), 0) != 0;
}

// In DICOMDIR mode every study is listed, whatever the filters or the last search say. Otherwise
// all the tests must pass, and the frame is asked only if the collection's own filter has already
// let the study through. Without a collection nothing is listed.
bool CPatientFormView::IsListed(const AStudy* study, int state) const
{
    if (dicomdirMode_)
        return true;
    return patients_ != nullptr && patients_->IsStudyShown(study, state) && !FrameHidesUncached(state) &&
           StudyMatchesLastSearch(study, false);
}

void CPatientFormView::ShowList(bool show)
{
    list_->setVisible(show);
}

void CPatientFormView::SelectRow(int row)
{
    list_->SelectRow(row);
}

// With post the message is queued and the call returns at once; without it the study view has
// handled the message before the call returns. If there is no study view window the request is
// dropped silently.
void CPatientFormView::SendToStudyView(platform::UINT id, bool post)
{
    if (!platform::IsWindow(studyView_))
        return;
    if (post)
        platform::PostMessage(studyView_, id);
    else
        platform::SendMessage(studyView_, id);
}

int CPatientFormView::MarkerBits(const AStudy* study)
{
    if (study == nullptr)
        return 0;
    // Bit 0 is the urgent flag, bit 1 tells that a hold text exists, and the discordance code
    // starts at bit 6 (shifted by 5, then by 1). A held, urgent study with code 2 gives (1 | 64) *
    // 2 + 1 = 131. Comparing two such numbers shows whether any mark changed.
    return ((study->Held.empty() ? 0 : 1) | (study->DiscordanceCode << 5)) << 1 | (study->UrgentActionNeeded ? 1 : 0);
}

// The key must identify a row across two collections, so it is built from ids and not from
// pointers. With a row per study it is the patient UID followed by the study key; with a row per
// patient the study key is ignored. A null patient gives an empty key.
std::string CPatientFormView::RowKey(const APatient* patient, const std::string& studyKey) const
{
    if (patient == nullptr)
        return {};
    return LinePerStudy() ? patient->id.GetUID() + studyKey : patient->id.GetKey();
}

std::string CPatientFormView::RowKey(const LS_item* row) const
{
    return row != nullptr ? RowKey(row->patient, row->studyKey) : std::string();
}

// ---- last search ----------------------------------------------------------------------------------

void CPatientFormView::SetLastSearch(const GlobaQueryParameters& search)
{
    // The current time goes along in whole seconds since the epoch; the other overload stores it
    // with the search.
    SetLastSearch(
        search,
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

void CPatientFormView::SetLastSearch(const GlobaQueryParameters& search, std::int64_t now)
{
    lastSearch_.Set(search, now);
}

// The search is completed with what it does not hold itself: the frame's server list, or null
// without a frame, and the first configured modality, or an empty text when none is configured.
bool CPatientFormView::StudyMatchesLastSearch(const AStudy* study, bool skipDates) const
{
    const std::string firstModality =
        gDataFromINI != nullptr && !gDataFromINI->Modalities.empty() ? gDataFromINI->Modalities.front() : "";
    return lastSearch_.StudyMatches(study, skipDates, frame_ != nullptr ? &frame_->GetServerList() : nullptr,
                                    firstModality);
}

// ---- cells ----------------------------------------------------------------------------------------

std::string CPatientFormView::CellText(int columnId, APatient* patient, AStudy* study)
{
    // Both pointers are dereferenced without a test, so the caller checks them first, as
    // updateColumns does. A column id without a case gives an empty cell.
    switch (columnId) {
    case 4: return patient->PatientName;
    case 5: return patient->id.GetUID();
    case 6: return patient->PatientDOB;
    case 7: return patient->PatientSex;
    case 8: return study->Modality;
    case 9: return study->BodyPart;
    case 10: return study->StudyDate;
    case 11: {
        std::string count = patient->PatientStudyCount;
        TrimBlanks(count);
        return count;
    }
    case 12: return study->id.GetServerNick();
    case 13: {
        const CFacility facility = study->id.GetFacility();
        // The second name takes precedence, and the first serves only when the second is empty.
        return facility.GetSecondName().empty() ? facility.GetName() : facility.GetSecondName();
    }
    case 14: return study->StudyStatus;
    case 15:
        // Building this cell has a side effect: the state just looked up is stored in the study,
        // where RefreshRows later reads it as the old state. DICOMDIR mode stores it too but shows
        // an empty cell.
        study->DownloadState = StudyState(study);
        return dicomdirMode_ ? std::string() : CVostListCtrlCustom::GetLoadStateText(study->DownloadState);
    case 16: return study->AccessionNumber;
    case 17: return study->StudyImages;
    case 18: return study->Priority;
    case 19:
        switch (study->PowerModeStatus) {
        case 1: return "Active";
        case 2: return "Reserved";
        case 3: return "Free";
        case 4: return "Finished";
        default: return "Not Set";
        }
    case 20: return study->Physician;
    default: return {};
    }
}

// Points the row's record at the given study and rewrites only the cells whose text differs. The
// changed flag is set to true but never cleared, so the caller must start it at false. A failure
// is logged and gives false, and cells written before it keep their new text.
bool CPatientFormView::updateColumns(int row, APatient* patient, int studyIndex, bool* changed)
{
    try {
        AStudy* study = PatientViewStudyAt(patient, studyIndex);
        if (study == nullptr)
            throw std::invalid_argument("null study");
        LS_item* record = list_->GetItemData(row);
        if (record == nullptr)
            throw std::invalid_argument("no row");
        // The record is updated before the cells so that it names the new patient even if writing
        // a cell fails later. After a reload this is what moves the row off the old collection.
        record->patient = patient;
        record->studyIndex = studyIndex;
        record->studyKey = study->id.GetKey();
        const platform::ReportRow* cells = list_->Model().Row(row);
        // Column 0 is left out of the text comparison and is never written here.
        for (int column = 1; column < list_->GetColumnCount(); ++column) {
            const std::string text = CellText(list_->GetColumnId(column, false), patient, study);
            const auto slot = static_cast<std::size_t>(column);
            // A row with no stored texts yet, or with fewer texts than columns, counts as
            // different, so a new row gets its cells filled.
            const bool same = cells != nullptr && slot < cells->texts.size() && cells->texts[slot] == text;
            if (same)
                continue;
            if (list_->SetItem(row, column, text) < 0)
                return false;
            if (changed != nullptr)
                *changed = true;
        }
        // The marks are not part of any cell text, so a change in them alone would not repaint the
        // row. The new bits are stored and a repaint is requested here.
        const int bits = MarkerBits(study);
        if (bits != record->markerBits) {
            record->markerBits = bits;
            list_->viewport()->update();
        }
        return true;
    } catch (const std::exception& e) {
        LogFailure("updateColumns(int iIndex, AStudy* pStudy)", e);
        return false;
    }
}

bool CPatientFormView::loadPatient(int row, APatient* patient, int studyIndex)
{
    try {
        // The study is checked before the insertion, so a bad index cannot leave an empty row
        // behind.
        if (PatientViewStudyAt(patient, studyIndex) == nullptr)
            throw std::invalid_argument("null study");
        const int inserted = list_->InsertItem(row, patient);
        if (inserted < 0) {
            ShowList(true);
            return false;
        }
        // The list decides the final position, so the cells go to the row it returned and not to
        // the one requested.
        return updateColumns(inserted, patient, studyIndex, nullptr);
    } catch (const std::exception& e) {
        LogFailure("loadPatient(int iIndex, APatient *pPatient, int study_index)", e);
        return false;
    }
}

bool CPatientFormView::updatePatient(int row, APatient* patient, int studyIndex)
{
    try {
        // Called only for its range check: a bad index throws into the handler below, and the
        // result is not used.
        PatientViewStudyAt(patient, studyIndex);
        return updateColumns(row, patient, studyIndex, nullptr);
    } catch (const std::exception& e) {
        LogFailure("updatePatient(int iIndex, APatient *pPatient, int study_index)", e);
        return false;
    }
}

// ---- full fill --------------------------------------------------------------------------------------

int CPatientFormView::GetRowStudyIndex(APatient* patient, bool recompute)
{
    // Picks the study that stands for the patient when there is one row per patient. The choice is
    // kept in DefaultStudyIndex and reused until a caller asks for a recompute. Only a null
    // patient or one without studies gives -1.
    if (patient == nullptr || patient->studies.empty())
        return -1;
    if (recompute)
        patient->DefaultStudyIndex = -1;
    if (patient->DefaultStudyIndex != -1)
        return patient->DefaultStudyIndex;
    // An empty filter and the word ALL, in either case, both mean no restriction.
    const bool allModalities = lastSearch_.StudyModality.empty() || EqualsNoCase(lastSearch_.StudyModality, "ALL");
    const bool allStatuses = lastSearch_.StudyStatus.empty() || EqualsNoCase(lastSearch_.StudyStatus, "ALL");
    int best = -1;
    // A study's key is "1" followed by its date, or "0" and the date when Flag3 is set. With date
    // text 20240105 an unflagged study gets "120240105", which is above the starting "10", while a
    // flagged one stays below it and does not win. If only flagged studies exist the fallback
    // after the loop applies.
    std::string bestKey = "10";
    std::string bestTime;
    int bestRank = 0;
    std::unique_ptr<ServerInfo> server;
    for (std::size_t i = 0; i < patient->studies.size(); ++i) {
        AStudy* study = patient->studies[i].get();
        if (study == nullptr)
            continue;
        // The filter may hold several modalities in one text, so this is a substring search. A
        // study with an empty modality passes, because an empty text is found at position 0.
        if (!allModalities && lastSearch_.StudyModality.find(study->Modality) == std::string::npos)
            continue;
        if (!allStatuses && lastSearch_.StudyStatus.find(study->StudyStatus) == std::string::npos)
            continue;
        // The rank comes from the server's status table only when no status filter is set. With a
        // filter every study keeps rank 1 and only date and time decide.
        int rank = 1;
        if (allStatuses) {
            // The server record is fetched by message and then owned here, so it is freed on
            // replacement and at the end. It is reused while consecutive studies share a server
            // nickname, which saves one message per study.
            if (server == nullptr || server->nickname != study->id.GetServerNick()) {
                server.reset();
                if (frame_ != nullptr)
                    server.reset(reinterpret_cast<ServerInfo*>(platform::SendMessage(
                        frame_->GetMainWindowHandle(), PatientViewMessage("RWM_GET_STUDY_SERVER_MSG"), 0,
                        reinterpret_cast<LPARAM>(study))));
                // A study whose server cannot be found does not compete. Without a frame this
                // holds for every study, and the result falls back to index 0.
                if (server == nullptr)
                    continue;
            }
            // A status that is not in the server's table leaves the rank at 1.
            for (const StudyStatusDesc& status : server->studyStatuses)
                if (EqualsNoCase(status.name, study->StudyStatus)) {
                    rank = status.rank;
                    break;
                }
        }
        std::string date = study->StudyDate;
        CUtilities::FormatDate(date);
        const std::string key = (study->Flag3 ? "0" : "1") + date;
        std::string time = study->StudyTime;
        FormatTime(time);
        bool wins = false;
        // On equal dates the later or equal time wins, provided the rank is not lower than the
        // best so far. On a later date the rank still counts: with 20240101 at rank 3 already
        // chosen, 20240301 at rank 2 does not replace it. The first candidate is spared the rank
        // test.
        if (key == bestKey && best >= 0)
            wins = time >= bestTime && bestRank <= rank;
        else if (key == bestKey || key > bestKey)
            // An unmarked study whose key equals the starting key before any study has won wins
            // as under the greater rule.
            wins = best == -1 || bestRank <= rank;
        if (wins && (key != bestKey || best >= 0 || !study->Flag3)) {
            best = static_cast<int>(i);
            bestKey = key;
            bestRank = rank;
            bestTime = time;
        }
    }
    // When no study qualified, the first one represents the patient, and that fallback is cached
    // like a real choice.
    if (best == -1)
        best = 0;
    patient->DefaultStudyIndex = best;
    return best;
}

// Rebuilds all rows from patients_, then sorts, selects and counts. Returns the selected row's
// data, or null when the list ends up empty or a step fails. The list is hidden during the fill,
// so each early exit has to show it again.
LS_item* CPatientFormView::loadDataIntoListCtrl()
{
    try {
        ShowList(false);
        list_->DeleteAllItems();
        setPatientCount();
        // With nothing to list, the study view is told to clear itself, but only while the list
        // views are visible.
        if (patients_ == nullptr || patients_->patients.empty()) {
            if (frame_ != nullptr && frame_->AreListViewsVisible())
                SendToStudyView(PatientViewMessage("RWM_STUDY_LIST_CLEAR_MSG"), false);
            ShowList(true);
            return nullptr;
        }
        const bool perStudy = LinePerStudy();
        for (const auto& entry : patients_->patients) {
            APatient* patient = entry.get();
            if (patient == nullptr) {
                ShowList(true);
                return nullptr;
            }
            // With a row per study, each study is tested separately, so a patient may get several
            // rows or none.
            if (perStudy) {
                for (int i = 0; i < static_cast<int>(patient->studies.size()); ++i)
                    if (IsListed(patient->studies[static_cast<std::size_t>(i)].get()) &&
                        !loadPatient(list_->GetItemCount(), patient, i)) {
                        ShowList(true);
                        return nullptr;
                    }
                continue;
            }
            int index = GetRowStudyIndex(patient, false);
            if (index < 0)
                continue;
            AStudy* study = PatientViewStudyAt(patient, index);
            // With a row per patient, the representing study alone decides here whether the
            // patient is listed.
            if (!dicomdirMode_ && !(patients_->IsStudyShown(study, StudyState(study))))
                continue;
            int row = list_->GetItemCount();
            const AccessionSearch accession = GetAccessionSearch();
            // During an accession search the first study with that number represents the patient
            // in place of the chosen one. Its row is inserted at the top instead of the end.
            if (accession.active)
                for (int i = 0; i < static_cast<int>(patient->studies.size()); ++i)
                    if (EqualsNoCase(patient->studies[static_cast<std::size_t>(i)]->AccessionNumber,
                                     accession.accessionNumber)) {
                        index = i;
                        row = 0;
                        break;
                    }
            if (!loadPatient(row, patient, index)) {
                ShowList(true);
                return nullptr;
            }
        }
        const int rows = list_->GetItemCount();
        if (frame_ != nullptr && frame_->IsUrlOrCDAutoViewMode()) {
            // In automatic viewing a single row is opened straight away. Zero rows or several rows
            // send a command to the frame instead.
            if (rows == 1) {
                const LS_item* first = list_->GetItemData(0);
                if (first != nullptr && !first->studyKey.empty() && platform::IsWindow(studyView_)) {
                    // The message carries the address of this local object, so it must be sent and
                    // not posted. A posted message would be read after the object is gone.
                    const CObjID identity(first->studyKey);
                    platform::SendMessage(studyView_, RWM_STUDY_OPEN_MSG(), 1, reinterpret_cast<LPARAM>(&identity));
                }
            } else {
                platform::SendMessage(frame_->GetWindowHandle(), kPatientViewCommandMessage, 32826, 0);
            }
        }
        LS_item* result = nullptr;
        if (rows > 0) {
            // Existing sort keys are kept. Otherwise the order is patient name ascending, then
            // study date descending; with a row per patient the count of 1 leaves only the name.
            if (list_->SortIds()[0] != 0) {
                list_->Sort();
            } else {
                const int ids[] = {4, 10};
                const unsigned char ascending[] = {1, 0};
                list_->Sort(ids, ascending, perStudy ? 2 : 1);
            }
            // The remembered selection is looked up after the sort, because sorting changes the
            // row numbers. An empty study key accepts any row of the patient, and row 0 is used if
            // nothing matches.
            int selected = 0;
            if (!selectedPatientKey_.empty()) {
                for (int row = 0; row < rows; ++row) {
                    const LS_item* item = list_->GetItemData(row);
                    if (item != nullptr && item->patient != nullptr &&
                        item->patient->id.GetKey() == selectedPatientKey_ &&
                        (selectedStudyKey_.empty() || item->studyKey == selectedStudyKey_)) {
                        selected = row;
                        break;
                    }
                }
                // Cleared even when no row matched, so the remembered selection applies to one
                // fill only.
                selectedPatientKey_.clear();
                selectedStudyKey_.clear();
            }
            SelectRow(selected);
            result = list_->GetItemData(selected);
        } else if (frame_ != nullptr && frame_->AreListViewsVisible()) {
            SendToStudyView(PatientViewMessage("RWM_STUDY_LIST_CLEAR_MSG"), false);
        }
        setPatientCount();
        resetColumnsWidth();
        ShowList(true);
        return result;
    } catch (const std::exception& e) {
        LogFailure("loadDataIntoListCtrl()", e);
        ShowList(true);
        return nullptr;
    }
}

LS_item* CPatientFormView::UpdateDataIntoListCtrl(APatient* patient)
{
    VQ_LOG(4, "\nBOOL CPatientFormView::UpdateDataIntoListCtrl(LPVOID lpvoid)");
    try {
        if (patient == nullptr) {
            VQ_LOG(3, "\npPatient pointer not valid in UpdateDataIntoListCtrl(LPVOID lpvoid)");
            return nullptr;
        }
        if (patients_ == nullptr) {
            VQ_LOG(3, "\nm_Patients pointer null in UpdateDataIntoListCtrl(LPVOID lpvoid)");
            return nullptr;
        }
        int selected = list_->SelectedRow();
        const LS_item* selectedRow = list_->GetItemData(selected);
        // Works only on the patient that is currently selected and returns null for any other. The
        // comparison is by id and not by address.
        if (selectedRow == nullptr || selectedRow->patient == nullptr || !(selectedRow->patient->id == patient->id))
            return nullptr;
        // Each study falls into one of three cases: listed with a row, which is refreshed; no
        // longer listed but with a row, which is deleted; listed without a row, which is appended.
        // A study that is neither listed nor in a row needs nothing.
        if (LinePerStudy()) {
            for (int i = 0; i < static_cast<int>(patient->studies.size()); ++i) {
                AStudy* study = patient->studies[static_cast<std::size_t>(i)].get();
                const std::string key = study->id.GetKey();
                int row = -1;
                for (int r = 0; r < list_->GetItemCount() && row < 0; ++r) {
                    const LS_item* item = list_->GetItemData(r);
                    if (item->patient == patient && item->studyKey == key)
                        row = r;
                }
                const bool listed = IsListed(study);
                if (listed && row >= 0) {
                    if (!updatePatient(row, patient, i)) {
                        ShowList(true);
                        return nullptr;
                    }
                } else if (!listed && row >= 0) {
                    list_->DeleteItem(row);
                    if (row <= selected && selected >= list_->GetItemCount())
                        --selected;
                } else if (listed && !loadPatient(list_->GetItemCount(), patient, i)) {
                    ShowList(true);
                    return nullptr;
                }
            }
        } else {
            // The cached choice is dropped first, because the patient's studies may have changed
            // since it was made.
            int index = GetRowStudyIndex(patient, true);
            const AccessionSearch accession = GetAccessionSearch();
            if (accession.active)
                for (int i = 0; i < static_cast<int>(patient->studies.size()); ++i)
                    if (EqualsNoCase(patient->studies[static_cast<std::size_t>(i)]->AccessionNumber,
                                     accession.accessionNumber))
                        index = i;
            updatePatient(selected, patient, index);
        }
        SelectRow(selected);
        return list_->GetItemData(selected);
    } catch (const std::exception& e) {
        LogFailure("UpdateDataIntoListCtrl(LPVOID lpvoid)", e);
        ShowList(true);
        return nullptr;
    }
}

// Merges a new collection into the existing rows. Rows whose key is still present are re-pointed,
// the others are deleted, and entries left over become new rows. The optional set names changed
// studies and is used to decide whether the selected patient must be loaded again. A null
// collection leaves everything as it was.
LS_item* CPatientFormView::ReloadPatientListByKeys(std::unique_ptr<Allpatients> patients,
                                                   const std::set<std::string>* changed)
{
    if (patients == nullptr)
        return nullptr;
    try {
        // The old collection has to live on, since the rows still point into it and the changed
        // studies are compared with it further down.
        std::unique_ptr<Allpatients> old = std::move(patients_);
        patients_ = std::move(patients);
        const bool perStudy = LinePerStudy();
        // Row key -> (patient index, study index) over the new list.
        std::unordered_map<std::string, std::pair<int, int>> entries;
        // If two entries share a row key, emplace keeps the first and ignores the later one.
        for (int p = 0; p < static_cast<int>(patients_->patients.size()); ++p) {
            APatient* patient = patients_->patients[static_cast<std::size_t>(p)].get();
            if (perStudy) {
                for (int s = 0; s < static_cast<int>(patient->studies.size()); ++s)
                    entries.emplace(RowKey(patient, patient->studies[static_cast<std::size_t>(s)]->id.GetKey()),
                                    std::make_pair(p, s));
            } else {
                entries.emplace(RowKey(patient, {}), std::make_pair(p, patient->GetDefaultStudyIndex()));
            }
        }
        // Unlike IsListed, this applies the last search in DICOMDIR mode too. The frame is asked
        // only on request: existing study rows skip that question, while new rows and patient rows
        // go through it.
        const auto shownHere = [&](const AStudy* study, bool askFrame) {
            if (!StudyMatchesLastSearch(study, false))
                return false;
            if (dicomdirMode_)
                return true;
            const int state = StudyState(study);
            return patients_->IsStudyShown(study, state) && (!askFrame || !FrameHidesUncached(state));
        };
        // With a row per patient, one study that passes is enough to keep the patient.
        const auto anyShown = [&](const APatient* patient) {
            for (const auto& study : patient->studies)
                if (shownHere(study.get(), true))
                    return true;
            return false;
        };
        ShowList(false);
        int selected = list_->SelectedRow();
        bool moved = false;
        // The row number does not advance after a deletion, because the next row has then moved
        // into the same place.
        for (int row = 0; row < list_->GetItemCount();) {
            LS_item* item = list_->GetItemData(row);
            const auto found = entries.find(RowKey(item));
            bool keep = found != entries.end();
            APatient* patient = nullptr;
            int studyIndex = 0;
            if (keep) {
                patient = patients_->patients[static_cast<std::size_t>(found->second.first)].get();
                studyIndex = found->second.second;
                keep = perStudy ? shownHere(PatientViewStudyAt(patient, studyIndex), false) : anyShown(patient);
            }
            if (!keep) {
                list_->DeleteItem(row);
                // Deleting the selected row leaves the index where it is, so the following row
                // takes over. If it was the last row the index steps back: with 5 rows and row 4
                // selected, deleting row 4 selects row 3. Deleting a row above the selection moves
                // the index down by one without counting as a move.
                if (row == selected) {
                    moved = true;
                    if (selected >= list_->GetItemCount())
                        --selected;
                } else if (row < selected) {
                    --selected;
                }
                // An entry that was found but is not shown is removed too, so the step for new
                // rows does not consider it again.
                if (found != entries.end())
                    entries.erase(found);
                continue;
            }
            // The old study's marks, read before the row takes the new patient.
            const AStudy* oldStudy = nullptr;
            if (item->patient != nullptr && item->studyIndex >= 0 &&
                item->studyIndex < static_cast<int>(item->patient->studies.size()))
                oldStudy = item->patient->studies[static_cast<std::size_t>(item->studyIndex)].get();
            const int oldBits = MarkerBits(oldStudy);
            item->patient = patient;
            updateColumns(row, patient, studyIndex, nullptr);
            if (oldBits != MarkerBits(PatientViewStudyAt(patient, studyIndex)))
                list_->viewport()->update();
            // What remains in the map after this loop has no row yet.
            entries.erase(found);
            ++row;
        }
        // New studies or patients, in the new list's order.
        std::vector<std::pair<int, int>> rest;
        for (const auto& [key, position] : entries)
            rest.push_back(position);
        // The map has no useful order. Sorting the pairs orders by patient index and then by study
        // index, so (0, 1) comes before (1, 0).
        std::sort(rest.begin(), rest.end());
        for (const auto& [p, s] : rest) {
            APatient* patient = patients_->patients[static_cast<std::size_t>(p)].get();
            const bool add = perStudy ? shownHere(PatientViewStudyAt(patient, s), true) : anyShown(patient);
            if (!add)
                continue;
            // The first row added to an empty list becomes the selection, and that counts as a
            // move so that its patient gets loaded.
            const bool wasEmpty = list_->GetItemCount() == 0;
            loadPatient(list_->GetItemCount(), patient, s);
            if (wasEmpty) {
                selected = 0;
                moved = true;
            }
        }
        bool studiesChanged = false;
        if (moved && selected >= 0 && selected < list_->GetItemCount()) {
            SelectRow(selected);
        } else if (changed != nullptr) {
            // The selection stayed on the same entry, so only a change in the data can require a
            // reload. Each study of the selected patient that is named in the set is compared with
            // its counterpart in the old collection.
            SelectRow(selected);
            const LS_item* item = list_->GetItemData(selected);
            if (item != nullptr && item->patient != nullptr)
                for (const auto& study : item->patient->studies) {
                    const std::string key = study->id.GetKey();
                    if (changed->count(key) == 0)
                        continue;
                    const AStudy* before = nullptr;
                    for (std::size_t p = 0; old != nullptr && p < old->patients.size() && before == nullptr; ++p)
                        for (const auto& one : old->patients[p]->studies)
                            if (one->id.GetKey() == key) {
                                before = one.get();
                                break;
                            }
                    // A study missing from the old collection counts as changed, as does one with
                    // a different number of series. The data comparison runs only when neither
                    // applies.
                    if (before == nullptr || before->series.size() != study->series.size() ||
                        !before->IsSameStudyData(study.get()))
                        studiesChanged = true;
                }
        } else {
            SelectRow(selected);
        }
        const LS_item* item = list_->GetItemData(list_->SelectedRow());
        // The frame receives the status of the row's own study, even if another study of the
        // patient was the one that changed.
        if (studiesChanged && item != nullptr && item->patient != nullptr && frame_ != nullptr) {
            const AStudy* study = PatientViewStudyAt(item->patient, item->studyIndex);
            auto status = std::make_unique<UpdateStudyStatusParameters>();
            status->serverNickname = study->id.GetServerNick();
            status->patient = item->patient->id;
            status->study = study->id;
            status->keyImages = study->KeyImages;
            status->studyStatus = study->StudyStatus;
            status->urgentActionNeeded = study->UrgentActionNeeded ? 1 : 0;
            status->discordanceActionNeeded = study->DiscordanceActionNeeded ? 1 : 0;
            status->discordanceCode = study->DiscordanceCode;
            status->holdText = study->Held;
            // Ownership of the record passes to the posted message, so it must not be used after
            // this call.
            platform::PostMessage(frame_->GetWindowHandle(), PatientViewMessage("RWM_UPDATE_STATUS_COMPLETE_MSG"), 1,
                                  std::move(status));
        }
        if (frame_ != nullptr && frame_->AreListViewsVisible()) {
            // No selection clears the study view; otherwise the patient is loaded only if the
            // selection moved or its studies changed. An unchanged selection leaves the study view
            // alone.
            if (list_->SelectedRow() < 0)
                SendToStudyView(PatientViewMessage("RWM_STUDY_LIST_CLEAR_MSG"), true);
            else if (moved || studiesChanged)
                platform::SendMessage(Handle(), PatientViewMessage("RWM_LOAD_SELECTED_PATIENT_MSG"));
        }
        // Only now do no rows point into the old collection and no comparisons need it.
        old.reset();
        setPatientCount();
        ShowList(true);
        return list_->GetItemData(list_->SelectedRow());
    } catch (const std::exception& e) {
        LogFailure("ReloadPatientList", e);
        ShowList(true);
        return nullptr;
    }
}

// Applies a new download state or status text to one study and adds, removes or rewrites its row
// as needed. A record without a study key, or one that matches no patient, is ignored.
void CPatientFormView::RefreshRows(const PatientRowRefresh& record)
{
    try {
        if (record.studyKey.empty() || patients_ == nullptr)
            return;
        APatient* patient = nullptr;
        for (const auto& one : patients_->patients) {
            // A given patient key is the only test used. Without one, the first patient that owns
            // a study with the given key is taken.
            if (!record.patientKey.empty() ? one->id.GetKey() == record.patientKey : false) {
                patient = one.get();
                break;
            }
            if (record.patientKey.empty())
                for (const auto& study : one->studies)
                    if (study->id.GetKey() == record.studyKey && patient == nullptr)
                        patient = one.get();
            if (patient != nullptr)
                break;
        }
        if (patient == nullptr)
            return;
        AStudy* study = nullptr;
        bool matches = true;
        if (LinePerStudy()) {
            for (const auto& one : patient->studies)
                if (one->id.GetKey() == record.studyKey)
                    study = one.get();
            matches = StudyMatchesLastSearch(study, false);
        } else {
            // With a row per patient only the default study is visible in the list, so a record
            // about another study ends at the check below. The last search is not applied in this
            // case.
            const int index = patient->GetDefaultStudyIndex();
            study = index >= 0 ? patient->studies[static_cast<std::size_t>(index)].get() : nullptr;
        }
        if (study == nullptr || study->id.GetKey() != record.studyKey ||
            study->id.GetServerNick() != record.serverNickname)
            return;
        const int oldState = study->DownloadState;
        // A state of -2 means that the state is not being reported, and an empty text means the
        // same for the status. The study's own value then stands in, and if neither differs there
        // is nothing to do.
        const int newState = record.state == -2 ? oldState : record.state;
        const std::string newStatus = record.statusText.empty() ? study->StudyStatus : record.statusText;
        if (newState == oldState && newStatus == study->StudyStatus)
            return;
        study->DownloadState = newState;
        study->StudyStatus = newStatus;
        const auto shown = [&](int state) {
            return matches && patients_->IsStudyShown(study, state) && !FrameHidesUncached(state);
        };
        // Both answers are computed after the study has been changed, so they differ only through
        // the state passed in.
        const bool before = shown(oldState);
        const bool now = shown(newState);
        int row = -1;
        for (int r = 0; r < list_->GetItemCount() && row < 0; ++r) {
            const LS_item* item = list_->GetItemData(r);
            if (item->patient == patient && item->studyKey == record.studyKey)
                row = r;
        }
        const bool visible = frame_ != nullptr && frame_->AreListViewsVisible();
        if (before != now) {
            if (now) {
                // Checked before the row is added, because only the first row of an empty list is
                // selected and loaded automatically.
                const bool wasEmpty = list_->GetItemCount() == 0;
                int index = 0;
                for (int i = 0; i < static_cast<int>(patient->studies.size()); ++i)
                    if (patient->studies[static_cast<std::size_t>(i)].get() == study)
                        index = i;
                if (row < 0)
                    loadPatient(list_->GetItemCount(), patient, index);
                if (wasEmpty) {
                    SelectRow(0);
                    if (visible)
                        platform::PostMessage(Handle(), PatientViewMessage("RWM_LOAD_SELECTED_PATIENT_MSG"));
                }
                // The new row was appended at the end, so the list is sorted again to bring it
                // into its place.
                list_->Sort();
            } else if (row >= 0) {
                int selected = list_->SelectedRow();
                list_->DeleteItem(row);
                // The index steps back when the deleted row was the selected last one or stood
                // above the selection. Otherwise it stays, and the next row moves under it.
                if (row == selected && selected >= list_->GetItemCount())
                    --selected;
                else if (row < selected)
                    --selected;
                if (list_->GetItemCount() == 0) {
                    if (visible)
                        SendToStudyView(PatientViewMessage("RWM_STUDY_LIST_CLEAR_MSG"), true);
                } else {
                    SelectRow(selected);
                    if (visible)
                        platform::PostMessage(Handle(), PatientViewMessage("RWM_LOAD_SELECTED_PATIENT_MSG"));
                }
            }
            setPatientCount();
            return;
        }
        // Visibility did not change, so only the two affected cells are rewritten, and only if
        // their columns are shown. Ids 15 and 14 are the load state and study status cases of
        // CellText.
        if (now && row >= 0) {
            const int stateColumn = list_->FindColumnById(15, false);
            const int statusColumn = list_->FindColumnById(14, false);
            if (stateColumn > 0)
                list_->SetItem(row, stateColumn,
                               dicomdirMode_ ? std::string() : CVostListCtrlCustom::GetLoadStateText(newState));
            if (statusColumn > 0)
                list_->SetItem(row, statusColumn, newStatus);
        }
    } catch (const std::exception& e) {
        LogFailure("RefreshRows", e);
        ShowList(true);
    }
}

APatient* CPatientFormView::BuildCombinedPatient(APatient* patient, Allpatients* collection)
{
    // The result of the previous call is destroyed here, so a pointer from an earlier call must
    // not be used once this one begins.
    combined_.patients.clear();
    Allpatients* list = collection != nullptr ? collection : patients_.get();
    if (list == nullptr || patient == nullptr)
        return patient;
    bool inList = false;
    for (const auto& one : list->patients)
        inList = inList || one.get() == patient;
    // A patient outside the chosen collection is returned unchanged, so the result is either the
    // caller's own object or a copy owned by combined_. Callers must not delete it.
    if (!inList)
        return patient;
    // An unknown nickname, or a missing frame, gives -1, which then does not count as a JSON
    // server.
    const auto serverType = [&](const std::string& nick) {
        if (frame_ != nullptr)
            for (const ServerInfo& server : frame_->GetServerList())
                if (server.nickname == nick)
                    return server.type;
        return -1;
    };
    const bool jsonServer = serverType(patient->id.GetServerNick()) == SERVER_TYPE_JSON;
    APatient* copy = combined_.AddPatient(patient->Clone(false));
    const std::string patientFacility = patient->id.GetFacility().GetName();
    for (const auto& entry : list->patients) {
        // Entries are joined by UID alone, so the same patient on several servers ends up in one
        // copy.
        if (entry->id.GetUID() != patient->id.GetUID())
            continue;
        const bool otherJson = serverType(entry->id.GetServerNick()) == SERVER_TYPE_JSON;
        for (const auto& study : entry->studies) {
            const std::string studyFacility = study->id.GetFacility().GetName();
            // A study is left out only if both servers are JSON servers, both facilities are named
            // and the names differ. A comparison study is still kept when its own facility is the
            // patient's. An empty facility name on either side never excludes a study.
            if (!studyFacility.empty() && !patientFacility.empty() && jsonServer && otherJson &&
                studyFacility != patientFacility &&
                !(!study->Comparison.empty() && CUtilities::GetStudyFacility(study.get()).GetName() == patientFacility))
                continue;
            // The combined patient gets copies, so the list's studies keep their owner. The back
            // pointer must then be set to the new patient.
            std::unique_ptr<AStudy> studyCopy = study->Clone(true);
            studyCopy->patient = copy;
            // The patient the study is compared under.
            if (!study->Comparison.empty()) {
                studyCopy->SourcePatient = CUtilities::MakePatientWithOverrides(entry.get(), study.get());
            } else {
                studyCopy->SourcePatient = entry->Clone(false);
                // The clone is held by the study copy and is not part of any collection, so its
                // link to one is removed.
                studyCopy->SourcePatient->patients = nullptr;
            }
            copy->AddStudy(std::move(studyCopy));
        }
    }
    return copy;
}

// Finds the row by key, so the study may come from another collection than the one on display. The
// repaint is scheduled for the whole visible area. Returns false when the study has no row.
bool CPatientFormView::RedrawStudyRow(const AStudy* study)
{
    if (study == nullptr || study->patient == nullptr)
        return false;
    const std::string key = RowKey(study->patient, study->id.GetKey());
    for (int row = 0; row < list_->GetItemCount(); ++row)
        if (RowKey(list_->GetItemData(row)) == key) {
            list_->viewport()->update();
            return true;
        }
    return false;
}

void CPatientFormView::SelectPatient(APatient* patient)
{
    const int row = list_->FindPatientIndex(patient);
    if (row < 0) {
        // A patient without a row (all its studies filtered out): nothing stays selected.
        list_->clearSelection();
        SendToStudyView(PatientViewMessage("RWM_STUDY_LIST_CLEAR_MSG"), false);
        return;
    }
    // The row is selected first because LoadSelectedPatient works from the selection.
    SelectRow(row);
    list_->LoadSelectedPatient();
}

LS_item* CPatientFormView::GetSelectedRowData() const
{
    return list_->GetItemData(list_->SelectedRow());
}

void CPatientFormView::SortList(int columnId, bool add, bool noToggle)
{
    list_->Sort(columnId, add, noToggle);
}

// Counts what is in the rows, not what is in the collection. Keys go into a set because a patient
// may fill several rows. For a patient with 3 studies of which 2 are listed, a row per study gives
// 1 patient and 2 studies, while a row per patient gives 1 and 3.
void CPatientFormView::setPatientCount()
{
    try {
        std::unordered_set<std::string> patientKeys;
        int studies = 0;
        const bool perStudy = LinePerStudy();
        for (int row = 0; row < list_->GetItemCount(); ++row) {
            const LS_item* item = list_->GetItemData(row);
            if (item == nullptr || item->patient == nullptr)
                continue;
            patientKeys.insert(item->patient->id.GetKey());
            studies += perStudy ? 1 : static_cast<int>(item->patient->studies.size());
        }
        if (frame_ != nullptr)
            frame_->SetPatientsStudiesText(static_cast<int>(patientKeys.size()), studies);
    } catch (const std::exception& e) {
        LogFailure("setPatientCount()", e);
    }
}
