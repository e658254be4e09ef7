// The cloud slots through the launcher's pipe: 4 MB written and read by the
// game's client against the launcher's own pipe servers and savegame store,
// beside its yardstick, the store's own write and read of those bytes; and
// one small call (a slot's size) on that peer, to show a call's overhead.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "hv/kestoclient/KestoClient.h"
#include "launcher/controllers/Configuration.h"
#include "launcher/controllers/GameLink.h"
#include "launcher/controllers/InstalledFiles.h"
#include "launcher/controllers/LocalSavegameStore.h"
#include "launcher/controllers/Session.h"
#include "modules/cloud/CloudSaveSlots.h"

namespace {

using hv::common::SharedPtr;
using hv::common::String;
namespace lc = launcher::controllers;

// 4u << 20 is 4,194,304 bytes. The write-and-read benchmark and its yardstick each move this much
// in and out again per iteration, which is why their byte rates count it twice.
constexpr uint32_t kBytes = 4u << 20;

// A signed-in launcher serving both pipes and a game's client connected to
// them, made once for the program.
struct Peer {
    std::string folder;
    // Members are built in the order they stand here, and the later ones take the earlier ones as
    // arguments: installed needs configuration, and tarvoGame needs session and configuration.
    // Reordering them would pass on pointers that are not yet set.
    SharedPtr<lc::Session> session{new lc::Session()};
    SharedPtr<lc::Configuration> configuration{new lc::Configuration()};
    SharedPtr<lc::InstalledFiles> installed{new lc::InstalledFiles(configuration)};
    // This and kestoGame stay null until the constructor has its temporary folder, because the
    // store is given a path inside it and kestoGame is given the store.
    SharedPtr<lc::LocalSavegameStore> store;
    SharedPtr<lc::KestoGameFacade> kestoGame;
    SharedPtr<lc::TarvoGameFacade> tarvoGame{new lc::TarvoGameFacade(session, configuration)};
    lc::GameCookie cookie;
    hv::kestoclient::KestoClient client;
    // It is built with a pointer to client, so it has to stand after it: members are destroyed in
    // reverse order, and slots goes first.
    std::unique_ptr<CloudSaveSlots> slots;
    // True only when every step up to the client's connection has worked. Benchmarks must test it
    // before using slots, which is still null if the constructor returned early.
    bool ready = false;

