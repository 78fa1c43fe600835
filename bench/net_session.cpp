// The server connection's speed against the curl program doing the same work in the same run:
// requests per second of the feature-flag command (39321) by plain HTTP and by HTTPS, one after
// another on the connection the session keeps, against a loop of curl processes (a new
// connection each); and the body
// throughput of a 100 MB answer read in 16383-byte pieces against "curl -o /dev/null".
//
// The server is cpp-httplib on 127.0.0.1 with a certificate made by the openssl tool at start.

#include "bench/BenchSupport.h"
#include "net/ServerProtocol.h"
#include "net/VostInternetSession.h"
#include "platform/HttpFile.h"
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

// Runs the program's own HTTP code and the curl program in turn against one local server and
// reports both speeds and their ratio. The servers start on first use and are shared by all the
// benchmarks here. Each iteration times the session's half and then curl's half with its own clock
// reading, so the results to read are the counters; the iteration time covers both halves
// together.
constexpr std::size_t kBigBody = 100u * 1024 * 1024;
constexpr int kRequestsPerRound = 50;

const std::string kFeatures =
    "Glob=Features\r\nMultipleImagesDownload=Yes\r\nSendKOandPSbackToServer=Yes\r\nSaveAndReadUserPreferences=Yes\r\n"
    "HoldUnholdStudy=Yes\r\nUrgentFindingsForStudy=Yes\r\nDiscordanceForStudy=Yes\r\nServerStudyStatusList=Yes\r\n"
    "SendImagesBackToServer=No\r\nCheckUpdates=Yes\r\nBodySize=0\r\n";

using vqbench::RunProgram;

// The routes: the feature-flag command and a 100 MB body.
void AddRoutes(httplib::Server& server)
{
    server.Post("/vost/servlet", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(kFeatures, "application/binary");
    });
    server.Get("/big", [](const httplib::Request&, httplib::Response& res) {
        static const std::string piece(1 << 20, 'x');
        // The library calls the provider again and again with the offset reached so far until the
        // full length is sent, so the 100 MB body never has to exist in memory. The minimum cuts
        // the last piece: with 1000 bytes left, only 1000 are written. Returning the sink's result
        // ends the transfer once a write fails.
        res.set_content_provider(kBigBody, "application/octet-stream",
                                 [](size_t offset, size_t, httplib::DataSink& sink) {
                                     const std::size_t n = std::min(piece.size(), kBigBody - offset);
                                     return sink.write(piece.data(), n);
                                 });
    });
}

class BenchServers : public vqbench::LoopbackServers {
public:
    // The function-local static is built by the first caller and lives until the program exits, so
    // server start-up falls outside the measured halves.
    static BenchServers& Get()
    {
        static BenchServers servers;
        return servers;
    }
    std::filesystem::path postBody;

private:
    BenchServers() : LoopbackServers(AddRoutes)
    {
        // The base class has to be constructed first, because it provides the folder. The
        // temporary stream closes at the end of its statement, so the file is complete before curl
        // reads it.
        postBody = folder / "body.txt";
        std::ofstream(postBody, std::ios::binary) << ServerProtocol::SessionCommandText(39321, false);
    }
};

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Each iteration: a round of session requests and a round of curl processes.
void RequestsPerSecond(benchmark::State& state, bool tls)
{
    BenchServers& servers = BenchServers::Get();
    const int port = tls ? servers.tlsPort : servers.plainPort;
    const std::string url =
        std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port) + "/vost/servlet";
    // The same command text as in the file that curl posts, so both sides send an equal body.
    const std::string request = ServerProtocol::SessionCommandText(39321, false);
    // Declared outside the loops, so that one session object serves every request and can keep its
    // connection.
    CVostInternetSession session;
    session.m_sServerPath = "/vost/servlet";
    double sessionRate = 0;
    double curlRate = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        for (int i = 0; i < kRequestsPerRound; ++i) {
            if (session.GetVostFileByPost("VostQuil", "127.0.0.1", "Bench", port, request, "demo", "demo", tls, false,
                                          nullptr) != 200)
                state.SkipWithError("a session request failed");
        }
        // Requests divided by elapsed seconds: 50 requests in 0.025 s give 2000 per second.
        sessionRate = kRequestsPerRound / Seconds(start);
        start = Clock::now();
        for (int i = 0; i < kRequestsPerRound; ++i) {
            // The user agent, credentials and content type match the session's side. The --cacert
            // option makes curl accept the certificate made at start; it plays no part in the
            // plain HTTP run.
            if (!RunProgram("curl", {"-s", "-o", "/dev/null", "-A", "VostQuil", "-u", "demo:demo", "-H",
                                     "Content-Type: application/binary", "--data-binary",
                                     "@" + servers.postBody.string(), "--cacert", servers.cert.string(), url}))
                state.SkipWithError("a curl request failed");
        }
        curlRate = kRequestsPerRound / Seconds(start);
    }
    state.counters["session_per_s"] = sessionRate;
    state.counters["curl_per_s"] = curlRate;
    // Above 1 the session is faster than curl: 2000 against 100 requests per second gives 20.
    state.counters["ratio"] = sessionRate / curlRate;
}

void BodyThroughput(benchmark::State& state)
{
    BenchServers& servers = BenchServers::Get();
    platform::HttpConnectionSettings settings;
    settings.host = "127.0.0.1";
    settings.port = servers.plainPort;
    std::vector<char> buffer(16383);
    double sessionRate = 0;
    double curlRate = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        // Created after the clock starts, so the cost of setting up the request counts here just
        // as curl's process start counts on the other side.
        platform::HttpFile file(settings, "GET", "/big");
        std::size_t total = 0;
        if (file.SendRequest().Ok()) {
            long count = 0;
            // Zero or a negative count ends the loop, so the end of the body and a read error look
            // alike here. The total tells them apart, and it also stays 0 when the request itself
            // fails.
            while ((count = file.Read(buffer.data(), buffer.size())) > 0)
                total += static_cast<std::size_t>(count);
        }
        if (total != kBigBody)
            state.SkipWithError("the body was not read whole");
        // Megabytes here are decimal: 104 857 600 bytes in 0.1 s show as about 1049 MB/s.
        sessionRate = kBigBody / Seconds(start) / 1e6;
        start = Clock::now();
        if (!RunProgram("curl",
                        {"-s", "-o", "/dev/null", "http://127.0.0.1:" + std::to_string(servers.plainPort) + "/big"}))
            state.SkipWithError("curl failed");
        curlRate = kBigBody / Seconds(start) / 1e6;
    }
    state.counters["session_MB_per_s"] = sessionRate;
    state.counters["curl_MB_per_s"] = curlRate;
    state.counters["ratio"] = sessionRate / curlRate;
}

}  // namespace

BENCHMARK_CAPTURE(RequestsPerSecond, command39321_plain, false)
    ->Iterations(1)
    ->Repetitions(vqbench::Repeats(5))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RequestsPerSecond, command39321_tls, true)
    ->Iterations(1)
    ->Repetitions(vqbench::Repeats(5))
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BodyThroughput)->Iterations(1)->Repetitions(vqbench::Repeats(5))->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
