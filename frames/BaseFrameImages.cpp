// The frame's image requests: one request per image of an open series, the first image of each
// series ahead of the rest, and the completions that tell every image frame that an image has
// arrived.

#include "frames/BaseFrame.h"

#include "app/VostViewApp.h"
#include "cache/CacheProcessThread.h"
#include "cache/DownloadCodes.h"
#include "config/DataFromINI.h"
#include "display/AScreen.h"
#include "display/AViewer.h"
#include "display/AWindow.h"
#include "foundation/Log.h"
#include "frames/FrameOpenMessages.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "net/DownloadThread.h"
#include "net/NetManager.h"
#include "net/StudyPrefetch.h"
#include "platform/Notice.h"
#include "platform/Window.h"

#include <map>

namespace {

// An index outside the table falls back to the first entry, so a setting of 7 or -1 is sent as
// "dcm" rather than reading past the array.
const char* FrameImagesTransferText(int index)
{
    static const char* const kTypes[] = {"dcm", "lossless", "lossy"};
    return index >= 0 && index < 3 ? kTypes[index] : kTypes[0];
}

const char* FrameImagesQualityText(int index)
{
    static const char* const kQualities[] = {"High", "Medium", "Low"};
    return index >= 0 && index < 3 ? kQualities[index] : kQualities[0];
}

// The last element of a path, "/" and "\" both taken as separators.
std::string FrameImagesBaseName(const std::string& path)
{
    // A path with no separator comes back whole, and one that ends in a separator gives an empty
    // name. "a/b\c.dcm" gives "c.dcm", because the last separator of either kind counts.
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Takes ownership of the item, and with it whatever is linked behind it. m_PushFunction, when set,
// stands in for NetManager and gets the same four arguments. The callers here treat 0 as accepted
// and anything else as a failed push.
unsigned CBaseFrame::PushImageRequest(const std::string& server, std::unique_ptr<CDownloadItem> item, int priority,
                                      bool head)
{
    if (m_PushFunction)
        return m_PushFunction(server, std::move(item), priority, head);
    return NetManager::Push(server, std::move(item), priority, head);
}

// Builds the complete request for one image, including the record that comes back to
// OnUpdateDicomFiles when the image arrives. Null means there is nothing to request: the index is
// out of range, the image or study is missing, the object is not an image, the file is already
// local, or an exception was logged. Callers skip a null and go on, so they can't tell these cases
// apart.
std::unique_ptr<CDownloadItem> CBaseFrame::GenerateRegularImageDowloadItem(APatient* patient, ASeries* series,
                                                                           int imageIndex)
{
    try {
        if (series == nullptr || imageIndex < 0 || imageIndex >= static_cast<int>(series->images.size()))
            return nullptr;
        AImage* image = series->images[static_cast<std::size_t>(imageIndex)].get();
        AStudy* study = series->study;
        if (image == nullptr || study == nullptr || image->objectKind != kObjectImage)
            return nullptr;
        bool found = false;
        // The call gives two results: whether the file is already there, which ends the request,
        // and the local path, which is stored below as the place for the download.
        const std::string localFile = image->GetFullLocalFileName(found);
        if (found)
            return nullptr;

        auto item = std::make_unique<CDownloadItem>(REQUEST_IMAGE_REGULAR);
        const CObjID studyId = study->id;
        item->ServerNickname = studyId.GetServerNick();
        item->facility = studyId.GetFacility();
        item->StudyUID = studyId.GetUID();
        item->StudyDescription = study->StudyDescription;
        item->OriginText = study->Origin;
        // The patient is optional here. Without one the two patient fields keep their defaults and
        // the request is still made.
        if (patient != nullptr) {
            item->PatientID = patient->id.GetUID();
            item->PatientName = patient->PatientName;
        }
        item->SeriesUID = series->SeriesInstanceUID;
        item->SeriesDescription = series->SeriesDescription;
        item->ImageSopUID = image->ImageSopUID;
        item->ImageFilename = image->relativePath;
        item->LocalFileName = localFile;
        item->MonitorIndex = m_nMonitor;
        // Without loaded settings both indexes are 0, which the tables turn into "dcm" and "High".
        const int transfer = gDataFromINI != nullptr ? gDataFromINI->ImageTransferFormat.load() : 0;
        const int quality = gDataFromINI != nullptr ? gDataFromINI->LossyQuality.load() : 0;
        item->ImageType = FrameImagesTransferText(transfer);
        item->ImageQuality = FrameImagesQualityText(quality);
        item->TransferSetting = gDataFromINI != nullptr ? gDataFromINI->GetCompressionType() : 0;

        // The record is filled through the item's own getters, so the item's identifiers must be
        // set before this point. A field assigned to the item further down would not reach the
        // record.
        auto record = std::make_unique<CGlobbItem>(item->GetPatientID(), item->GetStudyUID(), item->GetSeriesUID(),
                                                   item->GetImageName(), item->GetObjectName());
        record->m_strLocalFileName = item->GetLocalFileName();
        record->m_strServerNick = item->GetServerNickname();
        record->m_Facility = item->facility;
        record->m_nCacheStatus = item->TransferSetting;
        // This handle is where OnUpdateDicomFiles later posts the message that the queue item is
        // finished.
        record->m_hOwnerWindow = m_Messages->Handle();
        record->m_pOwnerFrame = this;
        ServerInfo server;
        if (NetManager::GetServerInfo(item->ServerNickname, server))
            record->m_strRetrieveMethod = server.GetRetrieveMethod();
        // The code relies on a new item already having one requester, since front() on an empty
        // container is undefined. That entry is overwritten with this frame's window and message.
        DownloadNotifyRecord& completion = item->Requesters.front();
        completion = DownloadNotifyRecord(m_Messages->Handle(), RWM_UPDATE_DICOM_FILES_MSG(),
                                          reinterpret_cast<platform::WPARAM>(patient));
        // The payload is attached after the assignment above, which replaces the whole requester
        // entry and would discard a payload set earlier.
        completion.SetPayload(std::move(record));
        return item;
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR,
               "Exception in CBaseFrame::GenerateRegularImageDowloadItem(APatient *pPatient, ASeries *seriesptr, int "
               "imageIndex) - %s",
               error.what());
        return nullptr;
    }
}

// Requests the images from first up to, but not including, first + count, each as its own queue
// entry. With 5 images, first 1 and count 4 covers indexes 1 to 4, while count 5 is rejected as a
// whole. A count of 0 is valid and returns true without a push.
bool CBaseFrame::RequestSeriesImages(ASeries* series, int queueFlag, int first, int count)
{
    if (series == nullptr || series->study == nullptr || series->study->patient == nullptr)
        return false;
    if (first < 0 || count < 0 || first + count > static_cast<int>(series->images.size()))
        return false;
    APatient* patient = series->study->patient;
    const std::string server = series->study->id.GetServerNick();
    for (int index = first; index < first + count; ++index) {
        std::unique_ptr<CDownloadItem> item = GenerateRegularImageDowloadItem(patient, series, index);
        // A null item usually means that the image is already local or is not an image, so the
        // loop goes on and the result can still be true.
        if (item == nullptr)
            continue;
        // The first failed push ends the loop. Requests pushed before it stay queued, so false
        // does not mean that nothing was requested.
        if (PushImageRequest(server, std::move(item), queueFlag, false) != 0) {
            VQ_LOG(LOG_ERROR, "NetManager error: unable to push command REQUEST_IMAGE_REGULAR (%s)",
                   "CBaseFrame::RequestSeriesImages");
            return false;
        }
    }
    return true;
}

// wParam selects which images to fetch and lParam is a plain ASeries pointer that stays with its
// owner. A result of 1 means the request was refused: no series, a series not open in this frame,
// or no study or patient. Being offline, a failed push and a caught exception all return 0.
platform::LRESULT CBaseFrame::OnGetSeriesDicomFiles(platform::WPARAM wParam, platform::LPARAM lParam)
{
    try {
        if (!IsApplicationOnline())
            return 0;
        auto* series = reinterpret_cast<ASeries*>(lParam);
        if (series == nullptr)
            return 1;
        const int mode = static_cast<int>(wParam);
        // Modes 4, 5 and 6 skip the test for an open series, so they also work for a series this
        // frame does not show. The other modes need an image frame that has the series open.
        if (mode != 4 && mode != 5 && mode != 6 && (m_pImageFrame == nullptr || !m_pImageFrame->IsSeriesOpened(series)))
            return 1;
        if (series->study == nullptr || series->study->patient == nullptr)
            return 1;
        const int images = static_cast<int>(series->images.size());
        switch (mode) {
        case 0:
        // The first image goes out with priority 1, while the other modes use 0. For an empty
        // series std::min gives a count of 0, and nothing is pushed.
        case 5: RequestSeriesImages(series, 1, 0, std::min(1, images)); break;
        case 1:
        case 6:
            // A series of one image has no rest to fetch, and an empty one would give a count of
            // -1.
            if (images > 1)
                RequestSeriesImages(series, 0, 1, images - 1);
            break;
        case 2:
        case 3:
        case 4: RequestSeriesImages(series, 0, 0, images); break;
        default: break;
        }
        return 0;
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnGetSeriesDicomFiles(WPARAM wParam, LPARAM lParam)\n - %s",
               error.what());
        return 0;
    }
}

