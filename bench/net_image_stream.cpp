// Image streaming against a bare libcurl loop doing the same work in the same process and run:
// MB/s of one 200 MB single image and of one answer of command 897 carrying 100 images of 512 KB,
// by plain HTTP and by HTTPS, each written to a file (the session into the patient's cache
// folder, the loop with write(2) of every piece libcurl hands it into the same folder). Counters
// session_MB_per_s, libcurl_MB_per_s and ratio.
//
// The server is cpp-httplib on 127.0.0.1 with a certificate made by the openssl tool at start;
// the 200 MB body is made piece by piece while it is sent.

#include "bench/BenchSupport.h"
#include "cache/CacheManager.h"
#include "cache/DownloadItem.h"
#include "net/ServerProtocol.h"
#include "net/VostInternetSession.h"
#include "bench/LoopbackServers.h"

#include <benchmark/benchmark.h>

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// A single image is 209,715,200 bytes, and a list answer carries 100 bodies of 524,288 bytes. The
// server sizes its answers from these constants and the rates are computed from them too, so one
// change moves both sides together.
constexpr std::size_t kSingleBody = 200u * 1024 * 1024;
constexpr std::size_t kListImages = 100;
constexpr std::size_t kListBody = 512u * 1024;

// Builds the text header that goes before each image body. HeaderSize counts the whole header, its
// own digits included, so the value depends on its own length and is found by repetition.
std::string RecordHeader(const std::string& name, std::size_t bodySize)
{
    const std::string keys =
        "PatientID=P1\r\nImageFilename=" + name + "\r\nBodySize=" + std::to_string(bodySize) + "\r\n";
    const std::string glob = "Glob=ImageFile\r\n";
    const std::size_t fixed = glob.size() + keys.size() + std::string("HeaderSize=\r\n").size();
    // Starts one above the fixed part and repeats until the digits fit. For S/CT.9.dcm the fixed
    // part is 89 bytes: 90 is tried, 89 plus two digits gives 91, and 91 gives 91 again, so the
    // loop stops. When the extra digits carry the sum to a new power of ten, one more round
    // settles it.
    std::size_t total = fixed + 1;
    while (fixed + std::to_string(total).size() != total)
        total = fixed + std::to_string(total).size();
    return glob + "HeaderSize=" + std::to_string(total) + "\r\n" + keys;
}

// The server's records and the client's items both take their names from here, so the image at
// index i has the same name on both sides.
std::string ObjectName(std::size_t i)
{
    return "S/MR.1." + std::to_string(i) + ".dcm";
}

// The loop a program without the session would run: one POST, each piece of the answer written
// to the file as it comes. False when the transfer or a write fails.
bool BareLibcurlDownload(const std::string& url, const std::string& body, const fs::path& certificate,
                         const fs::path& output)
{
    // Truncation makes each run start from an empty file, whatever an earlier one left under that
    // name.
    const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return false;
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        ::close(fd);
        return false;
    }
    // The write callback has no captures, so the descriptor and the failure flag reach it through
    // this struct. It lives on the stack, which is enough because the transfer ends before the
    // function returns.
    struct Sink {
        int fd;
        bool ok = true;
    } sink{fd};
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/binary");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "VostQuil");
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(curl, CURLOPT_USERPWD, "demo:demo");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // libcurl keeps the pointer and doesn't copy the text, so body has to stay alive until the
    // transfer is over. The size is given separately on the next line.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    // The server's certificate is made locally, so the transfer can verify it only against this
    // file. It plays no part over plain HTTP.
    curl_easy_setopt(curl, CURLOPT_CAINFO, certificate.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    // The unary plus turns the lambda into an ordinary function pointer. curl_easy_setopt takes
    // variadic arguments and couldn't convert a lambda object itself.
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* user) -> size_t {
            auto* s = static_cast<Sink*>(user);
            const std::size_t bytes = size * count;
            // write may accept fewer bytes than it was offered, so the rest is offered again until
            // the whole piece is on its way to the file.
            for (std::size_t done = 0; done < bytes;) {
                const ssize_t written = ::write(s->fd, data + done, bytes - done);
                if (written <= 0) {
                    s->ok = false;
                    // Returning fewer bytes than were delivered makes libcurl abort the transfer
                    // with a write error.
                    return 0;
                }
                done += static_cast<std::size_t>(written);
            }
            return bytes;
        });
    const bool ok = curl_easy_perform(curl) == CURLE_OK && sink.ok;
    // The header list belongs to the caller and is still in use during the transfer, so it's
    // released only afterwards.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    // close stands on the left of the && so that the descriptor is closed even when the transfer
    // has failed; a failing close also makes the result false.
    return ::close(fd) == 0 && ok;
}

class BenchServers : public vqbench::LoopbackServers {
public:
    // The servers are created on the first call and then shared by all four cases, so their
    // start-up falls outside the timed sections.
    static BenchServers& Get()
    {
        static BenchServers servers;
        return servers;
    }

private:
    // AddRoutes is static because it's handed to the base constructor before this object exists.
    BenchServers() : LoopbackServers(AddRoutes) {}

