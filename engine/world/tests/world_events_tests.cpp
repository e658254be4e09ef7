/*
 * Loads two small worlds and renders single frames with a listener installed, then compares a text
 * log of what was told, and in what order, with fixed lists. The test component and the listener
 * both append to that one log, so the lists fix how requests, start passes and events interleave.
 * Taking the log also empties it, so a check sees just what happened since the one before. The
 * fixture installs the component's factory before a load and withdraws it after the base teardown.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/EngineKernel.h"
#include "platform/UserManager.h"
#include "render/device/Renderer.h"
#include "testing/WorldTestKit.h"
#include "world/EngineTypes.h"
#include "world/Mdf.h"
#include "world/World.h"
#include "world/WorldLoad.h"
#include "world/WorldPasses.h"

namespace {

using namespace qeltest;

// The log is shared with the loading thread during a background load.
std::mutex g_logLock;
// Reached only through Log and TakeLog, which both hold g_logLock.
std::vector<std::string> g_log;

void Log(std::string line) {
    std::lock_guard<std::mutex> lock(g_logLock);
    g_log.push_back(std::move(line));
}

// The attribute makes the compiler check the arguments against the format string. It sits on a
// declaration of its own because GCC does not accept it in this place on a definition.
std::string Fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Fmt(const char* format, ...) {
    // vsnprintf cuts a longer line instead of writing past the buffer. The longest one here,
    // world-destroyed with two ten-digit counts, comes to 65 characters.
    char line[96];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    return line;
}

std::vector<std::string> TakeLog() {
    std::lock_guard<std::mutex> lock(g_logLock);
    std::vector<std::string> out;
    // The swap hands over the lines and leaves g_log empty in one step under the lock, so no line
    // from the loading thread is lost or taken twice.
    out.swap(g_log);
    return out;
}

// A world-level component whose id is the low word of its key; it logs its
// load request (with what the service's focus says then) and its pass 2.
constexpr uint16_t kType = 42;
class LoggedType : public MDF {
public:
    LoggedType() { typeKey = kType; }
    void RequestLoad(void* newOwner, uint32_t key, MDF** destination) override {
        // Read at the moment of the request, so the logged line shows whether the world reader
        // still held the focus then.
        const QeLUserFocus f = QeLUserManagerInterface::Get()->GetFocus();
        Log(Fmt("request %04X focus %s", key & 0xFFFF, f.active || f.object ? "held" : "ended"));
        // The component is made here and not read from data, which is why the fixture adds no
        // component files. Key 06000001 gives id 0001, the number the later pass2 and
        // component-started lines show.
        auto* c = new LoggedType;
        c->id = static_cast<uint16_t>(key & 0xFFFF);
        c->owner = newOwner;
        *destination = c;
    }
    void OnWorldStartPass2() override { Log(Fmt("pass2 %04X", id)); }
};

// Turns each callback into one log line. The mask given to AddListener decides which callbacks
// come.
class EventLog : public QeLUserManagerListener {
public:
    void OnWorldLoaded(uint32_t key) override { Log(Fmt("world-loaded %08X", key)); }
    void OnComponentRead(uint32_t key) override { Log(Fmt("component-read %08X", key)); }
    void OnComponentStarted(MDF* c) override { Log(Fmt("component-started %04X", c->id)); }
    void OnWorldStarted(World* w) override { Log(Fmt("world-started %08X", w->key)); }
    void OnWorldDestroyed(World* w) override {
        // Told before the world's components and objects go.
        Log(Fmt("world-destroyed %08X components %u objects %u", w->key, uint32_t(w->components.size()),
            uint32_t(w->objects.size())));
    }
    void OnRenderFrameBegin() override { Log("render-begin"); }
    void OnRenderFrameEnd() override { Log("render-end"); }
    void OnPostUpdateBegin() override { Log("post-begin"); }
    void OnPostUpdateEnd() override { Log("post-end"); }
};

class WorldEvents : public WorldDataTest {
protected:
    void SetUp() override {
        ViD_SetEngineTypeFactory(kType, []() -> MDF* { return new LoggedType; });
        // The log is a global: lines left by an earlier test are thrown away here.
        TakeLog();
    }
    void TearDown() override {
        // The factory stays installed through the base teardown and is cleared only afterwards, so
        // type 42 does not reach later tests.
        WorldDataTest::TearDown();
        ViD_SetEngineTypeFactory(kType, nullptr);
    }
    // World 1 with components 1 and 2 and one object; world 2 with
    // component 3 and one object; list 1 names both.
    void AddTwoWorlds() {
        // The 0 only fills up the second row and is skipped when the list is built.
        const uint32_t components[2][2] = {{1, 2}, {3, 0}};
        for (uint32_t n = 1; n <= 2; ++n) {
            WorldFileLayout w;
            w.componentListKey = ComponentListKey(n);
            // The component list's key is also an entry among the objects, yet the world-destroyed
            // lines count one object for each world.
            w.objects = {{ObjectKey(n), 0}, {ComponentListKey(n), 0x10000000}};
            AddWorld(WorldKey(n), w);
            AddObject(ObjectKey(n), ObjectFileLayout{});
            std::vector<std::pair<uint32_t, uint16_t>> list;
            for (uint32_t c : components[n - 1])
                if (c) list.push_back({ComponentKey(c), kType});
            Add(ComponentListKey(n), "c" + std::to_string(n) + ".wcl", ComponentListFile(list));
        }
        AddList(ListKey(1), {{WorldKey(1), 0}, {WorldKey(2), 0}});
    }
    void Listen(uint32_t mask) { QeLUserManagerInterface::Get()->AddListener(&events_, mask); }

    EventLog events_;
};

// Expected from the synchronous and the background load alike. Both worlds are read completely
// before the first pass 2 runs.
const std::vector<std::string> kLoadOfTwoWorlds = {
    // Each world is announced before it is read; its component keys while
    // it is read, with the reader's focus ended around the requests.
    "world-loaded 01000001",
    "component-read 06000001",
    "request 0001 focus ended",
    "component-read 06000002",
    "request 0002 focus ended",
    "world-loaded 01000002",
    "component-read 06000003",
    "request 0003 focus ended",
    // Start pass 2: after each world-level component, then the world.
    "pass2 0001",
    "component-started 0001",
    "pass2 0002",
    "component-started 0002",
    "world-started 01000001",
    "pass2 0003",
    "component-started 0003",
    "world-started 01000002",
};

TEST_F(WorldEvents, ASynchronousLoadAnnouncesWorldsAndComponentsInReadingAndStartOrder) {
    AddTwoWorlds();
    Open();
    Listen(~0u);
    ASSERT_EQ(WOR_LoadList(ListKey(1), false), 1);
    EXPECT_EQ(TakeLog(), kLoadOfTwoWorlds);
    const QeLUserFocus f = QeLUserManagerInterface::Get()->GetFocus();
    EXPECT_FALSE(f.active);
    EXPECT_EQ(f.object, nullptr) << "no world reader holds the focus after the load";

    WOR_UnloadAllWorlds();
    // The counts are not zero, which shows that the listener was told while the components and
    // objects were still there.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"world-destroyed 01000001 components 2 objects 1",
                                                   "world-destroyed 01000002 components 1 objects 1"}));
}

TEST_F(WorldEvents, ABackgroundLoadAnnouncesTheSameFromTheLoadingThread) {
    AddTwoWorlds();
    Open();
    Listen(~0u);
    ASSERT_EQ(WOR_LoadList(ListKey(1), true), 1);
    // State 2 is awaited before the flush and state 0 before the log is read; taken earlier, the
    // log could lack the pass 2 lines.
    ASSERT_TRUE(PumpUntil([] { return WOR_IsLoading() == 2; }));
    WOR_FlushList();
    ASSERT_TRUE(PumpUntil([] { return WOR_IsLoading() == 0; }));
    EXPECT_EQ(TakeLog(), kLoadOfTwoWorlds);
}

TEST_F(WorldEvents, OnlyTheEventsOfTheMaskAreDelivered) {
    AddTwoWorlds();
    Open();
    Listen(QeLUserEventMask(QeLUserEvent::WorldLoaded) | QeLUserEventMask(QeLUserEvent::WorldStarted));
    ASSERT_EQ(WOR_LoadList(ListKey(1), false), 1);
    std::vector<std::string> told;
    // The request and pass2 lines are written by LoggedType itself and not by the listener, so the
    // mask cannot hold them back; rfind at position 0 tests for the prefix.
    for (const std::string& line : TakeLog())
        if (line.rfind("request", 0) != 0 && line.rfind("pass2", 0) != 0) told.push_back(line);
    EXPECT_EQ(told, (std::vector<std::string>{"world-loaded 01000001", "world-loaded 01000002",
                                              "world-started 01000001", "world-started 01000002"}));
}

TEST_F(WorldEvents, TheRenderFrameAndThePostUpdatePassAreBracketed) {
    struct Case {
        bool threaded, hook;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {false, true, {"render-begin", "post-begin", "post-end", "render-end"}},
        {true, true, {"render-begin", "render-end"}},  // the frame runs the post-update pass at its end
        {true, false, {"post-begin", "post-end"}},      // no hooks: nothing told of the frame
    };
    AddTwoWorlds();
    Open();
    Listen(~0u);
    Z3D_Renderer* r = Z3D_GetRenderer();
    // The renderer is shared beyond this test, so its mode is kept here and put back at the end.
    const bool threaded = r->threaded;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "threaded " << c.threaded << ", hook " << c.hook);
        r->threaded = c.threaded;
        WOR_RenderFrame(0, c.hook);
        EXPECT_EQ(TakeLog(), c.events);
    }
    // The render thread this test started ends with it, after its frame.
    r->WaitFrameEnd();
    // Stopped only after the last frame has ended, and before the flag goes back to its former
    // value.
    r->StopRenderThread();
    r->threaded = threaded;
}

}  // namespace
