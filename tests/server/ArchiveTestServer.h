#pragma once
// The archive test server: speaks the image archive's protocol over HTTP or HTTPS on
// 127.0.0.1, from a catalogue of real DICOM files. Tests start one per test on a free port,
// add what they need (users, reports, orders, fault rules ...), point the client at Url() and
// read the request log afterwards.
//
//     vqserver::ArchiveTestServer server;            // test data, plain HTTP, free port
//     server.AddUser(vqserver::Account("demo", "demo"));
//     ASSERT_TRUE(server.Start());
//     ... client requests to server.Url() ...
//     EXPECT_EQ(server.RequestLog().size(), 3u);

#include "tests/server/Catalogue.h"
#include "tests/server/TestCertificates.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vqserver {

struct ServerOptions {
    std::filesystem::path dataFolder;  // empty: $VQ_TESTDATA, else the shared test data
    // Folders served beside it (the demo adds the real-sized files).
    std::vector<std::filesystem::path> moreDataFolders;
    std::string servletPath = "/vost/servlet";
    int port = 0;  // 0: a free port
    bool tls = false;
    CertificateKind certificate = CertificateKind::Good;
    std::filesystem::path certificateFolder;  // empty: a private temporary folder
    int workerThreads = 16;                   // connections served at the same time
    int maximumResultsDefault = 0;            // study-list limit when a query names none (0: none)
};

// One user account and what its log-on answer carries.
struct UserAccount {
    std::string name;
    std::string password;
    bool locked = false;                                                // every request: 403
    std::string unauthorizedMessage = "Invalid user name or password";  // "Error-Message: " of a 401
    std::string userRoles = "RADIOLOGIST";
    std::string minPasswordLength;
    std::string maxPasswordLength;
    std::string passwordContents;
    std::string passwordExpiration;  // YYYYMMDD, or "00/00/0000": a change is required
    std::string passwordLock;
    std::string passwordMessage;
    std::string accountExpiration;
    std::string accountMessage;
    std::string defaultPassword;
    std::string logonMessage;         // body of the Logon record
    std::string passwordChangeError;  // a password change is refused with this text
    // Update offer of this user's log-on answer (empty: the server's offer).
    std::string availableVersion;
    std::string installUrl;
    std::string updateRequired;
};

// An account with this name and password and the defaults for everything else.
UserAccount Account(const std::string& name, const std::string& password);

struct ServerFeatures {
    bool multipleImagesDownload = true;
    bool sendKOandPSbackToServer = true;
    bool saveAndReadUserPreferences = true;
    bool holdUnholdStudy = true;
    bool urgentFindingsForStudy = true;
    bool discordanceForStudy = true;
    bool serverStudyStatusList = true;
    bool sendImagesBackToServer = false;
    bool checkUpdates = true;
};

struct StudyStatusEntry {
    std::string name;
    bool order = false, study = true, newOrder = false, unread = false, scheduled = false, notScheduled = false;
};

struct ApplicationEntity {
    std::string location, title, organization, node;
};

struct PatientLocation {
    std::string name, facilityName, description, contactPhone, faxNo, emailAddress, notifyReports;
};

struct Site {
    std::string name, description;
    std::vector<std::string> addressParts;  // joined by "^"
    std::string contactPhone, otherPhone, faxNumber, options, sendOption;
    std::vector<PatientLocation> locations;
};

// What a fault rule does to the answers it matches.
enum class FaultKind {
    Delay,                    // wait `milliseconds` before answering
    SlowBody,                 // send the answer in pieces of `bytes`, `milliseconds` apart
    DropBeforeAnswer,         // close the connection without sending a byte
    DropAfterBytes,           // close after `bytes` bytes of the body (headers announce the full length)
    Status,                   // answer with HTTP status `status` and a short text
    ContentLengthBeyondBody,  // Content-Length states `bytes` more than the body, then close
    BodySizeWrong,            // the first record's BodySize states `bytes` more than its body
    BodySizeMissing,          // the first record has no BodySize line
    ErrorMark,                // an "ErrorMessage=" line with `text` in the first record of a 200 answer
    UnknownRecordType,        // the first record has an unknown type
    EmptyAnswer,              // 200 with an empty body
    OversizedAnswer,          // a filler record makes the answer at least `bytes` long
    FewerImages,              // an image-list answer leaves out its last `bytes` records
    ExtraImage,               // an image-list answer carries one image it was not asked for
    TrailingCrLf,             // CR LF after the last record
    NewCookie,                // a new session cookie with the answer
    ImageFilename,            // the first image record's ImageFilename becomes `text`
    ImageRecordFirst,         // an image record of the catalogue's first object goes before the
                              // answer's own records (whatever was asked)
    Redirect,                 // `status` (301, 302, 303) to `location` + the request target; no
                              // Location header when `location` is empty
};

// Delay, the drops, Status and Redirect act before the credentials are checked, so that they
// also hit requests of unknown users; the other kinds change the answer of an accepted request.
struct FaultRule {
    FaultKind kind = FaultKind::Delay;
    int command = -1;      // web command it applies to; -1 any; 0 a published file
    int firstRequest = 1;  // the n-th matching request is the first one changed
    int times = 1;         // how many matching requests are changed; 0: every one from then on
    long bytes = 0;
    int milliseconds = 0;
    int status = 500;
    std::string text;
    std::string location;  // for Redirect: "http://localhost:PORT" of the second instance
};

