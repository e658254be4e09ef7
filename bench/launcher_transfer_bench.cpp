// The launcher's transfers against real peers on loopback, each beside curl
// doing the same work:
// - 200 savegames of 256 KiB synchronised up to an empty S3-style store
//   (s3rver over TLS) and down into an empty local store, against curl
//   putting and getting the same objects 8 at a time;
// - a patch of 500 files (100 MiB compressed) from nginx over TLS, against
//   curl fetching the same ".z" files one after the other, as a patch run
//   does, and zlib's own inflate writing them out;
// - the start-up page's two patch runs at once, the launcher's of 200 small
//   files and the product's of one 64 MiB file, waited for with the page's
//   own 50 ms polling, against two curls fetching the same files side by
//   side, each inflating and writing what it fetched.
// The sync and the patch are also run by curl with a new connection for
// each request, as the launcher's client makes them: the gap to curl that
// keeps its connections is what connecting costs.
// Both sides write to the same kind of folder. Needs node with s3rver (as
// scripts/test.sh installs it), nginx and curl; without one the benchmark
// says so and skips.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "hv/clientbox/HttpConnection.h"
#include "hv/clientbox/SSLFilter.h"
#include "hv/clientbox/SocketFactory.h"
#include "hv/common/Base64.h"
#include "hv/common/SharedPtr.h"
#include "hv/common/String.h"
#include "launcher/controllers/Configuration.h"
#include "launcher/controllers/InstalledFiles.h"
#include "launcher/controllers/KestoSavegameFs.h"
#include "launcher/controllers/KestoSavegameItem.h"
#include "launcher/controllers/KestoSavegameSynchronizer.h"
#include "launcher/controllers/PatchDownloader.h"
#include "launcher/controllers/Session.h"
#include "launcher/models/PatchModel.h"
#include "launcher/views/StartUpViewQt.h"
#include "s3_access_source.h"
#include "savegame_fixtures.h"
#include "testing/TempDir.h"
#include "testing/net/NginxServer.h"
#include "testing/net/PatchFolder.h"
#include "testing/net/S3Server.h"
#include "testing/net/TestAuthority.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using hv::common::SharedPtr;
using hv::common::String;
using launcher::controllers::Configuration;
using launcher::controllers::InstalledFiles;
using launcher::controllers::KestoSaveGameSynchronizer;
using launcher::controllers::KestoSavegameFs;
using launcher::controllers::PatchDownloader;
using launcher::controllers::SavegameItem;
using launcher::controllers::Session;
using launcher::controllers::StorageAccessSource;
using launcher::controllers::testing::S3AccessSource;
using launcher::models::PatchModel;

constexpr uint32_t kSavegames = 200;
constexpr size_t kSavegameBytes = 256u << 10;
constexpr uint32_t kSavegameProduct = 17;
constexpr uint32_t kPatchFiles = 500;
constexpr size_t kPatchFileBytes = (100u << 20) / kPatchFiles;
constexpr uint32_t kStartUpSmallFiles = 200;
constexpr size_t kStartUpSmallBytes = 4u << 10;
constexpr size_t kStartUpLargeBytes = 64u << 20;