// Requests image 0 of each open series in the array, linked into one chain per server and pushed
// with a single call per chain. For series A1, B1, A2 on servers A and B, the chains are A1 then
// A2 for A, and B1 for B. The array is only read, not freed. A series whose first image is already
// local adds nothing.
platform::LRESULT CBaseFrame::OnGetSeriesDicomFilesFirstOnly(platform::WPARAM /*wParam*/, platform::LPARAM lParam)
{
    try {
        if (!IsApplicationOnline())
            return 0;
        const auto* array = reinterpret_cast<const CASeriesArray*>(lParam);
        if (array == nullptr)
            return 1;
        // One chain per server, so that a study spread over two servers does not wait for the
        // other server's answer; inside a chain the items keep the array's order.
        struct Chain {
            // The head owns the first item, and each item owns the next through SetNext, so moving
            // the head hands over the whole chain.
            std::unique_ptr<CDownloadItem> head;
            // A plain pointer to the last item, used to append without walking the chain. It is
            // valid as long as the chain is.
            CDownloadItem* tail = nullptr;
        };
        // Servers in the order they first appear. The map sorts by name, so iterating over it
        // would lose that order.
        std::vector<std::string> order;
        std::map<std::string, Chain> chains;
        for (ASeries* series : *array) {
            if (series == nullptr || m_pImageFrame == nullptr || !m_pImageFrame->IsSeriesOpened(series))
                continue;
            if (series->study == nullptr || series->study->patient == nullptr)
                continue;
            std::unique_ptr<CDownloadItem> item = GenerateRegularImageDowloadItem(series->study->patient, series, 0);
            if (item == nullptr)
                continue;
            const std::string server = series->study->id.GetServerNick();
            Chain& chain = chains[server];
            // The pointer is taken before the item is moved into the chain, because item is null
            // afterwards and the tail still has to be set.
            CDownloadItem* added = item.get();
            if (chain.head == nullptr) {
                order.push_back(server);
                chain.head = std::move(item);
            } else {
                chain.tail->SetNext(std::move(item));
            }
            chain.tail = added;
        }
        platform::LRESULT result = 0;
        for (const std::string& server : order) {
            // A failed push is remembered in the result, but the chains of the remaining servers
            // are still sent.
            if (PushImageRequest(server, std::move(chains[server].head), 1, false) != 0) {
                VQ_LOG(LOG_ERROR, "NetManager error: unable to push command REQUEST_IMAGE_REGULAR (%s)",
                       "CBaseFrame::OnGetSeriesDicomFilesFirstOnly");
                result = 1;
            }
        }
        return result;
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR,
               "Exception in CBaseFrame::OnGetSeriesDicomFilesFirstOnly(WPARAM wParam, LPARAM lParam)\n - %s",
               error.what());
        return 0;
    }
}

