/*
 * Shows the queued, running and failed series downloads in a modal sheet and turns its buttons
 * into messages to the main window. A timer drives the page: a tick fetches fresh rows from the
 * row source, sorts them, merges in the finished-image counts kept per series and puts the result
 * into the table model, from which the delegate paints the progress cell. The statistics use
 * totals the refresh computes and the buttons depend on the selection it restores, so the order is
 * refresh, statistics, buttons. The button handlers end with the same three steps.
 */
#include "net/NetworkQueuePage.h"

#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "foundation/UtilitiesMisc.h"
#include "net/NetManager.h"
#include "platform/Tick.h"

#include <QDialog>
#include <QHeaderView>
#include <QImage>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

using platform::DialogControl;
using platform::DialogControlKind;
using platform::IDC_STATIC;

// The id is registered on the first call and kept in a function-local static, so later calls
// return the same number. It is a run-time value and cannot serve as a case label. The three
// functions below work the same way.
platform::UINT RWM_DOWNLOAD_MANAGER_POP_ALL_MSG()
{
    static const platform::UINT id = platform::RegisterMessage("RWM_DOWNLOAD_MANAGER_POP_ALL_MSG");
    return id;
}
platform::UINT RWM_DOWNLOAD_MANAGER_POP_ALL_FOR_SERIES_MSG()
{
    static const platform::UINT id = platform::RegisterMessage("RWM_DOWNLOAD_MANAGER_POP_ALL_FOR_SERIES_MSG");
    return id;
}
platform::UINT RWM_DOWNLOAD_MANAGER_MOVE_SERIES_TO_HEAD_MSG()
{
    static const platform::UINT id = platform::RegisterMessage("RWM_DOWNLOAD_MANAGER_MOVE_SERIES_TO_HEAD_MSG");
    return id;
}
platform::UINT RWM_DOWNLOAD_MANAGER_LOAD_AGAIN_SERIES_MSG()
{
    static const platform::UINT id = platform::RegisterMessage("RWM_DOWNLOAD_MANAGER_LOAD_AGAIN_SERIES_MSG");
    return id;
}

// Parts that are zero are left out: 3725 gives "1 h 2 min 5 sec", 3600 gives "1 h " with its
// trailing blank. Zero and negative values give an empty text, which blanks the label it is meant
// for.
std::string FormatDuration(int seconds)
{
    if (seconds <= 0)
        return std::string();
    const int hours = seconds / 3600;
    // Whole minutes less those already counted as hours: 3725 / 60 is 62, less 60 leaves 2.
    const int minutes = seconds / 60 - hours * 60;
    const int rest = seconds % 60;
    std::string text;
    if (hours > 0)
        text += StrFormat("%d h ", hours);
    if (minutes > 0)
        text += StrFormat("%d min ", minutes);
    if (rest > 0)
        text += StrFormat("%d sec", rest);
    return text;
}

