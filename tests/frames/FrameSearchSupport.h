#pragma once
// What the tests of the frame's searches share: up to three archive test servers on loopback
// with the test data's patients dealt out among them (patient n to server n % 3), and the main
// frame of an application logged in to the first one, as the start-up makes it. Further servers
// join the frame's list through the network layer's own AddServer; a server left out of the
// network layer stands for one whose download manager refuses every request.

#include "app/VostViewApp.h"
#include "browser/PatientFormView.h"
#include "browser/SearchProgressDlg.h"
#include "browser/SearchToolBar.h"
#include "frames/BaseFrame.h"
#include "frames/MainFrame.h"
#include "model/Allpatients.h"
#include "net/NetManager.h"
#include "tests/app/AppTestSupport.h"
#include "tests/common/TestSupport.h"
#include "tests/server/ArchiveTestServer.h"
#include "tests/server/Catalogue.h"

#include <QApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vqframesearch {

inline constexpr int kStudyListCommand = 262;  // the archive's web command of a study-list query

inline bool WaitFor(const std::function<bool()>& done, int milliseconds = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

inline std::size_t CountOf(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// The test data's patients dealt out to three folders (symbolic links to the files).
class SpreadHoldings {
public:
    SpreadHoldings()
    {
        const vqserver::Catalogue all = vqserver::Catalogue::Read(vqtest::TestDataDir());
        for (std::size_t i = 0; i < folders.size(); ++i) {
            folders[i] = dir_ / ("archive" + std::to_string(i));
            std::filesystem::create_directories(folders[i]);
        }
        int file = 0;
        for (std::size_t p = 0; p < all.Patients().size(); ++p) {
            const vqserver::CataloguePatient& patient = all.Patients()[p];
            for (const std::string& uid : patient.studyUIDs)
                if (const vqserver::CatalogueStudy* study = all.FindStudy(uid))
                    for (const vqserver::CatalogueSeries& series : study->series)
                        for (const vqserver::CatalogueObject& object : series.objects)
                            std::filesystem::create_symlink(std::filesystem::absolute(object.file),
                                                            folders[p % folders.size()] /
                                                                ("f" + std::to_string(file++) + ".dcm"));
        }
        // Each archive names patients without an ID by its own count: read them as it does.
        for (std::size_t i = 0; i < folders.size(); ++i) {
            const vqserver::Catalogue held = vqserver::Catalogue::Read(folders[i]);
            for (const vqserver::CataloguePatient& patient : held.Patients())
                patients[i].insert(patient.patientID);
        }
    }

    std::array<std::filesystem::path, 3> folders;
    std::array<std::set<std::string>, 3> patients;  // the patient IDs each archive holds

private:
    vqtest::TempDir dir_;
};

class SearchFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VQ_REQUIRE_TESTDATA();
        holdings_ = std::make_unique<SpreadHoldings>();
        for (std::size_t i = 0; i < servers_.size(); ++i) {
            vqserver::ServerOptions options;
            options.dataFolder = holdings_->folders[i];
            servers_[i] = std::make_unique<vqserver::ArchiveTestServer>(options);
            servers_[i]->AddUser(vqserver::Account("demo", "demo"));
            std::string error;
            ASSERT_TRUE(servers_[i]->Start(&error)) << error;
        }
        folders_.WriteIni(
            vqtest::AppFolders::ServerEntry("A", servers_[0]->Port(), servers_[0]->ServletPath().substr(1)));
        InstallFrameFactory();
        app_ = std::make_unique<CVostViewApp>(
            std::vector<std::string>{"/CL", "WEB", "/SERVER", "A", "/UID", "demo", "/PWD", "demo"});
        ASSERT_TRUE(app_->InitInstance()) << (folders_.Boxes().empty() ? "" : folders_.Boxes().front());
        frame_ = dynamic_cast<CBaseFrame*>(app_->GetMainFrame());
        ASSERT_NE(frame_, nullptr);
        ASSERT_TRUE(WaitFor([&] { return frame_->GetPendingSearches() == 0; }));
        for (auto& server : servers_)
            server->ClearLog();
    }
    void TearDown() override
    {
        if (app_ != nullptr)
            app_->CloseApplication();
        app_.reset();
        SetAppFrameFactory({});
    }

    // The record of archive `index` under `nickname`, as the login made the first one.
    ServerInfo Record(std::size_t index, const std::string& nickname) const
    {
        ServerInfo record = app_->m_CurrentServer;
        record.nickname = nickname;
        record.port = servers_[index]->Port();
        record.hidden = false;
        return record;
    }
    // The frame's servers: archive i under the i-th name; `refused` are listed but have no
    // download manager; `hidden` are listed hidden.
    void UseServers(const std::vector<std::string>& names, const std::set<std::string>& refused = {},
                    const std::set<std::string>& hidden = {})
    {
        std::vector<ServerInfo> list;
        for (std::size_t i = 0; i < names.size(); ++i) {
            ServerInfo record = Record(i, names[i]);
            record.hidden = hidden.count(names[i]) != 0;
            if (names[i] != "A" && refused.count(names[i]) == 0)
                ASSERT_TRUE(NetManager::AddServer(&record, "demo", "demo"));
            list.push_back(record);
        }
        frame_->GetServerList() = list;
    }
    std::size_t StudyListRequests(std::size_t index) const
    {
        std::size_t n = 0;
        for (const vqserver::LogEntry& entry : servers_[index]->RequestLog())
            n += entry.command == kStudyListCommand ? 1 : 0;
        return n;
    }
    // The patient IDs the patient view lists now.
    std::set<std::string> ListedPatients() const
    {
        std::set<std::string> ids;
        if (const Allpatients* patients = frame_->GetPatientView()->GetPatients())
            for (const auto& patient : patients->patients)
                ids.insert(patient->id.GetUID());
        return ids;
    }
    std::set<std::string> HeldBy(std::initializer_list<std::size_t> archives) const
    {
        std::set<std::string> ids;
        for (std::size_t i : archives)
            ids.insert(holdings_->patients[i].begin(), holdings_->patients[i].end());
        return ids;
    }
    bool ProgressWindowOpen() const
    {
        return frame_->GetSearchProgressDlg() != nullptr && frame_->GetSearchProgressDlg()->WindowExists();
    }
    CSearchToolBar& Bar() const { return *frame_->GetSearchToolBar(); }

    vqtest::AppFolders folders_;
    std::unique_ptr<SpreadHoldings> holdings_;
    std::array<std::unique_ptr<vqserver::ArchiveTestServer>, 3> servers_;
    std::unique_ptr<CVostViewApp> app_;
    CBaseFrame* frame_ = nullptr;
};

}  // namespace vqframesearch
