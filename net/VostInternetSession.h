#pragma once
// CVostInternetSession: the HTTP and HTTPS client of the server protocol. One request runs at
// a time on an object, on its owner's thread: it opens its own request, sends it, follows at
// most one redirect, reads a successful answer and saves the session cookie, then closes the
// request again. The connection of an answer read to its end stays open for the owner
// thread's next request to that server (platform/HttpFile.h). Between requests the object
// keeps what the answers delivered for its owner to read.
//
// From other threads come only the stop and cancel flags and Cleanup; each of them sets a flag
// that the running transfer reads within 100 ms, so no request object is touched from a
// foreign thread.

#include "config/ServerInfo.h"
#include "platform/HttpFile.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class CCacheManager;
class CDownloadItem;
struct GlobaQueryFilter;

class CVostInternetSession {
public:
    CVostInternetSession();
    virtual ~CVostInternetSession();
    CVostInternetSession(const CVostInternetSession&) = delete;
    CVostInternetSession& operator=(const CVostInternetSession&) = delete;

    // The result is the HTTP status, the reader's result, 0 (nothing to send, a redirect not
    // followed), -1 (stopped), -2 (the transfer failed; m_strMessage says why) or -7 (cancelled).
    int GetVostFileByPost(const std::string& agent, const std::string& host, const std::string& serverNickname,
                          int port, const std::string& request, const std::string& userName,
                          const std::string& password, bool useHttps, bool endBrowserSession, CDownloadItem* item);
    int GetVostFileByGet(const std::string& agent, const std::string& host, const std::string& serverNickname, int port,
                         const std::string& request, const std::string& userName, const std::string& password,
                         bool useHttps, bool endBrowserSession, CDownloadItem* item);

    // Closes the request objects. Called from another thread while a request runs, it asks
    // the request to end (-7) and returns at once; the request then closes on its own thread.
    void Cleanup();

    // The session cookie table (process-wide, one lock).
    void GetJSessionId();
    void UpdateJSessionId(bool endBrowserSession);
    void RemoveJSessionId();
    void MarkOtherCookiesForRestore();

    // The table's text for a host and user ("$" in front: to be put back before the next
    // request), empty when there is none.
    static std::string StoredJSessionId(const std::string& host, const std::string& userName);
    // Empties the table (the end of a test, the end of the program).
    static void ForgetAllJSessionIds();

    // Whether a CCOW user context has been received; the application shell sets the probe.
    static void SetUserContextProbe(std::function<bool()> probe);

    // ---- session commands (no download item) ----------------------------------------------

    // Log-on with the caller's request text (a password change passes its own); the roles and
    // the account the answer carried are copied out whatever the result.
    int LogonVostServerByGet(const std::string& agent, const std::string& host, int port, const std::string& request,
                             const std::string& userName, const std::string& password, bool useHttps, UserRoles& roles,
                             UserAccountInfo& account);
    int LogonVostServerByPost(const std::string& agent, const std::string& host, int port, const std::string& request,
                              const std::string& userName, const std::string& password, bool useHttps, UserRoles& roles,
                              UserAccountInfo& account);
    // The stored session cookie of this host and user goes whatever the server answers.
    int LogoutVostServer(const std::string& agent, const std::string& host, int port, const std::string& verb,
                         const std::string& userName, const std::string& password, bool useHttps);
    bool RequestServerFeatures(const std::string& agent, const std::string& host, int port, const std::string& verb,
                               const std::string& userName, const std::string& password, bool useHttps,
                               ServerFeatures& features);
    // The list is emptied once the request has ended, whatever its result.
    bool RequestServerStudyStatuses(const std::string& agent, const std::string& host, int port,
                                    const std::string& verb, const std::string& userName, const std::string& password,
                                    bool useHttps, std::vector<StudyStatusDesc>& statuses);
    bool RequestVostLocations(const std::string& agent, const std::string& host, int port, const std::string& verb,
                              const std::string& userName, const std::string& password, bool useHttps,
                              std::vector<LocationDesc>& locations);
    bool RequestPatientLocations(const std::string& agent, const std::string& host, int port, const std::string& verb,
                                 const std::string& userName, const std::string& password, bool useHttps,
                                 std::vector<LocationDesc>& locations, std::vector<FacilityDesc>& facilities);

    // ---- files in the cache folder tree ----------------------------------------------------

    // Writes the bytes to a unique temporary file beside `path` (flushed and closed) and
    // renames it over `path`: a reader sees the old file or the whole new one. On failure the
    // temporary goes and `path` stays as it was.
    static bool WriteSafeFile(std::string_view data, const std::string& path);
    // One element of a path that came from outside: not empty, not "." or "..", without "/",
    // "\", ":" or control bytes.
    static bool IsSafeNameElement(std::string_view name);
    // Writes every byte to the descriptor (a write cut short by a signal goes on); false on any
    // failure.
    static bool WriteAllBytes(int fd, const char* data, std::size_t size);

    // A non-streamed answer is read up to this size; a longer one ends the request with 0.
    static constexpr std::size_t kMaxAnswerSize = std::size_t{256} << 20;
    std::size_t m_nMaxAnswerSize = kMaxAnswerSize;