// Walks the series twice, calling the series handler directly: mode 0 for the first images, then
// mode 1 for the rest. Three open series of 10 images, none of them local, give 3 requests with
// priority 1 and then 27 with priority 0. Both modes need an open series, so closed ones are
// passed over.
platform::LRESULT CBaseFrame::OnGetStudyDicomFiles(platform::WPARAM /*wParam*/, platform::LPARAM lParam)
{
    try {
        if (!IsApplicationOnline())
            return 0;
        auto* study = reinterpret_cast<AStudy*>(lParam);
        if (study == nullptr)
            return 1;
        const std::size_t count = study->series.size();
        for (platform::WPARAM mode : {0, 1})
            for (std::size_t i = 0; i < count && i < study->series.size(); ++i)
                if (ASeries* series = study->series[i].get())
                    OnGetSeriesDicomFiles(mode, reinterpret_cast<platform::LPARAM>(series));
        return 0;
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnGetStudyDicomFiles(WPARAM wParam, LPARAM lParam)\n - %s",
               error.what());
        return 0;
    }
}

// Requests the images that the study marks as key images, whether or not their series is open. A
// null patient is tolerated, as the item is then built without patient fields. The first failed
// push ends the work with 1, and earlier requests stay queued.
platform::LRESULT CBaseFrame::OnGetStudyDicomKeyImageFiles(platform::WPARAM /*wParam*/, platform::LPARAM lParam)
{
    try {
        if (!IsApplicationOnline())
            return 0;
        auto* study = reinterpret_cast<AStudy*>(lParam);
        if (study == nullptr)
            return 1;
        // A study with this origin gets no requests, and the message still counts as handled.
        if (study->Origin == "RestoredFromLocalCache")
            return 0;
        const std::string server = study->id.GetServerNick();
        for (const auto& series : study->series) {
            if (series == nullptr)
                continue;
            for (std::size_t i = 0; i < series->images.size(); ++i) {
                const AImage* image = series->images[i].get();
                if (image == nullptr || image->objectKind != kObjectImage ||
                    !study->IsKeyImageFile(image->relativePath))
                    continue;
                std::unique_ptr<CDownloadItem> item =
                    GenerateRegularImageDowloadItem(study->patient, series.get(), static_cast<int>(i));
                if (item == nullptr)
                    continue;
                // Key images go to the head of the queue.
                if (PushImageRequest(server, std::move(item), 0, true) != 0) {
                    VQ_LOG(LOG_ERROR, "NetManager error: unable to push command REQUEST_IMAGE_REGULAR (%s)",
                           "CBaseFrame::OnGetStudyDicomKeyImageFiles");
                    return 1;
                }
            }
        }
        return 0;
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnGetStudyDicomKeyImageFiles(WPARAM wParam, LPARAM lParam)\n - %s",
               error.what());
        return 0;
    }
}

