// The study viewer: its windows' grid, its frame and buttons, the study label and the age text.

#include "display/AViewer.h"

#include "config/DataFromINI.h"
#include "config/DisplayConstants.h"
#include "display/AScreen.h"
#include "display/Allscreens.h"
#include "display/AWindow.h"
#include "display/LevelDrawing.h"
#include "display/LevelLayout.h"
#include "display/ViewDrawing.h"
#include "foundation/AFunction.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "foundation/UtilitiesDrawing.h"
#include "model/UtilitiesStudies.h"
#include "display/ImageFrameHost.h"
#include "model/APatient.h"
#include "model/AStudy.h"

#include <QPainter>

#include <cstdio>
#include <stdexcept>

// Keeps the series windows of one study, gives them their places in a grid, draws them and the
// frame around them into the screen's back buffer, and builds the label text. Layout goes through
// LevelLayout, which hands each window its outer rectangle; drawing and hit testing then walk the
// run of windows that begins at pageStart. Draw takes the screen lock, calls DrawViewer and copies
// the result to the screen, while Render follows Draw with its own pass over the windows. Screen
// and study are borrowed pointers that may be null, so the code that uses them tests them first.
AViewer::AViewer()
{
    const bool eightBit = ViewDrawing::UsesEightBitColours();
    borderWidth = gAViewer_borderwidth;
    borderColor = eightBit ? gAViewer_bordercolor_8bit : gAViewer_bordercolor;
    titleHeight = configuredTitleHeight = gAViewer_titleheight;
    titleHeightFraction = gAViewer_titleheightfraction;
    titleColor = eightBit ? gAViewer_titlecolor_8bit : gAViewer_titlecolor;
    titleGradColor = eightBit ? gAViewer_titlegradcolor_8bit : gAViewer_titlegradcolor;
    titleFocusColor = eightBit ? gAViewer_titlefocuscolor_8bit : gAViewer_titlefocuscolor;
    // Without settings data the CAD fields keep the initial values given in the class, so a viewer
    // can be built before any settings exist.
    if (gDataFromINI != nullptr) {
        const auto options = gDataFromINI->CADMarkingOptions;
        cadMarkingsShown = options.shownByDefault;
        cadOptionalShown = options.optionalMarkings;
        cadOutlines = options.outlines;
        cadDensityShape = options.densityShape;
        cadCalcificationShape = options.calcificationShape;
        cadClusterShape = options.calcificationClusterShape;
    }
}

// Defined here because destroying the vector of unique_ptr needs the complete AWindow type, which
// the header only declares. The window destructors follow viewer->screen->frame, so a non-null
// screen must still be valid when the viewer goes.
AViewer::~AViewer() = default;

// ---- tree access -------------------------------------------------------------------------------------

CImageFrameHost* AViewer::GetFrame() const
{
    return screen != nullptr ? screen->frame : nullptr;
}

QImage* AViewer::GetFrameDC() const
{
    return screen != nullptr ? screen->GetFrameDC() : nullptr;
}

QImage* AViewer::GetBufferDC() const
{
    return screen != nullptr ? screen->GetBufferDC() : nullptr;
}

AWindow* AViewer::GetWindow(int index) const
{
    // An empty viewer throws even for index 0, and GetPageStartWindow and GetSelectedWindow pass
    // that on, so callers that may meet a viewer without windows must check the count first.
    if (index < 0 || index >= GetWindowCount())
        throw std::out_of_range("AViewer: window index outside the windows");
    return windows[static_cast<std::size_t>(index)].get();
}

AWindow* AViewer::GetPageStartWindow() const
{
    return GetWindow(pageStart);
}

AWindow* AViewer::GetSelectedWindow() const
{
    return GetWindow(selectedWindowIndex);
}

AWindow* AViewer::AddWindow(std::unique_ptr<AWindow> window)
{
    // The window reaches its screen, frame and drawing surfaces only through this back pointer.
    // The window passed in must not be null, and the returned pointer stays valid when the vector
    // grows, since only the owning pointers move.
    window->viewer = this;
    windows.push_back(std::move(window));
    return windows.back().get();
}

