/*
 * Draws and drives a list in which a row stands for a patient and one chosen study of that
 * patient. The row records live in rows_, and the model's rows hold their addresses, so painting,
 * sorting and input handling all get from a row number to its patient and study through the model.
 * Mouse and key input first lets the tree view move the selection, then tells the frame and the
 * study view about it by messages; a single click also starts a timer that runs the row action
 * unless a double click stops it. Column 0 is a hidden dummy, so real columns start at index 1,
 * and columns_, the model's columns and each row's cells must stay in step with that shift.
 * Sorting turns up to three key columns into text and compares the texts.
 */
#include "browser/VostListCtrlCustom.h"

#include "browser/BrowserMessages.h"
#include "browser/FrameLink.h"
#include "config/AppState.h"
#include "config/DataFromINI.h"
#include "foundation/LastActivity.h"
#include "foundation/Log.h"
#include "foundation/ScreenDepth.h"
#include "foundation/StringUtils.h"
#include "foundation/UtilitiesText.h"
#include "model/APatient.h"
#include "model/AStudy.h"
#include "platform/Notice.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <strings.h>

using platform::COLORREF;
using platform::LPARAM;
using platform::LRESULT;
using platform::WindowHandle;
using platform::WPARAM;

namespace {

// A COLORREF keeps red in the lowest byte, then green, then blue, so 0x00FF8000 becomes red 0,
// green 128, blue 255.
QColor ToQColor(COLORREF colour)
{
    return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                  static_cast<int>((colour >> 16) & 0xFF));
}

// Makes the fixed-width sort texts of GetCompareString. snprintf cuts the result at 31 characters,
// so a format must stay within that length.
std::string Formatted(const char* format, int value)
{
    char text[32];
    std::snprintf(text, sizeof(text), format, value);
    return text;
}

// Letter case is ignored, so "asap" and "ASAP" both give 2. Empty or other text gives 0 and
// therefore comes before Critical in an ascending sort.
int PriorityRank(const std::string& priority)
{
    if (strcasecmp(priority.c_str(), "Critical") == 0)
        return 1;
    if (strcasecmp(priority.c_str(), "ASAP") == 0)
        return 2;
    if (strcasecmp(priority.c_str(), "ROUTINE") == 0)
        return 3;
    return 0;
}

// Shared by the sort text, the shown mark and the click action of column id 2, so that the three
// agree on when a study has something to show beyond its Reports text.
bool HasReportObjects(const AStudy& study)
{
    return !study.structuredReports.empty() || !study.attachments.empty();
}

// The cache-state colour of the Local/Remote column; the "_8bit" keys below 24 bits per pixel.
QColor CacheStateColour(int state)
{
    // Without loaded settings the answer is an invalid QColor, not one of the configured colours.
    const CDataFromINI* data = gDataFromINI;
    if (data == nullptr)
        return {};
    const bool low = gDeviceScreenBits < 24;
    switch (state) {
    case 1: return ToQColor(low ? data->patientListCachedColor_8bit : data->patientListCachedColor);
    case 2: return ToQColor(low ? data->patientListViewedColor_8bit : data->patientListViewedColor);
    case 3: return ToQColor(low ? data->patientListReadColor_8bit : data->patientListReadColor);
    default: return ToQColor(low ? data->patientListUncachedColor_8bit : data->patientListUncachedColor);
    }
}

void LogException(const char* operation, const std::exception& e)
{
    VQ_LOG(LOG_ERROR, "Exception in CVostListCtrlCustom::%s: %s", operation, e.what());
}

// The style of the list without the focus frame of the current row, which the style paints
// as a tint over the cells, and without the row panels under the cells, which the cells cover.
class NoFocusFrameStyle : public QProxyStyle {
public:
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        // Every other element goes on to the wrapped style, so scroll bars, frames and the like
        // keep their normal look.
        if (element != PE_FrameFocusRect && element != PE_PanelItemViewRow)
            QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
};

}  // namespace

// Paints each cell itself: the colours and font of the style callback (the selection colours
// for a selected row, so the style's own selection, hover and focus looks never show), the
// text, and the three marks over their cells. Drawing the cells directly, not through the
// style's item drawing, keeps a page's repaint within a few milliseconds.
class CVostListCtrlCustom::MarkDelegate : public QStyledItemDelegate {
public:
    // The list is also the QObject parent, because setItemDelegate does not take ownership; the
    // delegate goes when the list does.
    explicit MarkDelegate(CVostListCtrlCustom* list) : QStyledItemDelegate(list), list_(list) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Works in layers: background, then text, then the mark pixmap on top. Row and column are
        // model indexes, so a column that was dragged elsewhere still finds its own text and
        // style.
        const int row = index.row();
        const int column = index.column();
        const LS_item* record = list_->GetItemData(row);
        const platform::CellStyle style = list_->StyleOfCell(record, row, column);
        painter->save();
        // Keeps a mark pixmap larger than the cell from running into its neighbours. The save and
        // restore around the drawing undo the clip, font and pen before the next cell.
        painter->setClipRect(option.rect);
        painter->fillRect(option.rect, style.background.value_or(list_->textBackground_));
        // A row can hold fewer texts than there are columns, since InsertItem adds it without any
        // texts, so the size is tested before the text is read.
        const platform::ReportRow* reportRow = list_->Model().Row(row);
        if (reportRow != nullptr && static_cast<std::size_t>(column) < reportRow->texts.size() &&
            !reportRow->texts[static_cast<std::size_t>(column)].empty()) {
            const QFont& font = style.font ? *style.font : option.font;
            painter->setFont(font);
            painter->setPen(style.text.value_or(list_->text_));
            const QRect text = option.rect.adjusted(kTextMargin, 0, -kTextMargin, 0);
            // The text is shortened with the font that draws it, because a bold cell font is wider
            // than the view's font and would be cut off without an ellipsis.
            const QString shown =
                QFontMetrics(font).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, text.width());
            const Qt::Alignment alignment =
                list_->Model().Columns()[static_cast<std::size_t>(column)].alignment | Qt::AlignVCenter;
            painter->drawText(text, static_cast<int>(alignment) | Qt::TextSingleLine, shown);
        }
        // Id 0 stands for "no mark" here, both for the hidden column and for a column without an
        // entry in columns_.
        const int id = column > 0 && column < static_cast<int>(list_->columns_.size())
                           ? list_->columns_[static_cast<std::size_t>(column)]->columnId
                           : 0;
        // Ids start at 1 and the images at 0, so column id 2 draws markImages_[1]. With fewer than
        // three images set, the marks that have none are left out.
        if (id >= 1 && id <= 3 && static_cast<std::size_t>(id) <= list_->markImages_.size() &&
            list_->IsMarkShown(list_->StudyOfRow(record), id))
            painter->drawPixmap(option.rect.topLeft(), list_->markImages_[static_cast<std::size_t>(id) - 1]);
        painter->restore();
    }

private:
    static constexpr int kTextMargin = 3;
    CVostListCtrlCustom* list_;
};