// Every answer to the command waits that long: a queue of such requests stays full meanwhile.
inline FaultRule SlowAnswers(int command, int milliseconds)
{
    FaultRule rule;
    rule.kind = FaultKind::Delay;
    rule.command = command;
    rule.times = 0;
    rule.milliseconds = milliseconds;
    return rule;
}

struct LogEntry {
    std::string method;
    std::string target;
    std::string body;
    std::string options;        // the option text read from the request (GET: decoded)
    std::string cookies;        // the Cookie header as sent
    std::string user;           // the Authorization user (never the password)
    int command = -1;           // -1 when the request could not be read
    int status = 0;             // HTTP status answered
    bool sessionValid = false;  // the JSESSIONID was a live session of this user
    std::string note;           // why a request was refused, or what a command did
    int connection = 0;         // number of the connection that carried it
};

class ArchiveTestServer {
public:
    explicit ArchiveTestServer(ServerOptions options = {});
    ~ArchiveTestServer();
    ArchiveTestServer(const ArchiveTestServer&) = delete;
    ArchiveTestServer& operator=(const ArchiveTestServer&) = delete;

    // Reads the catalogue (once per folder and process), makes the certificates for TLS and
    // listens on 127.0.0.1.
    bool Start(std::string* error = nullptr);
    void Stop();
    bool Running() const;

    int Port() const;
    std::string BaseUrl() const;  // "http://127.0.0.1:PORT" (https with TLS)
    std::string Url() const;      // BaseUrl() + the servlet path
    const std::string& ServletPath() const;
    std::filesystem::path CaFile() const;  // the test CA for clients (TLS only)
    const TestCertificates& Certificates() const;

    const Catalogue& Holdings() const;  // valid after Start()

    // Accounts and sessions. A user has one live session at a time: a log-on, a request
    // without the live session's cookie or a renewal replaces it.
    void AddUser(const UserAccount& user);                 // replaces one of the same name
    UserAccount User(const std::string& name) const;       // a copy; empty name when unknown
    void RenewSession(const std::string& user);            // the next answer to this user sets a new cookie
    std::string SessionOf(const std::string& user) const;  // the live JSESSIONID, or empty

    // What the archive holds besides the files.
    void AddReport(const std::string& studyUID, const std::string& text);
    void AddOrder(const std::string& studyUID, const std::string& orderAccessionNumber, const std::string& text);
    void SetFavorites(const std::string& user, const std::string& fileName, const std::string& bytes);
    void SetStudyStatus(const std::string& studyUID, const std::string& status);
    std::string StudyStatus(const std::string& studyUID) const;
    void SetStudyField(const std::string& studyUID, const std::string& key, const std::string& value);
    std::string StudyField(const std::string& studyUID, const std::string& key) const;
    void SetStudySite(const std::string& studyUID, const std::string& siteKey);
    void RefuseStatusChanges(bool refuse);
    void SetStudyStatuses(std::vector<StudyStatusEntry> statuses);
    void SetApplicationEntities(std::vector<ApplicationEntity> entities);
    void SetSites(std::vector<Site> sites);
    void SetFeatures(const ServerFeatures& features);
    void MarkStudyChanged(const std::string& studyUID);
    void SetUpdateOffer(const std::string& version, const std::string& installUrl, bool required);
    void PublishFile(const std::string& urlPath, const std::string& bytes);
    // An image object outside the catalogue whose body of `size` bytes is made while it is sent
    // (GeneratedImageBytes), so that even a very large image never sits in the server's memory.
    // A request naming it alone (ImageFilename, or an ImageList of one) is answered piecewise;
    // in a longer ImageList it is one record among the others.
    void AddGeneratedImage(const std::string& objectName, const std::string& patientID, std::int64_t size);

    // Fault rules and the request log.
    void AddFault(const FaultRule& rule);
    void ClearFaults();
    std::vector<LogEntry> RequestLog() const;
    void ClearLog();
    int ConnectionCount() const;  // connections accepted so far
    // Well-formed requests of web command `command` (0 a published file) that have arrived so
    // far, counted before any fault rule delays or drops them.
    int RequestsArrived(int command) const;
    int PeakConnections() const;  // most connections served at the same time

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// The bytes of a generated image from `offset` on (never "<", so they cannot end a GET page).
void GeneratedImageBytes(std::int64_t offset, char* out, std::size_t count);

// The catalogue of a folder (and the folders beside it), read once per process and shared by
// every server on them.
std::shared_ptr<const Catalogue> SharedCatalogue(const std::filesystem::path& folder,
                                                 const std::vector<std::filesystem::path>& more = {});

// The folder of the shared DICOM test files: $VQ_TESTDATA, else the build's default.
std::filesystem::path DefaultDataFolder();
// The folder of the real-sized DICOM test files: $VQ_TESTDATA_MORE, else the build's default.
std::filesystem::path DefaultMoreDataFolder();

}  // namespace vqserver
