/*
 * Runs an HTTP or HTTPS server inside the test process that answers an archive's record protocol
 * from a catalogue of DICOM files. Start prepares a work folder, the catalogue and any
 * certificates, then listens; from there Handle takes each request through framing checks, fault
 * rules, log-on and session handling. Dispatch turns the command into an Answer of records, which
 * Handle may damage as a fault rule asks before it writes them out and logs the request. The
 * catalogue is constant, while accounts, sessions, study states, faults and the log live in Impl
 * behind one mutex, so tests can change them between or during requests. Stop wakes delayed
 * requests before it shuts the listener down.
 */
#include "tests/server/ArchiveTestServer.h"

#include "tests/server/LoopbackHttpServer.h"
#include "tests/server/Protocol.h"
#include "tests/server/Variants.h"

#include <json/json.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#ifndef VQ_TESTDATA_DEFAULT
// A build may define its own folder. This fallback is relative, so it depends on the working
// directory of the test process.
#define VQ_TESTDATA_DEFAULT "../shared/testdata"
#endif
#ifndef VQ_TESTDATA_MORE_DEFAULT
#define VQ_TESTDATA_MORE_DEFAULT "../shared/testdata-more"
#endif

namespace vqserver {

// The environment variable wins over the compiled-in folder; a variable that is set but empty
// counts as not set.
std::filesystem::path DefaultDataFolder()
{
    if (const char* env = std::getenv("VQ_TESTDATA"); env != nullptr && *env != '\0')
        return env;
    return VQ_TESTDATA_DEFAULT;
}

std::filesystem::path DefaultMoreDataFolder()
{
    if (const char* env = std::getenv("VQ_TESTDATA_MORE"); env != nullptr && *env != '\0')
        return env;
    return VQ_TESTDATA_MORE_DEFAULT;
}

UserAccount Account(const std::string& name, const std::string& password)
{
    UserAccount account;
    account.name = name;
    account.password = password;
    return account;
}

// Keeps one catalogue per list of folders for the life of the process, so that many servers in one
// test run read the files once. The order of the folders is part of the key: A then B is a
// different entry from B then A.
std::shared_ptr<const Catalogue> SharedCatalogue(const std::filesystem::path& folder,
                                                 const std::vector<std::filesystem::path>& more)
{
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<const Catalogue>> read;
    std::error_code ec;
    std::vector<std::filesystem::path> folders{folder};
    folders.insert(folders.end(), more.begin(), more.end());
    std::string key;
    // Canonical paths let two spellings of one folder share an entry, and the newline after each
    // path keeps neighbouring paths apart in the key.
    for (const std::filesystem::path& f : folders)
        key += std::filesystem::weakly_canonical(f, ec).string() + "\n";
    // Held while the folders are read, so a second caller asking for the same ones waits for the
    // result instead of reading them again.
    std::lock_guard<std::mutex> lock(mutex);
    // The lookup inserts a null entry for a new key. Should reading throw, the entry stays null
    // and the next call tries again.
    auto& entry = read[key];
    if (!entry)
        entry = std::make_shared<const Catalogue>(Catalogue::Read(folders));
    return entry;
}

namespace {

// Changes only the letters A to Z, whatever the locale, and so leaves the bytes of multi-byte
// characters as they are.
char LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsNoCase(const std::string& a, const std::string& b)
{
    // Unequal lengths are ruled out first, which keeps the index into b within range below.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    }
    return true;
}

// "*" stands for any run of characters; letters compare without regard to case.
bool WildcardMatch(const std::string& pattern, const std::string& text)
{
    // p and t walk the pattern and the text; star remembers the latest "*" and mark the text
    // position up to which it has swallowed. Pattern a*c against abcc: the star first takes
    // nothing, then b, matches the first c, finds text left over, goes back, takes that c too and
    // matches the last one.
    std::size_t p = 0, t = 0, star = std::string::npos, mark = 0;
    while (t < text.size()) {
        // Tested before the letter comparison, so that a "*" in the text is not paired with the
        // pattern's star as if it were an ordinary character.
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (p < pattern.size() && LowerAscii(pattern[p]) == LowerAscii(text[t])) {
            ++p;
            ++t;
        } else if (star != std::string::npos) {
            // On a mismatch the latest star swallows one more character and matching resumes just
            // after it. Earlier stars need no second try, because the latest one can absorb
            // whatever they could.
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    // Stars left at the end match nothing, so AB* accepts AB. An empty pattern accepts only an
    // empty text.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// Keeps empty parts and returns at least one: an empty text gives one empty string, and a
// separator at the end adds an empty last part.
std::vector<std::string> SplitAt(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

// A filter value that lists several choices separated by TAB; "ALL" or empty matches all.
bool MatchesChoice(const std::string& filter, const std::string& value)
{
    if (filter.empty() || EqualsNoCase(filter, "ALL"))
        return true;
    // The value may itself hold several entries, separated by a backslash as in DICOM multi-valued
    // text. The filter CT, TAB, MR accepts a study with PR\CT through its second entry. An empty
    // value becomes one empty entry, so a filter such as READ rejects a study without a status.
    const std::vector<std::string> values = SplitAt(value, '\\');
    for (const std::string& choice : SplitAt(filter, '\t')) {
        for (const std::string& v : values) {
            if (EqualsNoCase(choice, v))
                return true;
        }
    }
    return false;
}

// The features answer spells its flags with a capital; the study status list and the study keys
// use lower case. The two helpers keep these spellings apart.
const char* TrueFalse(bool b)
{
    return b ? "True" : "False";
}

const char* LowerTrueFalse(bool b)
{
    return b ? "true" : "false";
}

// A command that fails is still answered with HTTP status 200; this record is what tells the
// client about the failure.
Record ErrorRecord(const std::string& text)
{
    return TextRecord("Error", text);
}

Record InformationRecord(const std::string& text)
{
    return TextRecord("Information", text);
}

// What can change about a study, kept apart from the constant catalogue and keyed by study UID. A
// study with no entry means the same as one whose entry is all empty.
struct StudyState {
    std::string status;
    std::string site;
    std::string report;
    std::map<std::string, std::string> orders;  // order accession number -> text
    std::map<std::string, std::string> fields;  // further study-list keys set by tests or commands
};

struct Session {
    std::string user;
};

// What a command hands back to Handle: the records to send, plus flags for work that Handle does
// itself, namely sessions and streaming.
struct Answer {
    int status = 200;
    std::vector<Record> records;
    // Handle copies this into the note of the log entry, where tests can read why a command
    // answered as it did.
    std::string text;         // the body of an answer without records (401, 400, ...)
    bool newSession = false;  // set a new JSESSIONID for the user
    bool endSession = false;
    // A negative value means that no body is generated; zero is a valid size. The record itself
    // carries an empty body, so that a huge image never has to exist in memory.
    std::int64_t generatedBody = -1;  // the one record's body is a generated image of this size
};

}  // namespace

struct ArchiveTestServer::Impl {
    ServerOptions options;
    std::unique_ptr<LoopbackHttpServer> http;
    int port = 0;
    std::shared_ptr<const Catalogue> holdings;
    TestCertificates certificates;
    bool certificatesMade = false;
    std::filesystem::path workFolder;  // private temporary folder: certificates, transcoding

    mutable std::mutex mutex;  // guards everything below
    std::map<std::string, UserAccount> users;
    std::map<std::string, Session> sessions;  // JSESSIONID -> session
    // Users whose next accepted request gets a new session; Handle removes the name when it uses
    // it.
    std::set<std::string> renewFor;
    std::map<std::string, StudyState> studies;
    std::map<std::string, std::map<std::string, std::string>> favorites;  // user -> file -> bytes
    bool refuseStatusChanges = false;
    std::vector<StudyStatusEntry> statuses;
    std::vector<ApplicationEntity> entities;
    std::vector<Site> sites;
    ServerFeatures features;
    // Studies waiting to be reported by command 112, which empties the list.
    std::vector<std::string> changedStudies;
    // Offered to accounts that name no available version of their own.
    std::string offerVersion, offerUrl, offerRequired;
    std::map<std::string, std::string> files;
    std::map<std::string, std::pair<std::string, std::int64_t>> generated;  // object -> patient, size
    // A rule with its own counter. seen counts the requests that fit the rule's command since the
    // rule was added, not all requests to the server.
    struct ActiveRule {
        FaultRule rule;
        int seen = 0;
    };
    std::vector<ActiveRule> faults;
    // Raised before a delay fault takes effect, while the log entry is written at the end. A test
    // can therefore tell that a request has come in while it is still being held.
    std::map<int, int> arrived;  // requests per web command, as they come in
    std::vector<LogEntry> log;
    // Guards stopping and nothing else. With a lock of its own, a delayed request can wait without
    // blocking the requests that need the state above.
    std::mutex stopMutex;
    std::condition_variable stopSignal;
    bool stopping = false;

    void Handle(const httplib::Request& req, httplib::Response& res);
    std::vector<FaultRule> MatchFaults(int command);
    // Locking differs between these methods. Dispatch, Logon and Images take the mutex themselves
    // and must be called without it; StudyList, SeriesList, Workflow and GlobaText run while
    // Dispatch holds it and must not lock, because std::mutex is not recursive.
    Answer Dispatch(const RequestText& request, const std::string& user, const std::vector<FaultRule>& rules);
    Answer Logon(const std::string& user, bool passwordChange, const RequestText& request);
    Answer StudyList(const RequestText& request);
    Answer SeriesList(const RequestText& request);
    Answer Images(const RequestText& request, const std::vector<FaultRule>& rules);
    Answer Workflow(const RequestText& request);
    std::string GlobaText(const std::vector<const CatalogueStudy*>& studies);
    Record ImageRecord(const CatalogueObject& object, const std::string& patientID, const std::string& type,
                       const std::string& quality);
    std::string NewSessionId();
    void SleepUnlessStopping(int milliseconds);
};

// ---------------------------------------------------------------------------------------------
// Lifecycle

ArchiveTestServer::ArchiveTestServer(ServerOptions options) : impl_(std::make_unique<Impl>())
{
    impl_->options = std::move(options);
    if (impl_->options.dataFolder.empty())
        impl_->options.dataFolder = DefaultDataFolder();
    // Defaults that let a test start without any setup. They are given by position, so their order
    // has to follow the fields of the structs. No lock is needed, as no worker thread exists yet.
    impl_->statuses = {{"UNREAD", false, true, false, true, false, false},
                       {"READ", false, true, false, false, false, false},
                       {"SCHEDULED", true, false, true, false, true, false}};
    impl_->entities = {{"Main building", "ARCHIVE1", "VostQuil test archive", "127.0.0.1"}};
    Site site;
    site.name = "MAIN";
    site.description = "Main hospital";
    site.addressParts = {"1", "Main hospital", "1 Test Street", "Testville", "TS 1", "Testland"};
    site.contactPhone = "555-0100";
    site.locations = {{"ER", "MAIN", "Emergency", "555-0101", "", "", "false"},
                      {"ICU", "MAIN", "Intensive care", "555-0102", "", "", "false"}};
    impl_->sites = {site};
}

// Stops the server first, because its handler uses Impl and writes into the work folder. The error
// code keeps a failed removal from throwing out of the destructor.
ArchiveTestServer::~ArchiveTestServer()
{
    Stop();
    if (!impl_->workFolder.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(impl_->workFolder, ec);
    }
}

// May be called again after Stop. The work folder, catalogue and certificates are then reused, and
// users, sessions, faults and the log carry over, since Impl stays the same; only the HTTP object
// is new. On failure it returns false and puts the reason into error, if the caller gave one.
bool ArchiveTestServer::Start(std::string* error)
{
    auto fail = [&](const std::string& why) {
        if (error != nullptr)
            *error = why;
        return false;
    };
    Impl& d = *impl_;
    if (d.http)
        return fail("already running");
    if (d.workFolder.empty()) {
        // mkdtemp replaces the X characters in place, so it needs a writable string, which
        // afterwards holds the real folder name.
        std::string pattern = (std::filesystem::temp_directory_path() / "vq-archive-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            return fail("no temporary folder");
        // Stored only once the folder exists, so the destructor removes nothing that was not
        // created and a later Start can try again.
        d.workFolder = pattern;
    }
    if (!d.holdings) {
        RegisterCodecs();
        d.holdings = SharedCatalogue(d.options.dataFolder, d.options.moreDataFolders);
        // At least one study is required, because the ImageRecordFirst fault takes the front of
        // this list without a check.
        if (d.holdings->Studies().empty())
            return fail("no DICOM studies in " + d.options.dataFolder.string());
    }
    d.http = std::make_unique<LoopbackHttpServer>(d.options.workerThreads);
    if (d.options.tls) {
        const std::filesystem::path folder =
            d.options.certificateFolder.empty() ? d.workFolder / "certificates" : d.options.certificateFolder;
        std::string why;
        // Made once per server, so that a restart keeps the CA its clients were given.
        if (!d.certificatesMade && !d.certificates.Make(folder, &why))
            return fail(why);
        d.certificatesMade = true;
        if (!d.http->UseTls(d.certificates.CertFile(d.options.certificate),
                            d.certificates.KeyFile(d.options.certificate), &why))
            return fail(why);
    }
    // One pattern catches every path for each method, and Handle does the routing. PUT and DELETE
    // are registered too, so that wrong methods also get the protocol's own refusal and a log
    // entry.
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { impl_->Handle(req, res); };
    d.http->Get(".*", handler);
    d.http->Post(".*", handler);
    d.http->Put(".*", handler);
    d.http->Delete(".*", handler);
    {
        // An earlier Stop leaves this true, and with it set no delay fault would wait.
        std::lock_guard<std::mutex> lock(d.stopMutex);
        d.stopping = false;
    }
    // Dropping the HTTP object after a failed listen makes Running report false and lets the
    // caller try Start again.
    if (!d.http->Serve(d.options.port, &d.port)) {
        d.http.reset();
        return fail("cannot listen on 127.0.0.1");
    }
    return true;
}

// The flag is set and signalled before the shutdown, so that requests sleeping in a delay fault
// wake at once instead of holding the shutdown up for the rest of their delay. A further call
// finds no HTTP object and changes nothing, which the destructor relies on.
void ArchiveTestServer::Stop()
{
    Impl& d = *impl_;
    {
        std::lock_guard<std::mutex> lock(d.stopMutex);
        d.stopping = true;
    }
    d.stopSignal.notify_all();
    if (d.http) {
        d.http->Shutdown();
        d.http.reset();
    }
}

bool ArchiveTestServer::Running() const
{
    return impl_->http != nullptr;
}

// Still gives the last port after Stop.
int ArchiveTestServer::Port() const
{
    return impl_->port;
}

std::string ArchiveTestServer::BaseUrl() const
{
    return std::string(impl_->options.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(impl_->port);
}

std::string ArchiveTestServer::Url() const
{
    return BaseUrl() + impl_->options.servletPath;
}

const std::string& ArchiveTestServer::ServletPath() const
{
    return impl_->options.servletPath;
}

std::filesystem::path ArchiveTestServer::CaFile() const
{
    return impl_->certificates.CaFile();
}

const TestCertificates& ArchiveTestServer::Certificates() const
{
    return impl_->certificates;
}

// Needs a Start that has loaded the catalogue; until then the pointer behind this reference is
// null.
const Catalogue& ArchiveTestServer::Holdings() const
{
    return *impl_->holdings;
}

// ---------------------------------------------------------------------------------------------
// What tests set

void ArchiveTestServer::AddUser(const UserAccount& user)
{
    // Replaces the whole account of that name, including a password that a client has changed
    // meanwhile. Like the other setters it may run while requests are served, and the next request
    // to take the lock sees the change.
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->users[user.name] = user;
}

// Returns a copy that shows changes made by clients, such as a new password. An unknown name gives
// a default account.
UserAccount ArchiveTestServer::User(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    const auto it = impl_->users.find(name);
    return it == impl_->users.end() ? UserAccount{} : it->second;
}

// Works once per user, however often it is called before the next accepted request. A log-off uses
// it up as well, although it starts no session.
void ArchiveTestServer::RenewSession(const std::string& user)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->renewFor.insert(user);
}

// Handle keeps at most one session per user, so the first hit is the only one. The result is empty
// when the user has none.
std::string ArchiveTestServer::SessionOf(const std::string& user) const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    for (const auto& [id, session] : impl_->sessions) {
        if (session.user == user)
            return id;
    }
    return {};
}

void ArchiveTestServer::AddReport(const std::string& studyUID, const std::string& text)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // The UID is not checked against the catalogue. An empty text amounts to no report, both in
    // the study list and for command 1540.
    impl_->studies[studyUID].report = text;
}

void ArchiveTestServer::AddOrder(const std::string& studyUID, const std::string& orderAccessionNumber,
                                 const std::string& text)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // A second call with the same order number replaces the text. A client finds the order by this
    // number together with the patient ID of the study.
    impl_->studies[studyUID].orders[orderAccessionNumber] = text;
}

// Empty bytes are answered like a file that does not exist.
void ArchiveTestServer::SetFavorites(const std::string& user, const std::string& fileName, const std::string& bytes)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->favorites[user][fileName] = bytes;
}

void ArchiveTestServer::SetStudyStatus(const std::string& studyUID, const std::string& status)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->studies[studyUID].status = status;
}

std::string ArchiveTestServer::StudyStatus(const std::string& studyUID) const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    const auto it = impl_->studies.find(studyUID);
    return it == impl_->studies.end() ? std::string() : it->second.status;
}