int AViewer::FindWindow(const AWindow* window) const
{
    for (std::size_t i = 0; i < windows.size(); ++i)
        if (windows[i].get() == window)
            return static_cast<int>(i);
    return -1;
}

void AViewer::SetActiveWindowFields(const AWindow* window)
{
    const int index = FindWindow(window);
    // A null window or one of another viewer is not found, and both indexes keep their values.
    if (index < 0)
        return;
    selectedWindowIndex = index;
    pageStart = index;
}

// The result is one past the last shown index, so loops use less-than. With 5 windows, pageStart 3
// and shownCount 4 it is min(5, 7) = 5, and windows 3 and 4 are shown; a negative shownCount
// counts as 0.
int AViewer::ShownEnd() const
{
    return std::min(GetWindowCount(), pageStart + std::max(shownCount, 0));
}

// ---- layout ------------------------------------------------------------------------------------------

bool AViewer::ComputeLayout(int type, int columnsWanted, int rowsWanted, int count)
{
    LevelLayout::ParentLimits parent;
    if (screen != nullptr) {
        parent.exists = true;
        parent.outerWidth = screen->outerWidth;
        parent.outerHeight = screen->outerHeight;
        parent.innerWidth = screen->innerWidth;
        parent.innerHeight = screen->innerHeight;
    }
    return LevelLayout::Compute(*this, parent, windows, type, columnsWanted, rowsWanted, count,
                                [](AWindow& window, int cx, int cy, int cw, int ch) {
                                    // Only the outer rectangle is stored here. The window's title
                                    // height and inner rectangle follow from it later, in
                                    // AWindow::UpdateGeometry.
                                    window.x = cx;
                                    window.y = cy;
                                    window.width = cw;
                                    window.height = ch;
                                });
}

bool AViewer::SetLayout(int type, int columnsWanted, int rowsWanted, int count, int propagate)
{
    bool result = ComputeLayout(type, columnsWanted, rowsWanted, count);
    // The windows are laid out again only after their rectangles were computed, so a failed
    // computation does not spread to them. ResetLayout differs in this.
    if (result && propagate != 0 && !LevelLayout::ResetShownChildren(*this, windows, propagate))
        result = false;
    return result;
}

bool AViewer::ResetLayout(int propagate)
{
    // Propagation is switched off in this call and done below instead, so the shown windows are
    // reset even when the viewer's own layout fails; the result is still false then.
    bool result = SetLayout(layoutType, columns, rows, shownCount, 0);
    if (propagate != 0 && !LevelLayout::ResetShownChildren(*this, windows, propagate))
        result = false;
    return result;
}

void AViewer::SaveLayout()
{
    LevelLayout::RememberLayout(*this);
}

bool AViewer::RestoreLayout(int propagate)
{
    // A negative type is the initial value and means that no layout has been remembered, so there
    // is nothing to go back to.
    if (savedType < 0)
        return false;
    return SetLayout(savedType, savedColumns, savedRows, savedCount, propagate);
}

void AViewer::ResetWindows()
{
    for (const auto& window : windows)
        window->ResetImages(true, true);
}

AWindow* AViewer::GetWindowFromPoint(int px, int py, int& index, int& onBorder, int& onTitle) const
{
    // Index 0 is also what a miss reports, so callers must test the returned pointer before they
    // use the index.
    index = 0;
    onBorder = 0;
    onTitle = 0;
    if (!LevelLayout::PointMayHitChild(*this, GetWindowCount(), px, py))
        return nullptr;
    const int end = std::min(GetWindowCount(), pageStart + columns * rows);
    for (int i = pageStart; i < end; ++i) {
        AWindow* window = windows[static_cast<std::size_t>(i)].get();
        // Both edges count as inside, so a point on an edge shared by two windows goes to the one
        // with the lower index. With windows at x 0 and x 100, each 100 wide, x = 100 hits the
        // first.
        if (px < window->x || px > window->x + window->width || py < window->y || py > window->y + window->height)
            continue;
        index = i;
        const bool inner = px >= window->innerLeft && px <= window->innerLeft + window->innerWidth &&
                           py >= window->innerTop && py <= window->innerTop + window->innerHeight;
        if (!inner) {
            onBorder = 1;
            // The title is part of the border zone: onTitle is set only together with onBorder,
            // for points above the inner area. The side and bottom borders below that height give
            // onBorder alone.
            onTitle = py < window->innerTop ? 1 : 0;
        }
        return window;
    }
    return nullptr;
}