platform::LRESULT CBaseFrame::OnGlobbConflictForVariousServers(platform::WPARAM /*wParam*/, platform::LPARAM /*lParam*/)
{
    platform::MessageBox("This study has been already downloaded from different server.", "Warning", platform::MB_OK);
    return 0;
}

// Handles one finished download: it tells the owner window, loads the image's meta information,
// refreshes the screens of all frames and passes the image to the cache thread. wParam is ignored.
// TakePayload gives this method ownership of the record, so each way out frees it.
platform::LRESULT CBaseFrame::OnUpdateDicomFiles(platform::WPARAM /*wParam*/, platform::LPARAM lParam)
{
    std::unique_ptr<CGlobbItem> record = platform::TakePayload<CGlobbItem>(lParam);
    if (record == nullptr)
        return 1;
    try {
        // The finish message is posted ahead of the loading, so the queue item is reported as done
        // even if the image then turns out to be unreadable. It identifies the series, not the
        // single image.
        if (record->m_hOwnerWindow != platform::WindowHandle::Null)
            platform::PostMessage(
                record->m_hOwnerWindow, RWM_FINISH_NETWORK_QUEUE_ITEM(), 1,
                std::make_unique<CObjID>(record->m_strServerNick, record->m_Facility, record->m_strSeriesUID));
        std::unique_ptr<AImage> image = CreateImageAndLoadMetainfo(*record);
        // The cells know their image by the plain file name; the stored copy may carry a
        // quality suffix.
        std::string cellName = FrameImagesBaseName(record->m_strObjectFileName);
        // The object file name comes first because it has no quality suffix. The local name is
        // used only if the object name is empty or ends in a separator.
        if (cellName.empty())
            cellName = FrameImagesBaseName(record->m_strLocalFileName);
        for (CBaseFrame* frame : AllFrames()) {
            CImageFrame* images = frame->GetImageFrame();
            AScreen* screen = images != nullptr ? images->GetFirstScreen() : nullptr;
            // The screens get a borrowed pointer, which is null when loading failed. This has to
            // happen before the image is moved into the cache record below.
            if (screen != nullptr)
                screen->RefreshFromServerData(cellName, image.get());
        }
        if (image != nullptr) {
            auto cached = std::make_unique<CCacheImageRecord>();
            cached->image = std::move(image);
            // The cache record gets its own copy, because the original record is released before
            // messages are pumped.
            cached->item = record->Clone();
            NetManager::PostCacheThreadMessage(RWM_SEND_IMAGE_TO_CACHE_PROCESS_THREAD_MSG(), 1, cached);
        }
        record.reset();
        // A burst of completions: the display stays responsive while the others wait.
        platform::PumpMessagesExcept(RWM_UPDATE_DICOM_FILES_MSG());
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnUpdateDicomFiles(WPARAM wParam, LPARAM lParam) - %s",
               error.what());
    }
    return 0;
}