// The key is written into the study list as it stands, after the standard keys. A name already
// used there appears twice rather than replacing the first. Workflow commands store their results
// in the same map.
void ArchiveTestServer::SetStudyField(const std::string& studyUID, const std::string& key, const std::string& value)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->studies[studyUID].fields[key] = value;
}

std::string ArchiveTestServer::StudyField(const std::string& studyUID, const std::string& key) const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    const auto it = impl_->studies.find(studyUID);
    if (it == impl_->studies.end())
        return {};
    const auto field = it->second.fields.find(key);
    return field == it->second.fields.end() ? std::string() : field->second;
}

// Sent as OrderFacility; an empty key leaves that line out of the study list.
void ArchiveTestServer::SetStudySite(const std::string& studyUID, const std::string& siteKey)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->studies[studyUID].site = siteKey;
}

// Affects only command 648; SetStudyStatus still works.
void ArchiveTestServer::RefuseStatusChanges(bool refuse)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->refuseStatusChanges = refuse;
}

void ArchiveTestServer::SetStudyStatuses(std::vector<StudyStatusEntry> statuses)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->statuses = std::move(statuses);
}

void ArchiveTestServer::SetApplicationEntities(std::vector<ApplicationEntity> entities)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->entities = std::move(entities);
}

void ArchiveTestServer::SetSites(std::vector<Site> sites)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->sites = std::move(sites);
}