std::string RandomBytes(size_t size, uint32_t seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// How curl meets the peer: one connection kept for all its requests, or
// a new one for each (TLS resumed), as the launcher's client does.
enum class CurlConnections { kKept, kOnePerRequest };

// The options every request of a curl config file repeats: "next" starts
// a request with none of the earlier ones. Asking the peer to close after
// its answer makes curl connect again for the next request; it then asks
// for the key exchange the launcher's client asks for first, as the
// machine's default (P-384) costs the peer several times more for each
// connection.
std::string CurlRequest(const std::string& caFile, const std::string& url,
                        CurlConnections connections = CurlConnections::kKept)
{
    return "next\nsilent\nfail\nnoproxy = \"*\"\ncacert = \"" + caFile + "\"\nurl = \"" + url + "\"\n" +
           (connections == CurlConnections::kOnePerRequest ? "header = \"Connection: close\"\ncurves = \"X25519\"\n"
                                                           : "");
}

// curl with a config file of its requests, n at a time (one after the
// other for 1); true on success.
bool RunCurl(const std::string& config, int parallel)
{
    const std::string max = std::to_string(parallel);
    const char* argv[] = {"curl", "-s", "-K", config.c_str(), "--parallel", "--parallel-max", max.c_str(), nullptr};
    if (parallel == 1)
        argv[4] = nullptr;
    // Its parallel mode draws a progress meter whatever it is told.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int status = 0;
    const bool ran = posix_spawnp(&pid, "curl", &quiet, nullptr, const_cast<char**>(argv), environ) == 0 &&
                     waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    posix_spawn_file_actions_destroy(&quiet);
    return ran;
}

// The peers and the test authority that signs their certificates, made once.
struct Peers {
    Peers()
    {
        hv::clientbox::ProxySettings none;
        none.type = hv::clientbox::ProxySettings::kNone;
        hv::clientbox::SocketFactory::GetInstance().SetProxySettings(none);
        const qeltest::TestCertificate certificate = authority.Issue("peers", {"127.0.0.1"});
        hv::clientbox::SSLCredentials::SetDefaultClient(
            hv::clientbox::SSLCredentials::CreateClient(String(authority.CaFile())));
        storage = std::make_unique<qeltest::S3Server>("saves", certificate.certFile, certificate.keyFile);
        qeltest::NginxOptions options;
        options.certFile = certificate.certFile;
        options.keyFile = certificate.keyFile;
        patches = std::make_unique<qeltest::NginxServer>(options);
    }

    qeltest::TestAuthority authority;
    std::unique_ptr<qeltest::S3Server> storage;
    std::unique_ptr<qeltest::NginxServer> patches;
    qeltest::TempDir work;
};

Peers& GetPeers()
{
    static Peers peers;
    return peers;
}

// The save files the game would leave: the same bytes for both sides.
const std::vector<std::string>& SaveFiles()
{
    static const std::vector<std::string> files = [] {
        std::vector<std::string> made;
        for (uint32_t i = 0; i < kSavegames; ++i) {
            launcher::controllers::savegame_fixtures::SaveFileBytes save;
            save.name = u"Autosave";
            save.data = RandomBytes(kSavegameBytes - 520, 1000 + i);
            made.push_back(save.Build());
        }
        return made;
    }();
    return files;
}

// One user's machine with its own store root.
struct Machine {
    explicit Machine(const std::string& root) : fs(installed)
    {
        session->SetUserInfo(Session::UserInfo{String("player"), String(), String(), false, true, {}, {}, {}});
        session->SetSavegameStorageFolder(String(root));
        session->LogIn(String("token"), 1);
        fs.SetRoot(session->GetSavegameFolder());
    }

    SharedPtr<InstalledFiles> installed{new InstalledFiles(SharedPtr<Configuration>(new Configuration()))};
    SharedPtr<Session> session{new Session()};
    KestoSavegameFs fs;
};

// The curl configurations of one round of PUTs and GETs of every savegame
// under the user `user`; answers the round's folder.
std::string WriteCurlSavegameRound(const std::string& user, CurlConnections connections)
{
    const std::string host = "https://127.0.0.1:" + std::to_string(GetPeers().storage->Port());
    const std::string base = GetPeers().work / user;
    const std::string ca = GetPeers().authority.CaFile();
    std::string put;
    std::string get;
    for (uint32_t i = 0; i < kSavegames; ++i) {
        const std::string name = std::to_string(i + 1) + ".savegame";
        const std::string local = base + "/first/" + name;
        WriteFile(local, SaveFiles()[i]);
        const std::string md5 = qeltest::Md5Hex(SaveFiles()[i]);
        std::string raw;
        for (size_t b = 0; b + 1 < md5.size(); b += 2)
            raw += static_cast<char>(std::stoi(md5.substr(b, 2), nullptr, 16));
        const std::string url = host + "/saves/" + user + "/17/" + name;
        put += CurlRequest(ca, url, connections) + "upload-file = \"" + local + "\"\nheader = \"Content-MD5: " +
               hv::common::Base64::Encode(raw.data(), static_cast<int>(raw.size())).ToStdString() + "\"\n";
        get += CurlRequest(ca, url, connections) + "output = \"" + base + "/second/" + name + "\"\ncreate-dirs\n";
    }
    // Without the first request's "next".
    WriteFile(base + "/put.cfg", put.substr(5));
    WriteFile(base + "/get.cfg", get.substr(5));
    return base;
}

bool SkipWithoutStorage(benchmark::State& state)
{
    if (GetPeers().storage->Valid()) {
        // The store is a script engine that speeds up as it runs: a round on
        // kept connections and one with a new connection for each request
        // before the first measured one, so that every side meets warm the
        // paths it takes.
        static const bool warmed = [] {
            bool ok = true;
            for (const CurlConnections connections : {CurlConnections::kKept, CurlConnections::kOnePerRequest}) {
                const std::string base = WriteCurlSavegameRound(
                    connections == CurlConnections::kKept ? "warm" : "warmnew", connections);
                ok = ok && RunCurl(base + "/put.cfg", 8) && RunCurl(base + "/get.cfg", 8);
                fs::remove_all(base);
            }
            return ok;
        }();
        if (warmed)
            return false;
        state.SkipWithError("the S3-style store could not be warmed");
        return true;
    }
    state.SkipWithError(("the S3-style store did not start: " + GetPeers().storage->Error()).c_str());
    return true;
}

// How a round's time divides between the way up and the way down (the
// second half timed to the end of the round's timed part), in milliseconds
// per round.
struct UpAndDown {
    void Add(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point uploaded)
    {
        const auto end = std::chrono::steady_clock::now();
        up += std::chrono::duration<double, std::milli>(uploaded - start).count();
        down += std::chrono::duration<double, std::milli>(end - uploaded).count();
    }

    void Report(benchmark::State& state) const
    {
        state.counters["up_ms"] = benchmark::Counter(up, benchmark::Counter::kAvgIterations);
        state.counters["down_ms"] = benchmark::Counter(down, benchmark::Counter::kAvgIterations);
    }

    double up = 0;
    double down = 0;
};

void BM_SyncSavegamesUpAndDown(benchmark::State& state)
{
    if (SkipWithoutStorage(state))
        return;
    // Counted across repetitions: every round meets an empty online area.
    static uint32_t round = 0;
    UpAndDown phases;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string base = GetPeers().work / ("sync" + std::to_string(++round));
        Machine first(base + "/first/");
        for (uint32_t i = 0; i < kSavegames; ++i) {
            SharedPtr<SavegameItem> item;
            first.fs.CreateSavegame(kSavegameProduct, i + 1, item);
            WriteFile(item->GetSaveFilePath().ToStdString(), SaveFiles()[i]);
            item->Refresh();
        }
        Machine second(base + "/second/");
        const SharedPtr<S3AccessSource> source(new S3AccessSource());
        source->port = GetPeers().storage->Port();
        source->user = "sync" + std::to_string(round);
        const SharedPtr<KestoSaveGameSynchronizer> up(new KestoSaveGameSynchronizer(
            SharedPtr<StorageAccessSource>(source), first.session, first.installed, {}));
        const SharedPtr<KestoSaveGameSynchronizer> down(new KestoSaveGameSynchronizer(
            SharedPtr<StorageAccessSource>(source), second.session, second.installed, {}));
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const bool synced = up->Sync(kSavegameProduct);
        const auto uploaded = std::chrono::steady_clock::now();
        if (!synced || !down->Sync(kSavegameProduct)) {
            state.SkipWithError("a synchronisation failed");
            return;
        }
        phases.Add(start, uploaded);
        state.PauseTiming();
        SharedPtr<SavegameItem> last;
        if (!second.fs.GetSavegame(kSavegameProduct, kSavegames, last) ||
            ReadFile(last->GetSaveFilePath().ToStdString()) != SaveFiles().back()) {
            state.SkipWithError("the second machine lacks the last savegame");
            return;
        }
        fs::remove_all(base);
        state.ResumeTiming();
    }
    phases.Report(state);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * kSavegames * kSavegameBytes);
}

