/*
 * Holds the libcurl steps around a transfer: starting the library, sharing state between handles
 * under locks, setting up certificate checks and the verb, and turning result codes into HttpError
 * and text. InitCurlOnce comes before any handle or share is made, the Apply functions before the
 * transfer, and ErrorOf and MessageOf after it. The Apply functions can leave libcurl pointing
 * into the caller's strings, which must stay unchanged until the transfer ends.
 */
#include "platform/HttpCommon.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>

namespace platform::httpdetail {
namespace {

// A variable that is set but empty counts as unset.
const char* EnvironmentValue(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

// An empty file still returns true, so the caller has to test the bytes as well.
bool ReadWholeFile(const std::string& path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace

void InitCurlOnce()
{
    // Not a once-call: an exception out of one leaves some runtimes' flag in progress, so the
    // next caller would wait for ever. A failed start is tried again by the next request.
    static std::mutex lock;
    static bool initialised = false;
    // Held through curl_global_init, so threads that arrive together wait for the one start.
    std::lock_guard<std::mutex> guard(lock);
    if (initialised)
        return;
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        throw std::runtime_error("libcurl could not be initialised");
    initialised = true;
}

LockedShare::LockedShare(bool shareConnections)
{
    share_ = curl_share_init();
    if (share_ == nullptr)
        throw std::runtime_error("libcurl share could not be created");
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &LockedShare::Lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &LockedShare::Unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    if (shareConnections)
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
}

// libcurl will not free a share that an easy handle still uses, so those handles must be cleaned
// up first.
LockedShare::~LockedShare()
{
    curl_share_cleanup(share_);
}

// There is one lock for each kind of data, so cookie work does not hold up name look-ups. The
// access mode is ignored: readers exclude each other too.
void LockedShare::Lock(CURL*, curl_lock_data data, curl_lock_access, void* user)
{
    static_cast<LockedShare*>(user)->locks_[static_cast<std::size_t>(data)].lock();
}

void LockedShare::Unlock(CURL*, curl_lock_data data, void* user)
{
    static_cast<LockedShare*>(user)->locks_[static_cast<std::size_t>(data)].unlock();
}

void ApplyVerification(CURL* handle, const std::string& extraPemFile, std::string& blob)
{
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    const char* file = EnvironmentValue("SSL_CERT_FILE");
    if (const char* dir = EnvironmentValue("SSL_CERT_DIR"))
        curl_easy_setopt(handle, CURLOPT_CAPATH, dir);
    std::string extra;
    // An extra file that is missing, unreadable or empty is no error; the usual certificates then
    // apply alone.
    if (extraPemFile.empty() || !ReadWholeFile(extraPemFile, extra) || extra.empty()) {
        if (file != nullptr)
            curl_easy_setopt(handle, CURLOPT_CAINFO, file);
        return;
    }
    // libcurl takes one bundle: the usual one with the extra certificates after it.
    std::string base;
    if (file == nullptr) {
        char* builtIn = nullptr;
        if (curl_easy_getinfo(handle, CURLINFO_CAINFO, &builtIn) == CURLE_OK && builtIn != nullptr)
            ReadWholeFile(builtIn, base);
    } else {
        ReadWholeFile(file, base);
    }
    // The line break keeps the first extra certificate off the last line of a base that does not
    // end in one.
    blob = base + "\n" + extra;
    // NOCOPY leaves libcurl reading blob itself, which is why the caller owns that string.
    curl_blob certificates{blob.data(), blob.size(), CURL_BLOB_NOCOPY};
    curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &certificates);
}

void ApplyVerb(CURL* handle, const std::string& verb, const std::string& body)
{
    if (verb == "GET")
        curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    else if (verb == "HEAD")
        curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
    else if (verb == "POST")
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
    else
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, verb.c_str());
    // An empty POST still sets size 0 and a data pointer, or libcurl would ask its read callback
    // for a body. The explicit size lets a body hold zero bytes. With "PUT" and 5 bytes, the
    // custom verb replaces the word POST and the 5 bytes are sent.
    if (!body.empty() || verb == "POST") {
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data());
    }
}

// A write error maps to Aborted because a handler stops a request by failing the write callback.
HttpError ErrorOf(CURLcode code)
{
    switch (code) {
    case CURLE_OK: return HttpError::None;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT: return HttpError::InvalidAddress;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT: return HttpError::Connect;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH: return HttpError::Certificate;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER: return HttpError::Tls;
    case CURLE_OPERATION_TIMEDOUT: return HttpError::Timeout;
    case CURLE_TOO_MANY_REDIRECTS: return HttpError::Redirect;
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_WRITE_ERROR: return HttpError::Aborted;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM: return HttpError::Transfer;
    default: return HttpError::Other;
    }
}

std::string MessageOf(CURLcode code, const char* errorBuffer)
{
    std::string message = curl_easy_strerror(code);
    // The buffer's detail is added only when libcurl wrote some, so the caller must clear its
    // first byte beforehand.
    if (errorBuffer != nullptr && errorBuffer[0] != '\0')
        message += std::string(": ") + errorBuffer;
    return message;
}

}  // namespace platform::httpdetail
