#pragma once
// CVostListCtrlCustom: the patient list of the patient view. One row per study of a patient;
// the patient's columns repeat on each of its rows. The control colours its rows and cells
// (selection, urgent, held, discordance and cache-state colours), paints the key-image, report
// and order marks, sorts by up to twenty columns, keeps the widths of its columns as fractions
// of its usable width, turns clicks on the three mark columns into command batches of the frame
// and tells the frame and the study view which patient and study the user chose.
//
// Physical column 0 is a zero-width hidden column (id 0, text " "); the listed columns follow
// it, each with a column id of the patient-list column table. Display positions are the
// header's visual order. Every row carries an LS_item record (its patient, study index, study
// key and its own style records); the list owns them. GUI thread only.

#include "browser/PatientListOwner.h"
#include "browser/SortHeaderCtrl.h"
#include "platform/Types.h"
#include "platform/Window.h"
#include "platform/ui/ReportList.h"

#include <QColor>
#include <QFont>
#include <QPixmap>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class APatient;
class AStudy;

// The style and data record of one row, one cell or one column.
struct LS_item {
    static constexpr unsigned kBold = 0x01;
    static constexpr unsigned kItalic = 0x02;
    static constexpr unsigned kUnderline = 0x04;
    static constexpr unsigned kStrikeOut = 0x08;
    static constexpr unsigned kOwnTextColour = 0x10;
    static constexpr unsigned kOwnBackground = 0x20;
    static constexpr unsigned kNoRowStyle = 0x80;
    static constexpr unsigned kFontFlags = 0x0F;

    std::intptr_t userData = 0;
    int userDataSet = 0;
    unsigned styleFlags = 0;
    // While the row is selected, a selected-style record without a marker gives way to the
    // normal record for the font.
    std::string selectionFontMarker;
    platform::COLORREF textColour = 0;
    platform::COLORREF backgroundColour = 0;
    std::vector<std::unique_ptr<LS_item>> cells;  // rows: one per column after the first
    std::unique_ptr<LS_item> rowStyle;            // applied to every cell of the row
    std::unique_ptr<LS_item> selectedStyle;       // used instead while the row is selected
    std::optional<QFont> styleFont;               // made from the flags on first use
    std::optional<QFont> mergedFont;              // the style font over the row-wide font
    APatient* patient = nullptr;                  // rows; not owned
    int columnId = 0;                             // columns
    int studyIndex = 0;
    std::string studyKey;
    int reserved = 0;
    // Rows: urgent (bit 0), held (bit 1) and the discordance code (bits 6 to 8) last drawn.
    int markerBits = 0;
    // The sort texts of the row's keys while a sort runs.
    std::vector<std::string> sortTexts;
};

class CVostListCtrlCustom : public platform::ReportList {
    Q_OBJECT

public:
    static constexpr int kSortKeyCount = 20;
    static constexpr platform::WPARAM kClickTimer = 1;

    explicit CVostListCtrlCustom(PatientListOwner* owner, QWidget* parent = nullptr);
    ~CVostListCtrlCustom() override;

    platform::WindowHandle Handle() const { return window_->Handle(); }
    CSortHeaderCtrl& SortHeaderCtrl() { return *sortHeader_; }

    // Columns. `index` is a physical position from 1 (after the hidden column); returns the new
    // index or -1.
    int InsertColumn(int index, const std::string& title, int columnId, int width = 60);
    // Removes every listed column (the hidden column stays) and its record.
    void DeleteAllColumns();
    int GetColumnCount() const;
    // By display position (byPosition) or by physical index.
    int FindColumnById(int id, bool byPosition) const;
    int GetColumnId(int index, bool byPosition) const;
    int GetColumnWidth(int index, bool byPosition) const;
    // The window less its frame and, when the rows do not fit below the header, the scroll bar.
    QRect GetUsableClientRect() const;
    // Column width / usable width for display positions 1 to n-1; a list without usable width
    // keeps the fractions it has.
    void CollectColumnWidths();
    std::vector<double>& WidthFractions() { return widthFractions_; }