// The header is created here and handed to the base list; sortHeader_ is the same object under its
// own type, not a second header.
CVostListCtrlCustom::CVostListCtrlCustom(PatientListOwner* owner, QWidget* parent)
    : platform::ReportList(parent, new CSortHeaderCtrl()), owner_(owner),
      sortHeader_(static_cast<CSortHeaderCtrl*>(&Header())), window_(std::make_unique<platform::MessageWindow>(this))
{
    // Starting colours come from the application palette and hold until the colour setters replace
    // them. baseFont_ is taken once here, and the cell fonts made in FontOf are built on it.
    const QPalette colours = QApplication::palette();
    highlight_ = colours.color(QPalette::Highlight);
    highlightText_ = colours.color(QPalette::HighlightedText);
    text_ = colours.color(QPalette::Text);
    textBackground_ = colours.color(QPalette::Base);
    baseFont_ = font();
    setItemDelegate(new MarkDelegate(this));
    // setStyle does not take ownership of a style, so the list is made its parent to have it freed
    // with the list.
    auto* listStyle = new NoFocusFrameStyle();
    listStyle->setParent(this);
    setStyle(listStyle);
    // Lets mouse moves arrive without a pressed button, which mouseMoveEvent needs to count them
    // as activity.
    setMouseTracking(true);
    // The row's data value is the LS_item address stored by InsertItem. Painting calls the same
    // StyleOfCell, so the model and the delegate agree on a cell's look.
    Model().SetStyleCallback([this](const platform::ReportRow& row, int rowIndex, int column) {
        return StyleOfCell(reinterpret_cast<const LS_item*>(row.data), rowIndex, column);
    });
    window_->OnMessage(platform::WM_TIMER, [this](WPARAM id, LPARAM) {
        OnTimer(id);
        return LRESULT(0);
    });
    window_->OnMessage(RWM_COLLECT_COLUMN_WIDTHS_MSG(), [this](WPARAM, LPARAM) {
        CollectColumnWidths();
        return LRESULT(0);
    });
    // The current cell never stays in the hidden column: the keys move from there without
    // selecting anything.
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        // Setting the new current cell raises this signal again, but with column 1, so it ends
        // after one extra call. The column count test keeps index 1 valid while only the hidden
        // column exists.
        if (current.isValid() && current.column() == 0 && Model().columnCount() > 1)
            selectionModel()->setCurrentIndex(Model().index(current.row(), 1), QItemSelectionModel::NoUpdate);
    });
    // The widths are collected through a posted message rather than inside the header's signal.
    // Dragging an edge may post several; each one recomputes all fractions, so repeats do no harm.
    const auto collectLater = [this] { platform::PostMessage(Handle(), RWM_COLLECT_COLUMN_WIDTHS_MSG()); };
    connect(sortHeader_, &platform::SortHeader::ColumnMoved, this, [this, collectLater](int, int, int) {
        viewport()->update();
        collectLater();
    });
    connect(sortHeader_, &platform::SortHeader::ColumnResized, this, collectLater);
    // Gives the model its hidden column from the start, so that InsertColumn can rely on real
    // columns beginning at 1. The -1 means that no cell text has to be shifted.
    RebuildColumns({}, -1);
}

CVostListCtrlCustom::~CVostListCtrlCustom()
{
    // The handlers use the members: no message may reach them from here on.
    window_->DestroyHandle();
    // The callback captures this and reads members that are gone by the time the base class is
    // destroyed, so it must be removed here.
    Model().SetStyleCallback({});
}

// ---- columns ---------------------------------------------------------------------------------

void CVostListCtrlCustom::RebuildColumns(std::vector<platform::ReportColumn> columns, int insertedAt)
{
    // Puts the dummy column with id 0 in front when the given set lacks it, so a caller may pass
    // an empty set or real columns alone.
    if (columns.empty() || columns.front().id != 0)
        columns.insert(columns.begin(), platform::ReportColumn{0, " ", 0, Qt::AlignLeft});
    std::vector<platform::ReportRow> rows;
    rows.reserve(static_cast<std::size_t>(Model().RowCount()));
    // The rows are copied before the columns change and set again afterwards. Each copy keeps its
    // data value, so it stays tied to the same LS_item.
    for (int i = 0; i < Model().RowCount(); ++i) {
        platform::ReportRow row = *Model().Row(i);
        // Later texts move one place right to stay under their columns: {"", "Smith", "CT"} with
        // insertedAt 2 becomes {"", "Smith", "", "CT"}. A row with fewer texts than insertedAt has
        // nothing to move and is left as it is.
        if (insertedAt >= 0 && static_cast<std::size_t>(insertedAt) <= row.texts.size())
            row.texts.insert(row.texts.begin() + insertedAt, std::string());
        rows.push_back(std::move(row));
    }
    SetColumns(std::move(columns));
    Model().SetRows(std::move(rows));
    HideDummyColumn();
}

// Has to follow each SetColumns call that sets up the columns again. With no width, the dummy adds
// nothing when RunIconColumnAction sums the column widths.
void CVostListCtrlCustom::HideDummyColumn()
{
    if (Model().Columns().empty())
        return;
    sortHeader_->resizeSection(0, 0);
    sortHeader_->hideSection(0);
}

// Returns the physical index the column got, or -1 after an exception. That index stays the same
// when the user drags columns; only the on-screen position changes.
int CVostListCtrlCustom::InsertColumn(int index, const std::string& title, int columnId, int width)
{
    try {
        // The model knows the widths the columns were made with, while the header knows the
        // present ones. Copying them over keeps the user's resizing through the rebuild.
        std::vector<platform::ReportColumn> columns = Model().Columns();
        for (std::size_t i = 1; i < columns.size(); ++i)
            columns[i].width = sortHeader_->sectionSize(static_cast<int>(i));
        // An index of 0 or less becomes 1, which keeps the hidden column first, and one that is
        // too large appends at the end.
        index = std::clamp(index, 1, static_cast<int>(columns.size()));
        columns.insert(columns.begin() + index, platform::ReportColumn{columnId, title, width, Qt::AlignLeft});
        auto record = std::make_unique<LS_item>();
        record->columnId = columnId;
        // columns_ needs its own entry for the hidden column, so that one index serves both
        // columns_ and the model's columns.
        if (columns_.empty())
            columns_.push_back(std::make_unique<LS_item>());
        columns_.insert(columns_.begin() + index, std::move(record));
        // A row's cells have no entry for the hidden column, so the record of column n is cells[n
        // - 1]. The minimum appends for rows that have fewer cells. This comes before the rebuild,
        // so styles and columns already match when the new column can be painted.
        for (const auto& row : rows_)
            row->cells.insert(row->cells.begin() +
                                  std::min<std::size_t>(static_cast<std::size_t>(index - 1), row->cells.size()),
                              std::make_unique<LS_item>());
        RebuildColumns(std::move(columns), index);
        return index;
    } catch (const std::exception& e) {
        LogException("InsertColumn(int index, const std::string& title, int columnId, int width)", e);
        return -1;
    }
}

