/*
 * Each test gets its own server, started in SetUp before the test body runs and destroyed with the
 * fixture. A derived fixture changes the start options by overriding Options. The helpers send
 * requests to that server or unpack its replies, and they record test failures themselves, so a
 * test can use their results directly.
 */
#pragma once
// A fresh archive test server per test, with the user demo/demo.

#include "tests/common/TestSupport.h"
#include "tests/server/ArchiveTestServer.h"
#include "tests/testserver/HttpClient.h"

#include <memory>

namespace vqtest {

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VQ_REQUIRE_TESTDATA();
        server = std::make_unique<vqserver::ArchiveTestServer>(Options());
        server->AddUser(vqserver::Account("demo", "demo"));
        std::string error;
        // A fatal failure in SetUp makes the framework skip the test body, so no test runs against
        // a server that did not start.
        ASSERT_TRUE(server->Start(&error)) << error;
    }

    virtual vqserver::ServerOptions Options() { return {}; }

    // Logs demo on and returns the session cookie.
    std::string LogOn()
    {
        const HttpReply reply = Post(*server, "Command=1\n");
        EXPECT_EQ(reply.status, 200);
        return SetCookieSession(reply);
    }

    std::vector<ReadRecord> Records(const HttpReply& reply)
    {
        bool complete = false;
        std::vector<ReadRecord> records = ReadRecords(reply.body, complete);
        EXPECT_TRUE(complete) << reply.body.substr(0, 300);
        return records;
    }

    const vqserver::CatalogueStudy& StudyWith(int kind)
    {
        for (const vqserver::CatalogueStudy& s : server->Holdings().Studies()) {
            if (s.HasKind(kind))
                return s;
        }
        // A reference has to be returned even without a match, so the first study stands in after
        // the failure is recorded.
        ADD_FAILURE() << "no study with kind " << kind;
        return server->Holdings().Studies().front();
    }

    std::unique_ptr<vqserver::ArchiveTestServer> server;
};

}  // namespace vqtest