    // Rows. InsertItem keeps `userData` when given and returns the row index or -1.
    int InsertItem(int row, APatient* patient, std::optional<std::intptr_t> userData = std::nullopt);
    // The cell text (column: physical index); userData, when given, goes into the row record.
    int SetItem(int row, int column, const std::string& text, std::optional<std::intptr_t> userData = std::nullopt);
    LS_item* GetItemData(int row) const;
    bool DeleteItem(int row);
    void DeleteAllItems();
    int GetItemCount() const { return Model().RowCount(); }

    APatient* GetSelectedPatient() const;
    AStudy* GetSelectedStudy() const;
    int FindPatientIndex(const APatient* patient) const;
    AStudy* GetpStudyByUID(const std::string& studyKey) const;
    APatient* GetpPatientByID(const std::string& patientKey) const;
    // Tells the study view and the frame about the selected row; the frame's answer or 0.
    platform::LRESULT LoadSelectedPatient();
    // True while LoadSelectedPatient runs: what the frame is asked meanwhile concerns that patient.
    bool IsLoadingSelectedPatient() const { return busy_; }

    // Sorting: by the stored keys; by a column (as the only key, or added to the first three);
    // by up to twenty given keys.
    void Sort();
    void Sort(int columnId, bool add, bool keepDirection);
    void Sort(const int* ids, const unsigned char* ascending, int count);
    const std::array<int, kSortKeyCount>& SortIds() const { return sortIds_; }
    const std::array<unsigned char, kSortKeyCount>& SortAscending() const { return sortAscending_; }

    std::string GetCompareString(const LS_item* row, int columnId) const;
    int CompareRows(const LS_item* a, const LS_item* b) const;
    static std::string GetLoadStateText(int state);

    // Colours (red in the low byte): the selected row's background and text, the list's text
    // and text background.
    void SetHighlightColors(platform::COLORREF background, platform::COLORREF text);
    void SetTextBkColor(platform::COLORREF colour);
    void SetTextColor(platform::COLORREF colour);
    // The key-image, report and order marks (images 1 to 3).
    void SetMarkImages(std::vector<QPixmap> images);
    void SetControlId(int id) { controlId_ = id; }

    // The row click at a point of the viewport: the mark-column action, then the order, report
    // and cache messages.
    void OnRowClicked(const QPoint& point, bool ctrlDown);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    // A Ctrl-click keeps the row selected: Ctrl is part of the mark-column gestures.
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override;

private:
    class MarkDelegate;
    friend class MarkDelegate;

    FrameLink* Frame() const;
    platform::WindowHandle FrameHandle() const;
    bool IsFrameSearching() const;
    AStudy* StudyOfRow(const LS_item* row) const;
    void SendEnsureVisible();
    void RunIconColumnAction(int x, bool ctrlDown);
    void RunKeyImageAction(APatient* patient, AStudy* study, bool ctrlDown);
    void OnTimer(platform::WPARAM id);
    void RebuildColumns(std::vector<platform::ReportColumn> columns, int insertedAt);
    void HideDummyColumn();

    platform::CellStyle StyleOfCell(const LS_item* row, int rowIndex, int column) const;
    const QFont* FontOf(LS_item* style, LS_item* rowWide) const;
    bool IsMarkShown(const AStudy* study, int columnId) const;

    PatientListOwner* owner_;
    CSortHeaderCtrl* sortHeader_;
    std::unique_ptr<platform::MessageWindow> window_;
    int lastSelected_ = 0;
    std::array<int, kSortKeyCount> sortIds_{};
    std::array<unsigned char, kSortKeyCount> sortAscending_{};
    std::vector<std::unique_ptr<LS_item>> columns_;  // physical order
    std::vector<std::unique_ptr<LS_item>> rows_;     // in no order; the model's rows point at them
    std::vector<double> widthFractions_;
    QColor highlight_;
    QColor highlightText_;
    QColor text_;
    QColor textBackground_;
    QFont baseFont_;
    std::vector<QPixmap> markImages_;
    int controlId_ = 0;
    bool busy_ = false;
    QPoint clickPoint_;
    bool clickCtrl_ = false;
};