// Removes the columns but keeps the rows with their patients. The cells go, and with them the cell
// styles; row-wide styles stay in the row records.
void CVostListCtrlCustom::DeleteAllColumns()
{
    columns_.clear();
    columns_.push_back(std::make_unique<LS_item>());
    for (const auto& row : rows_)
        row->cells.clear();
    std::vector<platform::ReportRow> rows;
    for (int i = 0; i < Model().RowCount(); ++i) {
        platform::ReportRow row = *Model().Row(i);
        // Keeps at most the text of the hidden column. The minimum prevents a row without texts
        // from growing.
        row.texts.resize(std::min<std::size_t>(row.texts.size(), 1));
        rows.push_back(std::move(row));
    }
    // The hidden column goes straight back in, so index 0 is still the dummy for the next
    // InsertColumn.
    SetColumns({platform::ReportColumn{0, " ", 0, Qt::AlignLeft}});
    Model().SetRows(std::move(rows));
    HideDummyColumn();
}

int CVostListCtrlCustom::GetColumnCount() const
{
    return static_cast<int>(Model().Columns().size());
}

// With byPosition the answer is where the column stands on screen, otherwise its physical index. A
// column made as number 3 and dragged to the front gives 1 with byPosition and 3 without. An
// unknown id gives -1.
int CVostListCtrlCustom::FindColumnById(int id, bool byPosition) const
{
    for (std::size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i]->columnId == id)
            return byPosition ? sortHeader_->visualIndex(static_cast<int>(i)) : static_cast<int>(i);
    return -1;
}

// For an on-screen position without a column, logicalIndex gives -1, which the range test turns
// into id 0.
int CVostListCtrlCustom::GetColumnId(int index, bool byPosition) const
{
    const int physical = byPosition ? sortHeader_->logicalIndex(index) : index;
    if (physical < 0 || physical >= static_cast<int>(columns_.size()))
        return 0;
    return columns_[static_cast<std::size_t>(physical)]->columnId;
}

// Reports a missing column as -1, so a width of 0, as the hidden column has, can be told from an
// error.
int CVostListCtrlCustom::GetColumnWidth(int index, bool byPosition) const
{
    const int physical = byPosition ? sortHeader_->logicalIndex(index) : index;
    if (physical < 0 || physical >= GetColumnCount())
        return -1;
    return sortHeader_->sectionSize(physical);
}

// Works out the width left for columns from the row count instead of asking whether the scroll bar
// is visible at the moment.
QRect CVostListCtrlCustom::GetUsableClientRect() const
{
    QRect usable = rect().adjusted(frameWidth(), frameWidth(), -frameWidth(), -frameWidth());
    const int rows = Model().RowCount();
    if (rows > 0) {
        const int rowHeight = sizeHintForRow(0);
        // The height of row 0 is taken for all rows, and the product is made in 64 bits so that a
        // long list cannot overflow it. For example, 50 rows of 20 pixels need 1000, more than a
        // height of 600 less a 25 pixel header, so the scroll bar's width is taken off the right.
        if (static_cast<long long>(rows) * rowHeight > usable.height() - sortHeader_->height())
            usable.setRight(usable.right() - style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this));
    }
    return usable;
}

void CVostListCtrlCustom::CollectColumnWidths()
{
    try {
        const int usable = GetUsableClientRect().width();
        // Without usable width the fractions would be infinite and reach the stored column sets.
        if (usable <= 0)
            return;
        const int count = GetColumnCount();
        // The fractions follow the on-screen order without the hidden column, so entry 0 belongs
        // to position 1. A column 200 pixels wide in a usable width of 800 is stored as 0.25.
        widthFractions_.assign(static_cast<std::size_t>(std::max(count - 1, 0)), 0.0);
        for (int position = 1; position < count; ++position)
            widthFractions_[static_cast<std::size_t>(position) - 1] =
                static_cast<double>(GetColumnWidth(position, true)) / usable;
    } catch (const std::exception& e) {
        LogException("CollectColumnWidths()", e);
    }
}

// ---- rows ------------------------------------------------------------------------------------

int CVostListCtrlCustom::InsertItem(int row, APatient* patient, std::optional<std::intptr_t> userData)
{
    // Returns the index from the model, or -1 after an exception. The patient is only borrowed:
    // the list keeps the pointer, so the patient must outlive the row.
    try {
        auto record = std::make_unique<LS_item>();
        for (int i = 1; i < GetColumnCount(); ++i)
            record->cells.push_back(std::make_unique<LS_item>());
        // userDataSet tells a value of 0 that was really given from one that was not.
        if (userData) {
            record->userData = *userData;
            record->userDataSet = 1;
        }
        record->patient = patient;
        platform::ReportRow reportRow;
        // The record is a separate heap object, so its address stays valid when rows_ grows. rows_
        // keeps the order of insertion while the model's rows are sorted, so a row number must not
        // be used as an index into rows_.
        reportRow.data = reinterpret_cast<std::intptr_t>(record.get());
        rows_.push_back(std::move(record));
        return Model().InsertRow(row, std::move(reportRow));
    } catch (const std::exception& e) {
        LogException("InsertItem(int row, APatient* patient, std::optional<std::intptr_t> userData)", e);
        return -1;
    }
}

// Returns 0 on success and -1 when the row is missing or the text is refused. The user data
// belongs to the whole row, not to the cell, so a later call for another column replaces it.
int CVostListCtrlCustom::SetItem(int row, int column, const std::string& text, std::optional<std::intptr_t> userData)
{
    LS_item* record = GetItemData(row);
    if (record == nullptr)
        return -1;
    if (userData) {
        record->userData = *userData;
        record->userDataSet = 1;
    }
    return Model().SetCellText(row, column, text) ? 0 : -1;
}

// Gives null when the model has no such row, which the selection getters pass on to their callers
// as "nothing selected".
LS_item* CVostListCtrlCustom::GetItemData(int row) const
{
    const platform::ReportRow* reportRow = Model().Row(row);
    return reportRow != nullptr ? reinterpret_cast<LS_item*>(reportRow->data) : nullptr;
}

bool CVostListCtrlCustom::DeleteItem(int row)
{
    LS_item* record = GetItemData(row);
    if (record == nullptr)
        return false;
    // The model row goes first, so no row is left pointing at a freed record. The record is then
    // looked up by address, because its place in rows_ differs from the row number once the list
    // is sorted.
    Model().RemoveRow(row);
    rows_.erase(std::find_if(rows_.begin(), rows_.end(), [record](const auto& one) { return one.get() == record; }));
    return true;
}

void CVostListCtrlCustom::DeleteAllItems()
{
    // Same order as in DeleteItem: the model lets go of the addresses before the records are
    // freed.
    Model().RemoveAllRows();
    rows_.clear();
}

// The index is checked against the patient's present studies, so a row whose study has since
// dropped off the end gives null. The study still belongs to the patient.
AStudy* CVostListCtrlCustom::StudyOfRow(const LS_item* row) const
{
    if (row == nullptr || row->patient == nullptr || row->studyIndex < 0 ||
        row->studyIndex >= static_cast<int>(row->patient->studies.size()))
        return nullptr;
    return row->patient->studies[static_cast<std::size_t>(row->studyIndex)].get();
}