bool AViewer::IsFocused() const
{
    if (screen == nullptr || !screen->IsFocused())
        return false;
    // The screen's selected index may be out of range, so it is checked before use. The comparison
    // is by address: a focused screen is not enough, this viewer must also be the selected one.
    return screen->selectedViewerIndex >= 0 && screen->selectedViewerIndex < screen->GetViewerCount() &&
           screen->viewers[static_cast<std::size_t>(screen->selectedViewerIndex)].get() == this;
}

bool AViewer::HasAllImagesWindow() const
{
    // Layout type 14 takes the default branch of AWindow::ApplyLayout, which fits all cells of the
    // series on one page. The test for i >= 0 makes a negative pageStart end the loop at once.
    for (int i = pageStart; i >= 0 && i < ShownEnd(); ++i)
        if (windows[static_cast<std::size_t>(i)]->layoutType == 14)
            return true;
    return false;
}

// ---- drawing -----------------------------------------------------------------------------------------

void AViewer::EraseBackground(QImage* dc)
{
    LevelDrawing::EraseBackground(*this, dc);
}

int AViewer::Draw(int depth, int erase, int copy, int passDone)
{
    int result = 0;
    {
        // The lock covers drawing and copying and ends with this block, so the message below is
        // posted without holding it.
        ScreenLockGuard lock;
        QImage* window = GetFrameDC();
        QImage* buffer = GetBufferDC();
        if (window == nullptr || buffer == nullptr || screen == nullptr)
            return 0;
        if (erase != 0)
            EraseBackground(buffer);
        result = DrawViewer(buffer, depth, passDone);
        // While the magnifier is on, the new picture stays in the back buffer and is not copied
        // from here.
        if (copy != 0 && !screen->magnifierOn)
            screen->CopyToWindow(QRect(outerX, outerY, outerWidth, outerHeight));
    }
    if (study != nullptr && study->UrgentActionNeeded && !urgentRequestSent && !urgentRequestPosted_) {
        const CImageFrameHost* frame = GetFrame();
        // The flag is set only when posting succeeds, so a failed post is tried again at the next
        // draw, while a successful one stops repeated draws from queuing the same request. The
        // receiver gets this viewer's address as the message parameter.
        if (frame != nullptr && platform::PostMessage(frame->GetParentFrameHandle(), RwmOpenUrgentFindingsDlgRequest(),
                                                      0, reinterpret_cast<platform::LPARAM>(this)))
            urgentRequestPosted_ = true;
    }
    return result;
}