void CurlSavegamesUpAndDown(benchmark::State& state, CurlConnections connections)
{
    if (SkipWithoutStorage(state))
        return;
    // Counted across repetitions: every round meets an empty online area.
    static uint32_t round = 0;
    UpAndDown phases;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string base = WriteCurlSavegameRound("curl" + std::to_string(++round), connections);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const bool put = RunCurl(base + "/put.cfg", 8);
        const auto uploaded = std::chrono::steady_clock::now();
        if (!put || !RunCurl(base + "/get.cfg", 8)) {
            state.SkipWithError("curl failed");
            return;
        }
        phases.Add(start, uploaded);
        state.PauseTiming();
        if (ReadFile(base + "/second/" + std::to_string(kSavegames) + ".savegame") != SaveFiles().back()) {
            state.SkipWithError("curl fetched other bytes");
            return;
        }
        fs::remove_all(base);
        state.ResumeTiming();
    }
    phases.Report(state);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * kSavegames * kSavegameBytes);
}

void BM_CurlSavegamesUpAndDown(benchmark::State& state)
{
    CurlSavegamesUpAndDown(state, CurlConnections::kKept);
}

void BM_CurlSavegamesOnePerConnectionUpAndDown(benchmark::State& state)
{
    CurlSavegamesUpAndDown(state, CurlConnections::kOnePerRequest);
}