// Built once, on the first call. The "Send again" and "Move on top" buttons share one place at
// 519, 43, so at most one of them may be visible; UpdateButtons sees to that.
const platform::DialogTemplate& NetworkQueueDialogTemplate()
{
    static const platform::DialogTemplate dialog{
        IDD_NETWORK_QUEUE,
        589,
        263,
        {
            {IDC_NETWORK_QUEUE_LIST, DialogControlKind::ListView, 7, 7, 503, 194, "", false, false},
            {IDC_NETWORK_QUEUE_REMOVE_ALL, DialogControlKind::Button, 519, 6, 63, 14, "Remove All", false, false},
            {IDC_NETWORK_QUEUE_REMOVE_SELECTED, DialogControlKind::Button, 519, 25, 63, 14, "Remove selected", false,
             false},
            {IDC_NETWORK_QUEUE_SEND_AGAIN, DialogControlKind::Button, 519, 43, 63, 14, "Send again", true, false},
            {IDC_NETWORK_QUEUE_MOVE_ON_TOP, DialogControlKind::Button, 519, 43, 63, 14, "Move on top", true, false},
            {IDC_STATIC, DialogControlKind::GroupBox, 7, 209, 284, 47, "Statistics", false, false},
            {IDC_STATIC, DialogControlKind::Label, 14, 222, 58, 8, "Estimated time:", false, false},
            {IDC_NETWORK_QUEUE_ESTIMATED, DialogControlKind::Label, 74, 222, 72, 8, "", false, false},
            {IDC_STATIC, DialogControlKind::Label, 14, 238, 58, 8, "Images left:", false, false},
            {IDC_NETWORK_QUEUE_IMAGES_LEFT, DialogControlKind::Label, 74, 238, 72, 8, "", false, false},
            {IDC_STATIC, DialogControlKind::Label, 150, 222, 52, 8, "Elapsed time:", false, false},
            {IDC_NETWORK_QUEUE_ELAPSED, DialogControlKind::Label, 204, 222, 82, 8, "", false, false},
            {IDC_STATIC, DialogControlKind::Label, 150, 238, 52, 8, "Errors count:", false, false},
            {IDC_NETWORK_QUEUE_ERRORS, DialogControlKind::Label, 204, 238, 82, 8, "", false, false},
            {IDC_NETWORK_QUEUE_ERROR_CAPTION, DialogControlKind::Label, 306, 209, 204, 8, "Error description:", false,
             false},
            {IDC_NETWORK_QUEUE_ERROR_TEXT, DialogControlKind::MultiLineEdit, 306, 221, 204, 34, "", false, true},
        }};
    return dialog;
}