void ArchiveTestServer::SetFeatures(const ServerFeatures& features)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->features = features;
}

// A study marked several times before the client asks is reported once. After the report it can be
// marked again.
void ArchiveTestServer::MarkStudyChanged(const std::string& studyUID)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (std::find(impl_->changedStudies.begin(), impl_->changedStudies.end(), studyUID) == impl_->changedStudies.end())
        impl_->changedStudies.push_back(studyUID);
}

void ArchiveTestServer::SetUpdateOffer(const std::string& version, const std::string& installUrl, bool required)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->offerVersion = version;
    impl_->offerUrl = installUrl;
    impl_->offerRequired = required ? "true" : "false";
}

// A GET for exactly this path, with any query string ignored, returns the bytes without asking for
// credentials.
void ArchiveTestServer::PublishFile(const std::string& urlPath, const std::string& bytes)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->files[urlPath] = bytes;
}

void ArchiveTestServer::AddGeneratedImage(const std::string& objectName, const std::string& patientID,
                                          std::int64_t size)
{
    // Only the name and size are kept. Images looks here before it turns to the catalogue, so a
    // generated object hides a stored one of the same name.
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->generated[objectName] = {patientID, size};
}

// Each byte depends only on its absolute offset, so any division into pieces gives the same image,
// and a test can work out the expected bytes without keeping a copy.
void GeneratedImageBytes(std::int64_t offset, char* out, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        // The values run from 0 to 250 and repeat: offset 250 gives 250 and offset 251 gives 0
        // again. The character "<" is swapped for ">" so that the body can never contain the
        // closing pre tag that ends it in a GET answer.
        const auto value = static_cast<unsigned>((static_cast<std::uint64_t>(offset) + i) % 251);
        out[i] = static_cast<char>(value == '<' ? '>' : value);
    }
}

// Counting starts at zero here, so requests that came in before the rule was added do not matter
// to firstRequest.
void ArchiveTestServer::AddFault(const FaultRule& rule)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->faults.push_back({rule, 0});
}

void ArchiveTestServer::ClearFaults()
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->faults.clear();
}

// A copy, in the order in which requests were finished. With several connections this can differ
// from the order of arrival.
std::vector<LogEntry> ArchiveTestServer::RequestLog() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->log;
}

void ArchiveTestServer::ClearLog()
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->log.clear();
}

int ArchiveTestServer::ConnectionCount() const
{
    return impl_->http ? impl_->http->Connections() : 0;
}

// Published files count under command 0. Requests refused for their path or framing are not
// counted, because they never reach MatchFaults.
int ArchiveTestServer::RequestsArrived(int command) const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    const auto it = impl_->arrived.find(command);
    return it == impl_->arrived.end() ? 0 : it->second;
}

int ArchiveTestServer::PeakConnections() const
{
    return impl_->http ? impl_->http->Peak() : 0;
}

// ---------------------------------------------------------------------------------------------
// Serving

std::string ArchiveTestServer::Impl::NewSessionId()
{
    // The generator is shared by all servers of the process, so it has its own lock. Handle calls
    // this with the state mutex held; nothing here takes that mutex, so the two cannot deadlock.
    static std::mutex m;
    static std::mt19937_64 random{std::random_device{}()};
    std::lock_guard<std::mutex> lock(m);
    std::ostringstream id;
    id << std::hex << std::uppercase << random() << random();
    return id.str();
}

// The condition covers both a spurious wake-up and a stop that came before the wait, in which case
// this returns at once. It must not be called with the state mutex held, or one delay would stall
// all requests.
void ArchiveTestServer::Impl::SleepUnlessStopping(int milliseconds)
{
    std::unique_lock<std::mutex> lock(stopMutex);
    stopSignal.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return stopping; });
}

// Call once per request, because each call counts an arrival and moves the counter of every rule
// that fits. Returning copies lets the caller use the rules without the lock, even if ClearFaults
// runs meanwhile.
std::vector<FaultRule> ArchiveTestServer::Impl::MatchFaults(int command)
{
    std::vector<FaultRule> matched;
    std::lock_guard<std::mutex> lock(mutex);
    ++arrived[command];
    for (ActiveRule& active : faults) {
        // The value -1 fits any command, including the 0 that published files are given.
        if (active.rule.command != -1 && active.rule.command != command)
            continue;
        const int n = ++active.seen;
        // firstRequest counts from 1 and lower values mean 1. With firstRequest 2 and times 3 the
        // rule acts on requests 2, 3 and 4, as n must stay below 5; with times 0 or less it acts
        // from the first one on without end.
        const int first = std::max(1, active.rule.firstRequest);
        if (n >= first && (active.rule.times <= 0 || n < first + active.rule.times))
            matched.push_back(active.rule);
    }
    return matched;
}

namespace {

// The rule added earliest wins when several of one kind match. The pointer leads into the given
// vector and lasts no longer than it.
const FaultRule* Find(const std::vector<FaultRule>& rules, FaultKind kind)
{
    for (const FaultRule& rule : rules) {
        if (rule.kind == kind)
            return &rule;
    }
    return nullptr;
}

void SetText(httplib::Response& res, int status, const std::string& text)
{
    res.status = status;
    res.set_content(text, "text/plain");
}

}  // namespace