    // An image list answer for a request naming ImageList, else one image of 200 MB made while
    // it is sent.
    static void AddRoutes(httplib::Server& server)
    {
        // The handlers hold the text through shared pointers, because they run long after
        // AddRoutes has returned. The list answer is built once, about 52 MB, and kept in memory.
        auto list = std::make_shared<std::string>();
        const std::string body(kListBody, 'x');
        for (std::size_t i = 0; i < kListImages; ++i)
            *list += RecordHeader(ObjectName(i), kListBody) + body;
        auto head = std::make_shared<std::string>(RecordHeader("S/CT.9.dcm", kSingleBody));
        server.Post("/vost/servlet", [list, head](const httplib::Request& req, httplib::Response& res) {
            if (req.body.find("ImageList=") != std::string::npos) {
                res.set_content_provider(
                    list->size(), "application/binary", [list](size_t offset, size_t, httplib::DataSink& sink) {
                        // The library calls the provider again with a growing offset until the
                        // announced length has been sent, so each call hands over at most 64 KiB.
                        const std::size_t n = std::min<std::size_t>(1 << 16, list->size() - offset);
                        return sink.write(list->data() + offset, n);
                    });
                return;
            }
            // Static storage lets the provider use this block after the handler has returned,
            // without capturing it.
            static const std::string piece(1 << 16, 'y');
            res.set_content_provider(head->size() + kSingleBody, "application/binary",
                                     [head](size_t offset, size_t, httplib::DataSink& sink) {
                                         // The header goes out first. Once the offset has reached
                                         // its end, the body is sent from the repeated block, and
                                         // min cuts the last piece so that the total matches the
                                         // announced length. With a 91-byte header sent in full
                                         // and whole blocks after it, the body takes 3,200 pieces.
                                         if (offset < head->size())
                                             return sink.write(head->data() + offset, head->size() - offset);
                                         const std::size_t left = head->size() + kSingleBody - offset;
                                         return sink.write(piece.data(), std::min(piece.size(), left));
                                     });
        });
    }
};

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The object name serves as both UID and file name. List items are given an empty request text,
// while the single image brings its complete request.
std::unique_ptr<CDownloadItem> ImageItem(const std::string& objectName, const std::string& requestText)
{
    auto item = std::make_unique<CDownloadItem>(REQUEST_IMAGE_REGULAR);
    item->PatientID = "P1";
    item->ServerNickname = "Bench";
    item->ImageSopUID = objectName;
    item->ImageFilename = objectName;
    item->RequestText = requestText;
    return item;
}

// Each iteration: the session's download of the answer, then curl's.
void ImageThroughput(benchmark::State& state, bool tls, bool list)
{
    BenchServers& servers = BenchServers::Get();
    const int port = tls ? servers.tlsPort : servers.plainPort;
    const std::string url =
        std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port) + "/vost/servlet";
    const fs::path images = servers.folder / "images";
    CCacheManager cache;
    CVostInternetSession session;
    session.m_sServerPath = "/vost/servlet";
    session.m_strImageDirectory = images.string();
    session.m_strTempFolder = (servers.folder / "tmp").string();
    session.m_pCacheManager = &cache;
    // Counts image bodies only, in units of a million bytes: 209.7 for the single image and 52.4
    // for the list. Record headers are left out for both contenders.
    const double megabytes = (list ? kListImages * kListBody : kSingleBody) / 1e6;
    // The server only looks for the ImageList key, so the loop can leave its value empty and still
    // get the list answer.
    const std::string loopBody = list ? "Command=897\r\nSize=0\r\nImageList=" : "Command=897\r\nSize=0\r\n";
    double sessionRate = 0;
    double curlRate = 0;
    for (auto _ : state) {
        std::unique_ptr<CDownloadItem> head;
        if (list) {
            // Points at the tail of the chain, which grows by SetNext. The items are owned from
            // head onwards, so this pointer is valid only while head is.
            CDownloadItem* last = nullptr;
            for (std::size_t i = 0; i < kListImages; ++i) {
                auto item = ImageItem(ObjectName(i), {});
                // Taken before the move, because item is null afterwards while the object itself
                // stays where it is.
                CDownloadItem* raw = item.get();
                if (head == nullptr)
                    head = std::move(item);
                else
                    last->SetNext(std::move(item));
                last = raw;
            }
        } else {
            head = ImageItem("S/CT.9.dcm", "Command=897\r\nSize=0\r\n");
        }
        // The clock starts after the chain is built, so creating the items isn't charged to the
        // session.
        auto start = Clock::now();
        if (session.GetVostFileByPost("VostQuil", "127.0.0.1", "Bench", port, {}, "demo", "demo", tls, false,
                                      head.get()) != 200)
            state.SkipWithError("the session's download failed");
        sessionRate = megabytes / Seconds(start);
        // Makes sure the folder exists before the second clock starts, as the loop opens its file
        // there directly.
        fs::create_directories(images);
        start = Clock::now();
        if (!BareLibcurlDownload(url, loopBody, servers.cert, images / "libcurl.bin"))
            state.SkipWithError("the libcurl loop failed");
        curlRate = megabytes / Seconds(start);
        std::error_code ec;
        // Both downloads are deleted after the second rate is taken, so the next run starts
        // without the folder and the files don't pile up.
        fs::remove_all(images, ec);
    }
    // The rates hold the last iteration's values, which is the only one because each case is
    // registered with a single iteration.
    state.counters["session_MB_per_s"] = sessionRate;
    state.counters["libcurl_MB_per_s"] = curlRate;
    state.counters["ratio"] = sessionRate / curlRate;
}

}  // namespace

// The two flags are tls and list, in that order. Repetitions supply the spread, since one
// iteration gives one pair of rates.
BENCHMARK_CAPTURE(ImageThroughput, single_200MB_plain, false, false)
    ->Iterations(1)
    ->Repetitions(vqbench::Repeats(5))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ImageThroughput, single_200MB_tls, true, false)
    ->Iterations(1)
    ->Repetitions(vqbench::Repeats(5))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ImageThroughput, list_100x512KB_plain, false, true)
    ->Iterations(1)
    ->Repetitions(vqbench::Repeats(5))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ImageThroughput, list_100x512KB_tls, true, true)
    ->Iterations(1)
    ->Repetitions(vqbench::Repeats(5))
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