namespace {

const QColor kWhiteColour(255, 255, 255);
const QColor kErrorColour(255, 0, 0);
const QColor kProgressColour(0, 0, 255);

// The row images, by kind: a red disc with a bar (error), a blue triangle (running), a grey
// square (queued).
QPixmap RowImage(int kind)
{
    QPixmap image(16, 16);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    switch (kind) {
    case LOAD_STATUS_ERROR:
        painter.setBrush(kErrorColour);
        painter.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        painter.setBrush(kWhiteColour);
        painter.drawRect(QRectF(4, 7, 8, 2));
        break;
    case LOAD_STATUS_RUNNING: {
        painter.setBrush(kProgressColour);
        const QPointF arrow[3] = {QPointF(4, 2), QPointF(13, 8), QPointF(4, 14)};
        painter.drawPolygon(arrow, 3);
        break;
    }
    default:
        painter.setBrush(QColor(128, 128, 128));
        painter.drawRect(QRectF(3, 3, 10, 10));
        break;
    }
    return image;
}

// The images are made on the first call and not at program start, because a QPixmap needs the GUI
// application to exist. The kind is the array index, so the order here must follow the values of
// the LOAD_STATUS constants; a kind outside 0 to 2 gets the nearest image.
const QPixmap& RowImageOf(int kind)
{
    static const QPixmap images[3] = {RowImage(LOAD_STATUS_ERROR), RowImage(LOAD_STATUS_RUNNING),
                                      RowImage(LOAD_STATUS_QUEUED)};
    return images[std::clamp(kind, 0, 2)];
}

// QString::fromStdString expects UTF-8, hence the conversion first.
QString ToQString(const std::string& text)
{
    return QString::fromStdString(TextToUtf8(text));
}

// Draws the progress cell into an image of the cell's size, then copies it to the list.
class ProgressDelegate : public QStyledItemDelegate {
public:
    // Only a reference to the model is kept, so the model must outlive the delegate.
    ProgressDelegate(const NetworkQueueModel& model, QObject* parent) : QStyledItemDelegate(parent), model_(model) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const LoadStatusItem* row = model_.Row(index.row());
        // Other columns, rows the model no longer has and empty cells go to the standard painting;
        // an image of size zero could not be painted on.
        if (index.column() != NetworkQueueModel::kProgressColumn || row == nullptr || option.rect.isEmpty()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        const QRect cell(QPoint(0, 0), option.rect.size());
        QImage image(cell.size(), QImage::Format_RGB32);
        // The whole cell is filled with white and the base class is not called, so a selected row
        // shows no highlight here.
        image.fill(kWhiteColour);
        QPainter off(&image);
        off.setFont(option.font);
        if (row->kind == LOAD_STATUS_ERROR) {
            off.setPen(kErrorColour);
            off.drawText(cell, Qt::AlignCenter, QString::number(row->total));
        } else {
            const QString text = QStringLiteral("%1 of %2").arg(row->doneCount).arg(row->total);
            int filled = 0;
            // The filled width is the done share of the cell: 3 of 12 in a cell 100 wide gives 25.
            // The product is formed in 64 bits so that it cannot overflow, the clamp keeps the bar
            // inside the cell, and a total of 0 leaves it empty instead of dividing by zero.
            if (row->total > 0)
                filled = static_cast<int>(static_cast<long long>(cell.width()) *
                                          std::clamp(row->doneCount, 0, row->total) / row->total);
            const QRect left(0, 0, filled, cell.height());
            const QRect right(filled, 0, cell.width() - filled, cell.height());
            off.fillRect(left, kProgressColour);
            // The same text is drawn twice at the same place, blue clipped to the empty part and
            // white clipped to the filled part, so a letter crossing the edge of the bar changes
            // colour at that edge.
            off.setClipRect(right);
            off.setPen(kProgressColour);
            off.drawText(cell, Qt::AlignCenter, text);
            if (filled > 0) {
                off.setClipRect(left);
                off.setPen(kWhiteColour);
                off.drawText(cell, Qt::AlignCenter, text);
            }
        }
        off.end();
        painter->drawImage(option.rect.topLeft(), image);
    }

private:
    const NetworkQueueModel& model_;
};

// Sorts by kind, then server and site ascending, then series UID descending; the names are
// compared without regard to case. Equal rows must yield false, as std::stable_sort needs a strict
// order.
bool RowOrder(const LoadStatusItem& a, const LoadStatusItem& b)
{
    if (a.kind != b.kind)
        return a.kind < b.kind;
    if (const int c = CompareNoCase(a.serverNickname, b.serverNickname); c != 0)
        return c < 0;
    if (const int c = CompareNoCase(a.facilityKey, b.facilityKey); c != 0)
        return c < 0;
    return CompareNoCase(a.seriesUID, b.seriesUID) > 0;
}

SeriesQueueKey KeyOf(const LoadStatusItem& row)
{
    return SeriesQueueKey{row.seriesUID, row.facilityKey, row.serverNickname};
}

}  // namespace

// ---- the model ------------------------------------------------------------------------------------------------

int NetworkQueueModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int NetworkQueueModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumnCount;
}

// Column 0 carries just the icon, and column 1 the zero-based row number in the sorted list. A row
// outside the list gives an empty value.
QVariant NetworkQueueModel::data(const QModelIndex& index, int role) const
{
    const LoadStatusItem* row = Row(index.row());
    if (row == nullptr)
        return QVariant();
    if (role == Qt::DecorationRole && index.column() == 0)
        return RowImageOf(row->kind);
    if (role != Qt::DisplayRole)
        return QVariant();
    switch (index.column()) {
    case 1: return QString::number(index.row());
    case 2: return ToQString(row->patientName);
    case 3: return ToQString(row->patientID);
    case 4: return ToQString(row->studyDescription);
    case 5: return ToQString(row->seriesDescription);
    case 6: return QStringLiteral("%1 of %2").arg(row->count).arg(row->total);
    case 7: return ToQString(row->serverNickname);
    default: return QVariant();
    }
}

QVariant NetworkQueueModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const char* const headers[kColumnCount] = {
        "",           "#", "Patient Name", "Patient ID", "Study Description", "Series Description", "Images count",
        "Server name"};
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumnCount)
        return QVariant();
    return QString::fromLatin1(headers[section]);
}