int AViewer::DrawViewer(QImage* dc, int depth, int passDone)
{
    const int right = outerX + outerWidth;
    const int top = outerY;
    const int t = titleHeight;
    {
        QPainter painter(dc);
        ViewDrawing::PreparePainter(painter);
        bool focused = false;
        if (LevelDrawing::DrawBorderAndTitleBar(painter, *this, focused)) {
            if (label.size() >= 2) {
                QColor colour = focused ? QColor(Qt::black) : QColor(Qt::white);
                if (study != nullptr && !study->Comparison.empty()) {
                    ComparisonColors colours;
                    study->GetComparisonColors(colours);
                    // The study's comparison colours replace black and white here, with one colour
                    // for the focused title bar and another for the unfocused one.
                    colour = ViewDrawing::Colour(focused ? colours.mark : colours.tint);
                }
                AFunction().FitLabelFont(label, colour, outerX + t / 2, outerY + 1, right - t / 2, outerY + t - 2,
                                         painter);
            }
            // Both boxes are squares with the title height as their side, painted after the label
            // so that they lie over it. With a right edge at 800 and a title height of 20, the
            // close box starts at 780 and the size box at 760.
            ViewDrawing::DrawCloseBox(painter, QRect(right - t, top, t, t));
            const bool plus = screen == nullptr || screen->layoutType != 2;
            ViewDrawing::DrawSizeBox(painter, QRect(right - 2 * t, top, t, t), QColor(0, 255, 0), plus);
        }
    }
    const CImageFrameHost* frame = GetFrame();
    const QRect outer(outerX, outerY, outerWidth, outerHeight);
    if (frame != nullptr && frame->progressiveDisplay && screen != nullptr)
        screen->CopyToWindow(outer, true);
    // Depth 0 stops after the frame and title; the windows are left as they are.
    if (depth < 1)
        return 1;
    bool anySplit = false;
    for (int i = pageStart; i >= 0 && i < ShownEnd(); ++i) {
        bool split = false;
        // The loop goes through all shown windows before anything is drawn, so several series can
        // be split in one go and a single refresh message is enough for them.
        if (!windows[static_cast<std::size_t>(i)]->ExpandMultiFrameImages(split))
            return 0;
        anySplit = anySplit || split;
    }
    if (anySplit) {
        CImageFrameHost* owner = GetFrame();
        if (owner != nullptr) {
            // Splitting changes what the windows hold, so this pass ends without drawing them.
            // Input still waiting is dropped first, and the posted message asks the parent frame
            // for the refresh.
            owner->PurgePendingInput();
            platform::PostMessage(owner->GetParentFrameHandle(), RwmMultiFrameRefresh(), 0, 0);
        }
        return 0;
    }
    int result = 1;
    const bool allImages = HasAllImagesWindow();
    // When a shown window holds all images and the caller has not done the first pass, every shown
    // window is rendered once at depth 0 and copied out before the deeper pass starts. One failing
    // window makes the result 0 but does not stop the others.
    if (passDone == 0 && allImages) {
        for (int i = pageStart; i >= 0 && i < ShownEnd(); ++i)
            if (windows[static_cast<std::size_t>(i)]->Render(0, true, false, true) == 0)
                result = 0;
        if (screen != nullptr)
            screen->CopyToWindow(outer);
    }
    for (int i = pageStart; i >= 0 && i < ShownEnd(); ++i)
        if (windows[static_cast<std::size_t>(i)]->Render(depth - 1, false, allImages, true) == 0)
            result = 0;
    return result;
}

int AViewer::Render()
{
    // Depth 0 draws and copies just the viewer's frame, without erasing; the loop below then
    // renders the shown windows. If the frame cannot be drawn, the windows are not tried.
    if (Draw(0, 0, 1, 0) == 0)
        return 0;
    int result = 1;
    for (int i = pageStart; i >= 0 && i < ShownEnd(); ++i)
        if (windows[static_cast<std::size_t>(i)]->Render(2, true, true, false) == 0)
            result = 0;
    return result;
}

// ---- texts -------------------------------------------------------------------------------------------

namespace {

bool ParseDate(const std::string& text, int& year, int& month, int& day)
{
    const std::string t = Trim(text);
    int a = 0, b = 0, c = 0;
    char tail = 0;
    if (t.size() == 8 && t.find_first_not_of("0123456789") == std::string::npos) {
        year = std::stoi(t.substr(0, 4));
        month = std::stoi(t.substr(4, 2));
        day = std::stoi(t.substr(6, 2));
    } else if (std::sscanf(t.c_str(), "%4d-%2d-%2d%c", &a, &b, &c, &tail) == 3 && t.size() == 10) {
        year = a;
        month = b;
        day = c;
    } else if (std::sscanf(t.c_str(), "%2d/%2d/%4d%c", &a, &b, &c, &tail) == 3 && t.find('/') != std::string::npos &&
               t.size() >= 8 && t.size() <= 10) {
        month = a;
        day = b;
        year = c;
    } else {
        return false;
    }
    static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The slash form accepts 12/31/20 by its length, but the year then reads as 20 and is refused
    // here. February may have 29 days at this point; the leap year test follows. The output values
    // may already be changed when the result is false.
    if (year < 100 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1])
        return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return !(month == 2 && day == 29 && !leap);
}

// Days since 1970-01-01 of a civil date.
long DaysFromCivil(int y, int m, int d)
{
    // Years are counted from March, so that the leap day comes last and does not shift the other
    // months. January 1970 therefore belongs to 1969, which gives era 4, day 135080 of that era,
    // and 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2 ? 1 : 0;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

}  // namespace

