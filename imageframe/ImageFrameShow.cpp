// The image frame's operations that show a patient: resetting the frame, copying a study, a
// series or the key images of a study into the frame's patient list and building the viewer,
// the series windows and their cells; and the full copy of the shown patient.

#include "imageframe/ImageFrame.h"

#include "config/AppState.h"
#include "display/AImagearea.h"
#include "display/AScreen.h"
#include "display/AViewer.h"
#include "display/AWindow.h"
#include "display/Allscreens.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "imaging/AImage.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"

#include <exception>

namespace {

// Shared by the catch blocks in this file. They log here and then end the call with null, false or
// 0, so a caller learns of an exception only from that result. OwnerAnswers, NewViewTree and
// EnsureScreens have no handler of their own; an exception in them goes up to the method that
// called them.
void LogShowException(const char* where, const std::exception& e)
{
    VQ_LOG(1, "Exception in %s: %s", where, e.what());
}

}  // namespace

// Asks the parent frame a yes or no question by sending a registered message and waiting for its
// result. Any nonzero result counts as yes; with no parent window the answer is no.
bool CImageFrame::OwnerAnswers(const char* message) const
{
    const platform::WindowHandle parent = GetParentFrameHandle();
    return parent != platform::WindowHandle::Null &&
           platform::SendMessage(parent, platform::RegisterMessage(message), 0, 0) != 0;
}

void CImageFrame::NewViewTree()
{
    // The old tree is destroyed before the new one is constructed. Assigning make_unique directly
    // would build the new tree while the old one still existed.
    viewTree_.reset();
    viewTree_ = std::make_unique<Allscreens>(this, scoutLines_, viewTreeArgument_);
}

// Returns the frame to an empty state: pointer state first, then the view tree, the patient list,
// the full copy and the drawn bitmap. The result is the parent's answer to the final notification,
// or 0 after an exception.
platform::LRESULT CImageFrame::ResetImageData()
{
    try {
        mouse_.ResetPointedElements();
        mouse_.ResetDragState();
        mouse_.ResetButtonState();
        if (viewTree_ != nullptr) {
            // The parent is told about the first screen while that screen still exists, because
            // NewViewTree destroys it just below. The movingStudies flag only picks which
            // notification code is sent.
            if (viewTree_->GetScreenCount() > 0)
                SendToParentFrame(movingStudies ? 8 : 3, reinterpret_cast<platform::LPARAM>(viewTree_->GetScreen(0)));
            zoomSlider_.Hide();
            NewViewTree();
        }
        // The list is replaced only after the tree has been rebuilt: screens, viewers and windows
        // hold plain pointers to patients, studies and series owned by this list.
        if (patients_ != nullptr && !patients_->patients.empty()) {
            patients_->ActivePatientIndex = 0;
            patients_ = std::make_unique<Allpatients>();
        }
        // A null patient empties the full copy.
        SaveFullPatient(nullptr);
        EraseBufferBitmap();
        return SendToParentFrame(0, 0);
    } catch (const std::exception& e) {
        LogShowException("CImageFrame::ResetImageData()", e);
        return 0;
    }
}

