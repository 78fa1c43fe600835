// Image streaming against the curl program doing the same work in the same run: MB/s of one
// 200 MB single image and of one answer of command 897 carrying 100 images of 512 KB, by plain
// HTTP and by HTTPS, each written to a file (the session into the patient's cache folder, curl
// with -o into the same folder).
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

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kSingleBody = 200u * 1024 * 1024;
constexpr std::size_t kListImages = 100;
constexpr std::size_t kListBody = 512u * 1024;

std::string RecordHeader(const std::string& name, std::size_t bodySize)
{
    const std::string keys =
        "PatientID=P1\r\nImageFilename=" + name + "\r\nBodySize=" + std::to_string(bodySize) + "\r\n";
    const std::string glob = "Glob=ImageFile\r\n";
    const std::size_t fixed = glob.size() + keys.size() + std::string("HeaderSize=\r\n").size();
    std::size_t total = fixed + 1;
    while (fixed + std::to_string(total).size() != total)
        total = fixed + std::to_string(total).size();
    return glob + "HeaderSize=" + std::to_string(total) + "\r\n" + keys;
}

std::string ObjectName(std::size_t i)
{
    return "S/MR.1." + std::to_string(i) + ".dcm";
}

using vqbench::RunProgram;

class BenchServers : public vqbench::LoopbackServers {
public:
    static BenchServers& Get()
    {
        static BenchServers servers;
        return servers;
    }
    std::filesystem::path singleBody;
    std::filesystem::path listBody;

private:
    BenchServers() : LoopbackServers(AddRoutes)
    {
        singleBody = folder / "single.txt";
        std::ofstream(singleBody, std::ios::binary) << "Command=897\r\nSize=0\r\n";
        listBody = folder / "list.txt";
        std::ofstream(listBody, std::ios::binary) << "Command=897\r\nSize=0\r\nImageList=";
    }

    // An image list answer for a request naming ImageList, else one image of 200 MB made while
    // it is sent.
    static void AddRoutes(httplib::Server& server)
    {
        auto list = std::make_shared<std::string>();
        const std::string body(kListBody, 'x');
        for (std::size_t i = 0; i < kListImages; ++i)
            *list += RecordHeader(ObjectName(i), kListBody) + body;
        auto head = std::make_shared<std::string>(RecordHeader("S/CT.9.dcm", kSingleBody));
        server.Post("/vost/servlet", [list, head](const httplib::Request& req, httplib::Response& res) {
            if (req.body.find("ImageList=") != std::string::npos) {
                res.set_content_provider(
                    list->size(), "application/binary", [list](size_t offset, size_t, httplib::DataSink& sink) {
                        const std::size_t n = std::min<std::size_t>(1 << 16, list->size() - offset);
                        return sink.write(list->data() + offset, n);
                    });
                return;
            }
            static const std::string piece(1 << 16, 'y');
            res.set_content_provider(head->size() + kSingleBody, "application/binary",
                                     [head](size_t offset, size_t, httplib::DataSink& sink) {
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
    const double megabytes = (list ? kListImages * kListBody : kSingleBody) / 1e6;
    double sessionRate = 0;
    double curlRate = 0;
    for (auto _ : state) {
        std::unique_ptr<CDownloadItem> head;
        if (list) {
            CDownloadItem* last = nullptr;
            for (std::size_t i = 0; i < kListImages; ++i) {
                auto item = ImageItem(ObjectName(i), {});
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
        auto start = Clock::now();
        if (session.GetVostFileByPost("VostQuil", "127.0.0.1", "Bench", port, {}, "demo", "demo", tls, false,
                                      head.get()) != 200)
            state.SkipWithError("the session's download failed");
        sessionRate = megabytes / Seconds(start);
        start = Clock::now();
        if (!RunProgram("curl", {"-s", "-o", (images / "curl.bin").string(), "-A", "VostQuil", "-u", "demo:demo", "-H",
                                 "Content-Type: application/binary", "--data-binary",
                                 "@" + (list ? servers.listBody : servers.singleBody).string(), "--cacert",
                                 servers.cert.string(), url}))
            state.SkipWithError("curl failed");
        curlRate = megabytes / Seconds(start);
        std::error_code ec;
        fs::remove_all(images, ec);
    }
    state.counters["session_MB_per_s"] = sessionRate;
    state.counters["curl_MB_per_s"] = curlRate;
    state.counters["ratio"] = sessionRate / curlRate;
}

}  // namespace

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