// Runs on the worker threads, several at a time, so shared state is touched only under short
// locks. The order of the stages matters: framing is judged before fault rules, fault rules before
// credentials, and sessions are settled after the command has run. Each way out goes through
// finish, which gives the request its one log entry.
void ArchiveTestServer::Impl::Handle(const httplib::Request& req, httplib::Response& res)
{
    LogEntry entry;
    entry.method = req.method;
    entry.target = req.target;
    entry.body = req.body;
    entry.cookies = req.get_header_value("Cookie");
    entry.connection = LoopbackHttpServer::CurrentConnection();
    std::string user;
    std::string password;
    // Parsed ahead of all checks, so that the log names the user even for a request that is
    // refused.
    const bool haveCredentials = ParseBasicAuthorization(req.get_header_value("Authorization"), user, password);
    if (haveCredentials)
        entry.user = user;
    // Must be the last step: it reads the final status and moves the entry away. It takes the
    // mutex, so the caller must not hold it.
    auto finish = [&] {
        entry.status = res.status;
        std::lock_guard<std::mutex> lock(mutex);
        log.push_back(std::move(entry));
    };

    const std::size_t mark = req.target.find('?');
    const std::string path = req.target.substr(0, mark);
    // Distinguishes a target that ends in a bare question mark from one with none; both have an
    // empty query text.
    const bool hasQuery = mark != std::string::npos;
    const std::string query = hasQuery ? req.target.substr(mark + 1) : std::string();

    // Published plain files.
    std::string fileBytes;
    bool isFile = false;
    if (req.method == "GET") {
        // The bytes are copied under the lock, so PublishFile may replace the file while the
        // answer is being sent. Files are looked up before the servlet path, so one published at
        // that path takes over its GET requests.
        std::lock_guard<std::mutex> lock(mutex);
        const auto it = files.find(path);
        if (it != files.end()) {
            isFile = true;
            fileBytes = it->second;
        }
    }

    FramingResult framing;
    if (!isFile) {
        // POST goes to the servlet path itself and GET to that path with a slash added. Swapping
        // the two, or using another method there, gets 400; any other path gets 404.
        const bool servletTarget = req.method == "POST" ? path == options.servletPath
                                                        : req.method == "GET" && path == options.servletPath + "/";
        if (!servletTarget && (path == options.servletPath || path == options.servletPath + "/")) {
            entry.note = "the protocol knows only POST to the servlet path and GET below it";
            SetText(res, 400, "Bad request: " + entry.note);
            return finish();
        }
        if (!servletTarget) {
            entry.note = "no such path";
            SetText(res, 404, "Not found");
            return finish();
        }
        if (req.method == "POST") {
            // An exact comparison: a header with a parameter after the type is refused too.
            if (req.get_header_value("Content-Type") != "application/binary") {
                framing.error = "Content-Type is not application/binary";
            } else {
                framing = ParsePostBody(req.body);
            }
        } else {
            framing = ParseGetQuery(query, hasQuery);
        }
        if (!framing.ok) {
            entry.note = framing.error;
            SetText(res, 400, "Bad request: " + framing.error);
            return finish();
        }
        entry.command = framing.request.command;
        entry.options = framing.request.options;
    } else {
        entry.command = 0;
    }

    // A request gets here only when it is a published file or well framed, so malformed ones use
    // up no fault rule. Credentials have not been looked at yet, so a rule also counts and affects
    // requests that would be refused.
    const std::vector<FaultRule> rules = MatchFaults(entry.command);
    ConnectionFaults* connection = LoopbackHttpServer::CurrentFaults();
    // The wait comes first and holds no lock, so other requests go on and any further fault of
    // this request shows only after the delay.
    if (const FaultRule* r = Find(rules, FaultKind::Delay))
        SleepUnlessStopping(r->milliseconds);
    // These faults are only noted for the connection, which applies them while it sends. The
    // command still runs and changes state, and the log shows the status as if the answer had gone
    // through.
    if (connection != nullptr) {
        if (Find(rules, FaultKind::DropBeforeAnswer) != nullptr)
            connection->dropBeforeAnswer = true;
        if (const FaultRule* r = Find(rules, FaultKind::DropAfterBytes))
            connection->dropAfterBodyBytes = r->bytes;
        if (const FaultRule* r = Find(rules, FaultKind::SlowBody)) {
            // A piece has at least one byte; otherwise the slow body would make no progress.
            connection->slowPieceBytes = std::max(1L, r->bytes);
            connection->slowPauseMs = r->milliseconds;
        }
    }
    if (const FaultRule* r = Find(rules, FaultKind::Redirect)) {
        res.status = r->status;
        // The complete target, query included, is appended, so the rule's location should be a
        // scheme, host and port without a slash at the end.
        if (!r->location.empty())
            res.set_header("Location", r->location + req.target);
        res.set_content("Moved", "text/plain");
        entry.note = "redirected";
        return finish();
    }
    if (const FaultRule* r = Find(rules, FaultKind::Status)) {
        SetText(res, r->status, r->text.empty() ? "Status set by a fault rule" : r->text);
        entry.note = "status set by a fault rule";
        return finish();
    }

    std::string payload;
    Answer answer;
    if (isFile) {
        payload = fileBytes;
    } else {
        // Every servlet request carries HTTP Basic credentials of a known, unlocked user. A
        // user name may carry a TAB and a context suffix; the account is the part before it.
        UserAccount account;
        bool known = false;
        // Without a TAB the search finds nothing and the whole name is kept; a name followed by
        // TAB and ER gives just the name.
        std::string login = user.substr(0, user.find('\t'));
        {
            std::lock_guard<std::mutex> lock(mutex);
            // The full name is tried first, so an account whose own name contains a TAB is still
            // found.
            auto it = users.find(user);
            if (it == users.end())
                it = users.find(login);
            if (it != users.end()) {
                account = it->second;
                // From here on login is the key of the account, which sessions, renewals and Logon
                // all use. The context suffix therefore does not split one user into several.
                login = it->first;
                known = true;
            }
        }
        if (!haveCredentials || !known || account.password != password) {
            res.status = 401;
            res.set_header("WWW-Authenticate", "Basic realm=\"VostQuil test archive\"");
            // A known account with a wrong password gets its own message, an unknown one the
            // general text.
            res.set_header("Error-Message", known ? account.unauthorizedMessage : "Invalid user name or password");
            res.set_content("Unauthorized", "text/plain");
            entry.note = "unauthorized";
            return finish();
        }
        // Checked after the password, so a wrong password for a locked account gets 401 and not
        // 403.
        if (account.locked) {
            SetText(res, 403, "The account is locked");
            entry.note = "locked";
            return finish();
        }
        const std::string cookie = CookieValue(entry.cookies, "JSESSIONID");
        {
            std::lock_guard<std::mutex> lock(mutex);
            const auto s = sessions.find(cookie);
            // A live session that belongs to another user does not count. A request without a
            // valid session is not refused, as its credentials are enough; it is given a new
            // session below. The value is taken before the command runs, so the log shows what the
            // client brought.
            entry.sessionValid = !cookie.empty() && s != sessions.end() && s->second.user == login;
        }
        answer = Dispatch(framing.request, login, rules);
        // A password change counts as a log-on only if it succeeded; a refused one leaves
        // newSession false and the session as it was.
        const bool logon =
            framing.request.form == RequestText::Form::Logon || (framing.request.command == 1681 && answer.newSession);
        std::string newId;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Evaluated ahead of the branches, so that the request to renew is used up whichever
            // branch runs.
            const bool renew = renewFor.erase(login) > 0;
            if (answer.endSession) {
                // A log-off removes only the session it came with, and sends no new cookie.
                if (entry.sessionValid)
                    sessions.erase(cookie);
            } else if (logon || !entry.sessionValid || renew || Find(rules, FaultKind::NewCookie) != nullptr) {
                // A log-on, a request outside a live session of this user, or a renewal starts a
                // new session, as a servlet container does.
                // One live session per user: the new one replaces any other.
                for (auto it = sessions.begin(); it != sessions.end();)
                    it = it->second.user == login ? sessions.erase(it) : std::next(it);
                newId = NewSessionId();
                sessions[newId] = Session{login};
            }
        }
        if (!newId.empty())
            res.set_header("Set-Cookie", "JSESSIONID=" + newId + "; Path=" + options.servletPath + "; HttpOnly");

        // Takes images off the end, at least one. With 5 records and a value of 2, 3 remain; with
        // 2 records and a value of 5, none do. Other commands are left alone.
        if (Find(rules, FaultKind::FewerImages) != nullptr && framing.request.command == 897) {
            const long drop = std::max(1L, Find(rules, FaultKind::FewerImages)->bytes);
            answer.records.resize(answer.records.size() > static_cast<std::size_t>(drop)
                                      ? answer.records.size() - static_cast<std::size_t>(drop)
                                      : 0);
        }
        // Fills the gap with one Information record: an answer of 300 bytes and a target of 1000
        // give 700 letters of text. The record's own header comes on top, so the answer ends up
        // longer than the target. One that has reached it already is not changed.
        if (const FaultRule* r = Find(rules, FaultKind::OversizedAnswer)) {
            std::size_t size = WriteRecords(answer.records).size();
            if (static_cast<long>(size) < r->bytes)
                answer.records.push_back(
                    InformationRecord(std::string(static_cast<std::size_t>(r->bytes) - size, 'x')));
        }
        // Only the first image record is renamed; the rest of a batch keep their names.
        if (const FaultRule* r = Find(rules, FaultKind::ImageFilename)) {
            for (Record& record : answer.records) {
                if (record.type != "ImageFile")
                    continue;
                for (auto& [key, value] : record.keys)
                    if (key == "ImageFilename")
                        value = r->text;
                break;
            }
        }
        // Puts an image nobody asked for ahead of the real answer, whatever the command. The first
        // study must have a series with at least one object.
        if (Find(rules, FaultKind::ImageRecordFirst) != nullptr) {
            const CatalogueStudy& first = holdings->Studies().front();
            answer.records.insert(answer.records.begin(),
                                  ImageRecord(first.series.front().objects.front(), first.patientID, "DCM", "100"));
        }
        // These faults concern the written form of the records, so they are passed to WriteRecords
        // instead of being worked into the records.
        RecordFaults recordFaults;
        recordFaults.omitBodySize = Find(rules, FaultKind::BodySizeMissing) != nullptr;
        if (const FaultRule* r = Find(rules, FaultKind::BodySizeWrong))
            recordFaults.bodySizeDelta = r->bytes;
        if (const FaultRule* r = Find(rules, FaultKind::ErrorMark))
            recordFaults.errorMark = r->text.empty() ? "Error set by a fault rule" : r->text;
        recordFaults.unknownType = Find(rules, FaultKind::UnknownRecordType) != nullptr;
        recordFaults.trailingCrLf = Find(rules, FaultKind::TrailingCrLf) != nullptr;
        // The record's body is empty, so the size written in its header has to come from this
        // correction. For an image of 5000 bytes the header says 5000, and a BodySizeWrong value
        // of -1 on top makes it 4999. Hence the addition instead of an assignment.
        if (answer.generatedBody >= 0)
            recordFaults.bodySizeDelta += answer.generatedBody;
        payload = WriteRecords(answer.records, recordFaults);
        if (req.method == "GET")
            payload = WrapForGet(payload);
        entry.note = answer.text;
        if (answer.generatedBody >= 0) {
            // The header, then the body made piece by piece, then what followed the header.
            const std::size_t split = req.method == "GET" ? payload.find("</pre>") : payload.size();
            // Held by shared pointers, because the HTTP library calls the provider after this
            // function has returned and its locals are gone.
            auto head = std::make_shared<std::string>(payload.substr(0, split));
            auto tail = std::make_shared<std::string>(payload.substr(split));
            const std::int64_t body = answer.generatedBody;
            const auto total = static_cast<std::size_t>(static_cast<std::int64_t>(head->size()) + body) + tail->size();
            res.status = 200;
            res.set_content_provider(
                total, req.method == "GET" ? "text/html" : "application/binary",
                [head, tail, body](size_t offset, size_t length, httplib::DataSink& sink) {
                    // Each call serves one region only, the head, the body or the tail, and may
                    // write less than asked; the library then calls again with a higher offset.
                    // This buffer limits how much of the image is in memory at a time.
                    char piece[65536];
                    const auto headSize = static_cast<std::int64_t>(head->size());
                    const auto at = static_cast<std::int64_t>(offset);
                    std::size_t n = 0;
                    if (at < headSize) {
                        n = std::min<std::size_t>(length, head->size() - offset);
                        return sink.write(head->data() + offset, n);
                    }
                    if (at < headSize + body) {
                        // The least of what was asked for, the buffer size and what is left of the
                        // body. With a head of 100 bytes and a body of 200000, the calls start at
                        // offsets 100, 65636, 131172 and 196708, and the last one writes 3392
                        // bytes.
                        n = static_cast<std::size_t>(
                            std::min<std::int64_t>({static_cast<std::int64_t>(length),
                                                    static_cast<std::int64_t>(sizeof piece), headSize + body - at}));
                        GeneratedImageBytes(at - headSize, piece, n);
                        return sink.write(piece, n);
                    }
                    const auto inTail = static_cast<std::size_t>(at - headSize - body);
                    return sink.write(tail->data() + inTail, std::min(length, tail->size() - inTail));
                });
            // Ends here, so the EmptyAnswer and ContentLengthBeyondBody faults below do not apply
            // to a streamed image.
            finish();
            return;
        }
    }
    // Applies to published files as well, and still answers with status 200.
    if (Find(rules, FaultKind::EmptyAnswer) != nullptr)
        payload.clear();
    const std::string type = isFile                ? "application/octet-stream"
                             : req.method == "GET" ? "text/html"
                                                   : "application/binary";
    res.status = 200;
    if (const FaultRule* r = Find(rules, FaultKind::ContentLengthBeyondBody)) {
        // Announces more than it sends: a payload of 500 bytes and a value of 20 promise 520. Once
        // the 500 are written, the provider returns false and the library breaks the answer off.
        // The shared pointer keeps the payload alive for these later calls.
        auto shared = std::make_shared<std::string>(std::move(payload));
        res.set_content_provider(shared->size() + static_cast<std::size_t>(std::max(1L, r->bytes)), type,
                                 [shared](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset >= shared->size())
                                         return false;  // the promised rest never comes
                                     sink.write(shared->data() + offset, shared->size() - offset);
                                     return true;
                                 });
    } else {
        res.set_content(payload, type);
    }
    finish();
}