// The begin and end calls must enclose the change of rows_, and their last index is inclusive:
// going from 2 to 5 rows announces 2 to 4. New rows are blank until UpdateRow fills them; a
// negative count is taken as 0.
void NetworkQueueModel::SetRowCount(int count)
{
    const int current = static_cast<int>(rows_.size());
    count = std::max(count, 0);
    if (count > current) {
        beginInsertRows(QModelIndex(), current, count - 1);
        while (static_cast<int>(rows_.size()) < count)
            rows_.push_back(std::make_unique<LoadStatusItem>());
        endInsertRows();
    } else if (count < current) {
        beginRemoveRows(QModelIndex(), count, current - 1);
        rows_.resize(static_cast<std::size_t>(count));
        endRemoveRows();
    }
}

// Grows the list when the index lies past its end. A row equal to the one held causes no
// dataChanged, so a timer tick without news does not repaint it.
void NetworkQueueModel::UpdateRow(const LoadStatusItem& row, int i)
{
    if (i < 0)
        return;
    if (i >= static_cast<int>(rows_.size()))
        SetRowCount(i + 1);
    LoadStatusItem& item = *rows_[static_cast<std::size_t>(i)];
    if (item == row)
        return;
    item = row;
    emit dataChanged(index(i, 0), index(i, kColumnCount - 1));
}

// The model keeps ownership. The pointer stays good while the list grows, since the items are held
// by unique_ptr, but not after its row is removed; UpdateRow overwrites the object in place.
const LoadStatusItem* NetworkQueueModel::Row(int i) const
{
    if (i < 0 || i >= static_cast<int>(rows_.size()))
        return nullptr;
    return rows_[static_cast<std::size_t>(i)].get();
}

void NetworkQueueModel::Clear()
{
    SetRowCount(0);
}

// ---- the page -------------------------------------------------------------------------------------------------

CNetworkQueueDlg::RowSource CNetworkQueueDlg::NetManagerRows()
{
    // With false both calls append the rows of the server managers, so those of the main and
    // forward managers, the upload side, are not listed.
    return [](LoadStatusItemList& errors, LoadStatusItemList& status) {
        NetManager::GetErrorQueueItemList(errors, false);
        NetManager::GetLoadStatusItemList(status, false);
    };
}

// Builds the controls and connections only; the first refresh and the timer wait for OnInitDialog.
CNetworkQueueDlg::CNetworkQueueDlg(std::string caption, platform::WindowHandle mainWindow, RowSource rows,
                                   QWidget* parent)
    : QWidget(parent), caption_(std::move(caption)), mainWindow_(mainWindow), rows_(std::move(rows)), messages_(this)
{
    platform::BuildDialogFromTemplate(*this, NetworkQueueDialogTemplate());
    list_ = platform::GetDlgItemAs<QTableView>(*this, IDC_NETWORK_QUEUE_LIST);
    removeSelected_ = platform::GetDlgItemAs<QPushButton>(*this, IDC_NETWORK_QUEUE_REMOVE_SELECTED);
    removeAll_ = platform::GetDlgItemAs<QPushButton>(*this, IDC_NETWORK_QUEUE_REMOVE_ALL);
    sendAgain_ = platform::GetDlgItemAs<QPushButton>(*this, IDC_NETWORK_QUEUE_SEND_AGAIN);
    moveOnTop_ = platform::GetDlgItemAs<QPushButton>(*this, IDC_NETWORK_QUEUE_MOVE_ON_TOP);
    errorCaption_ = platform::GetDlgItemAs<QLabel>(*this, IDC_NETWORK_QUEUE_ERROR_CAPTION);
    errorText_ = platform::GetDlgItemAs<QPlainTextEdit>(*this, IDC_NETWORK_QUEUE_ERROR_TEXT);

    list_->setModel(&model_);
    // setItemDelegate does not take ownership, so the list is made the parent and deletes the
    // delegate with itself.
    list_->setItemDelegate(new ProgressDelegate(model_, list_));
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setShowGrid(true);
    list_->setWordWrap(false);
    list_->setIconSize(QSize(16, 16));
    list_->horizontalHeader()->setStretchLastSection(false);
    // The icon and "#" columns are narrower than a header section's usual minimum.
    list_->horizontalHeader()->setMinimumSectionSize(16);
    list_->horizontalHeader()->setHighlightSections(false);
    list_->verticalHeader()->setDefaultSectionSize(std::max(18, list_->fontMetrics().height() + 4));

    // The selection model exists only once setModel has run, so this connection must come after
    // it. While RefreshRows changes the rows, the signals are ignored; its callers update the
    // buttons once afterwards.
    QObject::connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!refreshing_)
            UpdateButtons();
    });
    QObject::connect(removeSelected_, &QPushButton::clicked, this, [this] { OnRemoveSelected(); });
    QObject::connect(removeAll_, &QPushButton::clicked, this, [this] { OnRemoveAll(); });
    QObject::connect(sendAgain_, &QPushButton::clicked, this, [this] { OnLoadAgain(); });
    QObject::connect(moveOnTop_, &QPushButton::clicked, this, [this] { OnMoveOnTop(); });
    messages_.OnMessage(platform::WM_TIMER, [this](platform::WPARAM timerId, platform::LPARAM) {
        OnTimer(timerId);
        return platform::LRESULT{0};
    });
}

