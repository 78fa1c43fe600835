#pragma once
// CVostList1: the study list of the study view. It paints the studies of one patient as study
// blocks (a header band with texts, icons and a progress circle; when expanded, the series
// thumbnails and a few text lines) from a tree of CS_item records that the view builds and
// hands over. The whole list is laid out into one off-screen buffer, which ordinary repaints
// and the 1-second circle refresh reuse; the scroll range is the laid-out height in pixels.

#include "browser/CS_item.h"
#include "browser/FrameLink.h"
#include "browser/VostInfoWindow.h"
#include "platform/Window.h"
#include "platform/ui/BufferedScrollArea.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QImage>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class APatient;
class AStudy;
class ASeries;
class StudyListOwner;
class CSortHeaderCtrl;
class CDragTracker;
class QStandardItemModel;

// A font as the records describe it: face, height (negative: character height in pixels,
// positive: cell height) and weight.
struct ListFontDesc {
    QString face;
    int height = 0;
    int weight = 400;
};

class CVostList1 : public platform::BufferedScrollArea {
    Q_OBJECT

public:
    // A position in the record tree: bit 63 marks a top-level record, bits 32 to 62 hold the
    // top-level index and bits 0 to 31 the child index.
    using Position = std::uint64_t;

    static constexpr int kHeaderBandHeight = 40;
    static constexpr int kHeaderMargin = 5;
    static constexpr int kGap = 5;
    static constexpr int kTextShift = 5;
    static constexpr int kToggleEnlargement = 2;
    static constexpr int kThumbnailRowGap = 15;
    static constexpr int kDefaultBitmapSize = 96;

    // The nine status-icon colours, in their settings order.
    enum StatusColour {
        kBorder,
        kUncachedPie,
        kUncachedBackground,
        kPartlyCachedBackground,
        kLoadingPie,
        kLoadingBackground,
        kCached,
        kViewed,
        kRead,
        kStatusColourCount
    };

    explicit CVostList1(QWidget* parent = nullptr);
    ~CVostList1() override;

    // 0: nothing is set up or painted; 1: the study list. Set before Init.
    void SetScheme(int scheme) { scheme_ = scheme; }
    void SetOwner(StudyListOwner* owner) { owner_ = owner; }
    // Reads the colours from the settings; called once after construction.
    void Init();
    // The header's fixed sections.
    void SetColumns(const std::vector<std::string>& titles);
    CSortHeaderCtrl* Header() const { return header_; }

    static void Init_CS_Item(CS_item* item);
    // The record's index, or -1 for a null record.
    int InsertCSItem(std::unique_ptr<CS_item> item);
    void SetPatient(APatient* patient);
    APatient* GetPatient() const { return patient_; }
    void DeleteAllCSItems();
    void GetExpandedStudies(std::vector<std::string>& keys) const;
    CS_item* GetFirstCSItem(Position& position) const;
    CS_item* GetNextCSItem(Position& position) const;
    void PushSortColumn(int column);
    const std::array<int, 4>& SortColumns() const { return sortColumns_; }
    void OpenStudyByID(const std::string& studyKey);
    void DrawCircularGraphs();
    void SelectCSItem(CS_item* hit, Qt::KeyboardModifiers modifiers);
    void unSelectCSItems(const CS_item* keep);

    CS_item* getItemFromPoint(const QPoint& point, bool clearBufferValid);
    AStudy* getItemStudyFromRect(const QRect* rect);
    ASeries* getItemSeriesFromRect(const QRect* rect);
    static AStudy* GetItemStudy(const CS_item* item);
    void setSelectableArea(const QRect* rect, CS_item* item, bool force);
    // One font per description (height, weight and face), kept for the life of the list.
    const QFont& GetCachedFont(const ListFontDesc& desc);
    int FontCacheSize() const { return static_cast<int>(fontCache_.size()); }

    // The row count the study view gives for the list-view items it inserts.
    void SetItemCount(int count) { itemCount_ = count; }
    int GetItemCount() const { return itemCount_; }

    void SetContentReady(bool ready);
    bool IsBufferValid() const { return bufferValid_; }
    // Marks the buffer and lays the list out at the next paint.
    void InvalidateList();
    const std::vector<std::unique_ptr<CS_item>>& Items() const { return items_; }
    CVostInfoWindow& InfoWindow() { return infoWindow_; }
    QColor BackgroundColour() const { return background_; }
    QColor GradientColour() const { return gradient_; }
    QColor StatusColourOf(StatusColour which) const { return statusColours_[which]; }
    // Layout passes run so far (the circle refresh runs none).
    int LayoutPassCount() const { return layoutPasses_; }
    // The height the last layout pass gave the list.
    int LaidOutHeight() const { return laidOutHeight_; }

    // A new 96 x 96 picture in the list's gradient; the caller owns it.
    QImage GetDefaultBitmap() const;

    // ---- input (VostList1Input.cpp) ----
    // The list's own window, which receives the click messages the hit test posts.
    platform::WindowHandle Handle() const { return window_->Handle(); }
    void SetControlId(int id) { controlId_ = id; }
    int ControlId() const { return controlId_; }
    // clickType: 1 drag start, 2 single click, 3 double click. Returns the message of what was
    // hit (0 for nothing); `rect` gets the hit area, `hit` the record.
    platform::UINT getItemRectFromPoint(QRect* rect, const QPoint* point, int clickType, CS_item** hit, bool select);
    // False when the targets mix an export frame with others (the user was told).
    bool CheckDicomDirMode(const CFrameWndArray* targets, bool& addToDicom);
    // The tip of the comparison study at a content point; empty when there is none.
    std::string ToolTipTextAt(const QPoint& contentPoint) const;
    bool IsPanning() const { return panning_; }