// ---------------------------------------------------------------------------------------------
// Commands

Answer ArchiveTestServer::Impl::Dispatch(const RequestText& request, const std::string& user,
                                         const std::vector<FaultRule>& rules)
{
    Answer answer;
    // Fills in records and note but leaves the other fields, so the endSession flag set before the
    // call for a log-off survives.
    auto records = [&](std::vector<Record> r, std::string note = {}) {
        answer.records = std::move(r);
        answer.text = std::move(note);
        return answer;
    };
    switch (request.form) {
    case RequestText::Form::Empty: return records({ErrorRecord("Empty request")}, "empty request");
    case RequestText::Form::Logon: return Logon(user, false, request);
    case RequestText::Form::Logoff: answer.endSession = true; return records({TextRecord("Logoff", "")}, "logged off");
    case RequestText::Form::Framed: break;
    }
    // Logon and Images lock the mutex themselves and so have to be called before it is taken
    // below. For images this also means that conversion does not hold up other requests.
    if (request.command == 1681)
        return Logon(user, true, request);
    if (request.command == 897)
        return Images(request, rules);  // reads only the catalogue, which never changes
    // Held until the command returns, which makes each of the commands below one undivided step
    // for other requests and for the setters.
    std::lock_guard<std::mutex> lock(mutex);
    switch (request.command) {
    case 39321: {
        Record r = TextRecord("Features", "");
        const ServerFeatures& f = features;
        r.keys = {{"MultipleImagesDownload", TrueFalse(f.multipleImagesDownload)},
                  {"SendKOandPSbackToServer", TrueFalse(f.sendKOandPSbackToServer)},
                  {"SaveAndReadUserPreferences", TrueFalse(f.saveAndReadUserPreferences)},
                  {"HoldUnholdStudy", TrueFalse(f.holdUnholdStudy)},
                  {"UrgentFindingsForStudy", TrueFalse(f.urgentFindingsForStudy)},
                  {"DiscordanceForStudy", TrueFalse(f.discordanceForStudy)},
                  {"ServerStudyStatusList", TrueFalse(f.serverStudyStatusList)},
                  {"SendImagesBackToServer", TrueFalse(f.sendImagesBackToServer)},
                  {"CheckUpdates", TrueFalse(f.checkUpdates)}};
        return records({r});
    }
    case 28751: {
        std::vector<Record> list;
        for (const StudyStatusEntry& s : statuses) {
            Record r = TextRecord("StudyStatus", "");
            r.keys = {{"StatusName", LineValue(s.name, false)},
                      {"StatusOrder", LowerTrueFalse(s.order)},
                      {"StatusStudy", LowerTrueFalse(s.study)},
                      {"StatusNewOrder", LowerTrueFalse(s.newOrder)},
                      {"StatusUnread", LowerTrueFalse(s.unread)},
                      {"StatusScheduled", LowerTrueFalse(s.scheduled)},
                      {"StatusNotScheduled", LowerTrueFalse(s.notScheduled)}};
            list.push_back(std::move(r));
        }
        // An empty list still sends a StudyStatus record, one without keys, whereas the two lists
        // below answer with an Information record.
        if (list.empty())
            list.push_back(TextRecord("StudyStatus", ""));
        return records(std::move(list));
    }
    case 2179: {
        std::vector<Record> list;
        for (const ApplicationEntity& e : entities) {
            Record r = TextRecord("ApplicationEntityList", "");
            r.keys = {{"AELocation", LineValue(e.location, false)},
                      {"AETitle", LineValue(e.title, false)},
                      {"AEOrganization", LineValue(e.organization, false)},
                      {"AENode", LineValue(e.node, false)}};
            list.push_back(std::move(r));
        }
        if (list.empty())
            return records({InformationRecord("No application entities")});
        return records(std::move(list));
    }
    case 1155: {
        std::vector<Record> list;
        for (const Site& s : sites) {
            Record r = TextRecord("FacilityList", "");
            std::string address;
            // Joins the parts with a caret, so the parts 1, Main hospital and 1 Test Street become
            // 1^Main hospital^1 Test Street. Empty parts keep their place between carets.
            for (std::size_t i = 0; i < s.addressParts.size(); ++i)
                address += (i > 0 ? "^" : "") + LineValue(s.addressParts[i], false);
            r.keys = {{"Name", LineValue(s.name, false)},
                      {"Description", LineValue(s.description, false)},
                      {"Address", address},
                      {"ContactPhone", LineValue(s.contactPhone, false)},
                      {"OtherPhone", LineValue(s.otherPhone, false)},
                      {"FaxNumber", LineValue(s.faxNumber, false)},
                      {"Options", LineValue(s.options, false)},
                      {"SendOption", LineValue(s.sendOption, false)}};
            // The locations follow in the same flat key list and repeat their key names, so only
            // the order shows what belongs together. A site with two locations has its 8 own keys
            // and then 14 more, and each PatientLocationName begins the next group.
            for (const PatientLocation& l : s.locations) {
                r.keys.push_back({"PatientLocationName", LineValue(l.name, false)});
                r.keys.push_back({"PatientLocationFacName", LineValue(l.facilityName, false)});
                r.keys.push_back({"PatientLocationDescription", LineValue(l.description, false)});
                r.keys.push_back({"PatientLocationContactPhone", LineValue(l.contactPhone, false)});
                r.keys.push_back({"PatientLocationFaxNo", LineValue(l.faxNo, false)});
                r.keys.push_back({"PatientLocationEmailAddress", LineValue(l.emailAddress, false)});
                r.keys.push_back({"PatientLocationNotifyReports", LineValue(l.notifyReports, false)});
            }
            list.push_back(std::move(r));
        }
        if (list.empty())
            return records({InformationRecord("No facilities")});
        return records(std::move(list));
    }
    case 262: return StudyList(request);
    case 640: return SeriesList(request);
    case 1540: {
        const std::string uid = request.Option("StudyUID");
        const CatalogueStudy* study = holdings->FindStudy(uid);
        // Uses find so that asking for a report does not create a state entry.
        const auto state = studies.find(uid);
        if (study == nullptr || state == studies.end() || state->second.report.empty())
            return records({ErrorRecord("No report for the study")}, "no report");
        Record r = TextRecord("StudyReport", state->second.report);
        r.keys = {{"PatientID", study->patientID}, {"StudyAccessionNumber", request.Option("StudyAccessionNumber")}};
        return records({r});
    }
    case 1027: {
        const std::string patientID = request.Option("PatientID");
        const std::string accession = request.Option("OrderAccessionNumber");
        // Orders are stored under their study, but the client sends only patient and order number,
        // so all states are searched. Both must fit; a state whose UID is not in the catalogue is
        // passed over.
        for (const auto& [uid, state] : studies) {
            const CatalogueStudy* study = holdings->FindStudy(uid);
            const auto order = state.orders.find(accession);
            if (study != nullptr && study->patientID == patientID && order != state.orders.end()) {
                Record r = TextRecord("OrderList", order->second);
                r.keys = {{"PatientID", patientID}, {"OrderAccessionNumber", accession}};
                return records({r});
            }
        }
        return records({ErrorRecord("No order with this accession number")}, "no order");
    }
    case 648: {
        const std::string uid = request.Option("StudyInstanceUID");
        const CatalogueStudy* study = holdings->FindStudy(uid);
        // The patient ID has to belong to the study. The new status is not compared with the list
        // that command 28751 sends, so any text is accepted.
        if (refuseStatusChanges || study == nullptr || study->patientID != request.Option("StudyPatientID"))
            return records({ErrorRecord("Failed to change the study status")}, "status change refused");
        studies[uid].status = request.Option("StudyStatus");
        return records({InformationRecord("The study status was changed")}, "status changed");
    }
    case 28745: {
        const std::string name = request.Option("UserName");
        const auto forUser = favorites.find(name);
        if (forUser != favorites.end()) {
            const auto file = forUser->second.find(request.Option("FileName"));
            if (file != forUser->second.end() && !file->second.empty())
                return records({TextRecord("UserFavorites", file->second)});
        }
        return records({ErrorRecord("No favorites file")}, "no favorites");
    }
    case 28747:
    case 28748:
    case 28749:
    case 28750: return Workflow(request);
    case 112: {
        std::vector<const CatalogueStudy*> changed;
        // UIDs that the catalogue does not know are dropped without notice.
        for (const std::string& uid : changedStudies) {
            if (const CatalogueStudy* s = holdings->FindStudy(uid))
                changed.push_back(s);
        }
        // Each change is reported once. A second request with no new change gets the CheckUpdates
        // record alone.
        changedStudies.clear();
        std::vector<Record> list = {TextRecord("CheckUpdates", "")};
        if (!changed.empty())
            list.push_back(TextRecord("PatientList", GlobaText(changed)));
        return records(std::move(list));
    }
    default: return records({ErrorRecord("Unknown command " + std::to_string(request.command))}, "unknown command");
    }
}

