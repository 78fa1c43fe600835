// Studies that the server's update messages ask the frame to show: a study named by its key,
// the radiologist's work list, and the studies of a study file handed to the frame's prefetch.

#include "frames/BaseFrame.h"

#include "app/VostViewApp.h"
#include "config/DataFromINI.h"
#include "foundation/Log.h"
#include "frames/FrameUpdateMessages.h"
#include "model/Allpatients.h"
#include "net/NetManager.h"

namespace {

constexpr int kServerStudiesRadiologistRole = 3;

}  // namespace

void CBaseFrame::RequestOpenStudyByKey(const std::string& originKey, const std::string& studyKey,
                                       const ServerInfo& server)
{
    try {
        if (studyKey.empty())
            return;
        // A study already in the working table needs no study request.
        Allpatients listed;
        listed.OpenPatientListByGlobA(m_nMonitor, nullptr, "", {server.nickname}, CObjID(), true);
        auto item = std::make_unique<CDownloadItem>(
            listed.FindStudyByKey(studyKey) != nullptr ? REQUEST_GLOBA_FOR_UPDATE : DM_COMMAND_REQUEST_GLOBA_STUDY);
        item->ServerNickname = server.nickname;
        item->StudiesOriginKey = originKey;
        item->MonitorIndex = m_nMonitor;
        item->Requesters.front() = DownloadNotifyRecord(m_Messages->Handle(), RWM_GLOBA_STUDY_MSG(), 0, 0);
        item->Requesters.front().SetPayload(std::make_unique<std::string>(studyKey));
        if (PushImageRequest(server.nickname, std::move(item), 0, false) != 0)
            VQ_LOG(LOG_ERROR, "NetManager error: unable to push command DM_COMMAND_REQUEST_GLOBA_STUDY "
                              "(CBaseFrame::RequestOpenStudyByKey)");
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::RequestOpenStudyByKey - %s", error.what());
    }
}

void CBaseFrame::LoadRadilogistsStudiesGLOBA(const ServerInfo& server)
{
    if (server.type != SERVER_TYPE_JSON || !server.roles.Get(kServerStudiesRadiologistRole))
        return;
    auto item = std::make_unique<CDownloadItem>(REQUEST_GLOBA_FOR_UPDATE);
    item->UserTypeForMyPatients = 1;
    item->ServerNickname = server.nickname;
    item->UserKey = server.extraText1;
    item->StudyStatus = "ASSIGNED";
    item->MonitorIndex = m_nMonitor;
    item->Requesters.front() = DownloadNotifyRecord(m_Messages->Handle(), RWM_LOAD_RADIOLOGIST_STUDIES(), 0, 0);
    if (PushImageRequest(server.nickname, std::move(item), 0, false) != 0)
        VQ_LOG(LOG_ERROR, "NetManager error: unable to push command DM_COMMAND_REQUEST_GLOBA "
                          "(CBaseFrame::LoadRadilogistsStudiesGLOBA)");
}

int CBaseFrame::StartBatchLoading(std::unique_ptr<GLOBAFile> file)
{
    try {
        if (m_pBatchLoading == nullptr) {
            BatchLoadingOwner owner;
            owner.window = m_Messages->Handle();
            owner.frame = this;
            owner.monitor = m_nMonitor;
            auto loading = std::make_unique<CBatchLoading>(std::move(owner), false);
            if (!loading->Start())
                return 0;
            m_pBatchLoading = std::move(loading);
        }
        if (file == nullptr)
            return 1;
        // The prefetch leaves out patients without studies: no marker closes nothing.
        if (file->GetFirstPatient() != nullptr)
            m_pBatchLoading->PushBatch(std::move(file));
        return 1;
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::StartBatchLoading - %s", error.what());
        return 0;
    }
}