APatient* CVostListCtrlCustom::GetSelectedPatient() const
{
    const LS_item* row = GetItemData(SelectedRow());
    return row != nullptr ? row->patient : nullptr;
}

AStudy* CVostListCtrlCustom::GetSelectedStudy() const
{
    return StudyOfRow(GetItemData(SelectedRow()));
}

// A patient may have several rows; the topmost in the present sort order is returned. Null is
// turned away first, since it would match a row inserted without a patient.
int CVostListCtrlCustom::FindPatientIndex(const APatient* patient) const
{
    if (patient == nullptr)
        return -1;
    for (int i = 0; i < GetItemCount(); ++i)
        if (GetItemData(i)->patient == patient)
            return i;
    return -1;
}

AStudy* CVostListCtrlCustom::GetpStudyByUID(const std::string& studyKey) const
{
    for (int i = 0; i < GetItemCount(); ++i) {
        const LS_item* row = GetItemData(i);
        // The first row with this key decides: if its study index is out of range, the answer is
        // null and later rows are not tried.
        if (row->studyKey == studyKey)
            return StudyOfRow(row);
    }
    return nullptr;
}

APatient* CVostListCtrlCustom::GetpPatientByID(const std::string& patientKey) const
{
    for (int i = 0; i < GetItemCount(); ++i) {
        const LS_item* row = GetItemData(i);
        if (row->patient != nullptr && row->patient->id == patientKey)
            return row->patient;
    }
    return nullptr;
}

// ---- the frame and the study view --------------------------------------------------------------

FrameLink* CVostListCtrlCustom::Frame() const
{
    return owner_ != nullptr ? owner_->GetFrame() : nullptr;
}

WindowHandle CVostListCtrlCustom::FrameHandle() const
{
    const FrameLink* frame = Frame();
    return frame != nullptr ? frame->GetWindowHandle() : WindowHandle::Null;
}

// Asks the frame afresh on each call. The click and key handlers drop their input while the answer
// is not zero.
bool CVostListCtrlCustom::IsFrameSearching() const
{
    return platform::SendMessage(FrameHandle(), RWM_IS_SEARCHING_NOW_MSG()) != 0;
}

// Tells the study view to reset before the frame loads the patient of the selected row. The
// selection must already be up to date, so input handlers call the tree view's own handling first.
// Without a selected row nothing is sent and the answer is 0.
LRESULT CVostListCtrlCustom::LoadSelectedPatient()
{
    try {
        // busy_ stays true while the two messages are handled, and each way out, the exception
        // path included, has to clear it.
        busy_ = true;
        const int row = SelectedRow();
        if (row < 0) {
            busy_ = false;
            return 0;
        }
        lastSelected_ = row;
        const WindowHandle studyView = owner_ != nullptr ? owner_->GetStudyViewHandle() : WindowHandle::Null;
        if (platform::IsWindow(studyView))
            platform::SendMessage(studyView, RWM_STUDY_LIST_RESET_MSG());
        // The frame gets the address of the row's own record, which the list goes on owning, so it
        // is valid only as long as the row exists.
        const LRESULT answer = platform::SendMessage(FrameHandle(), RWM_LOAD_PATIENT_THUMBNAILS_MSG(), 0,
                                                     reinterpret_cast<LPARAM>(GetItemData(row)));
        busy_ = false;
        return answer;
    } catch (const std::exception& e) {
        busy_ = false;
        LogException("LoadSelectedPatient()", e);
        return 0;
    }
}

void CVostListCtrlCustom::SendEnsureVisible()
{
    const AStudy* study = GetSelectedStudy();
    if (study == nullptr)
        return;
    const WindowHandle studyView = owner_ != nullptr ? owner_->GetStudyViewHandle() : WindowHandle::Null;
    // The receiver frees the text; without a study view nobody would.
    if (!platform::IsWindow(studyView))
        return;
    // The unique_ptr owns the text until the call itself; release then hands it to the receiver.
    auto key = std::make_unique<std::string>(study->id.GetKey());
    platform::SendMessage(studyView, RWM_STUDY_LIST_SET_ENSURE_STUDY_VISIBLE_MSG(), 0,
                          reinterpret_cast<LPARAM>(key.release()));
}

// ---- mouse and keys --------------------------------------------------------------------------

void CVostListCtrlCustom::mousePressEvent(QMouseEvent* event)
{
    try {
        // The tree view hands a double click on another row to this handler as a press: that
        // is the double click's default handling, not a click of its own.
        if (event->type() == QEvent::MouseButtonDblClick) {
            QTreeView::mousePressEvent(event);
            return;
        }
        // The question comes before the tree view's handling, so a click during a search does not
        // even move the selection.
        if (IsFrameSearching())
            return;
        // The list's own handling, without the base list's click timer: this list keeps its own.
        QTreeView::mousePressEvent(event);
        // The rest of a left click, the mark action and the reports, waits for the timer so that a
        // double click can cancel it. Loading the patient does not wait.
        if (event->button() == Qt::LeftButton) {
            LoadSelectedPatient();
            platform::SendMessage(FrameHandle(), RWM_SET_REPORT_STUDY_MSG(), 0,
                                  reinterpret_cast<LPARAM>(GetSelectedStudy()));
            SendEnsureVisible();
            // By the time OnTimer runs the event is gone, so the point and the Ctrl state are kept
            // for it.
            clickPoint_ = event->position().toPoint();
            clickCtrl_ = (event->modifiers() & Qt::ControlModifier) != 0;
            window_->SetTimer(kClickTimer, static_cast<std::uint32_t>(QApplication::doubleClickInterval()));
        } else if (event->button() == Qt::RightButton) {
            LoadSelectedPatient();
            if (owner_ != nullptr)
                owner_->ShowContextMenu(viewport()->mapToGlobal(event->position().toPoint()));
        }
    } catch (const std::exception& e) {
        LogException("OnLButtonDown(UINT nFlags, CPoint point)", e);
    }
}

void CVostListCtrlCustom::mouseReleaseEvent(QMouseEvent* event)
{
    if (IsFrameSearching())
        return;
    QTreeView::mouseReleaseEvent(event);
    if (event->button() == Qt::RightButton)
        LoadSelectedPatient();
}

