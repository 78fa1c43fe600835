/*
 * Carries out HTTP exchanges with a test server through libcurl and takes the answers apart.
 * Requests built by Post or Get go through Send, which opens a new curl handle for each call and
 * returns status, raw headers and body in one HttpReply. The body then goes to ReadRecords, a GET
 * page by way of StripPre first, while SetCookieSession takes the session out of the headers for
 * later requests. Calls to Send share only the one-time libcurl setup, so several threads can send
 * at once. RunProgram stands apart: it runs a command-line tool and catches what it prints.
 */
#include "tests/testserver/HttpClient.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <mutex>

// POSIX leaves this declaration to the program; RunProgram passes it on so that the child gets the
// same environment.
extern char** environ;

namespace vqtest {

namespace {

// Serves as both body and header callback. libcurl may call it many times per reply, with data
// that is not NUL-terminated, and treats a return value other than the size it passed as an error
// that ends the transfer.
size_t Collect(char* data, size_t size, size_t n, void* target)
{
    static_cast<std::string*>(target)->append(data, size * n);
    return size * n;
}

void GlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

const char* const kTypes[] = {"CheckUpdates",
                              "PatientList",
                              "StudyInformation",
                              "ImageFile",
                              "StudyReport",
                              "OrderList",
                              "Logon",
                              "Logoff",
                              "Information",
                              "Error",
                              "Warning",
                              "Features",
                              "ImageObject",
                              "UserFavorites",
                              "StudyStatus",
                              "ApplicationEntityList",
                              "FacilityList"};

}  // namespace

// The added CR LF lets a header on the very first line match too, and keeps the name from matching
// in the middle of a line. The match is case-sensitive and expects one space after the colon.
std::string HttpReply::Header(const std::string& name) const
{
    const std::string key = "\r\n" + name + ": ";
    const std::size_t at = ("\r\n" + headers).find(key);
    if (at == std::string::npos)
        return {};
    // The position was found in the string with two extra bytes in front, hence the minus 2. With
    // "HTTP/1.1 200 OK\r\nA: b\r\n" and name "A", at is 17 and the key has 5 bytes, so the value
    // starts at 20.
    const std::size_t start = at + key.size() - 2;
    const std::size_t end = headers.find("\r\n", start);
    return headers.substr(start, end - start);
}

// Does not throw on a failed transfer: the caller finds the curl result in code, and status stays
// 0 when no response came.
HttpReply Send(const HttpRequest& request)
{
    GlobalInit();
    HttpReply reply;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    // Keeps libcurl from using signals for timeouts, which would not work with requests running on
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, request.timeoutMs);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 2000L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    if (request.credentials) {
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(curl, CURLOPT_USERNAME, request.user.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, request.password.c_str());
    }
    if (!request.caFile.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, request.caFile.c_str());
    curl_slist* headers = nullptr;
    if (request.method == "POST") {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // libcurl keeps this pointer without copying, so the body must stay unchanged until the
        // transfer ends. The explicit size lets it contain NUL bytes.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
        headers = curl_slist_append(headers, ("Content-Type: " + request.contentType).c_str());
        // An empty value removes the Expect header, so libcurl does not hold back a larger body
        // waiting for a 100 Continue.
        headers = curl_slist_append(headers, "Expect:");
    }
    if (!request.cookie.empty())
        headers = curl_slist_append(headers, ("Cookie: JSESSIONID=" + request.cookie).c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    reply.code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    // The handle only refers to the list, so it can be freed no earlier than after the transfer.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return reply;
}

HttpReply Post(const vqserver::ArchiveTestServer& server, const std::string& body, const std::string& cookie)
{
    HttpRequest request;
    request.url = server.Url();
    request.body = body;
    request.cookie = cookie;
    request.caFile = server.CaFile().string();
    return Send(request);
}

HttpReply Get(const vqserver::ArchiveTestServer& server, const std::string& query, const std::string& cookie)
{
    HttpRequest request;
    request.method = "GET";
    request.url = server.Url() + "/" + query;
    request.cookie = cookie;
    return Send(request);
}

// Size counts the option bytes alone: command 897 with "a=b" gives "Command=897\r\nSize=3\r\na=b".
std::string Framed(int command, const std::string& options)
{
    return "Command=" + std::to_string(command) + "\r\nSize=" + std::to_string(options.size()) + "\r\n" + options;
}

std::string SetCookieSession(const HttpReply& reply)
{
    const std::string cookie = reply.Header("Set-Cookie");
    const std::string prefix = "JSESSIONID=";
    if (cookie.compare(0, prefix.size(), prefix) != 0)
        return {};
    // For "JSESSIONID=abc; Path=/" the prefix is 11 bytes and the semicolon is at 14, which leaves
    // the 3 bytes "abc".
    return cookie.substr(prefix.size(), cookie.find(';') - prefix.size());
}

std::string ReadRecord::Key(const std::string& key) const
{
    const std::size_t at = header.find(key);
    if (at == std::string::npos)
        return {};
    const std::size_t eq = header.find('=', at);
    if (eq == std::string::npos)
        return {};
    const std::size_t end = header.find_first_of("\r\n", eq);
    return header.substr(eq + 1, end == std::string::npos ? std::string::npos : end - eq - 1);
}

std::vector<ReadRecord> ReadRecords(const std::string& payload, bool& complete)
{
    std::vector<ReadRecord> records;
    std::size_t offset = 0;
    complete = true;
    while (offset < payload.size()) {
        const std::string window = payload.substr(offset, 2048);
        const std::size_t nul = window.find('\0');
        const std::size_t mark = window.find("BodySize");
        // A NUL before the mark means the search has run into binary data, so these bytes are no
        // header.
        if (mark == std::string::npos || (nul != std::string::npos && nul < mark)) {
            complete = false;
            break;
        }
        std::size_t end = window.find_first_of("\r\n", mark);
        if (end == std::string::npos)
            end = window.size();
        while (end < window.size() && (window[end] == '\r' || window[end] == '\n'))
            ++end;
        ReadRecord record;
        record.header = window.substr(0, end);
        std::string digits;
        const std::size_t eq = record.header.find('=', mark);
        // Without an equals sign, eq + 1 wraps to 0, and the npos test stops the loop. No digits
        // means a body size of 0.
        for (std::size_t i = eq + 1; eq != std::string::npos && i < record.header.size() && digits.size() < 63 &&
                                     std::isalnum(static_cast<unsigned char>(record.header[i]));
             ++i)
            digits += record.header[i];
        const std::size_t bodySize = static_cast<std::size_t>(std::strtoul(digits.c_str(), nullptr, 10));
        for (const char* type : kTypes) {
            if (record.header.find(std::string("Glob=") + type) != std::string::npos) {
                record.type = type;
                break;
            }
        }
        // A body cut short is dropped, but the records before it are still returned. For
        // "BodySize=3\r\nabc" the header takes 12 bytes and 12 + 3 is exactly the payload size, so
        // the record is kept.
        if (offset + end + bodySize > payload.size()) {
            complete = false;
            break;
        }
        record.body = payload.substr(offset + end, bodySize);
        records.push_back(std::move(record));
        offset += end + bodySize;
    }
    return records;
}

std::string StripPre(const std::string& page)
{
    const std::size_t start = page.find("<pre>");
    if (start == std::string::npos)
        return {};
    const std::size_t end = page.find("</pre>", start + 7);
    return page.substr(start + 7, end == std::string::npos ? std::string::npos : end - start - 7);
}

int RunProgram(const std::vector<std::string>& argv, std::string* output)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must close its write end, or the read loop would never see the end of the output.
    close(pipeFds[1]);
    std::string text;
    std::array<char, 4096> buffer;
    ssize_t n;
    // The output is drained before waitpid, because a child that fills the pipe would block and
    // not exit.
    while ((n = read(pipeFds[0], buffer.data(), buffer.size())) > 0)
        text.append(buffer.data(), static_cast<std::size_t>(n));
    close(pipeFds[0]);
    if (rc != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    if (output != nullptr)
        *output = text;
    // A child ended by a signal also gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace vqtest