// Keeps a deep copy of the shown patient in fullPatients_, separate from the frame's own list. If
// the same patient is already held, its studies are merged into the copy and the argument is
// returned. Otherwise the copy is rebuilt and the parent is given a chance to add studies; its
// answer becomes the result. Null clears the copy and returns null.
APatient* CImageFrame::SaveFullPatient(APatient* patient)
{
    try {
        APatient* copy = GetFullActivePatient();
        if (patient != nullptr && copy != nullptr && patient->id == copy->id) {
            for (const auto& study : patient->studies) {
                int index = -1;
                AStudy* kept = copy->FindStudy(study->id, &index);
                // Equal series counts are taken to mean the study is unchanged. A kept study with
                // 2 series is left alone if 2 arrive and is replaced whole if 3 arrive; images
                // added to an existing series do not trigger a new copy.
                if (kept != nullptr && kept->series.size() == study->series.size())
                    continue;
                std::unique_ptr<AStudy> clone = study->Clone(true);
                // The study was cloned on its own, so its back pointer has to be set to the
                // patient that will own it.
                clone->patient = copy;
                // FindStudy fills index only for a study it finds, so index is used only in this
                // branch. The assignment destroys the kept study, and pointers into it become
                // invalid.
                if (kept != nullptr)
                    copy->studies[static_cast<std::size_t>(index)] = std::move(clone);
                else
                    copy->studies.push_back(std::move(clone));
            }
            return patient;
        }
        fullPatients_.patients.clear();
        fullPatients_.ActivePatientIndex = 0;
        if (patient == nullptr)
            return nullptr;
        APatient* clone = fullPatients_.AddPatient(patient->Clone(true));
        const platform::WindowHandle parent = GetParentFrameHandle();
        if (parent == platform::WindowHandle::Null)
            return patient;
        // The call waits for the parent, which gets the new copy and the source patient and
        // answers with a patient pointer passed back as the message result.
        return reinterpret_cast<APatient*>(platform::SendMessage(
            parent, platform::RegisterMessage("RWM_ADD_EXTRA_STUDIES_FROM_STUDY_LIST_MSG"),
            reinterpret_cast<platform::WPARAM>(clone), reinterpret_cast<platform::LPARAM>(patient)));
    } catch (const std::exception& e) {
        LogShowException("CImageFrame::SaveFullPatient(APatient* pPatient)", e);
        return nullptr;
    }
}

// Prepares the frame for a patient without adding the patient; the overloads below do the copying
// once this returns true. A patient already in the list keeps the present tree and data, so more
// series can join them. Any other patient causes a new tree and an empty list. False means a null
// patient, an empty id key, no patient list or an exception.
bool CImageFrame::RefreshAcivePatient(APatient* patient)
{
    try {
        if (patient == nullptr || patient->id.GetKey().empty() || patients_ == nullptr)
            return false;
        patients_->ActivePatientIndex = 0;
        if (patients_->FindPatientByServerAndID(patient->id, nullptr) == nullptr) {
            // The tree goes before the patient list here too, since its windows point at series
            // the list owns.
            zoomSlider_.Hide();
            NewViewTree();
            if (!patients_->patients.empty())
                patients_ = std::make_unique<Allpatients>();
            TellTreeClientSize(*viewTree_);
            viewTree_->SetActive();
        }
        if (viewTree_ != nullptr) {
            viewTree_->CloseCompareMode(true, true);
            viewTree_->ResetStudyFormat(true, true, true);
        }
        return true;
    } catch (const std::exception& e) {
        LogShowException("CImageFrame::RefreshAcivePatient(APatient* pPatient)", e);
        return false;
    }
}

// Adds screens until the frame has gScreensPerFrame of them, creating the tree first if needed.
// Screens that already exist are not touched, so repeated calls are harmless to them.
void CImageFrame::EnsureScreens(bool* showStudyList)
{
    static_cast<void>(showStudyList);
    if (viewTree_ == nullptr)
        NewViewTree();
    const QRect rect = GetScreenRect();
    while (viewTree_->GetScreenCount() < gScreensPerFrame) {
        // The count is read before the screen is added, so it serves as the new screen's index: 0
        // for the first, 1 for the second. Each new screen gets the same frame rectangle.
        AScreen* screen = viewTree_->AddScreen(std::make_unique<AScreen>(viewTree_->GetScreenCount()));
        screen->frame = this;
        screen->screenNumber = monitorIndex;
        screen->outerX = rect.x();
        screen->outerY = rect.y();
        screen->outerWidth = rect.width();
        screen->outerHeight = rect.height();
    }
}