// The patch's files, published once as version 1 under "patch/".
const std::vector<qeltest::PatchFile>& PatchFiles()
{
    static const std::vector<qeltest::PatchFile> files = [] {
        std::vector<qeltest::PatchFile> made;
        for (uint32_t i = 0; i < kPatchFiles; ++i)
            made.push_back({"data/pack" + std::to_string(i / 50) + "/file" + std::to_string(i) + ".bin",
                            RandomBytes(kPatchFileBytes, 5000 + i)});
        return made;
    }();
    return files;
}

bool PublishPatch(benchmark::State& state)
{
    static const bool published = GetPeers().patches->Valid() &&
                                  qeltest::WritePatchVersion(GetPeers().patches->Root() + "/patch", 1, PatchFiles());
    if (!published)
        state.SkipWithError(("nginx did not start: " + GetPeers().patches->Error()).c_str());
    return published;
}

std::string PatchUrl()
{
    return "https://127.0.0.1:" + std::to_string(GetPeers().patches->TlsPort()) + "/patch/";
}

// Every file's download "<base>/download/<path>.z" inflated to
// "<base>/live/<path>"; false when one does not inflate.
bool InflateDownloads(const std::string& base, const std::vector<qeltest::PatchFile>& files,
                      std::vector<unsigned char>& inflated)
{
    for (const qeltest::PatchFile& file : files) {
        const std::string packed = ReadFile(base + "/download/" + file.path + ".z");
        inflated.resize(file.bytes.size());
        uLongf size = static_cast<uLongf>(inflated.size());
        if (uncompress(inflated.data(), &size, reinterpret_cast<const Bytef*>(packed.data()),
                       static_cast<uLong>(packed.size())) != Z_OK)
            return false;
        const fs::path target = base + "/live/" + file.path;
        fs::create_directories(target.parent_path());
        std::ofstream(target, std::ios::binary)
            .write(reinterpret_cast<const char*>(inflated.data()), static_cast<std::streamsize>(size));
    }
    return true;
}

void BM_PatchFiveHundredFiles(benchmark::State& state)
{
    if (!PublishPatch(state))
        return;
    uint32_t round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string live = GetPeers().work / ("live" + std::to_string(++round) + "/");
        fs::create_directories(live);
        PatchDownloader::Settings settings;
        settings.installedFiles = SharedPtr<InstalledFiles>(new InstalledFiles(SharedPtr<Configuration>(new Configuration())));
        settings.baseUrl = String(PatchUrl());
        settings.liveFolder = String(live);
        settings.downloadFolder = String(live);
        const SharedPtr<PatchDownloader> patcher(new PatchDownloader(settings));
        const SharedPtr<PatchModel> model(new PatchModel());
        state.ResumeTiming();
        patcher->Patch(model);
        while (!model->HasEnded())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        state.PauseTiming();
        if (model->GetPatchType() != PatchModel::kPatched ||
            ReadFile(live + PatchFiles().back().path) != PatchFiles().back().bytes) {
            state.SkipWithError("the patch did not install");
            return;
        }
        fs::remove_all(live);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPatchFiles * kPatchFileBytes);
}

void CurlFetchAndInflateFiveHundredFiles(benchmark::State& state, CurlConnections connections)
{
    if (!PublishPatch(state))
        return;
    uint32_t round = 0;
    std::vector<unsigned char> inflated;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string base = GetPeers().work / ("curlpatch" + std::to_string(++round));
        std::string config;
        for (const qeltest::PatchFile& file : PatchFiles())
            config += CurlRequest(GetPeers().authority.CaFile(), PatchUrl() + "0001/" + file.path + ".z", connections) +
                      "output = \"" + base + "/download/" + file.path + ".z\"\ncreate-dirs\n";
        WriteFile(base + "/get.cfg", config.substr(5));
        state.ResumeTiming();
        if (!RunCurl(base + "/get.cfg", 1)) {
            state.SkipWithError("curl failed");
            return;
        }
        if (!InflateDownloads(base, PatchFiles(), inflated)) {
            state.SkipWithError("a download did not inflate");
            return;
        }
        state.PauseTiming();
        fs::remove_all(base);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPatchFiles * kPatchFileBytes);
}