// OnDestroy comes first, as it needs the message handle to stop the timer.
CNetworkQueueDlg::~CNetworkQueueDlg()
{
    OnDestroy();
    messages_.DestroyHandle();
    // The list goes before the model it shows.
    delete list_;
    list_ = nullptr;
}

// Runs once; a second call, or one after OnDestroy, does nothing. The start tick taken here is the
// zero point of the elapsed time and of the download rate.
void CNetworkQueueDlg::OnInitDialog()
{
    if (initialised_ || destroyed_)
        return;
    initialised_ = true;
    for (int column = 0; column < NetworkQueueModel::kColumnCount; ++column)
        list_->setColumnWidth(column, NetworkQueueModel::kColumnWidths[column]);
    startTick_ = platform::GetTickCount();
    RefreshRows();
    UpdateStatistics(true);
    UpdateButtons();
    timerRunning_ = messages_.SetTimer(kNetworkQueueTimerId, kNetworkQueueTimerPeriodMs);
}

// Rows, elapsed time and counts are renewed on each tick, the estimated time only on every fourth,
// after which the tick counter starts again at 0.
void CNetworkQueueDlg::OnTimer(platform::WPARAM timerId)
{
    if (timerId != kNetworkQueueTimerId || destroyed_)
        return;
    ++timerTicks_;
    RefreshRows();
    if (timerTicks_ % 4 == 0) {
        UpdateStatistics(true);
        timerTicks_ = 0;
    } else {
        UpdateStatistics(false);
    }
    UpdateButtons();
}

// Reached both when the sheet finishes and from the destructor, so a repeated call returns at
// once. The page cannot be initialised again afterwards.
void CNetworkQueueDlg::OnDestroy()
{
    if (destroyed_)
        return;
    destroyed_ = true;
    if (timerRunning_)
        messages_.KillTimer(kNetworkQueueTimerId);
    timerRunning_ = false;
    // Stays set from here on, so the selection change caused by emptying the model does not reach
    // UpdateButtons.
    refreshing_ = true;
    model_.Clear();
    progress_.clear();
    selectedRows_.clear();
}

std::string CNetworkQueueDlg::ProgressKey(const std::string& serverNickname, const std::string& facilityKey,
                                          const std::string& seriesUid)
{
    // A separator keeps "A1"+"2" and "A"+"12" apart.
    return serverNickname + '\x1f' + facilityKey + '\x1f' + seriesUid;
}

// Counts only for series that RefreshRows has already listed, as that is where records are made;
// otherwise it returns false and the images are not counted. The parameter order differs from that
// of ProgressKey, and since all three are strings the compiler does not notice a swap.
bool CNetworkQueueDlg::AddFinishedImages(const std::string& seriesUid, const std::string& serverNickname,
                                         const std::string& facilityKey, int n)
{
    const auto found = progress_.find(ProgressKey(serverNickname, facilityKey, seriesUid));
    if (found == progress_.end())
        return false;
    found->second.doneCount += n;
    return true;
}