// Shows a whole study: prepares the frame, copies the study into the patient list, then builds a
// window per series from the copy. Returns the viewer of the first window made, or null if no
// series gave a window; the parent is notified only in the first case.
AViewer* CImageFrame::RefreshAcivePatient(APatient* patient, AStudy* study, bool* showStudyList, bool allowDuplicates,
                                          bool keepUncachedImages)
{
    static const char* const kWhere =
        "CImageFrame::RefreshAcivePatient(APatient* pPatient, AStudy* pStudy, bool* pShowStudyList, bool "
        "allowDuplicates)";
    try {
        VQ_LOG(4, "Enter into %s", kWhere);
        if (study == nullptr || !RefreshAcivePatient(patient) ||
            patients_->AddStudySeries(study, allowDuplicates) == nullptr)
            return nullptr;
        APatient* current = patients_->patients.at(static_cast<std::size_t>(patients_->ActivePatientIndex)).get();
        EnsureScreens(showStudyList);
        AWindow* first = nullptr;
        // Windows must point at the copied series, not at the caller's study, because the copy
        // belongs to the frame's own list. It is therefore looked up again by id.
        if (AStudy* copied = current->FindStudy(study->id, nullptr)) {
            for (const auto& series : copied->series) {
                AWindow* window = FrameAddSeries(viewTree_->GetScreen(0), series.get(), false, keepUncachedImages);
                if (window == nullptr)
                    continue;
                // The last index is the cell count less one, so 12 cells are sorted over 0 to 11.
                window->SortImages(0, window->GetCellCount() - 1);
                if (first == nullptr)
                    first = window;
            }
        }
        AViewer* viewer = nullptr;
        if (first != nullptr) {
            viewer = first->viewer;
            SendToParentFrame(5, reinterpret_cast<platform::LPARAM>(viewer));
        }
        VQ_LOG(4, "Exit from  %s", kWhere);
        return viewer;
    } catch (const std::exception& e) {
        LogShowException(kWhere, e);
        return nullptr;
    }
}

// Shows a single series. Unlike the study overload it passes allowDuplicates on to FrameAddSeries,
// so true gives a second window for a series already shown. The parent is notified even when no
// window was made, and then receives a null pointer.
AWindow* CImageFrame::RefreshAcivePatient(APatient* patient, ASeries* series, bool* showStudyList, bool allowDuplicates,
                                          bool windowFlag)
{
    try {
        if (series == nullptr || !RefreshAcivePatient(patient))
            return nullptr;
        ASeries* copied = patients_->AddSeries(series, allowDuplicates);
        if (copied == nullptr)
            return nullptr;
        APatient* current = patients_->patients.at(static_cast<std::size_t>(patients_->ActivePatientIndex)).get();
        EnsureScreens(showStudyList);
        if (copied->study == nullptr || current->FindStudy(copied->study->id, nullptr) == nullptr)
            return nullptr;
        AWindow* window = FrameAddSeries(viewTree_->GetScreen(0), copied, allowDuplicates, false);
        if (window != nullptr) {
            window->SortImages(0, window->GetCellCount() - 1);
            window->multiFrameWindow = windowFlag;
        }
        SendToParentFrame(4, reinterpret_cast<platform::LPARAM>(window));
        return window;
    } catch (const std::exception& e) {
        LogShowException("CImageFrame::RefreshAcivePatient(APatient* pPatient, ASeries* pSeries, bool* "
                         "pShowStudyList, bool allowDuplicates)",
                         e);
        return nullptr;
    }
}