    Peer()
    {
        // mkdtemp replaces the six X characters in place, so this has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/game_cloud_slots_bench.XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return;
        folder = std::string(pattern) + "/";
        store = SharedPtr<lc::LocalSavegameStore>(
            new lc::LocalSavegameStore(session, installed, String(folder) + "savegame_storage/"));
        kestoGame = SharedPtr<lc::KestoGameFacade>(new lc::KestoGameFacade(session, configuration, store));
        // The product, the login and the user's name are all set before the wait below, which ends
        // once the store has a folder for the user.
        lc::Configuration::Product product;
        product.productId = CloudSaveSlots::kProductId;
        configuration->SetProduct(product);
        session->LogIn("token", 1001);
        lc::Session::UserInfo user;
        user.userName = "player1";
        session->SetUserInfo(user);
        // The user folder is polled every 2 ms for at most 10 s. Running out of time is not
        // reported here; the set-up simply goes on. The steady clock keeps a change of the system
        // time from stretching or cutting the wait.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (store->UserFolder().IsEmpty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // The process id in the pipe names keeps two runs at the same time from opening the same
        // pipes.
        const std::string suffix = std::to_string(getpid());
        if (!kestoGame->Open(String("bench_kesto_" + suffix)) || !tarvoGame->Open(String("bench_tarvo_" + suffix)) ||
            !lc::GameCookie::Generate(cookie))
            return;
        // Both servers get the cookie before the client connects, since the client presents the
        // same cookie in its hex form.
        kestoGame->SetCookie(cookie);
        tarvoGame->SetCookie(cookie);
        ready = client.Connect("bench_kesto_" + suffix, "bench_tarvo_" + suffix, cookie.ToHex(),
                               CloudSaveSlots::kProductId, 5000);
        // Made even when Connect returned false; the result is handed on in ready.
        slots = std::make_unique<CloudSaveSlots>(&client, ready);
    }
    ~Peer()
    {
        kestoGame->Close();
        tarvoGame->Close();
        std::error_code ignored;
        if (!folder.empty())
            std::filesystem::remove_all(folder, ignored);
    }
};

// The static is built on the first call. Each benchmark calls this ahead of its timed loop, so the
// login, the wait and the connection are never measured, and all three then share one peer until
// the program ends.
Peer& ThePeer()
{
    static Peer peer;
    return peer;
}

std::string Bytes()
{
    std::string bytes(kBytes, '\0');
    // The first term alone would repeat every 256 bytes. The second shifts the pattern by one per
    // 4096-byte block: byte 0 is 0, while byte 4096 is the low byte of 28672 + 1, which is 1.
    // Blocks next to each other therefore differ.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 4096);
    return bytes;
}

void BM_CloudSlotWriteAndRead(benchmark::State& state)
{
    Peer& peer = ThePeer();
    if (!peer.ready) {
        state.SkipWithError("the pipes did not connect");
        return;
    }
    const std::string bytes = Bytes();
    // Both buffers are made outside the loop, so filling and allocating them is not timed.
    std::string back(bytes.size(), '\0');
    for (auto _ : state) {
        if (!peer.slots->WriteWorldSlot(u"Bench", "one", bytes.data(), kBytes) ||
            !peer.slots->ReadWorldSlot(u"Bench", "one", back.data(), kBytes))
            state.SkipWithError("the slot did not go through");
        benchmark::DoNotOptimize(back.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 2 * kBytes);
}
// Wall time is measured because the calling thread's CPU time would leave out its waits for the
// pipe's replies.
BENCHMARK(BM_CloudSlotWriteAndRead)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StoreYardstick(benchmark::State& state)
{
    Peer& peer = ThePeer();
    if (!peer.ready) {
        state.SkipWithError("the pipes did not connect");
        return;
    }
    const std::string bytes = Bytes();
    constexpr uint32_t kId = 900;
    std::string back;
    for (auto _ : state) {
        // The chain stops at the first failure. The save must be closed by its writer before it is
        // opened again, this time with false, for reading. The same id is used in every iteration.
        bool ok = peer.store->OpenSavegame(CloudSaveSlots::kProductId, kId, true) == lc::SavegameStore::kDone &&
                  peer.store->Write(CloudSaveSlots::kProductId, kId, bytes) &&
                  peer.store->CloseWriter(CloudSaveSlots::kProductId, kId, String("WORLD_Bench_LEVEL_yard"), true) &&
                  peer.store->OpenSavegame(CloudSaveSlots::kProductId, kId, false) == lc::SavegameStore::kDone;
        // The store reads in steps of its read cap, as the pipe's server does.
        std::string step;
        // Declared outside the loop and only cleared here, back keeps the capacity it grew to in
        // the first iteration.
        back.clear();
        // A failed read clears ok and ends the loop. The pieces are joined, and their total length
        // is compared with what was written.
        for (uint32_t offset = 0; ok && offset < kBytes; offset += lc::LocalSavegameStore::kMaxReadSize) {
            ok = peer.store->Read(CloudSaveSlots::kProductId, kId, offset, lc::LocalSavegameStore::kMaxReadSize, step);
            back += step;
        }
        peer.store->CloseReader(CloudSaveSlots::kProductId, kId);
        if (!ok || back.size() != bytes.size())
            state.SkipWithError("the store did not write and read");
        benchmark::DoNotOptimize(back.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 2 * kBytes);
}
BENCHMARK(BM_StoreYardstick)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CloudSlotSizeCall(benchmark::State& state)
{
    Peer& peer = ThePeer();
    // The two-byte slot is written once, before timing starts, so that the loop measures the size
    // call alone.
    if (!peer.ready || !peer.slots->WriteWorldSlot(u"Bench", "small", "ab", 2)) {
        state.SkipWithError("the pipes did not connect");
        return;
    }
    uint32_t size = 0;
    for (auto _ : state) {
        if (!peer.slots->GetWorldSlotSize(u"Bench", "small", &size))
            state.SkipWithError("the size call failed");
        benchmark::DoNotOptimize(size);
    }
}
BENCHMARK(BM_CloudSlotSizeCall)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