// Sorted because the selection model promises no order, while UpdateButtons takes the front as the
// topmost row and the handlers walk from the bottom up.
std::vector<int> CNetworkQueueDlg::CurrentSelection() const
{
    std::vector<int> rows;
    for (const QModelIndex& index : list_->selectionModel()->selectedRows())
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Replaces the selection. Rows past the end move to the last one: row 4 in a list shrunk to 3 rows
// becomes row 2. An empty input or an empty list clears the selection.
void CNetworkQueueDlg::Select(const std::vector<int>& rows)
{
    const int count = model_.rowCount();
    QItemSelection selection;
    for (int row : rows) {
        if (count == 0)
            break;
        const int target = std::clamp(row, 0, count - 1);
        selection.select(model_.index(target, 0), model_.index(target, NetworkQueueModel::kColumnCount - 1));
    }
    list_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

// The selection is kept by row number and not by series, so it can rest on another series when the
// order changes. An exception is logged and the next tick tries again; refreshing_ is reset on
// both ways out, or later clicks would no longer update the buttons.
void CNetworkQueueDlg::RefreshRows()
{
    if (destroyed_)
        return;
    try {
        refreshing_ = true;
        const std::vector<int> remembered = CurrentSelection();
        LoadStatusItemList rows;
        LoadStatusItemList status;
        if (rows_)
            rows_(rows, status);
        // Errors are put in front of the status rows, and the stable sort keeps that sequence for
        // rows that compare equal.
        rows.insert(rows.end(), std::make_move_iterator(status.begin()), std::make_move_iterator(status.end()));
        imagesLeft_ = 0;
        errorTotal_ = 0;
        std::stable_sort(rows.begin(), rows.end(), RowOrder);

        model_.SetRowCount(static_cast<int>(rows.size()));
        for (std::size_t i = 0; i < rows.size(); ++i) {
            LoadStatusItem& row = rows[i];
            // Makes the record when the series is listed for the first time. The key has no kind,
            // so an error row and a status row of one series share a record.
            const SeriesProgress& record = progress_[ProgressKey(row.serverNickname, row.facilityKey, row.seriesUID)];
            row.doneCount = record.doneCount;
            // The queue reports only what is still waiting, so the finished images are added back
            // to keep the total steady: 8 waiting and 4 done give 12, as do 5 waiting and 7 done.
            // An error row shows just its failed images.
            row.total = row.kind == LOAD_STATUS_ERROR ? row.count : row.count + record.doneCount;
            // Error rows count as images left too, besides being summed in errorTotal_.
            imagesLeft_ += row.count;
            if (row.kind == LOAD_STATUS_ERROR)
                errorTotal_ += row.count;
            model_.UpdateRow(row, static_cast<int>(i));
        }
        Select(remembered);
        refreshing_ = false;
    } catch (const std::exception& e) {
        refreshing_ = false;
        VQ_LOG(LOG_ERROR, "Exception in CNetworkQueueDlg::RefreshRows: %s", e.what());
    }
}

// An id without a label is passed over. The texts set here are plain ASCII, so they need no
// conversion.
void CNetworkQueueDlg::SetLabel(int id, const std::string& text)
{
    if (auto* label = platform::GetDlgItemAs<QLabel>(*this, id))
        label->setText(QString::fromStdString(text));
}

// Uses the totals of the last RefreshRows. Without the estimate flag the estimated time keeps its
// old text, unless nothing is left, which blanks both times.
void CNetworkQueueDlg::UpdateStatistics(bool withEstimate)
{
    if (destroyed_)
        return;
    int done = 0;
    // Records outlive their rows, so series that have finished and left the list still count as
    // done.
    for (const auto& [key, record] : progress_)
        done += record.doneCount;
    const int left = imagesLeft_;
    if (left != 0) {
        const double elapsed = platform::TicksSince(startTick_) / 1000.0;
        if (withEstimate) {
            // Images per second since the page opened: 40 done in 20 s is a rate of 2, so 30 left
            // give "15 sec". With no time passed or nothing done there is no rate to divide by,
            // and the label stays blank.
            const double rate = elapsed == 0 ? 0 : done / elapsed;
            if (elapsed == 0 || rate == 0)
                SetLabel(IDC_NETWORK_QUEUE_ESTIMATED, std::string());
            else
                SetLabel(IDC_NETWORK_QUEUE_ESTIMATED, FormatDuration(CUtilities::RoundHalfAway(left / rate)));
        }
        SetLabel(IDC_NETWORK_QUEUE_ELAPSED, FormatDuration(CUtilities::RoundHalfAway(elapsed)));
    } else {
        SetLabel(IDC_NETWORK_QUEUE_ESTIMATED, std::string());
        SetLabel(IDC_NETWORK_QUEUE_ELAPSED, std::string());
    }
    SetLabel(IDC_NETWORK_QUEUE_IMAGES_LEFT, StrFormat("%d of %d", left, left + done));
    SetLabel(IDC_NETWORK_QUEUE_ERRORS, StrFormat("%d", errorTotal_));
}

// Saves the selection for the button handlers and lets its topmost row alone decide which of the
// two shared-place buttons shows and whether the error text is visible.
void CNetworkQueueDlg::UpdateButtons()
{
    if (destroyed_)
        return;
    selectedRows_ = CurrentSelection();
    removeSelected_->setEnabled(!selectedRows_.empty());
    const LoadStatusItem* first = selectedRows_.empty() ? nullptr : model_.Row(selectedRows_.front());
    if (first == nullptr) {
        sendAgain_->hide();
        moveOnTop_->hide();
    } else if (first->kind == LOAD_STATUS_ERROR) {
        sendAgain_->show();
        // Replaces the template's caption "Send again".
        if (sendAgain_->text() != QStringLiteral("Load again"))
            sendAgain_->setText(QStringLiteral("Load again"));
        moveOnTop_->hide();
        errorCaption_->show();
        errorText_->show();
        std::string text = first->messageText;
        ReplaceAll(text, "\n", "\r\n");
        // The text is set only when it differs from the last one, because setPlainText resets the
        // cursor and scroll position and this code runs on every tick.
        if (text != errorTextValue_) {
            errorTextValue_ = text;
            errorText_->setPlainText(QString::fromStdString(TextToUtf8(text)));
        }
        // Leaves before the lines at the end, which hide the error text for all other cases.
        return;
    } else {
        sendAgain_->hide();
        moveOnTop_->show();
    }
    errorCaption_->hide();
    errorText_->hide();
}

void CNetworkQueueDlg::OnRemoveSelected()
{
    for (auto it = selectedRows_.rbegin(); it != selectedRows_.rend(); ++it) {
        const LoadStatusItem* row = model_.Row(*it);
        if (row == nullptr)
            continue;
        // The message carries the address of this local key, so it has to be sent and not posted:
        // the key is gone at the end of the loop pass. An lParam of 1 marks an error row.
        SeriesQueueKey key = KeyOf(*row);
        const platform::LPARAM errorRow = row->kind == LOAD_STATUS_ERROR ? 1 : 0;
        // The removed series no longer counts as done; if it is still listed at the next refresh
        // it starts with a new record.
        progress_.erase(ProgressKey(row->serverNickname, row->facilityKey, row->seriesUID));
        platform::SendMessage(mainWindow_, RWM_DOWNLOAD_MANAGER_POP_ALL_FOR_SERIES_MSG(),
                              reinterpret_cast<platform::WPARAM>(&key), errorRow);
    }
    RefreshRows();
    UpdateStatistics(true);
    UpdateButtons();
}

void CNetworkQueueDlg::OnRemoveAll()
{
    // Cleared before the refresh, which then makes new records for whatever is still listed.
    progress_.clear();
    platform::SendMessage(mainWindow_, RWM_DOWNLOAD_MANAGER_POP_ALL_MSG(), 0, 0);
    platform::SendMessage(mainWindow_, RWM_DOWNLOAD_MANAGER_POP_ALL_MSG(), 0, 1);
    RefreshRows();
    UpdateStatistics(true);
    UpdateButtons();
}

// Sends from the bottom up because each message asks for the head of the queue: rows 2 and 5 go
// out as 5, then 2, which leaves 2 in front. Error rows in the selection are skipped.
void CNetworkQueueDlg::OnMoveOnTop()
{
    int sent = 0;
    for (auto it = selectedRows_.rbegin(); it != selectedRows_.rend(); ++it) {
        const LoadStatusItem* row = model_.Row(*it);
        if (row == nullptr || row->kind == LOAD_STATUS_ERROR)
            continue;
        SeriesQueueKey key = KeyOf(*row);
        platform::SendMessage(mainWindow_, RWM_DOWNLOAD_MANAGER_MOVE_SERIES_TO_HEAD_MSG(),
                              reinterpret_cast<platform::WPARAM>(&key), 0);
        ++sent;
    }
    // As many rows from the top are selected as series were sent; with none sent the selection is
    // cleared. This must follow the loop, since the selection signal runs UpdateButtons, which
    // replaces the selectedRows_ being walked above.
    std::vector<int> first;
    for (int i = 0; i < sent && i < model_.rowCount(); ++i)
        first.push_back(i);
    Select(first);
    // NoUpdate moves the current cell to the first row without touching the selection just made.
    if (!first.empty())
        list_->selectionModel()->setCurrentIndex(model_.index(0, 0), QItemSelectionModel::NoUpdate);
    RefreshRows();
    UpdateStatistics(true);
    UpdateButtons();
}

// Only the error rows of a mixed selection are sent. The progress record is kept, so a series with
// 9 images done and 3 queued again shows as 9 of 12.
void CNetworkQueueDlg::OnLoadAgain()
{
    for (auto it = selectedRows_.rbegin(); it != selectedRows_.rend(); ++it) {
        const LoadStatusItem* row = model_.Row(*it);
        if (row == nullptr || row->kind != LOAD_STATUS_ERROR)
            continue;
        SeriesQueueKey key = KeyOf(*row);
        platform::SendMessage(mainWindow_, RWM_DOWNLOAD_MANAGER_LOAD_AGAIN_SERIES_MSG(),
                              reinterpret_cast<platform::WPARAM>(&key), 0);
    }
    RefreshRows();
    UpdateStatistics(true);
    UpdateButtons();
}

// Blocks until the sheet is closed. The layout, tabs and page are children of the sheet, which
// lives on the stack and deletes them on return.
void ShowNetworkQueueSheet(platform::WindowHandle mainWindow, QWidget* parent,
                           const std::function<void(QDialog&, CNetworkQueueDlg&)>& prepare,
                           CNetworkQueueDlg::RowSource rows)
{
    QDialog sheet(parent);
    sheet.setWindowTitle(QString::fromLatin1(kNetworkQueueSheetCaption));
    sheet.setModal(true);
    auto* layout = new QVBoxLayout(&sheet);
    auto* tabs = new QTabWidget(&sheet);
    layout->addWidget(tabs);
    auto* page = new CNetworkQueueDlg(kNetworkQueueDownloadCaption, mainWindow, std::move(rows));
    tabs->addTab(page, QString::fromLatin1(kNetworkQueueDownloadCaption));
    page->OnInitDialog();
    // Stops the timer and empties the page as soon as the sheet is finished, ahead of its
    // destruction.
    QObject::connect(&sheet, &QDialog::finished, page, [page] { page->OnDestroy(); });
    // The zero timer fires only once exec runs its event loop, so prepare sees the sheet in
    // operation. Capturing prepare by reference holds because this function does not return before
    // exec does.
    if (prepare)
        QTimer::singleShot(0, &sheet, [&sheet, page, &prepare] { prepare(sheet, *page); });
    sheet.exec();
}
