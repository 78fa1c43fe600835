#pragma once
// The network queue window: the "Download series" page of the modal "Network Queue" sheet.
// It lists, series by series, what is failed, running and queued on every server (the rows
// of NetManager), with a progress bar per series, the estimated time left, images left,
// elapsed time and the error count, and sends the user's commands (remove, remove all, move
// on top, load again) to the application's main window, which forwards them to NetManager.
//
// GUI thread only. The rows are refreshed every 500 ms and the estimate every 2 s; a refresh
// takes the rows through NetManager, which holds each download thread's queue lock only while
// that thread builds its rows.

#include "net/QueueBookkeeping.h"
#include "platform/DialogTemplate.h"
#include "platform/Types.h"
#include "platform/Window.h"

#include <QAbstractTableModel>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableView;

// The commands the page sends to the main window (wParam: a SeriesQueueKey* for the series
// commands, which lives for the call; lParam as each handler says).
platform::UINT RWM_DOWNLOAD_MANAGER_POP_ALL_MSG();
platform::UINT RWM_DOWNLOAD_MANAGER_POP_ALL_FOR_SERIES_MSG();
platform::UINT RWM_DOWNLOAD_MANAGER_MOVE_SERIES_TO_HEAD_MSG();
platform::UINT RWM_DOWNLOAD_MANAGER_LOAD_AGAIN_SERIES_MSG();

// "1 h 2 min 3 sec"; each part only when it is not 0; 0 seconds give an empty text.
std::string FormatDuration(int seconds);

// The page's dialog template and its control ids.
inline constexpr int IDD_NETWORK_QUEUE = 298;
inline constexpr int IDS_NETWORK_QUEUE_DOWNLOAD_PAGE = 61204;
inline constexpr const char* kNetworkQueueDownloadCaption = "Download series";
inline constexpr const char* kNetworkQueueSheetCaption = "Network Queue";
inline constexpr int IDC_NETWORK_QUEUE_LIST = 1117;
inline constexpr int IDC_NETWORK_QUEUE_REMOVE_SELECTED = 1118;
inline constexpr int IDC_NETWORK_QUEUE_REMOVE_ALL = 1119;
inline constexpr int IDC_NETWORK_QUEUE_SEND_AGAIN = 1122;
inline constexpr int IDC_NETWORK_QUEUE_MOVE_ON_TOP = 1123;
inline constexpr int IDC_NETWORK_QUEUE_ESTIMATED = 1421;
inline constexpr int IDC_NETWORK_QUEUE_IMAGES_LEFT = 1422;
inline constexpr int IDC_NETWORK_QUEUE_ELAPSED = 1423;
inline constexpr int IDC_NETWORK_QUEUE_ERRORS = 1424;
inline constexpr int IDC_NETWORK_QUEUE_ERROR_TEXT = 1425;
inline constexpr int IDC_NETWORK_QUEUE_ERROR_CAPTION = 1426;
inline constexpr platform::WPARAM kNetworkQueueTimerId = 20001;
inline constexpr std::uint32_t kNetworkQueueTimerPeriodMs = 500;
const platform::DialogTemplate& NetworkQueueDialogTemplate();

// The list's model: one row object per list item, owned here.
class NetworkQueueModel : public QAbstractTableModel {
public:
    // The row object of a cell (Qt::UserRole): a const LoadStatusItem*.
    static constexpr int RowRole = Qt::UserRole + 1;
    static constexpr int kColumnCount = 8;
    static constexpr int kProgressColumn = 6;
    // Column widths in pixels.
    static constexpr int kColumnWidths[kColumnCount] = {20, 20, 120, 110, 150, 100, 80, 150};

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Inserts or removes rows at the end.
    void SetRowCount(int count);
    // Item i takes the row unless it holds an equal one already.
    void UpdateRow(const LoadStatusItem& row, int i);
    const LoadStatusItem* Row(int i) const;
    // Frees every row object.
    void Clear();

private:
    std::vector<std::unique_ptr<LoadStatusItem>> rows_;
};

class CNetworkQueueDlg : public QWidget {
public:
    // Where the rows come from: the error rows, then the status rows of all server managers.
    using RowSource = std::function<void(LoadStatusItemList& errors, LoadStatusItemList& status)>;
    static RowSource NetManagerRows();

    // The page with its tab caption; commands go to `mainWindow`.
    CNetworkQueueDlg(std::string caption, platform::WindowHandle mainWindow, RowSource rows = NetManagerRows(),
                     QWidget* parent = nullptr);
    ~CNetworkQueueDlg() override;

    const std::string& Caption() const { return caption_; }

    // Adds n to the done count of a listed series; false when it is not listed.
    bool AddFinishedImages(const std::string& seriesUid, const std::string& serverNickname,
                           const std::string& facilityKey, int n);

    // The page's steps (the timer and the buttons run them; tests call them too).
    void OnInitDialog();
    void OnTimer(platform::WPARAM timerId);
    void OnDestroy();
    void RefreshRows();
    void UpdateStatistics(bool withEstimate);
    void UpdateButtons();
    void OnRemoveSelected();
    void OnRemoveAll();
    void OnMoveOnTop();
    void OnLoadAgain();

    bool TimerRunning() const { return timerRunning_; }
    const std::vector<int>& SelectedRows() const { return selectedRows_; }
    // The text put into the error box (line ends CR LF).
    const std::string& ErrorText() const { return errorTextValue_; }
    QTableView* List() const { return list_; }
    NetworkQueueModel& Model() { return model_; }
    // The tick the elapsed time counts from; tests move it back.
    void SetStartTick(std::uint32_t tick) { startTick_ = tick; }

private:
    struct SeriesProgress {
        int doneCount = 0;
    };
    static std::string ProgressKey(const std::string& serverNickname, const std::string& facilityKey,
                                   const std::string& seriesUid);
    std::vector<int> CurrentSelection() const;
    void Select(const std::vector<int>& rows);
    void SetLabel(int id, const std::string& text);

    std::string caption_;
    platform::WindowHandle mainWindow_;
    RowSource rows_;
    platform::MessageWindow messages_;
    NetworkQueueModel model_;
    QTableView* list_ = nullptr;
    QPushButton* removeSelected_ = nullptr;
    QPushButton* removeAll_ = nullptr;
    QPushButton* sendAgain_ = nullptr;
    QPushButton* moveOnTop_ = nullptr;
    QLabel* errorCaption_ = nullptr;
    QPlainTextEdit* errorText_ = nullptr;
    std::vector<int> selectedRows_;
    std::string errorTextValue_;
    std::map<std::string, SeriesProgress> progress_;
    std::uint32_t startTick_ = 0;
    int imagesLeft_ = 0;
    int errorTotal_ = 0;
    int timerTicks_ = 0;
    bool timerRunning_ = false;
    bool initialised_ = false;
    bool destroyed_ = false;
    bool refreshing_ = false;
};

// The modal "Network Queue" sheet with its one "Download series" page; returns when the user
// closes it. `prepare` (tests) runs once the sheet is shown, with the sheet and its page.
class QDialog;
void ShowNetworkQueueSheet(platform::WindowHandle mainWindow, QWidget* parent = nullptr,
                           const std::function<void(QDialog&, CNetworkQueueDlg&)>& prepare = {},
                           CNetworkQueueDlg::RowSource rows = CNetworkQueueDlg::NetManagerRows());