// Serves both a plain log-on and command 1681. Handle has already checked the credentials and
// passes the key of the account, so the lookup finds an existing entry. A password change that
// succeeds is answered like a log-on.
Answer ArchiveTestServer::Impl::Logon(const std::string& user, bool passwordChange, const RequestText& request)
{
    Answer answer;
    std::lock_guard<std::mutex> lock(mutex);
    UserAccount& account = users[user];
    if (passwordChange) {
        const std::string next = request.Option("ASjdKAffh");
        std::string refusal;
        // The first check that applies gives the reason. A wrong current password comes before the
        // refusal set for the account, and that comes before the rules for the new password.
        // Limits are inclusive and count bytes: with a minimum of 8, 7 bytes are refused and 8
        // accepted. A limit that is not empty must begin with a number, or std::stoul throws.
        if (request.Option("K3kaoM2gq") != account.password)
            refusal = "The current password is not correct";
        else if (!account.passwordChangeError.empty())
            refusal = account.passwordChangeError;
        else if (next.empty())
            refusal = "The new password is empty";
        else if (!account.minPasswordLength.empty() && next.size() < std::stoul(account.minPasswordLength))
            refusal = "The new password is too short";
        else if (!account.maxPasswordLength.empty() && next.size() > std::stoul(account.maxPasswordLength))
            refusal = "The new password is too long";
        if (!refusal.empty()) {
            answer.records = {ErrorRecord(refusal)};
            answer.text = "password change refused";
            return answer;
        }
        // The client has to send the new password from its next request on, since credentials are
        // checked each time.
        account.password = next;
        // Cleared before the answer is built, so that the client is not told of an expiry that
        // belonged to the old password.
        account.passwordExpiration.clear();
        answer.text = "password changed";
    }
    Record r = TextRecord("Logon", account.logonMessage);
    // Leaves out a key whose value is empty, so an account with no extra settings sends only the
    // log-on message and any update offer.
    auto add = [&r](const char* key, const std::string& value) {
        if (!value.empty())
            r.keys.push_back({key, LineValue(value, false)});
    };
    add("MinPasswordLength", account.minPasswordLength);
    add("MaxPasswordLength", account.maxPasswordLength);
    add("PasswordContents", account.passwordContents);
    add("PasswordExpiration", account.passwordExpiration);
    add("PasswordLock", account.passwordLock);
    add("PasswordMessage", account.passwordMessage);
    add("AccountExpiration", account.accountExpiration);
    add("AccountMessage", account.accountMessage);
    add("DefaultPassword", account.defaultPassword);
    add("UserRoles", account.userRoles);
    // The three offer values come from one source and are not mixed: an account with its own
    // version but no install address sends no InstallURL, even if the server-wide offer has one.
    const bool ownOffer = !account.availableVersion.empty();
    add("AvailableVersion", ownOffer ? account.availableVersion : offerVersion);
    add("InstallURL", ownOffer ? account.installUrl : offerUrl);
    add("UpdateRequired", ownOffer ? account.updateRequired : offerRequired);
    answer.records = {r};
    answer.newSession = true;
    return answer;
}