    bool IsClosed() const { return m_bClosed; }
    bool IsRunning() const { return running_; }

    // Set by the owner from other threads.
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bCancel{false};

    // Set by every owner before the first request.
    std::string m_sServerPath;
    std::string m_strSpoolRoot;
    std::string m_strImageDirectory;
    std::string m_strThirdPath;
    std::string m_strJpegFileName;
    int m_nMonitorIndex = 0;
    // The owning download thread's cache manager; images are placed only with one.
    CCacheManager* m_pCacheManager = nullptr;
    // Where streamed images are written first; empty: the configured temp folder.
    std::string m_strTempFolder;

    // What the last request delivered.
    std::string m_strMessage;
    // The objects of the last failed multiple-image request that did not arrive (0: not known).
    int m_nFailedObjects = 0;
    std::string m_strInformation;
    int m_nLastGlobType = 0;
    UserAccountInfo m_UserAccount;
    std::string m_strInstallURL;
    std::string m_strAvailableVersion;
    bool m_bUpdateRequired = false;
    UserRoles m_UserRoles;
    ServerFeatures m_ServerFeatures;
    std::vector<StudyStatusDesc> m_StudyStatuses;
    std::vector<LocationDesc> m_ApplicationEntities;
    std::vector<LocationDesc> m_PatientLocations;
    std::vector<FacilityDesc> m_Facilities;
    // CRLF + PatientID + CRLF + file name of the last file placed.
    std::string m_strLastFileDescription;

    // Of the current request.
    std::string m_strHost;
    std::string m_strServerNickname;
    int m_nPort = 0;
    std::string m_strUserName;
    bool m_bUseHttps = false;
    bool m_bGetMode = false;

private:
    int Request(bool get, const std::string& agent, const std::string& host, const std::string& serverNickname,
                int port, const std::string& request, const std::string& userName, const std::string& password,
                bool useHttps, bool endBrowserSession, CDownloadItem* item);
    int RunRequest(bool get, const std::string& agent, const std::string& requestText, const std::string& password,
                   bool endBrowserSession, CDownloadItem* item);
    // Opens and sends one request; 0 when it was sent, else the request's result.
    int OpenAndSend(bool get, const platform::HttpConnectionSettings& settings, const std::string& target,
                    const std::string& body);
    // The result for a transfer that failed or was stopped.
    int FailureResult(const platform::HttpResult& result, bool get);
    bool StopCheck();
    void CloseObjects();

    using ObjectMap = std::map<std::string, CDownloadItem*>;

    int SessionCommand(const std::string& agent, const std::string& host, int port, const std::string& verb,
                       int command, const std::string& userName, const std::string& password, bool useHttps);

    // The reader of answers that are not streamed images.
    int WriteFile(CDownloadItem* item, bool isPasswordChange);
    bool GetGlobInformation(std::string_view data);
    bool GetLoginInformation(std::string_view data);
    bool GetPasswordInfo(std::string_view header);
    void GetAvailableUpdate(std::string_view header);
    bool GetServerFeatures(std::string_view data);
    bool GetServerStudyStatuses(std::string_view data);
    bool GetLocations(std::string_view data);
    bool GetPatientLocations(std::string_view data);

    // Writers of the answer records (Write* of the dispatch).
    bool WriteGlobAFiles(std::string_view data, bool keepRows, const GlobaQueryFilter* filter);
    bool WriteGlobBFiles(std::string_view data);
    bool WriteGlobBFile(std::string_view text, const std::string& patientID);
    bool WriteImageFiles(std::string_view data, CDownloadItem* item);
    // Places one image: the body when given, else the streamed output file.
    bool WriteImageFile(CDownloadItem* item, const std::string& patientID, const std::string& fileName,
                        const std::string_view* body);
    bool WriteTextFiles(std::string_view data, bool report);
    bool WriteFavoritesFile(std::string_view data, CDownloadItem* item);
    bool ProcessCheckUpdates(std::string_view data, CDownloadItem* item);
    bool DumpAnswer(std::string_view data);
    // The patient's folder in the image directory, created; false for an unsafe PatientID.
    bool PatientFolder(const std::string& patientID, std::string& folder);

    // Image streaming (command 7).
    std::string BuildMultipleImageRequest(bool get, CDownloadItem* first, ObjectMap& map);
    int WriteSingleImage(CDownloadItem* item);
    int WriteMultipleImage(ObjectMap& map);
    int StreamImages(CDownloadItem* single, ObjectMap* map);
    bool OpenOutputFile();
    bool WriteOutputData(const char* data, std::size_t length);
    bool CloseOutputFile(const std::string& path);
    bool RemoveOutputFile();
    std::string TempFolder() const;

    std::string CookieKey() const;
    std::string CookieUrl() const;

    std::unique_ptr<platform::HttpFile> m_pFile;
    int outputFd_ = -1;
    std::string outputPath_;
    std::string m_strFacilityKey;
    std::atomic<bool> m_bClosed{false};
    std::atomic<bool> closing_{false};
    std::atomic<bool> abortRequested_{false};
    std::atomic<bool> running_{false};
    std::atomic<std::thread::id> requestThread_{};
};
