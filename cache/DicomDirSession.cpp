#include "cache/DicomDirSession.h"

#include <mutex>

namespace {

std::mutex& FactoryMutex()
{
    static std::mutex mutex;
    return mutex;
}

DicomDirSessionFactory& Factory()
{
    static DicomDirSessionFactory factory;
    return factory;
}

}  // namespace

int CDicomDirSessionStandIn::ProcessDicomDirCommand(CDownloadItem& item, CDownloadThread& thread)
{
    static_cast<void>(item);
    static_cast<void>(thread);
    return kResult;
}

void CDicomDirSessionStandIn::UpdateExportSettings(const CDataFromINI::CExportToCDData& settings, bool atLogin)
{
    static_cast<void>(settings);
    static_cast<void>(atLogin);
}

std::string CDicomDirSessionStandIn::TakeErrorText()
{
    return {};
}

void SetDicomDirSessionFactory(DicomDirSessionFactory factory)
{
    std::lock_guard<std::mutex> lock(FactoryMutex());
    Factory() = std::move(factory);
}

std::unique_ptr<CVostDicomDirSession> CreateDicomDirSessionObject(const DicomDirSessionSettings& settings)
{
    // Copied under the lock but called after its release, so a slow factory, or one that itself
    // calls SetDicomDirSessionFactory, does not hold up or deadlock on the mutex.
    DicomDirSessionFactory factory;
    {
        std::lock_guard<std::mutex> lock(FactoryMutex());
        factory = Factory();
    }
    if (factory)
        return factory(settings);
    return std::make_unique<CDicomDirSessionStandIn>();
}