void CVostListCtrlCustom::mouseDoubleClickEvent(QMouseEvent* event)
{
    try {
        if (event->button() == Qt::LeftButton) {
            // The pending single click is dropped before the search test, so it cannot fire later
            // even when the double click itself is ignored.
            window_->KillTimer(kClickTimer);
            clickPoint_ = QPoint();
        }
        if (IsFrameSearching())
            return;
        QTreeView::mouseDoubleClickEvent(event);
        LoadSelectedPatient();
        if (event->button() != Qt::LeftButton)
            return;
        const AStudy* study = GetSelectedStudy();
        const WindowHandle studyView = owner_ != nullptr ? owner_->GetStudyViewHandle() : WindowHandle::Null;
        if (study != nullptr && platform::IsWindow(studyView)) {
            // The receiver gets the address of a local copy, so it must finish with it before the
            // call returns. This differs from SendEnsureVisible, where the receiver takes the text
            // over.
            const CObjID identity = study->id;
            platform::SendMessage(studyView, RWM_STUDY_OPEN_MSG(), 0, reinterpret_cast<LPARAM>(&identity));
        }
        // With the timer stopped, the row action runs here at once, using this event's point and
        // Ctrl state.
        OnRowClicked(event->position().toPoint(), (event->modifiers() & Qt::ControlModifier) != 0);
    } catch (const std::exception& e) {
        LogException("OnLButtonDblClk(UINT nFlags, CPoint point)", e);
    }
}

void CVostListCtrlCustom::mouseMoveEvent(QMouseEvent* event)
{
    const CDataFromINI* data = gDataFromINI;
    // Activity is recorded only while an idle logout time is set; 0 or missing settings skip it.
    if (data != nullptr && data->IdleLogoutSeconds > 0)
        CVostViewAppActivity::SetLastActivityTime();
    QTreeView::mouseMoveEvent(event);
}

void CVostListCtrlCustom::keyPressEvent(QKeyEvent* event)
{
    try {
        if (IsFrameSearching())
            return;
        // The tree view has to move the selection first, because the calls below work on the newly
        // selected row. Unlike a click, a key press has no point and so runs no mark action.
        QTreeView::keyPressEvent(event);
        LoadSelectedPatient();
        const auto study = reinterpret_cast<LPARAM>(GetSelectedStudy());
        // The first parameter is 1 for keys, while OnRowClicked sends the same messages with 0.
        platform::SendMessage(FrameHandle(), RWM_LOAD_ORDER_MSG(), 1, study);
        platform::SendMessage(FrameHandle(), RWM_LOAD_REPORT_MSG(), 1, study);
        SendEnsureVisible();
    } catch (const std::exception& e) {
        LogException("OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags)", e);
    }
}

void CVostListCtrlCustom::keyReleaseEvent(QKeyEvent* event)
{
    if (IsFrameSearching())
        return;
    QTreeView::keyReleaseEvent(event);
}

// Ctrl and a click on the selected row would normally clear it. Such a request is turned into
// selecting the row again, so the handlers that run next still find a selected patient.
QItemSelectionModel::SelectionFlags CVostListCtrlCustom::selectionCommand(const QModelIndex& index,
                                                                          const QEvent* event) const
{
    const QItemSelectionModel::SelectionFlags flags = QTreeView::selectionCommand(index, event);
    if ((flags & QItemSelectionModel::Deselect) && index.isValid())
        return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
    return flags;
}

void CVostListCtrlCustom::OnTimer(WPARAM id)
{
    if (id != kClickTimer)
        return;
    // The point is copied before it is reset, and the timer is stopped before the action, so one
    // press leads to one action.
    const QPoint point = clickPoint_;
    clickPoint_ = QPoint();
    window_->KillTimer(kClickTimer);
    OnRowClicked(point, clickCtrl_);
}

void CVostListCtrlCustom::OnRowClicked(const QPoint& point, bool ctrlDown)
{
    try {
        // The mark action comes first and may do nothing, when the point lies outside the mark
        // columns; the order, report and cache messages follow either way.
        RunIconColumnAction(point.x(), ctrlDown);
        const auto study = reinterpret_cast<LPARAM>(GetSelectedStudy());
        platform::SendMessage(FrameHandle(), RWM_LOAD_ORDER_MSG(), 0, study);
        platform::SendMessage(FrameHandle(), RWM_LOAD_REPORT_MSG(), 0, study);
        platform::SendMessage(FrameHandle(), RWM_UPDATE_CACHE_GLOB_INFO_MSG(), 0, study);
    } catch (const std::exception& e) {
        LogException("OnRowClicked(int x, int y)", e);
    }
}

// ---- the mark columns ------------------------------------------------------------------------

void CVostListCtrlCustom::RunIconColumnAction(int x, bool ctrlDown)
{
    // Runs in three steps: pick the study to start from, find the mark column under x, then act on
    // the first study that has this mark. Each step ends the method when it finds nothing.
    busy_ = true;
    const int selected = SelectedRow();
    if (selected < 0) {
        busy_ = false;
        return;
    }
    lastSelected_ = selected;
    busy_ = false;
    const LS_item* row = GetItemData(selected);
    if (row == nullptr || row->patient == nullptr)
        return;
    APatient* patient = row->patient;
    const int count = static_cast<int>(patient->studies.size());
    int index = row->studyIndex;
    if (owner_ != nullptr) {
        const AccessionSearch search = owner_->GetAccessionSearch();
        // During an accession search the matching study replaces the row's own. The loop does not
        // stop at a match, so with the numbers A1, B2, A1 and a search for "a1" the index becomes
        // 2.
        if (search.active)
            for (int i = 0; i < count; ++i)
                if (strcasecmp(patient->studies[static_cast<std::size_t>(i)]->AccessionNumber.c_str(),
                               search.accessionNumber.c_str()) == 0)
                    index = i;
    }
    if (index < 0 || index >= count)
        return;

    // Adds up the widths in on-screen order until x falls inside a mark column, so it still works
    // after columns were dragged. With widths 0, 30, 30 and 30 for the ids 0 to 3, x = 45 lies in
    // 30 to 59 and hits id 2. The right edge belongs to the next column.
    int hit = 0;
    for (int id = 1; id <= 3 && hit == 0; ++id) {
        int start = 0;
        for (int position = 0; position < GetColumnCount(); ++position) {
            const int width = GetColumnWidth(position, true);
            if (GetColumnId(position, true) == id && x >= start && x < start + width) {
                hit = id;
                break;
            }
            start += width;
        }
    }
    if (hit == 0)
        return;

    // The first study from the chosen one on, wrapping round once, that has the mark.
    AStudy* study = nullptr;
    // With three studies and index 2 the order is 2, 0, 1.
    for (int step = 0; step < count && study == nullptr; ++step) {
        AStudy* candidate = patient->studies[static_cast<std::size_t>((index + step) % count)].get();
        // These tests have to match IsMarkShown, or a click would act on a different mark than the
        // one painted. For Reports any text but "false" counts, while the other two need exactly
        // "true".
        const bool wanted = hit == 1   ? candidate->KeyImages == "true"
                            : hit == 2 ? candidate->Reports != "false" || HasReportObjects(*candidate)
                                       : candidate->Orders == "true";
        if (wanted)
            study = candidate;
    }
    if (study == nullptr)
        return;
    FrameLink* frame = Frame();
    if (frame == nullptr)
        return;
    const bool dicomDir = owner_ != nullptr && owner_->IsDicomDirMode();
    const bool onLine = owner_ != nullptr && owner_->IsOnLine();
    // A null batch means that there is nothing to start. HandOverBatch takes ownership, so the
    // batch must not be used after it.
    const auto startBatch = [&](std::initializer_list<FrameCommandKind> steps) {
        std::unique_ptr<FrameCommandBatch> batch = frame->StartBatch(study);
        if (batch == nullptr)
            return;
        for (FrameCommandKind kind : steps)
            batch->Append(kind);
        frame->HandOverBatch(std::move(batch));
    };
    if (hit == 1) {
        RunKeyImageAction(patient, study, ctrlDown);
    } else if (hit == 2) {
        if (study->Reports != "false") {
            // The batch is handed over before the show message is sent. The on-line and DICOMDIR
            // cases are tested separately, since they need different steps.
            if (onLine)
                startBatch({FrameCommandKind::GetReportFile});
            if (dicomDir)
                startBatch({FrameCommandKind::UpdateStructuredReports, FrameCommandKind::UpdateAttachements});
            platform::SendMessage(FrameHandle(), RWM_SHOW_REPORT_MSG(), static_cast<WPARAM>(controlId_),
                                  reinterpret_cast<LPARAM>(study));
        }
        if (HasReportObjects(*study))
            platform::SendMessage(FrameHandle(), RWM_SHOW_REPORT_MSG(), static_cast<WPARAM>(controlId_),
                                  reinterpret_cast<LPARAM>(study));
    } else {
        if (onLine)
            startBatch({FrameCommandKind::GetOrderFile});
        platform::SendMessage(FrameHandle(), RWM_SHOW_ORDER_MSG(), static_cast<WPARAM>(controlId_),
                              reinterpret_cast<LPARAM>(study));
    }
}