// Writes the studies grouped by patient, in the catalogue's patient order and not in that of the
// list; within a patient the list's order holds. The patient lines appear once, before the first
// study. The caller must hold the mutex.
std::string ArchiveTestServer::Impl::GlobaText(const std::vector<const CatalogueStudy*>& list)
{
    std::string text;
    auto line = [&text](const std::string& key, const std::string& value) {
        text += key + "=" + LineValue(value, true) + "\r\n";
    };
    for (const CataloguePatient& patient : holdings->Patients()) {
        bool opened = false;
        for (const CatalogueStudy* study : list) {
            if (study->patientID != patient.patientID)
                continue;
            if (!opened) {
                line("PatientID", patient.patientID);
                line("PatientName", patient.name);
                line("PatientSex", patient.sex);
                line("PatientDOB", patient.birthDate);
                // Counts all studies of the patient in the catalogue, not just those listed: with
                // 3 held and 1 found it says 3.
                line("PatientStudyCount", std::to_string(patient.studyUIDs.size()));
                opened = true;
            }
            // Creates an empty state for a study that has none yet, so even this reading step
            // changes the map and needs the lock.
            const StudyState& state = studies[study->studyUID];
            line("StudyUID", study->studyUID);
            line("StudyDate", study->date);
            line("StudyTime", study->time);
            line("StudyModality", study->Modalities());
            line("StudyBodyPart", study->bodyPart);
            line("StudyDescription", study->description);
            line("StudyStatus", state.status);
            line("StudyHasKeyImages", study->HasKind(2) ? "true" : "false");
            line("StudyHasReports", state.report.empty() ? "false" : "true");
            line("StudyHasOrder", state.orders.empty() ? "false" : "true");
            line("StudyAccessionNumber", study->accessionNumber);
            line("ImagesCount", std::to_string(study->ImageCount()));
            line("StudyRefPhy", study->referringPhysician);
            if (!state.site.empty())
                line("OrderFacility", state.site);
            for (const auto& [key, value] : state.fields)
                line(key, value);
        }
    }
    return text;
}

Answer ArchiveTestServer::Impl::StudyList(const RequestText& request)
{
    Answer answer;
    const std::string patientID = request.Option("PatientID");
    const std::string patientIDLike = request.Option("PatientIDLike");
    const std::string name = request.Option("PatientName");
    const std::string nameLike = request.Option("PatientNameLike");
    const std::string uid = request.Option("StudyInstanceUID");
    const std::string modality = request.Option("StudyModality");
    const std::string accession = request.Option("StudyAccessionNumber");
    const std::string accessionLike = request.Option("StudyAccessionNumberLike");
    const std::string status = request.Option("StudyStatus");
    // The client's MaximumResults replaces the default. Zero or a negative number switches the
    // limit off, and so does text that is not a number, because strtol then returns 0.
    long limit = options.maximumResultsDefault;
    if (request.HasOption("MaximumResults"))
        limit = std::strtol(request.Option("MaximumResults").c_str(), nullptr, 10);

    std::vector<const CatalogueStudy*> found;
    for (const CatalogueStudy& study : holdings->Studies()) {
        const CataloguePatient* patient = holdings->FindPatient(study.patientID);
        // A study without a patient entry is matched with an empty name. Binding the result to a
        // reference keeps the temporary string alive for the rest of the loop body.
        const std::string& patientName = patient != nullptr ? patient->name : std::string();
        // All filters must hold, and an empty one lets everything pass. PatientName goes through
        // the wildcard match as well, so without a star it needs the whole name but ignores case,
        // while the IDs, UID and accession number are compared exactly.
        const bool match = (patientID.empty() || study.patientID == patientID) &&
                           (patientIDLike.empty() || WildcardMatch(patientIDLike, study.patientID)) &&
                           (name.empty() || WildcardMatch(name, patientName)) &&
                           (nameLike.empty() || WildcardMatch(nameLike, patientName)) &&
                           (uid.empty() || study.studyUID == uid) && MatchesChoice(modality, study.Modalities()) &&
                           (accession.empty() || study.accessionNumber == accession) &&
                           (accessionLike.empty() || WildcardMatch(accessionLike, study.accessionNumber)) &&
                           MatchesChoice(status, studies[study.studyUID].status);
        if (match)
            found.push_back(&study);
    }
    if (found.empty()) {
        answer.records = {InformationRecord("No studies match the search")};
        answer.text = "no match";
        return answer;
    }
    // Exactly as many studies as the limit give no warning. With a limit of 2 and 5 found, a
    // Warning record comes first, then the list with the first 2 in catalogue order.
    if (limit > 0 && found.size() > static_cast<std::size_t>(limit)) {
        answer.records.push_back(TextRecord("Warning", "The search found more than " + std::to_string(limit) +
                                                           " studies; only the first " + std::to_string(limit) +
                                                           " are listed.\r\n"));
        found.resize(static_cast<std::size_t>(limit));
        answer.text = "over the limit";
    }
    answer.records.push_back(TextRecord("PatientList", GlobaText(found)));
    return answer;
}

Answer ArchiveTestServer::Impl::SeriesList(const RequestText& request)
{
    Answer answer;
    const CatalogueStudy* study = holdings->FindStudy(request.Option("StudyUID"));
    // The patient ID must belong to the study; a mismatch gets the same answer as an unknown
    // study.
    if (study == nullptr || study->patientID != request.Option("PatientID")) {
        answer.records = {ErrorRecord("No such study")};
        answer.text = "no such study";
        return answer;
    }
    std::string text = "StudyUID=" + study->studyUID + "\r\n";
    // Skips empty values, unlike the study list, so a reader must go by key names and cannot count
    // lines.
    auto line = [&text](const std::string& key, const std::string& value) {
        if (!value.empty())
            text += key + "=" + LineValue(value, false) + "\r\n";
    };
    // The text has no nesting, so the order carries the structure: a SeriesUID line begins a
    // series and the object lines after it belong to that series until the next one.
    for (const CatalogueSeries& series : study->series) {
        line("SeriesUID", series.seriesUID);
        line("SeriesDescription", series.description);
        for (const CatalogueObject& o : series.objects) {
            line("imageSOPUID", o.sopInstanceUID);
            line("imageFilename", o.objectName);
            line("ImageSopClass", o.sopClassUID);
            line("ImageSopClassType", std::to_string(o.kind));
            line("ImageNumber", o.instanceNumber);
            line("ImageOrientationPatient", o.imageOrientation);
            line("ImagePositionPatient", o.imagePosition);
            line("PixelSpacing", o.pixelSpacing);
            line("ImagerPixelSpacing", o.imagerPixelSpacing);
            line("SpacingBetweenSlices", o.spacingBetweenSlices);
            line("SliceThickness", o.sliceThickness);
            line("FrameOfReferenceUID", o.frameOfReferenceUID);
            line("SliceLocation", o.sliceLocation);
        }
    }
    Record r = TextRecord("StudyInformation", text);
    r.keys = {{"PatientID", study->patientID}};
    answer.records = {r};
    return answer;
}

