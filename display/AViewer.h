#pragma once
// AViewer: one study inside a screen: its series windows laid out as a grid below a title bar,
// its frame (border, title with the study label, close and maximize buttons) drawn into the
// back buffer, the study label, the viewer's CAD-marking options and the urgent-findings
// request to the monitor frame.

#include "platform/Types.h"

#include <QImage>

#include <memory>
#include <string>
#include <vector>

class AScreen;
class AStudy;
class AWindow;
class CImageFrameHost;

class AViewer {
public:
    AViewer();
    virtual ~AViewer();
    AViewer(const AViewer&) = delete;
    AViewer& operator=(const AViewer&) = delete;

    // ---- tree access -----------------------------------------------------------------------------
    CImageFrameHost* GetFrame() const;
    QImage* GetFrameDC() const;
    QImage* GetBufferDC() const;
    // Windows at the page start and at the selected index; an index outside the array throws.
    AWindow* GetPageStartWindow() const;
    AWindow* GetSelectedWindow() const;
    AWindow* GetWindow(int index) const;  // throws outside the array
    int GetWindowCount() const { return static_cast<int>(windows.size()); }
    AWindow* AddWindow(std::unique_ptr<AWindow> window);
    int FindWindow(const AWindow* window) const;
    // The window becomes the selected and the page-start window when it is one of these.
    void SetActiveWindowFields(const AWindow* window);

    // ---- layout ----------------------------------------------------------------------------------
    bool ComputeLayout(int type, int columns, int rows, int count);
    bool SetLayout(int type, int columns, int rows, int count, int propagate);
    bool ResetLayout(int propagate);
    void SaveLayout();
    bool RestoreLayout(int propagate);
    void ResetWindows();
    // The windows shown: page start .. page start + shown count - 1, below the window count.
    int ShownEnd() const;

    AWindow* GetWindowFromPoint(int x, int y, int& index, int& onBorder, int& onTitle) const;
    bool IsFocused() const;
    bool HasAllImagesWindow() const;

    // ---- drawing ---------------------------------------------------------------------------------
    int Draw(int depth, int erase, int copy, int passDone);
    int DrawViewer(QImage* dc, int depth, int passDone);
    int Render();
    void EraseBackground(QImage* dc);

    // ---- texts -----------------------------------------------------------------------------------
    void UpdateLabels();
    std::string GetAgeText() const;
    // The age text for a study date and a birth date (M/D/YYYY, YYYYMMDD or YYYY-MM-DD); empty
    // when either does not parse.
    static std::string AgeText(const std::string& studyDate, const std::string& birthDate);

    std::unique_ptr<AViewer> Clone(bool withWindows) const;

    // ---- fields ----------------------------------------------------------------------------------
    int selectedWindowIndex = 0;
    AScreen* screen = nullptr;  // not owned
    std::vector<std::unique_ptr<AWindow>> windows;
    int pageStart = 0;
    AStudy* study = nullptr;  // not owned
    int layoutValid = 0;
    int outerWidth = 0;
    int outerHeight = 0;
    int innerWidth = 0;
    int innerHeight = 0;
    int outerX = 0;
    int outerY = 0;
    int innerY = 0;
    int innerX = 0;
    int borderWidth = 6;
    platform::COLORREF borderColor = 0;
    int titleHeight = 20;
    int configuredTitleHeight = 20;  // the setting; titleHeight is the height in use
    double titleHeightFraction = 0.0;
    platform::COLORREF titleColor = 0;
    std::string label;
    platform::COLORREF titleGradColor = 0;
    platform::COLORREF titleFocusColor = 0;
    int layoutType = 14;
    std::string text2;
    int columns = 1;
    int rows = 1;
    int shownCount = 1;
    int savedType = -1;
    int savedColumns = 0;
    int savedRows = 0;
    int savedCount = 0;
    int comparePosition = -1;
    bool urgentRequestSent = false;
    // CAD-marking options.
    bool cadMarkingsShown = false;
    bool cadOptionalShown = false;
    bool cadOutlines = false;
    int cadDensityShape = 2;
    int cadCalcificationShape = 1;
    int cadClusterShape = 1;

private:
    // Posted once per draw cycle until the monitor frame marks the viewer.
    bool urgentRequestPosted_ = false;
};