// Shows only the key images of a study. The series are copied first and windows are built
// afterwards, so a study without key images never reaches the screen code. Returns the active
// patient, or null if nothing was copied or no window could be made.
APatient* CImageFrame::RefreshAcivePatientAndKeyImages(APatient* patient, AStudy* study, bool* showStudyList,
                                                       bool allowDuplicates)
{
    static_cast<void>(allowDuplicates);
    try {
        if (study == nullptr || study->series.empty() || !RefreshAcivePatient(patient))
            return nullptr;
        // Taken after the preparing call, which may have emptied the list. It marks where a
        // patient added by the copying below would stand.
        const std::size_t oldSize = patients_->patients.size();
        int copiedSeries = 0;
        for (const auto& series : study->series)
            copiedSeries += patients_->AddKeyImagesOfSeries(series.get()) ? 1 : 0;
        // Takes back a patient entry that was added without any key images. With an old size of 0
        // and a new size of 1, entry 0 is erased.
        if (copiedSeries == 0) {
            if (patients_->patients.size() > oldSize)
                patients_->patients.erase(patients_->patients.begin() + static_cast<std::ptrdiff_t>(oldSize));
            patients_->ActivePatientIndex = 0;
            return nullptr;
        }
        APatient* current = patients_->patients.at(static_cast<std::size_t>(patients_->ActivePatientIndex)).get();
        EnsureScreens(showStudyList);
        AStudy* copied = current->FindStudy(study->id, nullptr);
        if (copied == nullptr)
            return current;
        AWindow* last = nullptr;
        for (const auto& series : copied->series) {
            AWindow* window = FrameAddSeries(viewTree_->GetScreen(0), series.get(), false, false);
            if (window == nullptr)
                continue;
            window->SortImages(0, window->GetCellCount() - 1);
            last = window;
        }
        if (last == nullptr)
            return nullptr;
        // The viewer reported is that of the last window made, whereas the study overload reports
        // that of the first.
        SendToParentFrame(5, reinterpret_cast<platform::LPARAM>(last->viewer));
        return current;
    } catch (const std::exception& e) {
        LogShowException("CImageFrame::RefreshAcivePatientAndKeyImages(APatient* pPatient, AStudy* pStudy, bool* "
                         "pShowStudyList, bool allowDuplicates)",
                         e);
        return nullptr;
    }
}

// Finds or creates the viewer of the series' study on the screen, then the window of the series,
// and fills a new window with one cell per image that may be shown. The tree only points at the
// series and images, which stay owned by the patient list. Returns null for missing links, an
// empty series or a first image that is not an image object; later images are not tested for kind.
AWindow* CImageFrame::FrameAddSeries(AScreen* screen, ASeries* series, bool allowDuplicates, bool keepUncachedImages)
{
    try {
        if (screen == nullptr || series == nullptr || series->study == nullptr || series->study->patient == nullptr ||
            series->images.empty() || !IsImageObjectKind(series->images.front()->objectKind))
            return nullptr;
        if (patients_ == nullptr || patients_->patients.empty())
            return nullptr;
        APatient* patient = series->study->patient;
        // A screen shows one patient at a time, so viewers of the previous patient are dropped
        // before the new one is set.
        if (screen->patient != patient) {
            if (screen->patient != nullptr)
                screen->viewers.clear();
            screen->patient = patient;
        }
        AViewer* viewer = nullptr;
        for (auto it = screen->viewers.rbegin(); it != screen->viewers.rend() && viewer == nullptr; ++it)
            if ((*it)->study == series->study)
                viewer = it->get();
        if (viewer == nullptr) {
            viewer = screen->AddViewer(std::make_unique<AViewer>());
            viewer->study = series->study;
        }
        AWindow* window = nullptr;
        // A window found here is returned with its present cells; images that joined the series
        // later are not added to it.
        if (!allowDuplicates)
            for (auto it = viewer->windows.rbegin(); it != viewer->windows.rend() && window == nullptr; ++it)
                if ((*it)->series == series)
                    window = it->get();
        if (window == nullptr) {
            window = viewer->AddWindow(std::make_unique<AWindow>());
            window->series = series;
            // Off line only cached images can be shown, unless the images are on a medium; on
            // line the local search shows what is cached unless uncached images are asked for.
            const bool online = gIsOnline.load();
            const bool dicomDir = owner_ != nullptr && owner_->IsDicomDirMode();
            // The owner is asked only when the answer matters: on line not if uncached images are
            // wanted, off line not if DICOMDIR mode is already known.
            const bool cachedOnly = online ? (!keepUncachedImages && OwnerAnswers("RWM_GET_ISSEARCHLOCALMODE"))
                                           : !(dicomDir || OwnerAnswers("RWM_GET_ISDICOMDIRMODE"));
            int made = 0;
            for (const auto& image : series->images) {
                if (cachedOnly && !image->IsLocalFileFound())
                    continue;
                auto cell = std::make_unique<AImagearea>();
                cell->SetImage(image.get());
                // Captions count the cells made, not the position in the series. If 4 of 10 images
                // are cached, they become Image 1 to Image 4 and the series is marked incomplete.
                cell->caption = StrFormat("Image %d", ++made);
                window->AddImagearea(std::move(cell));
            }
            if (made < static_cast<int>(series->images.size()))
                series->Incomplete = true;
            // A window without cells is not kept. Removing the last entry relies on the window
            // having just been added at the end of the list.
            if (made == 0) {
                viewer->windows.pop_back();
                window = nullptr;
            }
        }
        screen->UpdateCaption();
        viewer->UpdateLabels();
        if (window != nullptr)
            window->UpdateCaption();
        return window;
    } catch (const std::exception& e) {
        LogShowException("CImageFrame::FrameAddSeries(AScreen *pscreen, ASeries *paser, bool allowDuplicates)", e);
        return nullptr;
    }
}