Record ArchiveTestServer::Impl::ImageRecord(const CatalogueObject& object, const std::string& patientID,
                                            const std::string& type, const std::string& quality)
{
    Record r;
    r.type = "ImageFile";
    if (type == "tinyjpg") {
        // The last four characters are taken to be the extension, so x.dcm becomes x.jpg. Names
        // must have at least four characters, or the position wraps round and replace throws. The
        // quality is not used for thumbnails.
        std::string name = object.objectName;
        name.replace(name.size() - 4, 4, ".jpg");
        r.keys = {{"PatientID", patientID}, {"ImageFilename", name}};
        r.body = MakeThumbnail(object.file);
        return r;
    }
    const Variant variant = VariantOf(type, quality);
    // Unlike the thumbnail's name, this one keeps the object's name whole and adds the suffix of
    // the variant.
    r.keys = {{"PatientID", patientID}, {"ImageFilename", object.objectName + VariantSuffix(variant)}};
    r.body = *SharedVariant(object.file, variant, workFolder);
    return r;
}

// Answers single and batch requests alike. Whatever is found is sent, and whatever is not is named
// in the log note; the answer is an error only if nothing at all was found.
Answer ArchiveTestServer::Impl::Images(const RequestText& request, const std::vector<FaultRule>& rules)
{
    Answer answer;
    const std::string patientID = request.Option("PatientID");
    const std::string type = request.Option("ImageType");
    const std::string quality = request.Option("ImageQuality");
    std::vector<std::pair<std::string, std::string>> wanted;  // SOP instance UID, object name
    if (request.HasOption("ImageList")) {
        for (const std::string& item : SplitAt(request.Option("ImageList"), '\t')) {
            // Divides at the first equals sign, so the object name may contain more of them. An
            // entry without one gets an empty name.
            const std::size_t eq = item.find('=');
            wanted.emplace_back(item.substr(0, eq), eq == std::string::npos ? std::string() : item.substr(eq + 1));
        }
    } else {
        wanted.emplace_back(request.Option("ImageSopUID"), request.Option("ImageFilename"));
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        // A generated image asked for alone is streamed: only its size goes back to Handle. In a
        // batch it is built in memory further down, since Handle can stream just one body per
        // answer.
        const auto one = wanted.size() == 1 ? generated.find(wanted.front().second) : generated.end();
        if (one != generated.end()) {
            Record r;
            r.type = "ImageFile";
            r.keys = {{"PatientID", one->second.first}, {"ImageFilename", one->first}};
            answer.records = {r};
            answer.generatedBody = one->second.second;
            return answer;
        }
    }
    std::set<std::string> asked;
    std::vector<const CatalogueObject*> objects;
    for (const auto& [sop, name] : wanted) {
        {
            // Locked per entry and only for the generated images. Catalogue lookups and conversion
            // need no lock.
            std::lock_guard<std::mutex> lock(mutex);
            const auto g = generated.find(name);
            if (g != generated.end()) {
                Record r;
                r.type = "ImageFile";
                r.keys = {{"PatientID", g->second.first}, {"ImageFilename", g->first}};
                r.body.resize(static_cast<std::size_t>(g->second.second));
                GeneratedImageBytes(0, r.body.data(), r.body.size());
                answer.records.push_back(std::move(r));
                asked.insert(name);
                continue;
            }
        }
        const CatalogueObject* o = holdings->FindObject(name);
        // Name and SOP instance UID must both fit the same object, so a request that mixes two
        // images finds neither.
        if (o == nullptr || o->sopInstanceUID != sop) {
            answer.text += "not found: " + name + "; ";
            continue;
        }
        objects.push_back(o);
        asked.insert(name);
    }
    if (objects.empty() && answer.records.empty()) {
        answer.records = {ErrorRecord("The image was not found")};
        return answer;
    }
    // Catalogue images are added after the whole list has been read, so in a mixed batch the
    // generated ones come first, whatever order the client used.
    for (const CatalogueObject* o : objects)
        answer.records.push_back(ImageRecord(*o, patientID, type, quality));
    if (Find(rules, FaultKind::ExtraImage) != nullptr) {
        for (const CatalogueStudy& s : holdings->Studies()) {
            for (const CatalogueSeries& se : s.series) {
                for (const CatalogueObject& o : se.objects) {
                    // The size comparison lets in just one extra image: after it is added there is
                    // one record more than there are objects, and the loops run on without effect.
                    if (asked.count(o.objectName) == 0 && answer.records.size() == objects.size())
                        answer.records.push_back(ImageRecord(o, s.patientID, type, quality));
                }
            }
        }
    }
    return answer;
}

// Stores holds, urgent findings and discordances as extra study-list fields, so a client sees the
// result in its next study list. Dispatch holds the mutex during the call.
Answer ArchiveTestServer::Impl::Workflow(const RequestText& request)
{
    Answer answer;
    auto info = [&](const std::string& text, std::string note) {
        answer.records = {InformationRecord(text)};
        answer.text = std::move(note);
        return answer;
    };
    auto error = [&](const std::string& text) {
        answer.records = {ErrorRecord(text)};
        answer.text = text;
        return answer;
    };
    std::string uid = request.Option("StudyInstanceUID");
    Json::Value params;
    // UrgentJSON is preferred when both are present. With JSON, the study UID inside it replaces
    // the StudyInstanceUID option; without it, params stays null and the option is used.
    const std::string json =
        request.HasOption("UrgentJSON") ? request.Option("UrgentJSON") : request.Option("DiscordanceJSON");
    if (!json.empty()) {
        Json::CharReaderBuilder builder;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        Json::Value root;
        std::string errors;
        if (!reader->parse(json.data(), json.data() + json.size(), &root, &errors) || !root.isObject() ||
            !root["params"].isObject())
            return error("The request's JSON cannot be read");
        params = root["params"];
        uid = params["studyUID"].asString();
    }
    // Checked before the state is looked up, so an unknown UID creates no entry.
    if (holdings->FindStudy(uid) == nullptr)
        return error("No such study");
    StudyState& state = studies[uid];
    // Gives an empty text for a key that is absent or not a string. Looking up an absent key in a
    // non-const Json::Value inserts a null member, so isNull and isMember have to be asked before
    // such a lookup.
    auto text = [&params](const char* key) {
        const Json::Value& v = params[key];
        return v.isString() ? v.asString() : std::string();
    };
    switch (request.command) {
    case 28747:
        state.fields["HoldReason"] = request.Option("HoldReason").empty() ? "Held" : request.Option("HoldReason");
        return info("The study is on hold", "held");
    // Removes the key instead of emptying it, so the line disappears from the study list.
    case 28748: state.fields.erase("HoldReason"); return info("The study is no longer on hold", "released");
    case 28749:
        if (!params.isNull()) {
            // An absent isUrgent counts as urgent, while an absent actionNeeded counts as false.
            // Without JSON nothing is stored, yet the client still gets the confirmation.
            state.fields["Urgent"] =
                params.isMember("isUrgent") ? (params["isUrgent"].asBool() ? "true" : "false") : "true";
            state.fields["UrgentActionNeeded"] = params["actionNeeded"].asBool() ? "true" : "false";
        }
        // The reason goes only into the log note and is not stored with the study.
        return info("The urgent finding was recorded", "urgent: " + text("reason"));
    // Only 28750 arrives here, as Dispatch passes on just the four workflow commands. The
    // diagnosis text itself becomes the field's value, or true if there is none.
    default:
        if (!params.isNull()) {
            state.fields["Discordance"] = text("callDiagnosis").empty() ? "true" : text("callDiagnosis");
            state.fields["DiscordanceActionNeeded"] = params["actionNeeded"].asBool() ? "true" : "false";
        }
        return info("The discordance was recorded", "discordance");
    }
}

}  // namespace vqserver