void BM_CurlFetchAndInflateFiveHundredFiles(benchmark::State& state)
{
    CurlFetchAndInflateFiveHundredFiles(state, CurlConnections::kKept);
}

void BM_CurlFetchOnePerConnectionAndInflateFiveHundredFiles(benchmark::State& state)
{
    CurlFetchAndInflateFiveHundredFiles(state, CurlConnections::kOnePerRequest);
}

// The start-up page's two runs: the launcher's many small files and the
// product's one large file, published once as version 1 of each.
struct StartUpPatches {
    std::vector<qeltest::PatchFile> launcher;
    std::vector<qeltest::PatchFile> product;
};

const StartUpPatches& StartUpFiles()
{
    static const StartUpPatches files = [] {
        StartUpPatches made;
        for (uint32_t i = 0; i < kStartUpSmallFiles; ++i)
            made.launcher.push_back({"bin/part" + std::to_string(i / 20) + "/file" + std::to_string(i) + ".bin",
                                     RandomBytes(kStartUpSmallBytes, 9000 + i)});
        made.product.push_back({"data/world.pak", RandomBytes(kStartUpLargeBytes, 8999)});
        return made;
    }();
    return files;
}

bool PublishStartUpPatches(benchmark::State& state)
{
    static const bool published =
        GetPeers().patches->Valid() &&
        qeltest::WritePatchVersion(GetPeers().patches->Root() + "/startup/launcher", 1, StartUpFiles().launcher) &&
        qeltest::WritePatchVersion(GetPeers().patches->Root() + "/startup/product", 1, StartUpFiles().product);
    if (!published)
        state.SkipWithError(("nginx did not start: " + GetPeers().patches->Error()).c_str());
    return published;
}

std::string StartUpUrl(const char* run)
{
    return "https://127.0.0.1:" + std::to_string(GetPeers().patches->TlsPort()) + "/startup/" + run + "/";
}

const int64_t kStartUpBytes = static_cast<int64_t>(kStartUpSmallFiles * kStartUpSmallBytes + kStartUpLargeBytes);

void BM_StartUpPatchRunsSmallFilesAndOneLarge(benchmark::State& state)
{
    if (!PublishStartUpPatches(state))
        return;
    uint32_t round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string base = GetPeers().work / ("startup" + std::to_string(++round) + "/");
        const SharedPtr<InstalledFiles> installed(new InstalledFiles(SharedPtr<Configuration>(new Configuration())));
        const auto settings = [&](const char* run) {
            PatchDownloader::Settings made;
            made.installedFiles = installed;
            made.baseUrl = String(StartUpUrl(run));
            made.liveFolder = String(base + run + "/");
            made.downloadFolder = made.liveFolder;
            made.onlyUpgrade = true;
            fs::create_directories(made.liveFolder.ToStdString());
            return made;
        };
        const SharedPtr<PatchDownloader> launcherRun(new PatchDownloader(settings("launcher")));
        const SharedPtr<PatchDownloader> productRun(new PatchDownloader(settings("product")));
        const SharedPtr<PatchModel> launcherModel(new PatchModel());
        const SharedPtr<PatchModel> productModel(new PatchModel());
        state.ResumeTiming();
        launcherRun->Start(launcherModel);
        productRun->Start(productModel);
        launcher::StartUpViewQt::WaitForPatchRuns(*launcherModel, *productModel, [](float) {});
        state.PauseTiming();
        if (launcherModel->GetPatchType() != PatchModel::kPatched ||
            productModel->GetPatchType() != PatchModel::kPatched ||
            ReadFile(base + "launcher/" + StartUpFiles().launcher.back().path) !=
                StartUpFiles().launcher.back().bytes ||
            ReadFile(base + "product/" + StartUpFiles().product.back().path) != StartUpFiles().product.back().bytes) {
            state.SkipWithError("a start-up run did not install");
            return;
        }
        fs::remove_all(base);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kStartUpBytes);
}