void CVostListCtrlCustom::RunKeyImageAction(APatient* patient, AStudy* study, bool ctrlDown)
{
    // Goes from the least to the most complete local state: a study without loaded series gets the
    // full batch, one without local key objects a shorter one, and one with everything at hand is
    // shown directly. The caller has already made sure that there is a frame.
    FrameLink* frame = Frame();
    const bool dicomDir = owner_ != nullptr && owner_->IsDicomDirMode();
    const bool onLine = owner_ != nullptr && owner_->IsOnLine();
    // The answer is a new array; it is taken back at once so that it is freed exactly once.
    std::unique_ptr<CFrameWndArray> selected(
        reinterpret_cast<CFrameWndArray*>(platform::SendMessage(FrameHandle(), RWM_MONITOR_GET_SELECTED_MSG())));
    // The key images go to the first selected window, or to the list's own frame when there is
    // none.
    FrameLink* target =
        selected != nullptr && !selected->empty() && selected->front() != nullptr ? selected->front() : frame;
    // target was copied out of the array, so freeing the array leaves it usable.
    selected.reset();
    const auto startBatch = [&](std::initializer_list<FrameCommandKind> steps) {
        std::unique_ptr<FrameCommandBatch> batch = frame->StartBatch(study);
        if (batch == nullptr)
            return;
        for (FrameCommandKind kind : steps)
            batch->Append(kind);
        // The display step goes in last, after the steps that supply what it shows.
        batch->AppendDisplayKeyImages(target, ctrlDown);
        frame->HandOverBatch(std::move(batch));
    };
    using K = FrameCommandKind;
    // A DICOMDIR study skips this batch even when its series are not loaded, and goes on to the
    // key object test.
    if (!study->SeriesLoaded && !dicomDir) {
        startBatch({K::GetStudyGlobB, K::UpdateThumbnails, K::UpdateKeyObjects, K::UpdatePSObjects,
                    K::UpdateStructuredReports, K::UpdateAttachements, K::GetReportFile, K::GetOrderFile});
        return;
    }
    if (!patient->AreKeyObjectsLocal(study)) {
        startBatch({K::UpdateKeyObjects, K::UpdatePSObjects, K::UpdateStructuredReports, K::UpdateAttachements});
        return;
    }
    if (onLine)
        platform::SendMessage(target->GetWindowHandle(), RWM_GET_STUDY_DICOM_KEYIMAGE_FILES_MSG(), 0,
                              reinterpret_cast<LPARAM>(study));
    // The list's own frame is exempt: only another window in export mode is refused, with a
    // message to the user.
    if (target->IsCDExportMode() && target != frame) {
        platform::MessageBox("Can't show key images on CD/DVD export window!", "Information",
                             platform::MB_OK | platform::MB_ICONINFORMATION);
        return;
    }
    // Showing at once needs either no presentation states or all of their files. Otherwise the
    // batch at the end updates them first and then displays.
    if (!patient->HasPresentationStates(study) || patient->PresentationStateFilesComplete(study)) {
        platform::SendMessage(target->GetWindowHandle(), RWM_DISPLAY_STUDY_KEY_IMAGES_MSG(), ctrlDown ? 1 : 0,
                              reinterpret_cast<LPARAM>(study));
        target->KeepPatientCopy(patient);
        return;
    }
    startBatch({K::UpdatePSObjects});
}

// ---- sorting ---------------------------------------------------------------------------------

void CVostListCtrlCustom::Sort(int columnId, bool add, bool keepDirection)
{
    // Updates up to three sort keys, the first being the strongest, and then sorts. Without add,
    // the column becomes the one key; with add, it joins the others or changes its own direction.
    try {
        if (!add) {
            // A repeated call for the main column flips it: 4 ascending becomes 4 descending. With
            // keepDirection set, this branch sets ascending even for the column already in use.
            if (columnId != sortIds_[0] || keepDirection) {
                sortIds_[0] = columnId;
                sortAscending_[0] = 1;
            } else {
                sortAscending_[0] = sortAscending_[0] != 0 ? 0 : 1;
            }
            std::fill(sortIds_.begin() + 1, sortIds_.end(), 0);
            std::fill(sortAscending_.begin() + 1, sortAscending_.end(), 0);
        } else {
            // Looks for the column's own slot, then for an empty one. With keys 4, 10, 0, adding 8
            // gives 4, 10, 8.
            int slot = -1;
            for (int i = 0; i < 3 && slot < 0; ++i)
                if (sortIds_[static_cast<std::size_t>(i)] == columnId)
                    slot = i;
            if (slot >= 0) {
                if (!keepDirection)
                    sortAscending_[static_cast<std::size_t>(slot)] ^= 1;
            } else {
                for (int i = 0; i < 3 && slot < 0; ++i)
                    if (sortIds_[static_cast<std::size_t>(i)] == 0)
                        slot = i;
                // No empty slot: the later of two slots that hold the same column.
                for (int later = 1; later < 3 && slot < 0; ++later)
                    for (int earlier = 0; earlier < later && slot < 0; ++earlier)
                        if (sortIds_[static_cast<std::size_t>(earlier)] == sortIds_[static_cast<std::size_t>(later)])
                            slot = later;
                // With three different keys in use no slot is found; the new column is then
                // ignored and the list is sorted by the old keys.
                if (slot >= 0) {
                    sortIds_[static_cast<std::size_t>(slot)] = columnId;
                    sortAscending_[static_cast<std::size_t>(slot)] = 1;
                }
            }
        }
        Sort();
    } catch (const std::exception& e) {
        LogException("Sort(int nColumn, BOOL bAdd, BOOL bNoToggle)", e);
    }
}