    // ---- additional information (VostList1Info.cpp) ----
    // The RTF text of the entries of `level` (0 study, 1 series) read from a DICOM file.
    static std::string AdditionalInfoText(const std::string& path, int level);
    void ShowItemInformation(const CS_item* item, const QPoint* point);
    // `at` in the list's window co-ordinates; null keeps the window's last position.
    void ShowAdditionalInfo(const QPoint* at, bool request);
    // The study view's notice that a series' images changed.
    void RefreshAdditionalInfo(ASeries* series, bool available);
    ASeries* InfoSeries() const { return infoSeries_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    std::string ToolTipAt(const QPoint& contentPoint) const override;

    void PaintContent(QPainter& painter, const QRect& dirty) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct ItemFontData {
        ListFontDesc desc;
        QFont font;
        QFontMetrics metrics;
    };
    // The colours, font and background mode the drawing uses; the record's own replace them.
    struct DrawState {
        QColor text = Qt::black;
        QColor back;
        const ItemFontData* font = nullptr;
        bool opaque = false;
    };
    // What the layout measured of a record's text in a font, kept while both stay the same.
    struct MeasureCache {
        QString source;
        const void* font = nullptr;
        int width = -1;  // of the text on one line
        int room = -1;   // the room the lines or the short label were made for
        QStringList lines;
        QString shortLabel;
    };

    // Input helpers.
    bool IsSearching() const;
    platform::LRESULT SendToFrame(const char* message, platform::WPARAM wParam = 0, platform::LPARAM lParam = 0) const;
    void PostToFrame(const char* message, platform::WPARAM wParam = 0, platform::LPARAM lParam = 0) const;
    std::unique_ptr<CFrameWndArray> AskSelectedFrames() const;
    bool IsOnLine() const;
    void HandleClick(const QPoint& contentPoint, Qt::KeyboardModifiers modifiers);
    void HandleDoubleClick(const QPoint& contentPoint, Qt::KeyboardModifiers modifiers);
    void ShowKeyImages(AStudy* study, bool ctrl);
    void ScrollByPixels(int dy);
    void Drop(const CDragTracker& tracker, platform::UINT message, const QRect& area, bool ctrl);
    platform::LRESULT OnExpandMoreStudy(platform::LPARAM studyKey);
    const CS_item* RecordAt(const QPoint& contentPoint) const;
    // The union of each top-level record's click areas (its own, its looks', its children's),
    // so that a click skips the blocks it cannot hit; rebuilt after each layout pass.
    void UpdateHitBounds();

    void LayoutPass(QPainter* painter);
    void DrawMoreStudyHeader(QPainter* painter);
    void DrawMoreStudyThumbnails(QPainter* painter);
    void DrawStudyStatusIcon(QPainter* painter, const QRect& rect, const CS_item* item) const;
    void DrawImageCount(QPainter& painter, const QRect& rect, const CS_item* item);
    static void DrawTransparentBitmap(QPainter& painter, const QImage& bitmap, int x, int y, QRgb transparent);
    DrawState setFontsAndColors(const CS_item* item);
    const ItemFontData& FontData(const ListFontDesc& desc);
    bool Visible(int top, int bottom) const;
    // A later paint lays the list out again (the circle refresh waits for it).
    void ClearBufferValid()
    {
        bufferValid_ = false;
        circleRefresh_ = false;
    }
    void PostPaintCompleted();
    MeasureCache& Measures(const CS_item* item, const QString& text, const ItemFontData* font);

    StudyListOwner* owner_ = nullptr;
    CSortHeaderCtrl* header_ = nullptr;
    QStandardItemModel* headerModel_ = nullptr;
    std::array<int, 4> sortColumns_{0, 1, 2, 3};
    CVostInfoWindow infoWindow_;
    std::vector<std::unique_ptr<CS_item>> items_;
    int scheme_ = 0;
    QColor background_;
    QColor gradient_;
    std::array<QColor, kStatusColourCount> statusColours_;
    QString defaultText_ = QStringLiteral("No Data");
    ListFontDesc defaultFont_;
    ListFontDesc countFont_;
    std::vector<std::unique_ptr<ItemFontData>> fontCache_;
    std::unordered_map<const CS_item*, MeasureCache> measures_;

    bool bufferValid_ = false;
    bool circleRefresh_ = false;
    QImage listBackground_;
    bool rebuildListBackground_ = true;
    QImage headerBackground_;
    bool rebuildHeaderBackground_ = true;
    int y_ = 0;
    std::size_t index_ = 0;
    bool currentStudyCollapsed_ = false;
    bool deletingAll_ = false;
    bool contentReady_ = false;
    APatient* patient_ = nullptr;
    int headerCount_ = 0;
    int itemCount_ = 0;
    int layoutPasses_ = 0;
    int laidOutHeight_ = 0;
    int dpiY_ = 96;

    std::unique_ptr<platform::MessageWindow> window_;
    int controlId_ = 0;
    QPoint pressPoint_;
    bool panning_ = false;
    bool dragHandled_ = false;
    // What the information window shows: the series, the kind of entries and where.
    ASeries* infoSeries_ = nullptr;
    int infoLevel_ = 1;
    QPoint infoPoint_;
    int infoScroll_ = 0;
    std::vector<QRect> hitBounds_;
    int hitBoundsPass_ = -1;
};
