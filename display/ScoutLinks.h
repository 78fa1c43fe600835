#pragma once
// AScoutLines: the links between series windows of all image frames. Every open series window is
// cut into linked-window records, one per run of consecutive images that lie in parallel planes;
// records gather in numbered link groups. When the image shown in a window changes, the window
// becomes the reference and every other record of its group is brought up to date: the scout
// line where the reference plane cuts the linked image (with the two lines of the ends of the
// reference run), the nearest parallel slice, the nearest image in acquisition time, or a fixed
// image offset in manual mode. The image cells draw the stored lines.
//
// One object serves the whole program; every view tree points to it, every series window to the
// record made for its first image. GUI thread only; no locks.

#include <string>
#include <vector>

class AImage;
class AStudy;
class AWindow;
class CImageFrameHost;
struct C3dImageGeometry;

// One linked-window record.
struct tagLinkedSeries_struct {
    tagLinkedSeries_struct() = default;
    tagLinkedSeries_struct(AWindow* linkedWindow, std::vector<tagLinkedSeries_struct*>* list, int recordState,
                           int recordGroup, int kind)
        : window(linkedWindow), owner(list), state(recordState), group(recordGroup), linkKind(kind)
    {}

    AWindow* window = nullptr;  // not owned
    // The records list that holds the record (not owned; null when unlinked).
    std::vector<tagLinkedSeries_struct*>* owner = nullptr;
    // Result of the last computation: 0 none; 1 scout lines stored; 2 window moved to a matching
    // image; 3 no matching image; 4 matching image out of reach.
    int state = 0;
    int group = 0;     // link group; 0 not grouped yet, -1 given up
    int linkKind = 0;  // the study's link type when the record was made
    // The window's image indexes this record covers (inclusive).
    int first = 0;
    int last = 0;
    // 0 not linked; 1 reference, active; 2 reference, inactive group; 3 follower, active;
    // 4 follower, inactive group.
    int status = 0;
    int offset = 0;        // manual linking: image-index offset relative to the reference window
    std::string studyKey;  // key of the window's study when the record was made
    // x1, y1, x2, y2 in the pixel coordinates of the image at the window's active index: the
    // reference image's line, and the lines of the two ends of the reference run.
    double currentLine[4] = {0, 0, 0, 0};
    double firstRangeLine[4] = {0, 0, 0, 0};
    double lastRangeLine[4] = {0, 0, 0, 0};
    bool redraw = false;
};

// The geometry the scout routines read of an image (position, orientation, matrix, spacing).
void ImageGeometryOf(const AImage& image, C3dImageGeometry& out);

class AScoutLines {
public:
    AScoutLines();
    virtual ~AScoutLines();
    AScoutLines(const AScoutLines&) = delete;
    AScoutLines& operator=(const AScoutLines&) = delete;

    // ---- frames --------------------------------------------------------------------------------
    // The image frames of all monitors in creation order (not owned).
    void AddFrame(CImageFrameHost* frame);
    void RemoveFrame(CImageFrameHost* frame);
    const std::vector<CImageFrameHost*>& GetFrames() const { return frames_; }

    // ---- linking -------------------------------------------------------------------------------
    // Links every open window (link type 0 links nothing); the scout-line switch: 1 on, -1 off,
    // other values leave it. The number of windows added.
    int LinkOpenedWindows(int linkType, int scoutSwitch);
    // The records made for one window (one per run of parallel images).
    int AddLinkedWindow(AWindow* window, int scoutSwitch);
    // With a study the reference key becomes its key; with a window the reference group that of
    // its record at its active index.
    virtual void SetReferenceWindow(AStudy* study, AWindow* window);
    // Brings the reference group up to date from the window; the number of records placed or
    // located.
    virtual int CalculateScoutLines(AWindow* window);
    bool CalculateAllScoutLines();
    bool LinkAuto(AStudy* study);
    // Manual linking only: the window's records take the status (and the others their offsets).
    void SetWindowLinkStatus(AWindow* window, int status);

    // ---- redrawing and resetting -----------------------------------------------------------------
    // Redraws the windows of the records marked for redraw: those of the reference study, or all
    // when `all` is non-zero. Windows hidden by compare mode or a study format are not drawn.
    virtual void RedrawLinkedWindows(int all);
    void ResetLinks(bool clearGroups, bool remove);
    void ClearLinks();
    // A window is going away (remove) or leaves its group (keep): its records.
    virtual void RemoveWindow(AWindow* window, bool remove = true);
    // The windows of the group linked to the window, its own included; empty without a group.
    virtual std::vector<AWindow*> GetLinkedWindows(AWindow* window);
    // False when the window has no group; else the records of its group and study, and those whose
    // window shows scout lines.
    bool GetLinkCounts(AWindow* window, int& linked, int& withScoutLines);
    // The window's zoom / image layout to the other windows of its group.
    virtual void SyncZoom(AWindow* window);
    virtual void SyncLayout(AWindow* window);
    void ResetLinkedWindows();

    // ---- records -------------------------------------------------------------------------------
    tagLinkedSeries_struct* FindLinkedWindowRecord(const AWindow* window, int imageIndex) const;
    bool MatchesReferenceStudy(const std::string& studyKey) const;
    tagLinkedSeries_struct* FindNextUngroupedRecord(bool referenceStudyOnly) const;
    int GetMaxGroup() const;
    void DeleteAllRecords();
    const std::vector<tagLinkedSeries_struct*>& GetRecords() const { return records_; }
    int GetLinkMode() const { return linkMode_; }
    const std::string& GetReferenceKey() const { return referenceKey_; }
    int GetReferenceGroup() const { return referenceGroup_; }

    // A window is being destroyed: every live scout-line service forgets every record pointing at
    // it (whatever its study's link type).
    static void WindowDestroyed(AWindow* window);

private:
    void PlaceLine(tagLinkedSeries_struct& record, const tagLinkedSeries_struct& reference, AWindow* referenceWindow,
                   AImage* shown, AImage* referenceImage, int maxGroup, int group, int& count);
    void LocateByTime(tagLinkedSeries_struct& record, AImage* shown, AImage* referenceImage, int maxGroup, int group,
                      int& count);
    void DeleteRecordAt(std::size_t index);
    void ResetSelectMode();

    std::string referenceKey_;
    int referenceGroup_ = 0;
    std::vector<CImageFrameHost*> frames_;
    std::vector<tagLinkedSeries_struct*> records_;  // owned
    int linkMode_ = 0;
};