// Builds a temporary image from the record and reads its meta information from the local file. The
// result belongs to the caller and is in no series. Null means that the load failed or threw.
std::unique_ptr<AImage> CBaseFrame::CreateImageAndLoadMetainfo(const CGlobbItem& record)
{
    try {
        auto image = std::make_unique<AImage>();
        image->fullLocalPath = record.m_strLocalFileName;
        image->fileName = FrameImagesBaseName(record.m_strLocalFileName);
        image->relativePath = record.m_strObjectFileName;
        image->ImageSopUID = record.m_strImageName;
        image->objectKind = kObjectImage;
        // The series of a window that shows the record's series lends its settings for the load.
        const CObjID studyId = record.GetStudyObjID();
        for (CBaseFrame* frame : AllFrames()) {
            CImageFrame* images = frame->GetImageFrame();
            AScreen* screen = images != nullptr ? images->GetFirstScreen() : nullptr;
            if (screen == nullptr)
                continue;
            for (const auto& viewer : screen->viewers) {
                if (viewer == nullptr || viewer->study == nullptr || viewer->study->id != studyId)
                    continue;
                for (const auto& window : viewer->windows)
                    if (window != nullptr && window->series != nullptr &&
                        window->series->SeriesInstanceUID == record.m_strSeriesUID) {
                        // Each break leaves one loop only, so the two checks further out repeat
                        // the test to end the search at the first match. If no window shows the
                        // series, the load runs with a null parent.
                        image->parentSeries = window->series;
                        break;
                    }
                if (image->parentSeries != nullptr)
                    break;
            }
            if (image->parentSeries != nullptr)
                break;
        }
        const bool loaded = image->LoadImageMetaInfo(true);
        // The series was only borrowed from an open window. The link is cut before the image is
        // returned, because the image goes on to the cache thread and could outlive the series.
        image->parentSeries = nullptr;
        if (!loaded)
            return nullptr;
        return image;
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::CreateImageAndLoadMetainfo - %s", error.what());
        return nullptr;
    }
}

// Counts the complete series of the given study that hold only images, looking at the active
// patient of each frame. The sum runs over frames, so a study active in two frames counts twice.
// wParam points to an identifier that is read but not freed. A null identifier or an exception
// gives 0, the same as no match.
platform::LRESULT CBaseFrame::OnGetRegularImagesSeriesCount(platform::WPARAM wParam, platform::LPARAM /*lParam*/)
{
    try {
        const auto* studyId = reinterpret_cast<const CObjID*>(wParam);
        if (studyId == nullptr)
            return 0;
        platform::LRESULT count = 0;
        for (CBaseFrame* frame : AllFrames()) {
            CImageFrame* images = frame->GetImageFrame();
            APatient* patient = images != nullptr ? images->GetActivePatient() : nullptr;
            if (patient == nullptr)
                continue;
            for (const auto& study : patient->studies) {
                if (study == nullptr || study->id != *studyId)
                    continue;
                for (const auto& series : study->series) {
                    if (series == nullptr || series->Incomplete)
                        continue;
                    // Starting from true means that a series without images counts, and null
                    // entries do not rule a series out. A single object of another kind does.
                    bool onlyImages = true;
                    for (const auto& image : series->images)
                        onlyImages = onlyImages && (image == nullptr || IsImageObjectKind(image->objectKind));
                    count += onlyImages ? 1 : 0;
                }
            }
        }
        return count;
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnGetRegularImagesSeriesCount(WPARAM wParam, LPARAM lParam) - %s",
               error.what());
        return 0;
    }
}
