/*
 * Checks how the user handler reacts to a user context: which item values it picks up, whether it
 * accepts the user, what it records and logs, and when it asks the program to quit. Both tests
 * change the shared settings first, then commit a context, then attach a link, because the first
 * user is taken from the context found at attachment. The results are read from the handler, the
 * link, the settings and the fixture's log.
 */
#include "app/UserContextHandler.h"

#include "tests/app/ContextTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using vqtest::ContextFixture;
using vqtest::ContextItems;

namespace {

// The site is fixed to the one the stored logins use, so a case differs from them only in user or
// token. Tokens need to begin with "tok-", the text the log is searched for.
ContextItems User(const std::string& id, const std::string& name, const std::string& token)
{
    return {{"user.id.logon.id", id},
            {"user.id.logon.name", name},
            {"user.id.logon.site", "SITE500"},
            {"user.id.logon.token", token}};
}

}  // namespace

TEST(UserContextHandler, FollowsTheContextsUserAgainstTheStoredLogin)
{
    struct Case {
        const char* name;
        bool follow;
        bool exitOnUserChange;
        std::vector<std::string> stored;     // user, password, site; empty: none
        std::vector<ContextItems> contexts;  // the first at attachment, the others committed later
        bool hasUserContext;
        bool accepted;
        const char* lastUserID;
        const char* nameValue;  // the context dump picks the name up in every mode
        int quits;
        const char* logged;  // a text the log holds; empty: none
    };
    // The stored user is matched with the context's name, not its id: "ann" is accepted although
    // the id is "ctx-ann", while "ANN" is not. In both cases LastUserID stays empty; it takes the
    // id only where nothing was stored.
    const Case cases[] = {
        {"ignore mode",
         false,
         true,
         {},
         {User("ctx-ann", "ann", "tok-1")},
         true,
         false,
         "",
         "ann",
         0,
         "Set to ignore User context"},
        {"the stored login in other letter case",
         true,
         false,
         {"ANN", "tok-1", "SITE500"},
         {User("ctx-ann", "ann", "tok-1")},
         true,
         false,
         "",
         "ann",
         0,
         "User context handler fired"},
        {"the stored login itself",
         true,
         true,
         {"ann", "tok-1", "SITE500"},
         {User("ctx-ann", "ann", "tok-1")},
         true,
         true,
         "",
         "ann",
         0,
         ""},
        {"a new user with nothing stored",
         true,
         true,
         {},
         {User("ctx-ann", "ann", "tok-1")},
         true,
         true,
         "ctx-ann",
         "ann",
         0,
         "CDataFromINI::_m->m_strUser = ctx-ann"},
        {"a second user ends the program",
         true,
         true,
         {},
         {User("ctx-ann", "ann", "tok-1"), User("ctx-bob", "bob", "tok-2")},
         true,
         false,
         "ctx-ann",
         "bob",
         1,
         "User context Changed:\nSITE500\nbob\n - I QUIT!\n"},
        {"a second user without the exit",
         true,
         false,
         {},
         {User("ctx-ann", "ann", "tok-1"), User("ctx-bob", "bob", "tok-2")},
         true,
         false,
         "ctx-ann",
         "bob",
         0,
         ""},
        {"an empty context", true, true, {}, {{}}, false, false, "", "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The new fixture has to leave the login and LastUserID blank: "an empty context" expects
        // no LastUserID right after a case that ends with "ctx-ann".
        ContextFixture f;
        CDataFromINI& data = ContextFixture::Data();
        data.UseUserContext = c.follow;
        data.ExitOnUserChange = c.exitOnUserChange;
        if (!c.stored.empty()) {
            data.LoginUser = c.stored[0];
            data.LoginPassword = c.stored[1];
            data.LoginSite = c.stored[2];
        }
        int quits = 0;
        // Replaced before attaching, so a request made during attachment is counted as well.
        f.helper->GetUserHandler().m_QuitRequest = [&] { ++quits; };
        f.common->Commit(c.contexts.front());
        CContextHelper& link = f.Attach();
        ASSERT_TRUE(link.IsAttached());
        for (std::size_t i = 1; i < c.contexts.size(); ++i)
            f.Change(c.contexts[i]);
        const CUserContextHandler& user = link.GetUserHandler();
        EXPECT_EQ(user.HasUserContext(), c.hasUserContext);
        EXPECT_EQ(link.HasAcceptedUser(), c.accepted);
        EXPECT_EQ(data.LastUserID.get(), c.lastUserID);
        EXPECT_EQ(user.m_strLoginNameValue, c.nameValue);
        EXPECT_EQ(quits, c.quits);
        // An empty text skips this check and does not stand for an empty log: the empty context
        // still logs that the handler fired.
        if (*c.logged != '\0')
            EXPECT_NE(f.log.Text().find(c.logged), std::string::npos) << f.log.Text();
        EXPECT_EQ(f.log.Text().find("User context handler fired") != std::string::npos, c.follow);
        // The token never reaches the log.
        EXPECT_EQ(f.log.Text().find("tok-"), std::string::npos);
    }
}

TEST(UserContextHandler, EmptyItemNameSettingsReadTheDefaultItem)
{
    ContextFixture f;
    CDataFromINI& data = ContextFixture::Data();
    for (SharedSetting<std::string>* setting :
         {&data.LoginNamekey, &data.LoginSitekey, &data.LoginTokenkey, &data.CCOWUserID})
        *setting = std::string();
    // With the item settings blank the handler falls back to one default item for all of them, so
    // "who" becomes the id and the site alike, and the item holding "ann" is not the one looked
    // up.
    f.common->Commit({{"user.id.XXXXYYYZ", "who"}, {"user.id.logon.name", "ann"}});
    CContextHelper& link = f.Attach();
    const CUserContextHandler& user = link.GetUserHandler();
    EXPECT_EQ(user.GetLoginNameItem(), "user.id.XXXXYYYZ");
    EXPECT_EQ(user.GetLoginTokenItem(), "user.id.XXXXYYYZ");
    EXPECT_EQ(user.m_strIdValue, "who");
    EXPECT_EQ(user.m_strLoginSiteValue, "who");
    EXPECT_EQ(data.LastUserID.get(), "who");
}
