// Credentials, locked accounts, session cookies, log-on answers and the password change.

#include "tests/testserver/ServerFixture.h"

namespace vqtest {
namespace {

class SessionTest : public ServerTest {};

TEST_F(SessionTest, LogOnStartsASessionOnTheServletPathThatLaterRequestsCarry)
{
    const HttpReply logon = Post(*server, "Command=1\n");
    const std::string setCookie = logon.Header("Set-Cookie");
    EXPECT_NE(setCookie.find("; Path=/vost/servlet"), std::string::npos) << setCookie;
    const std::string cookie = SetCookieSession(logon);
    ASSERT_FALSE(cookie.empty());
    // The server's own idea of demo's session must be the value the client received.
    EXPECT_EQ(server->SessionOf("demo"), cookie);

    // The reply to a request with a live cookie brings no Set-Cookie; a new value here would mean
    // the server had opened a second session.
    const HttpReply inSession = Post(*server, Framed(39321, ""), cookie);
    EXPECT_TRUE(server->RequestLog().back().sessionValid);
    EXPECT_EQ(inSession.Header("Set-Cookie"), "") << "a live session keeps its cookie";
    EXPECT_EQ(server->RequestLog().back().cookies, "JSESSIONID=" + cookie);

    // Without the cookie, or with another user's, the request still gets its answer and a new
    // session, as a servlet container gives it.
    server->AddUser(vqserver::Account("other", "secret"));
    // Post sends as demo in these tests, so a request by another user is filled in by hand.
    HttpRequest other;
    other.url = server->Url();
    other.body = "Command=1\n";
    other.user = "other";
    other.password = "secret";
    const std::string otherCookie = SetCookieSession(Send(other));
    // The three values stand for no cookie, a live session that belongs to someone else, and a
    // made-up value. None of them counts as demo's session, yet each reply has status 200 and
    // brings a new cookie.
    for (const std::string& sent : {std::string(), otherCookie, std::string("forged")}) {
        const HttpReply reply = Post(*server, Framed(39321, ""), sent);
        EXPECT_EQ(reply.status, 200);
        EXPECT_FALSE(server->RequestLog().back().sessionValid) << sent;
        EXPECT_FALSE(SetCookieSession(reply).empty());
    }
}

TEST_F(SessionTest, ASessionIsRenewedWhenToldAndEndedByLogOff)
{
    const std::string cookie = LogOn();
    server->RenewSession("demo");
    // The renewal shows in the answer to the next request: that request still carries the old
    // cookie, and its reply hands out the replacement.
    const std::string renewed = SetCookieSession(Post(*server, Framed(39321, ""), cookie));
    ASSERT_FALSE(renewed.empty());
    EXPECT_NE(renewed, cookie);
    Post(*server, Framed(39321, ""), cookie);
    EXPECT_FALSE(server->RequestLog().back().sessionValid) << "the renewed session replaced the old one";

    // The request with the outdated cookie may itself have been given a new session, as the test
    // above shows for cookies that are not valid. So the server is asked for the current one
    // instead of reusing `renewed`.
    const std::string current = server->SessionOf("demo");
    const HttpReply logoff = Post(*server, "Command=4\r\n", current);
    // at(0) throws when the reply holds no record, which fails the test instead of reading past
    // the end of an empty vector.
    EXPECT_EQ(Records(logoff).at(0).type, "Logoff");
    // The log-off request itself still counts as made in a valid session; only requests after it
    // do not.
    EXPECT_TRUE(server->RequestLog().back().sessionValid);
    EXPECT_EQ(server->SessionOf("demo"), "");
    Post(*server, Framed(39321, ""), current);
    EXPECT_FALSE(server->RequestLog().back().sessionValid);
}

// Each account case is sent with two bodies, a log-on and another command, because credentials
// must be judged on each request and not just when a session starts.
TEST_F(SessionTest, CredentialsAreCheckedOnEveryRequest)
{
    vqserver::UserAccount locked = vqserver::Account("locked", "pw");
    locked.locked = true;
    server->AddUser(locked);
    vqserver::UserAccount told = vqserver::Account("told", "right");
    told.unauthorizedMessage = "Your password was reset by the administrator";
    server->AddUser(told);
    struct Case {
        const char* what;
        bool credentials;
        std::string user;
        std::string password;
        long status;
        // Null means that the error headers are not checked, as for the 403 and 200 rows; the 401
        // rows each name the text they expect.
        const char* errorMessage;
    };
    // A locked account gets 403 even with its right password, which sets it apart from the 401 of
    // a wrong one. The row with the TAB sends "demo", a TAB and "user.id.42" with demo's password
    // and expects 200, so the part from the TAB on takes no part in finding the account.
    const Case cases[] = {
        {"no credentials", false, "", "", 401, "Invalid user name or password"},
        {"unknown user", true, "nobody", "x", 401, "Invalid user name or password"},
        {"wrong password", true, "demo", "wrong", 401, "Invalid user name or password"},
        {"wrong password with the account's message", true, "told", "wrong", 401,
         "Your password was reset by the administrator"},
        {"locked account", true, "locked", "pw", 403, nullptr},
        {"user name with a TAB and a context suffix", true, "demo\tuser.id.42", "demo", 200, nullptr},
        {"right credentials", true, "told", "right", 200, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* body : {"Command=1\n", "Command=28751\r\nSize=0\r\n"}) {
            HttpRequest request;
            request.url = server->Url();
            request.body = body;
            request.credentials = c.credentials;
            request.user = c.user;
            request.password = c.password;
            const HttpReply reply = Send(request);
            EXPECT_EQ(reply.status, c.status);
            if (c.errorMessage != nullptr) {
                EXPECT_EQ(reply.Header("Error-Message"), c.errorMessage);
                EXPECT_NE(reply.Header("WWW-Authenticate").find("Basic"), std::string::npos);
            }
            // Refused requests are logged too, with the user name exactly as sent: empty without
            // credentials, and with the TAB and its suffix where there is one.
            EXPECT_EQ(server->RequestLog().back().user, c.user);
        }
    }
    // The log keeps user names, never passwords.
    for (const vqserver::LogEntry& e : server->RequestLog()) {
        // These words occur in no user name of the table, so a hit can come only from a password.
        // "demo" cannot be searched for, being both a name and a password.
        for (const char* secret : {"wrong", "right", "pw"}) {
            EXPECT_EQ(e.user.find(secret), std::string::npos);
            EXPECT_EQ(e.note.find(secret), std::string::npos);
        }
    }
}

TEST_F(SessionTest, LogOnAnswersCarryTheAccountPolicyRolesAndUpdateOffer)
{
    vqserver::UserAccount policy = vqserver::Account("policy", "pw");
    policy.userRoles = "RADIOLOGIST,ADMIN";
    policy.minPasswordLength = "6";
    policy.maxPasswordLength = "16";
    policy.passwordContents = "Letters and digits";
    policy.passwordExpiration = "00/00/0000";
    policy.accountMessage = "Welcome";
    policy.logonMessage = "Logged on";
    policy.availableVersion = "2.0.1";
    policy.installUrl = "http://127.0.0.1/own";
    policy.updateRequired = "TRUE";
    server->AddUser(policy);
    // This offer holds for the whole server, while the policy account has its own version, address
    // and flag. The two sets differ (2.0.1 against 1.5), so the answers show which one was used:
    // the account's own values come first.
    server->SetUpdateOffer("1.5", "http://127.0.0.1/offer", false);

    HttpRequest request;
    request.url = server->Url();
    request.body = "Command=1\n";
    request.user = "policy";
    request.password = "pw";
    const ReadRecord answer = Records(Send(request)).at(0);
    EXPECT_EQ(answer.type, "Logon");
    EXPECT_EQ(answer.Key("UserRoles"), "RADIOLOGIST,ADMIN");
    EXPECT_EQ(answer.Key("MinPasswordLength"), "6");
    EXPECT_EQ(answer.Key("MaxPasswordLength"), "16");
    EXPECT_EQ(answer.Key("PasswordContents"), "Letters and digits");
    EXPECT_EQ(answer.Key("PasswordExpiration"), "00/00/0000");
    EXPECT_EQ(answer.Key("AccountMessage"), "Welcome");
    EXPECT_EQ(answer.Key("AvailableVersion"), "2.0.1");
    EXPECT_EQ(answer.Key("InstallURL"), "http://127.0.0.1/own");
    EXPECT_EQ(answer.Key("UpdateRequired"), "TRUE");
    // The log-on message travels as the record's body, whereas the account message above is one of
    // its keys.
    EXPECT_EQ(answer.body, "Logged on");

    // demo has no update values of its own and so gets the server's offer. Its flag is written
    // "false", while the account's "TRUE" went out as it was set.
    const ReadRecord plain = Records(Post(*server, "Command=1\n")).at(0);
    EXPECT_EQ(plain.Key("AvailableVersion"), "1.5");
    EXPECT_EQ(plain.Key("UpdateRequired"), "false");
    EXPECT_EQ(plain.Key("PasswordExpiration"), "") << "keys without a value are left out";
}

TEST_F(SessionTest, PasswordChangesAnswerLogOnOrError)
{
    vqserver::UserAccount user = vqserver::Account("changer", "old-pw");
    user.minPasswordLength = "4";
    user.passwordExpiration = "00/00/0000";
    server->AddUser(user);
    // `password` authenticates the request, while `current` is what the body claims the old
    // password to be. Keeping them apart lets a test get one right and the other wrong. In the
    // body, ASjdKAffh carries the new password and K3kaoM2gq the current one.
    auto change = [&](const std::string& password, const std::string& next, const std::string& current) {
        HttpRequest request;
        request.url = server->Url();
        request.user = "changer";
        request.password = password;
        request.body = Framed(1681, "ASjdKAffh=" + next + "\r\nK3kaoM2gq=" + current + "\r\n");
        return Send(request);
    };
    // The request is authenticated and "new-pw" meets the minimum of 4 characters, so the wrong
    // current password is the one thing left to refuse. The refusal comes as an Error record.
    EXPECT_EQ(Records(change("old-pw", "new-pw", "not-it")).at(0).type, "Error");
    // "abc" has 3 characters against a minimum of 4, and the current password is right, so the
    // length alone decides.
    const ReadRecord shortOne = Records(change("old-pw", "abc", "old-pw")).at(0);
    EXPECT_EQ(shortOne.type, "Error");
    EXPECT_EQ(shortOne.body, "The new password is too short");

    const HttpReply done = change("old-pw", "new-pw", "old-pw");
    EXPECT_EQ(Records(done).at(0).type, "Logon");
    // The account was set up with the expiration "00/00/0000"; the successful change clears it, so
    // the key no longer has a value.
    EXPECT_EQ(Records(done).at(0).Key("PasswordExpiration"), "") << "no further change is asked";
    EXPECT_FALSE(SetCookieSession(done).empty());
    EXPECT_EQ(server->User("changer").password, "new-pw");
    // The old password no longer authenticates, so this ends with 401 before the new password "x"
    // could be found too short.
    EXPECT_EQ(change("old-pw", "x", "old-pw").status, 401);

    // Adding an account under an existing name replaces it. The copy is taken after the change and
    // so holds "new-pw", which lets the next request pass authentication and reach the account's
    // own refusal.
    vqserver::UserAccount refused = server->User("changer");
    refused.passwordChangeError = "Passwords cannot be reused";
    server->AddUser(refused);
    const ReadRecord told = Records(change("new-pw", "newer-pw", "new-pw")).at(0);
    EXPECT_EQ(told.type, "Error");
    EXPECT_EQ(told.body, "Passwords cannot be reused");
}

}  // namespace
}  // namespace vqtest