// Replaces all keys at once. Entries beyond kSortKeyCount are ignored, and a null array leaves no
// key at all. Directions should be 0 or 1, because the other overload flips them with ^= 1.
void CVostListCtrlCustom::Sort(const int* ids, const unsigned char* ascending, int count)
{
    sortIds_.fill(0);
    sortAscending_.fill(0);
    if (ids != nullptr && ascending != nullptr)
        for (int i = 0; i < std::min(count, kSortKeyCount); ++i) {
            sortIds_[static_cast<std::size_t>(i)] = ids[i];
            sortAscending_[static_cast<std::size_t>(i)] = ascending[i];
        }
    Sort();
}

void CVostListCtrlCustom::Sort()
{
    try {
        std::vector<int> positions;
        std::vector<unsigned char> directions;
        // Collects the columns for the header's sort marks, up to the first empty slot. A key
        // whose column is not in the list gets no mark but still takes part in the comparison.
        for (std::size_t i = 0; i < sortIds_.size() && sortIds_[i] != 0; ++i) {
            const int physical = FindColumnById(sortIds_[i], false);
            if (physical >= 0) {
                positions.push_back(physical);
                directions.push_back(sortAscending_[i]);
            }
        }
        sortHeader_->SetSortColumns(positions.data(), directions.data(), static_cast<int>(positions.size()));

        // The sort texts are made once a row, not once a comparison.
        for (const auto& row : rows_) {
            // One text is made for each slot, so sortTexts can be indexed like sortIds_. Empty
            // slots give empty texts, which compare as equal.
            row->sortTexts.clear();
            for (int id : sortIds_)
                row->sortTexts.push_back(id != 0 ? GetCompareString(row.get(), id) : std::string());
        }
        Model().Sort([this](const platform::ReportRow& a, const platform::ReportRow& b) {
            const auto* first = reinterpret_cast<const LS_item*>(a.data);
            const auto* second = reinterpret_cast<const LS_item*>(b.data);
            // The first key that differs decides. A descending key turns the sign round, and 0
            // means that the rows are equal in all keys.
            for (std::size_t i = 0; i < sortIds_.size(); ++i) {
                const int result = first->sortTexts[i].compare(second->sortTexts[i]);
                if (result != 0)
                    return sortAscending_[i] != 0 ? result : -result;
            }
            return 0;
        });
        // The texts hold for this one sort; the next one makes them anew from the studies as they
        // are then.
        for (const auto& row : rows_)
            row->sortTexts.clear();
    } catch (const std::exception& e) {
        LogException("Sort()", e);
    }
}

// Gives the same order as the comparison in Sort(), but builds the texts on every call. The two
// must be changed together. An exception makes the rows count as equal.
int CVostListCtrlCustom::CompareRows(const LS_item* a, const LS_item* b) const
{
    try {
        for (std::size_t i = 0; i < sortIds_.size(); ++i) {
            const int id = sortIds_[i];
            const std::string first = id != 0 ? GetCompareString(a, id) : std::string();
            const std::string second = id != 0 ? GetCompareString(b, id) : std::string();
            const int result = first.compare(second);
            if (result != 0)
                return sortAscending_[i] != 0 ? result : -result;
        }
        return 0;
    } catch (const std::exception& e) {
        LogException("CompareRows(LPARAM lParam1, LPARAM lParam2)", e);
        return 0;
    }
}

// Turns a cell's value into text whose character order is the wanted sort order. A row without a
// study gives empty text and so comes first when ascending.
std::string CVostListCtrlCustom::GetCompareString(const LS_item* row, int columnId) const
{
    try {
        const AStudy* study = StudyOfRow(row);
        if (study == nullptr)
            return {};
        const APatient& patient = *row->patient;
        switch (columnId) {
        // "A" stands for no mark and "B" for a mark, so ascending puts studies without the mark on
        // top. Here anything but "false" gives "B".
        case 1: return study->KeyImages == "false" ? "A" : "B";
        case 2: return study->Reports == "false" && !HasReportObjects(*study) ? "A" : "B";
        case 3: return study->Orders == "false" ? "A" : "B";
        case 4: return patient.PatientName;
        case 5: return patient.id.GetUID();
        case 6: {
            // FormatDate works on the string it is given, so a copy is passed and the patient's
            // own text stays unchanged.
            std::string date = patient.PatientDOB;
            CUtilities::FormatDate(date);
            return date;
        }
        case 7: return patient.PatientSex;
        case 8: return study->Modality;
        case 9: return study->BodyPart;
        case 10: {
            std::string date = study->StudyDate;
            std::string time = study->StudyTime;
            CUtilities::FormatDate(date);
            FormatTime(time);
            // The date stands in front, so the time decides only between studies of the same day.
            return date + time;
        }
        // Zeros in front make text order follow number order: "000007" comes before "000042",
        // while "7" would come after "42". This holds up to 999999. Empty text counts as 0.
        case 11: return Formatted("%06d", std::atoi(patient.PatientStudyCount.c_str()));
        case 12: return study->id.GetServerNick();
        case 13: {
            const CFacility facility = study->id.GetFacility();
            // The second name is preferred; the first is the fallback when it is empty.
            return !facility.GetSecondName().empty() ? facility.GetSecondName() : facility.GetName();
        }
        case 14: return study->StudyStatus;
        case 15: return GetLoadStateText(study->DownloadState);
        case 16: return study->AccessionNumber;
        case 17: return Formatted("%06d", std::atoi(study->StudyImages.c_str()));
        case 18: return Formatted("%d", PriorityRank(study->Priority));
        // The width of 2 pads with a blank, which sorts before digits, so " 9" comes before "10".
        case 19: return Formatted("%2d", study->PowerModeStatus);
        case 20: return study->Physician;
        default: return {};
        }
    } catch (const std::exception& e) {
        LogException("GetCompareString(LS_item* pItem, int nColumn)", e);
        return {};
    }
}

// Also serves as the sort text of column 15, so ascending gives Done, Local, Remote, Viewed and
// not the order of the state numbers. Those numbers are the same ones CacheStateColour uses.
std::string CVostListCtrlCustom::GetLoadStateText(int state)
{
    switch (state) {
    case 1: return "Local";
    case 2: return "Viewed";
    case 3: return "Done";
    default: return gIsOnline ? "Remote" : "Local/Remote";
    }
}

// ---- colours and fonts -----------------------------------------------------------------------

void CVostListCtrlCustom::SetHighlightColors(COLORREF background, COLORREF text)
{
    highlight_ = ToQColor(background);
    highlightText_ = ToQColor(text);
    viewport()->update();
}

void CVostListCtrlCustom::SetTextBkColor(COLORREF colour)
{
    textBackground_ = ToQColor(colour);
    // The palette is changed too, because the area without rows is filled with its Base colour and
    // not by the delegate.
    QPalette colours = palette();
    colours.setColor(QPalette::Base, textBackground_);
    setPalette(colours);
    viewport()->update();
}