std::string AViewer::AgeText(const std::string& studyDate, const std::string& birthDate)
{
    int sy = 0, sm = 0, sd = 0, by = 0, bm = 0, bd = 0;
    if (!ParseDate(studyDate, sy, sm, sd) || !ParseDate(birthDate, by, bm, bd))
        return {};
    const long span = DaysFromCivil(sy, sm, sd) - DaysFromCivil(by, bm, bd);
    // A study dated before the birth gives zero days, not an empty text; empty is kept for dates
    // that do not parse.
    if (span < 0)
        return "0D";
    // A month counts only once its day is reached. Birth 2022-09-15 and study 2024-03-10 give
    // 24290 - 24273 = 17 months, which becomes "1Y 5M"; from two years on only the years are
    // shown.
    const int months = (sy * 12 + sm - (sd < bd ? 1 : 0)) - (by * 12 + bm);
    if (months > 0) {
        const int years = months / 12;
        if (years >= 2)
            return StrFormat("%dY", years);
        std::string text = years != 0 ? StrFormat("%dY", years) : std::string();
        if (months % 12 > 0)
            text += StrFormat(" %dM", months % 12);
        // Below one year the text starts with the blank before the months, as in " 5M", and
        // trimming removes it.
        return Trim(text);
    }
    // Under one month the age is in days, and a study on the day of birth shows as 1D.
    return StrFormat("%dD", static_cast<int>(std::max(span, 1L)));
}

std::string AViewer::GetAgeText() const
{
    if (study == nullptr)
        return {};
    const APatient* patient = study->patient;
    // Without a patient the birth date is empty, does not parse, and the age text comes out empty.
    const std::string birth = patient != nullptr ? CUtilities::GetPatientBirthDate(patient, study) : std::string();
    return AgeText(study->StudyDate, birth);
}

void AViewer::UpdateLabels()
{
    if (study == nullptr) {
        label.clear();
        return;
    }
    const auto shown = [](const std::string& text) { return TextToUtf8(text); };
    const std::string status = study->StudyStatus.empty() ? std::string() : "[" + shown(study->StudyStatus) + "]";
    std::string date = shown(study->StudyDate);
    // The time is added only when it has at least six characters.
    if (study->StudyTime.size() > 5)
        date += " at " + MakeNiceTime(study->StudyTime);
    const std::string accession =
        study->AccessionNumber.empty() ? std::string() : "[" + shown(study->AccessionNumber) + "]";
    const int images = study->CountImageSeries(nullptr, nullptr);
    // The bytes E2 80 93 are an en dash in UTF-8. Empty fields leave their separating blanks
    // behind, and the series count is the number of windows, not a count taken from the study.
    label = StrFormat("Study #%d \xE2\x80\x93 %s %s %s %s %s %s [%d imgs, %d series] %s", study->StudyNumber,
                      shown(study->Modality).c_str(), shown(study->BodyPart).c_str(), status.c_str(), date.c_str(),
                      accession.c_str(), shown(study->BaseStudyDescription).c_str(), images, GetWindowCount(),
                      GetAgeText().c_str());
}

std::unique_ptr<AViewer> AViewer::Clone(bool withWindows) const
{
    // The copy shares the study but gets no screen, so GetFrame and the buffer getters return null
    // until the caller attaches it to one.
    auto copy = std::make_unique<AViewer>();
    copy->selectedWindowIndex = selectedWindowIndex;
    copy->study = study;
    LevelLayout::CopyLevelValues(*this, *copy);
    copy->label = label;
    copy->urgentRequestSent = urgentRequestSent;
    copy->cadMarkingsShown = cadMarkingsShown;
    copy->cadOptionalShown = cadOptionalShown;
    copy->cadOutlines = cadOutlines;
    copy->cadDensityShape = cadDensityShape;
    copy->cadCalcificationShape = cadCalcificationShape;
    copy->cadClusterShape = cadClusterShape;
    if (withWindows)
        for (const auto& window : windows)
            copy->AddWindow(window->CloneWithImages(true));
    return copy;
}
