// The download job's transfer path against libcurl's own easy interface: a 64 MiB body
// from a server on 127.0.0.1, once through the job (worker thread, the layer's multi
// interface and 4096-byte reads into the job's body; its waits set to nothing through the
// job's wait function) and once through curl_easy_perform into memory, same run, same
// server. The job is polled as the frame does, every millisecond.

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "../tests/HttpTestServer.h"
#include "data/EngineSettings.h"
#include "services/HttpDownload.h"

namespace {

constexpr std::size_t BodyBytes = 64u << 20;

HttpTestServer& Server()
{
    static const std::string body(BodyBytes, 'b');
    static HttpTestServer server([](const HttpTestServer::Request&) {
        HttpTestServer::Response r;
        r.body = body;
        return r;
    });
    return server;
}

std::size_t Append(char* data, std::size_t size, std::size_t count, void* user)
{
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

void BM_CurlEasyIntoMemory(benchmark::State& state)
{
    const std::string url = Server().Url("/big.bin");
    curl_global_init(CURL_GLOBAL_DEFAULT);
    for (auto _ : state) {
        std::string body;
        CURL* curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Append);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
        if (curl_easy_perform(curl) != CURLE_OK || body.size() != BodyBytes)
            state.SkipWithError("curl transfer failed");
        curl_easy_cleanup(curl);
        benchmark::DoNotOptimize(body.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(BodyBytes));
}

void NoWait(HttpDownloadJob&, std::int32_t) {}

void BM_DownloadJob(benchmark::State& state)
{
    const std::string url = Server().Url("/big.bin");
    char folder[] = "/tmp/mdnetbench-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    EngineSettings.exeFolder = std::string("Z:") + folder + "/";
    EngineSettings.proxy = "NO";
    Net_InitDownloadState();
    DownloadJob.wait = &NoWait;
    for (auto _ : state) {
        Net_StartDownload(url, "big.bin", true, 0, false, "", false);
        while (DownloadJob.busy) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            Net_PollDownload();
        }
        if (DownloadProgress[0] != static_cast<std::int32_t>(BodyBytes) || DownloadProgress[5] != 1)
            state.SkipWithError("job transfer failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(BodyBytes));
    Net_DestroyDownloadState();
    std::filesystem::remove_all(folder);
}

}  // namespace

BENCHMARK(BM_CurlEasyIntoMemory)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DownloadJob)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