void CVostListCtrlCustom::SetTextColor(COLORREF colour)
{
    text_ = ToQColor(colour);
    viewport()->update();
}

// The images belong to the mark columns in order: the first to id 1, the third to id 3.
void CVostListCtrlCustom::SetMarkImages(std::vector<QPixmap> images)
{
    markImages_ = std::move(images);
    viewport()->update();
}

// A missing study has no marks, so paint may pass the result of StudyOfRow without testing it.
bool CVostListCtrlCustom::IsMarkShown(const AStudy* study, int columnId) const
{
    if (study == nullptr)
        return false;
    switch (columnId) {
    case 1: return study->KeyImages == "true";
    case 2: return study->Reports != "false" || HasReportObjects(*study);
    case 3: return study->Orders == "true";
    default: return false;
    }
}

// Returns a pointer into one of the two records, or null when neither sets a font. It holds while
// that record lives and its stored fonts are not reset.
const QFont* CVostListCtrlCustom::FontOf(LS_item* style, LS_item* rowWide) const
{
    const auto own = [this](LS_item* record) -> const QFont* {
        if (record == nullptr || (record->styleFlags & LS_item::kFontFlags) == 0)
            return nullptr;
        // The font is made once and kept in the record. Code that changes the font flags later
        // must also clear styleFont, and any mergedFont built from it, or the old look stays.
        if (!record->styleFont) {
            QFont made = baseFont_;
            made.setWeight((record->styleFlags & LS_item::kBold) != 0 ? QFont::Bold : QFont::Normal);
            made.setItalic((record->styleFlags & LS_item::kItalic) != 0);
            made.setUnderline((record->styleFlags & LS_item::kUnderline) != 0);
            made.setStrikeOut((record->styleFlags & LS_item::kStrikeOut) != 0);
            record->styleFont = made;
        }
        return &*record->styleFont;
    };
    const QFont* styleFont = own(style);
    const QFont* rowFont = own(rowWide);
    if (styleFont == nullptr || rowFont == nullptr)
        return styleFont != nullptr ? styleFont : rowFont;
    if (!style->mergedFont) {
        // The base font, then what the row-wide font changes, then what the style font changes.
        QFont merged = baseFont_;
        const auto apply = [&merged, this](const QFont& from) {
            // Only what differs from the base font is carried over, so a bold row font and an
            // italic cell font give bold italic. It also means that a cell font equal to the base
            // in some point does not undo the row's choice there.
            if (from.weight() != baseFont_.weight())
                merged.setWeight(from.weight());
            if (from.italic() != baseFont_.italic())
                merged.setItalic(from.italic());
            if (from.underline() != baseFont_.underline())
                merged.setUnderline(from.underline());
            if (from.strikeOut() != baseFont_.strikeOut())
                merged.setStrikeOut(from.strikeOut());
        };
        apply(*rowFont);
        apply(*styleFont);
        style->mergedFont = merged;
    }
    return &*style->mergedFont;
}

// Settles a cell's look in layers: the list's colours, then the row-wide style, then the cell's
// own, and last the colours for the study's state. A null row gives an empty style, for which the
// delegate falls back to the list's colours.
platform::CellStyle CVostListCtrlCustom::StyleOfCell(const LS_item* row, int rowIndex, int column) const
{
    platform::CellStyle cell;
    if (row == nullptr)
        return cell;
    const bool selected = selectionModel() != nullptr && selectionModel()->isRowSelected(rowIndex, QModelIndex());
    // In the hidden column the row's record is its own cell style. The const_cast is needed
    // because FontOf stores the fonts it makes in the records.
    LS_item* style = column == 0 ? const_cast<LS_item*>(row)
                     : static_cast<std::size_t>(column) <= row->cells.size()
                         ? row->cells[static_cast<std::size_t>(column) - 1].get()
                         : nullptr;
    LS_item* rowWide = row->rowStyle.get();
    LS_item* fontStyle = style;
    LS_item* fontRowWide = rowWide;
    if (selected) {
        // For a selected row the colours come from the selected styles alone, so a missing one
        // leaves the highlight colours. Fonts differ: the normal font stays unless the selected
        // style has a font marker.
        const auto selectedOf = [](LS_item* record) {
            return record != nullptr ? record->selectedStyle.get() : nullptr;
        };
        style = selectedOf(style);
        rowWide = selectedOf(rowWide);
        const auto markedOr = [](LS_item* chosen, LS_item* normal) {
            return chosen != nullptr && !chosen->selectionFontMarker.empty() ? chosen : normal;
        };
        fontStyle = markedOr(style, fontStyle);
        fontRowWide = markedOr(rowWide, fontRowWide);
    }
    QColor text = selected ? highlightText_ : text_;
    QColor background = selected ? highlight_ : textBackground_;
    // kNoRowStyle stops the row-wide colours for this cell, but not the row-wide font, which is
    // passed to FontOf regardless.
    const bool inherit = style == nullptr || (style->styleFlags & LS_item::kNoRowStyle) == 0;
    if (style != nullptr && (style->styleFlags & LS_item::kOwnTextColour) != 0)
        text = ToQColor(style->textColour);
    else if (inherit && rowWide != nullptr && (rowWide->styleFlags & LS_item::kOwnTextColour) != 0)
        text = ToQColor(rowWide->textColour);
    if (style != nullptr && (style->styleFlags & LS_item::kOwnBackground) != 0)
        background = ToQColor(style->backgroundColour);
    else if (inherit && rowWide != nullptr && (rowWide->styleFlags & LS_item::kOwnBackground) != 0)
        background = ToQColor(rowWide->backgroundColour);
    if (const QFont* font = FontOf(fontStyle, fontRowWide))
        cell.font = *font;

    const AStudy* study = StudyOfRow(row);
    const bool dicomDir = owner_ != nullptr && owner_->IsDicomDirMode();
    // The test against highlight_ leaves a normally highlighted row alone. A selected style with
    // another background does not match it, so there the state colours still apply.
    if (study != nullptr && background != highlight_ && !dicomDir &&
        static_cast<std::size_t>(column) < columns_.size()) {
        // The cache-state column comes first, so it shows its own colour even for an urgent or
        // held study, and its text colour is kept.
        if (columns_[static_cast<std::size_t>(column)]->columnId == 15) {
            background = CacheStateColour(study->DownloadState);
        } else if (study->UrgentActionNeeded) {
            background = QColor(255, 160, 122);
            text = Qt::black;
        } else if (!study->Held.empty()) {
            background = QColor(255, 255, 0);
        } else if (study->DiscordanceCode == 1) {
            background = QColor(64, 224, 208);
            text = Qt::black;
        } else if (study->DiscordanceCode == 2) {
            background = QColor(175, 238, 238);
            text = Qt::black;
        } else if (study->DiscordanceCode == 3 || study->DiscordanceCode == 4) {
            background = QColor(255, 99, 71);
            text = Qt::black;
        }
    }
    cell.text = text;
    cell.background = background;
    return cell;
}