// One curl for a run's ".z" files, one after the other, then each inflated
// and written out; true on success.
bool CurlRun(const std::string& base, const std::string& url, const std::vector<qeltest::PatchFile>& files)
{
    std::string config;
    for (const qeltest::PatchFile& file : files)
        config += CurlRequest(GetPeers().authority.CaFile(), url + "0001/" + file.path + ".z") + "output = \"" +
                  base + "/download/" + file.path + ".z\"\ncreate-dirs\n";
    WriteFile(base + "/get.cfg", config.substr(5));
    std::vector<unsigned char> inflated;
    return RunCurl(base + "/get.cfg", 1) && InflateDownloads(base, files, inflated);
}

void BM_CurlStartUpSmallFilesAndOneLarge(benchmark::State& state)
{
    if (!PublishStartUpPatches(state))
        return;
    uint32_t round = 0;
    for (auto _ : state) {
        const std::string base = GetPeers().work / ("curlstartup" + std::to_string(++round));
        bool launcherOk = false;
        bool productOk = false;
        std::thread launcherRun(
            [&] { launcherOk = CurlRun(base + "/launcher", StartUpUrl("launcher"), StartUpFiles().launcher); });
        std::thread productRun(
            [&] { productOk = CurlRun(base + "/product", StartUpUrl("product"), StartUpFiles().product); });
        launcherRun.join();
        productRun.join();
        state.PauseTiming();
        if (!launcherOk || !productOk) {
            state.SkipWithError("curl failed");
            return;
        }
        fs::remove_all(base);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kStartUpBytes);
}

// What a request costs apart from its body: the start-up run's 200 small
// ".z" files fetched one after the other, each on a new connection the way
// every launcher request is made, against curl doing the same and curl
// keeping one connection. The bodies stay in memory or go nowhere.
void BM_HttpConnectionTwoHundredSmallGets(benchmark::State& state)
{
    if (!PublishStartUpPatches(state))
        return;
    const std::string base = StartUpUrl("launcher") + "0001/";
    for (auto _ : state) {
        for (const qeltest::PatchFile& file : StartUpFiles().launcher) {
            const hv::clientbox::HttpConnectionPtr connection = hv::clientbox::HttpConnection::Create();
            const hv::clientbox::HttpRequestPtr request(
                new hv::clientbox::HttpGetRequest(hv::clientbox::Url((base + file.path + ".z").c_str())));
            const hv::clientbox::HttpResponsePtr response(new hv::clientbox::HttpResponse());
            if (!connection->Perform(request, response, 60000) || response->GetStatusCode() != 200) {
                state.SkipWithError("a request failed");
                return;
            }
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kStartUpSmallFiles);
}

void CurlTwoHundredSmallGets(benchmark::State& state, CurlConnections connections)
{
    if (!PublishStartUpPatches(state))
        return;
    const std::string base = GetPeers().work / "curlsmall";
    std::string config;
    for (const qeltest::PatchFile& file : StartUpFiles().launcher)
        config += CurlRequest(GetPeers().authority.CaFile(), StartUpUrl("launcher") + "0001/" + file.path + ".z",
                              connections) +
                  "output = \"/dev/null\"\n";
    WriteFile(base + "/get.cfg", config.substr(5));
    for (auto _ : state) {
        if (!RunCurl(base + "/get.cfg", 1)) {
            state.SkipWithError("curl failed");
            return;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kStartUpSmallFiles);
}

void BM_CurlTwoHundredSmallGetsOnePerConnection(benchmark::State& state)
{
    CurlTwoHundredSmallGets(state, CurlConnections::kOnePerRequest);
}

void BM_CurlTwoHundredSmallGets(benchmark::State& state) { CurlTwoHundredSmallGets(state, CurlConnections::kKept); }

} // namespace

BENCHMARK(BM_SyncSavegamesUpAndDown)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_CurlSavegamesUpAndDown)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_CurlSavegamesOnePerConnectionUpAndDown)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_PatchFiveHundredFiles)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_CurlFetchAndInflateFiveHundredFiles)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_CurlFetchOnePerConnectionAndInflateFiveHundredFiles)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_StartUpPatchRunsSmallFilesAndOneLarge)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_CurlStartUpSmallFilesAndOneLarge)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_HttpConnectionTwoHundredSmallGets)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_CurlTwoHundredSmallGetsOnePerConnection)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_CurlTwoHundredSmallGets)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