// Lays out and draws the active screen with one viewer shown and one cell per page. An empty key
// applies this to every viewer; otherwise only viewers whose study has that key are changed, and
// the others keep their layout.
void CImageFrame::RenderActivePatient(const std::string& studyKey)
{
    try {
        AScreen* screen = GetActiveScreen();
        if (screen == nullptr)
            return;
        screen->ResetViewers();
        screen->layoutType = 14;
        screen->columns = 0;
        screen->rows = 0;
        screen->shownCount = 1;
        for (const auto& viewer : screen->viewers) {
            if (!studyKey.empty() && (viewer->study == nullptr || viewer->study->id.GetKey() != studyKey))
                continue;
            viewer->layoutType = 14;
            viewer->columns = 0;
            viewer->rows = 0;
            viewer->shownCount = 1;
            for (const auto& window : viewer->windows) {
                window->layoutType = 2;
                window->columns = 0;
                window->rows = 0;
                window->cellsPerPage = 1;
            }
        }
        // Comes after the layout fields are set on the screen, viewers and windows, so that layout
        // and drawing work with the new values.
        screen->ResetLayout(1);
        screen->RenderToFrame(4, 1);
    } catch (const std::exception& e) {
        LogShowException("CImageFrame::RenderActivePatient()", e);
    }
}

void CImageFrame::RenderActiveViewer()
{
    try {
        if (viewTree_ == nullptr)
            return;
        // Called for its effect on the tree: the result is ignored, and the active viewer and
        // screen are read only afterwards.
        viewTree_->GetActiveTreeStruct();
        AViewer* viewer = viewTree_->activeViewer;
        AScreen* screen = viewTree_->activeScreen;
        if (viewer == nullptr || screen == nullptr)
            return;
        viewer->ResetWindows();
        viewer->ResetLayout(2);
        viewer->Draw(2, 1, 0, 0);
        screen->Draw();
    } catch (const std::exception& e) {
        LogShowException("CImageFrame::RenderActiveViewer()", e);
    }
}

// Draws the first screen without overwriting any layout fields itself, unlike RenderActivePatient,
// and brings back the zoom slider that resetting or changing the patient hides.
void CImageFrame::RenderHangingSeriesData()
{
    try {
        AScreen* screen = GetFirstScreen();
        if (screen == nullptr)
            return;
        screen->ResetViewers();
        screen->ResetLayout(1);
        screen->RenderToFrame(4, 1);
        zoomSlider_.Show(this);
    } catch (const std::exception& e) {
        LogShowException("CImageFrame::RenderHangingSeriesData()", e);
    }
}
