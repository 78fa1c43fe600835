#pragma once
// The CCOW link over the in-process context manager: settings of their own, a log at Trace
// level, a common context that the link joins through the installed factory, and the test as
// another participant of it.

#include "app/ContextHelper.h"
#include "config/DataFromINI.h"
#include "foundation/Log.h"
#include "platform/Window.h"
#include "tests/common/LocalContextManager.h"
#include "tests/common/LogCapture.h"
#include "tests/common/TestSupport.h"

#include <memory>
#include <string>

namespace vqtest {

class ContextFixture {
public:
    ContextFixture()
    {
        CreateDataFromINI();
        Data().UseCCOW = true;
        Data().UseUserContext = true;
        Data().LoginNamekey = std::string("user.id.logon.name");
        Data().LoginSitekey = std::string("user.id.logon.site");
        Data().LoginTokenkey = std::string("user.id.logon.token");
        Data().CCOWUserID = std::string("user.id.logon.id");
        Data().PatientIDkey = std::string("patient.id.mrn");
        Data().PatientDFNkey = std::string("patient.id.mrn.dfn");
        Data().PatientICNkey = std::string("patient.id.mrn.nationalidnumber");
        Data().PatientSSNkey = std::string("patient.id.ssn");
        Data().PatientNamekey = std::string("patient.co.patientname");
        Data().PatientIDSearchOrder = 1;
    }
    ~ContextFixture()
    {
        helper.reset();
        SetContextManagerFactory({});
        platform::ProcessPostedMessages();
        DestroyDataFromINI();
    }
    ContextFixture(const ContextFixture&) = delete;
    ContextFixture& operator=(const ContextFixture&) = delete;

    static CDataFromINI& Data() { return *gDataFromINI; }
    void InstallManager()
    {
        SetContextManagerFactory([common = common] { return common->NewParticipant(); });
    }
    // Attaches over the local manager.
    CContextHelper& Attach()
    {
        InstallManager();
        helper->Attach();
        return *helper;
    }
    // The other participant changes the context; its notification is delivered.
    void Change(const ContextItems& items)
    {
        other->ChangeContext(items);
        platform::ProcessPostedMessages();
    }
    std::size_t Count(const std::string& text) const
    {
        const std::string all = log.Text();
        std::size_t count = 0;
        for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            ++count;
        return count;
    }

    TempDir dir;
    LogCapture log{dir};
    std::shared_ptr<LocalCommonContext> common = LocalCommonContext::Create();
    std::unique_ptr<LocalContextManager> other = common->NewParticipant();
    std::unique_ptr<CContextHelper> helper = std::make_unique<CContextHelper>();
};

}  // namespace vqtest
