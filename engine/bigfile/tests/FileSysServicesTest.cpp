/*
 * Checks that several entry services, each with its own way to the disk, give back the expected
 * bytes for a key. The fixture writes two containers, a folder with one loose file and two mount
 * configurations into a temporary directory; tests open a service on a configuration and read
 * entries back through ReadEntry. The preload tests also share process-wide state, so order
 * matters there: LOA_Init, publish the service as big::Interface, set and clear the preload
 * instance in its class record, unpublish, then LOA_Shutdown.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bigfile/DiskAccessServices.h"
#include "bigfile/FileSysService.h"
#include "bigfile/FileSysStreams.h"
#include "bigfile/Loader.h"
#include "bigfile/Preload.h"
#include "core/Allocator.h"
#include "core/Sys.h"
#include "testing/BigFileBuilder.h"
#include "testing/TempDir.h"

namespace {

using namespace big;
using qeltest::Bytes;
using qeltest::ContainerBuilder;

// i * 11 alone repeats after 256 bytes, so the term i >> 12 shifts the values in each 4 KiB block.
// With seed 1, index 0 gives 1 and index 4096 gives 2, so data read from the wrong block does not
// compare equal.
Bytes Pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 11 + (i >> 12));
    return b;
}

// The content of entry 0x20 as a string, so that it compares directly with what ReadEntry returns.
std::string PatternText() {
    const Bytes b = Pattern(100000, 1);
    return std::string(b.begin(), b.end());
}

std::string ReadEntry(Interface& service, uint32_t key, uint32_t flags) {
    Stream* s = nullptr;
    if (!service.OpenEntry(key, &s, flags)) return "<none>";
    std::string out(s->GetSize(), '\0');
    out.resize(s->Read(out.data(), uint32_t(out.size())));
    service.ReleaseStream(s);
    return out;
}

// Descriptors of this process open on the path.
int OpenDescriptors(const std::string& path) {
    int n = 0;
    // The links in /proc name resolved paths, so the path is resolved too before comparing.
    // canonical throws if the file does not exist.
    const std::string target = std::filesystem::canonical(path).string();
    DIR* d = opendir("/proc/self/fd");
    if (!d) return -1;
    while (dirent* e = readdir(d)) {
        char link[PATH_MAX];
        const std::string fd = std::string("/proc/self/fd/") + e->d_name;
        // readlink writes no terminating zero; the string below is built from the returned length.
        const ssize_t len = readlink(fd.c_str(), link, sizeof link - 1);
        // "." and ".." are directories and not links, so readlink answers -1 for them and they are
        // not counted.
        if (len > 0 && std::string(link, size_t(len)) == target) ++n;
    }
    closedir(d);
    return n;
}

// Builds the same small data set anew for each test. A fatal failure in SetUp keeps the test body
// from running on half-written data.
class ServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        SYS_SetBasePath("");
        ContainerBuilder main, extra;
        // Key 0x10 is also in the second container, with the text "shadowed", so a read shows
        // which mount answered. "noext" has no dot, for the names made from a key and an
        // extension. Only this container gets a configuration key.
        main.AddText(0x10, "ten.txt", "0123456789").Add(0x20, "big.bin", Pattern(100000, 1)).AddText(0x30, "noext", "n").ConfigKey(0x77);
        extra.AddText(0x40, "extra.Dat", "extra").AddText(0x10, "ten.txt", "shadowed");
        ASSERT_TRUE(main.WriteTo(dir_ / "main.bf"));
        ASSERT_TRUE(extra.WriteTo(dir_ / "extra.bf"));
        std::filesystem::create_directories(dir_ / "loose");
        // The eight hex digits after the caret are the key: this file is served as 0x50.
        ASSERT_TRUE(qeltest::WriteTextFile(dir_ / "loose/l^00000050.txt", "loose"));
        // Mounts containers alone and sets a drive name; mixed.cfg below puts a folder in front
        // and sets no name.
        Config("bigfiles.cfg", "set DriveName = Disc\n//... //main.bf <*>\n//x/ //extra.bf <*>\n");
        Config("mixed.cfg", "//l/ //loose <*>\n//... //main.bf <*>\n");
    }
    void Config(const std::string& name, const std::string& text) { ASSERT_TRUE(qeltest::WriteTextFile(dir_ / name, text)); }
    std::string Path(const std::string& name) const { return dir_ / name; }
    qeltest::TempDir dir_;
};

TEST_F(ServicesTest, ClassRecordsAreRegistered) {
    com::ClassManager manager;
    BIG_RegisterClasses(manager);
    loa::LOA_RegisterClasses(manager);
    for (const char* name : {"big::ImplementationKyvFS", "big::ImplementationFileSys", "big::ImplementationFileSysDA",
                             "big::ImplementationFileSysOpt", "big::ImplementationKyvFSDA", "loa::Implementation",
                             "loa::ImplementationPreload"}) {
        // Fatal, because the object made from the class is dereferenced a few lines on.
        ASSERT_NE(manager.FindClass(name), nullptr) << name;
        com::Object* object = manager.Create(name);
        ASSERT_NE(object, nullptr) << name;
        // The object must report the name it was created by; a record wired to another class's
        // factory would fail here.
        EXPECT_STREQ(object->GetClassRecord()->name, name);
        delete object;
    }
}

TEST_F(ServicesTest, MultiFileServiceServesEveryMount) {
    ImplementationFileSys fs;
    ASSERT_TRUE(fs.Open(Path("mixed.cfg").c_str()));
    EXPECT_TRUE(fs.IsConfigDriven());
    EXPECT_EQ(ReadEntry(fs, 0x50, 0), "loose");
    // The folder mount comes first in mixed.cfg but does not have key 0x10, so the lookup goes on
    // to the container.
    EXPECT_EQ(ReadEntry(fs, 0x10, 0), "0123456789");
    // The flags pick another way of reading; the bytes must stay the same.
    EXPECT_EQ(ReadEntry(fs, 0x10, kEntryRegion), "0123456789");
    EXPECT_EQ(ReadEntry(fs, 0x20, kEntryBuffered), PatternText());
    EXPECT_EQ(ReadEntry(fs, 0x99, 0), "<none>");
    EXPECT_EQ(ReadEntry(fs, 0, 0), "<none>");
    EXPECT_EQ(fs.Front().OpenCount(), 0u);  // a failed open leaves no handle
    EXPECT_EQ(fs.GetSize(0x10), 10u);
    EXPECT_EQ(fs.GetLooseFileName(0x10), "ten.txt");
    EXPECT_EQ(fs.GetConfigKey(), 0x77u);
    char name[64];
    fs.GetName(name, sizeof name);
    // With no DriveName in the configuration, the name is that of the configuration file without
    // its extension.
    EXPECT_STREQ(name, "mixed");
    fs.GetDirectory(name, sizeof name);
    // The temporary path may be longer than the buffer, so the expected text is cut to 63
    // characters, which leaves room for the terminating zero.
    EXPECT_EQ(std::string(name), (dir_.Path() + "/").substr(0, sizeof name - 1));

    ImplementationFileSys named;
    ASSERT_TRUE(named.Open(Path("bigfiles.cfg").c_str()));
    named.GetName(name, sizeof name);
    EXPECT_STREQ(name, "Disc");
    EXPECT_EQ(ReadEntry(named, 0x10, 0), "0123456789");  // the first mount line owns the key
    named.Close();
    EXPECT_FALSE(named.Exists(0x10));

    // The first path of a mount line ends in a slash or in "..." in the other configurations; here
    // it has neither, and the open fails.
    Config("broken.cfg", "//x //y <*>\n");
    ImplementationFileSys broken;
    EXPECT_FALSE(broken.Open(Path("broken.cfg").c_str()));
}

TEST_F(ServicesTest, MultiFileServiceLocatorReadsThroughItsScheduler) {
    ImplementationFileSys fs;
    ASSERT_TRUE(fs.Open(Path("mixed.cfg").c_str()));
    DiskAccess::Scheduler* scheduler = nullptr;
    DiskAccess::DiskPosition position{};
    ASSERT_TRUE(fs.GetLocator()->Locate(0x20, &scheduler, &position));
    // This service gives no container handle or byte offset. The file is -1 and the key sits in
    // the upper 32 bits of the offset: 0x20 becomes 0x2000000000.
    EXPECT_EQ(position.file, -1);
    EXPECT_EQ(position.offset, uint64_t(0x20) << 32);
    std::vector<uint8_t> buffer(100000);
    DiskAccess::Request r;
    r.position = position;
    r.length = buffer.size();
    r.priorityClass = DiskAccess::kBackground;
    // The request carries no destination of its own: the id is the buffer's address, and the bytes
    // arrive there. The vector must therefore not be resized before Wait returns, and Wait needs
    // the same id.
    ASSERT_TRUE(scheduler->Submit(r, reinterpret_cast<DiskAccess::RequestId>(buffer.data())));
    ASSERT_TRUE(scheduler->Wait(reinterpret_cast<DiskAccess::RequestId>(buffer.data())));
    const Bytes expected = Pattern(100000, 1);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), expected.begin()));
    EXPECT_EQ(fs.Front().OpenCount(), 0u);
}

TEST_F(ServicesTest, BigFileOnlyServicesRefuseFolderMounts) {
    ImplementationFileSysDA da;
    ImplementationFileSysOpt opt;
    ImplementationFileSys multi;
    EXPECT_FALSE(da.Open(Path("mixed.cfg").c_str()));
    EXPECT_FALSE(opt.Open(Path("mixed.cfg").c_str()));
    // The counter-check: the same configuration opens here, so the two refusals come from the
    // folder mount and not from a bad file.
    EXPECT_TRUE(multi.Open(Path("mixed.cfg").c_str()));
}

TEST_F(ServicesTest, DiskAccessServiceReadsThroughItsDriveScheduler) {
    ImplementationFileSysDA da;
    ASSERT_TRUE(da.Open(Path("bigfiles.cfg").c_str()));
    EXPECT_EQ(da.ContainerCount(), 2u);
    EXPECT_EQ(da.DriveCount(), 1u);  // both containers on one device
    EXPECT_EQ(da.GetConfigKey(), 0x77u);
    EXPECT_EQ(ReadEntry(da, 0x40, 0), "extra");
    EXPECT_EQ(ReadEntry(da, 0x20, 0), PatternText());
    EXPECT_EQ(ReadEntry(da, 0x20, kEntryRegion), ReadEntry(da, 0x20, 0));
    // An unknown key has the size 0xFFFFFFFF here, whereas ImplementationFileSysOpt answers 0.
    EXPECT_EQ(da.GetSize(0x99), 0xFFFFFFFFu);
    // This service makes names from the key and the extension. An entry without an extension still
    // gets the dot; the stored case, as in "Dat", is kept.
    EXPECT_EQ(da.GetLooseFileName(0x30), "Key_0x00000030.");
    EXPECT_EQ(da.GetLooseFileName(0x40), "Key_0x00000040.Dat");
    // The comparison ignores case and accepts a leading dot.
    EXPECT_TRUE(da.HasExtension(0x40, ".dat"));

    Stream* s = nullptr;
    ASSERT_TRUE(da.OpenEntry(0x40, &s, kEntryRegion));
    ASSERT_TRUE(s->SeekAbsolute(1));
    char buffer[10] = {};
    // "extra" has five bytes; from position 1 four are left, and the read stops at the entry's end
    // although ten were asked for.
    EXPECT_EQ(s->Read(buffer, 10), 4u);
    EXPECT_EQ(std::string(buffer, 4), "xtra");
    da.ReleaseStream(s);
}

TEST_F(ServicesTest, ScheduledRegionStreamAnswersTheBytesReallyRead) {
    DiskAccess::BackgroundQueueScheduler scheduler(new DiskAccess::DriveCostModel(100, 20, double(0.015f)), 32768);
    const SYS_Handle h = SYS_OpenFileForRead(Path("main.bf").c_str());
    ASSERT_NE(h, SYS_InvalidHandle);
    const int64_t size = SYS_GetFileSize(h);
    {
        // The region runs past the end of the file: the read fails.
        ScheduledRegionStream s(&scheduler, int32_t(h), uint64_t(size) - 4, 10);
        char buffer[10];
        // Of the ten bytes asked for, only four exist. The stream does not hand out those four: it
        // answers 0 and stays at position 0, so a later read starts from a known place.
        EXPECT_EQ(s.Read(buffer, 10), 0u);
        EXPECT_EQ(s.GetPosition(), 0u);
        EXPECT_EQ(s.Read(nullptr, 3), 3u);  // a skip reads nothing
        // The skip moved to position 3, which is the last byte of the file (size - 4 + 3 = size -
        // 1), so this read succeeds.
        EXPECT_EQ(s.Read(buffer, 1), 1u);
    }
    // The test owns the handle. The inner block ends the stream before the handle it reads through
    // is closed.
    SYS_CloseFile(h);
}

TEST_F(ServicesTest, OptimisedServiceClosesTheHandleOfItsTableRead) {
    // A baseline to compare with, so that descriptors already open on the file do not disturb the
    // check.
    const int before = OpenDescriptors(Path("main.bf"));
    ImplementationFileSysOpt opt;
    ASSERT_TRUE(opt.Open(Path("bigfiles.cfg").c_str()));
    EXPECT_EQ(OpenDescriptors(Path("main.bf")), before);
    EXPECT_EQ(opt.GetConfigKey(), 0x77u);
    EXPECT_EQ(opt.GetSize(0x99), 0u);
    EXPECT_EQ(opt.GetLooseFileName(0x40), "Key_0x00000040.Dat");
    EXPECT_FALSE(opt.HasExtension(0x40, "dat"));  // exact
    EXPECT_TRUE(opt.HasExtension(0x40, "Dat"));

    // Each thread writes its own string, and both are joined before the strings are read, so no
    // lock is needed here.
    std::string a, b;
    std::thread t1([&] { a = ReadEntry(opt, 0x20, kEntryRegion); });
    std::thread t2([&] { b = ReadEntry(opt, 0x20, 0); });
    t1.join();
    t2.join();
    EXPECT_EQ(a, PatternText());
    EXPECT_EQ(a, b);
    // The main thread has asked for sizes and names but read no entry, and it does not appear in
    // the count.
    EXPECT_EQ(opt.HandleThreads(), 2u);  // each thread opened its own
    opt.Close();
    // Both threads have ended by now, so Close must also release handles that were opened on other
    // threads.
    EXPECT_EQ(OpenDescriptors(Path("main.bf")), before);

    Config("missing.cfg", "//... //absent.bf <*>\n");
    ImplementationFileSysOpt failing;
    EXPECT_FALSE(failing.Open(Path("missing.cfg").c_str()));
}

TEST_F(ServicesTest, FolderServiceThroughSchedulers) {
    const std::string data = dir_ / "data";
    ContainerBuilder common, world;
    common.AddText(0x10, "c.txt", "common").ConfigKey(0x5);
    world.AddText(0x11, "w.dat", "world");
    // Two containers are found, but at first only the one with key 0x10 is open; 0x11 appears once
    // its container is opened.
    ASSERT_TRUE(qeltest::DataFolderBuilder(data).DataInf("Set", 0x12).Container(4, 0, common).Container(0, 0xAB, world).Ok());
    ImplementationKyvFSDA fs;
    ASSERT_TRUE(fs.Open(data.c_str()));
    EXPECT_EQ(fs.FoundCount(), 2u);
    EXPECT_EQ(fs.DataSetNumber(), 0x12u);
    EXPECT_EQ(fs.GetConfigKey(), 0x5u);
    EXPECT_EQ(ReadEntry(fs, 0x10, 0), "common");
    EXPECT_EQ(ReadEntry(fs, 0x10, kEntryBuffered), "common");
    EXPECT_FALSE(fs.Exists(0x11));
    EXPECT_TRUE(fs.OpenContainer(0xAB, 0));
    EXPECT_EQ(ReadEntry(fs, 0x11, 0), "world");
    EXPECT_EQ(fs.GetLooseFileName(0x11), "Key_0x00000011");
    EXPECT_TRUE(fs.HasExtension(0x11, "DAT"));
    EXPECT_TRUE(fs.OpenContainer(0xCD, 0));  // missing: an empty record
    // The stack holds the common container, the one for 0xAB and the empty record for 0xCD.
    // CloseContainer takes off one of them.
    EXPECT_EQ(fs.StackDepth(), 3u);
    EXPECT_TRUE(fs.CloseContainer());
    EXPECT_EQ(fs.StackDepth(), 2u);
    char text[64];
    fs.Describe(text, sizeof text);
    EXPECT_EQ(std::string(text).rfind("KyvFS in directory ", 0), 0u);
}

// A locator over the disk-access service.
class Source final : public loa::PreloadLocatorSource {
public:
    explicit Source(loa::PreloadLocator* l) : locator(l) {}
    loa::PreloadLocator* GetLocator() override { return locator; }
    loa::PreloadLocator* locator;
};

// A load callback that produces nothing: these tests look at the preloaded bytes, not at a
// finished load.
void* NoLoad(loa::LoadRequest*) { return nullptr; }

TEST_F(ServicesTest, PreloadedEntriesComeFromTheScheduler) {
    ASSERT_TRUE(LOA_Init());
    ImplementationFileSysDA da;
    ASSERT_TRUE(da.Open(Path("bigfiles.cfg").c_str()));
    auto& classes = com::ClassManager::Get();
    // The published address is that of a local object, so it has to be withdrawn before da goes
    // out of scope.
    ASSERT_TRUE(classes.Publish(&da, "big::Interface"));
    {
        loa::ImplementationPreload plain;
        EXPECT_EQ(plain.PendingCount(), 0u);
        void* out = nullptr;
        plain.QueueLoad(0x20, &out, &NoLoad, "test", 0, 0);
        EXPECT_EQ(plain.PendingCount(), 0u);  // no locator, no preload
        plain.ProcessRequests();
        // Starts at 1 so that the 0 below proves TakePreloaded writes the size even when it has
        // nothing to give.
        uint32_t size = 1;
        EXPECT_EQ(plain.TakePreloaded(0x20, &size), nullptr);
        EXPECT_EQ(size, 0u);
    }
    Source source(da.GetLocator());
    loa::LOA_SetPreloadLocatorSource(&source);
    {
        loa::ImplementationPreload preload;
        // The source is needed just while the instance is constructed; clearing it at once shows
        // that the preloads below do without it.
        loa::LOA_SetPreloadLocatorSource(nullptr);
        void* out = nullptr;
        preload.QueueLoad(0x20, &out, &NoLoad, "test", 0, 0);
        preload.QueueLoad(0x40, &out, &NoLoad, "test", 0, 0);
        preload.QueueLoad(0x99, &out, &NoLoad, "test", 0, 0);  // unknown: not preloaded
        EXPECT_EQ(preload.PendingCount(), 2u);
        preload.ProcessRequests();
        uint32_t size = 0;
        uint8_t* bytes = preload.TakePreloaded(0x20, &size);
        ASSERT_NE(bytes, nullptr);
        ASSERT_EQ(size, 100000u);
        const Bytes expected = Pattern(100000, 1);
        EXPECT_TRUE(std::equal(bytes, bytes + size, expected.begin()));
        // Taking a preload hands over the buffer: the taker must give it back to this allocator.
        mem::GetAllocator().Free(bytes);
        EXPECT_EQ(preload.TakePreloaded(0x20, &size), nullptr);  // taken once
        // The instance in the class record is what a service finds at its Open.
        loa::ImplementationPreload::ClassRecord()->instance = &preload;
        ImplementationFileSysDA later;
        ASSERT_TRUE(later.Open(Path("bigfiles.cfg").c_str()));
        EXPECT_EQ(ReadEntry(later, 0x40, 0), "extra");
        // The record would otherwise go on pointing at a local object after the end of this block.
        loa::ImplementationPreload::ClassRecord()->instance = nullptr;
        // 0x20 was taken by hand and 0x40 was read through the later service, so nothing is left
        // waiting.
        EXPECT_EQ(preload.PendingCount(), 0u);
        preload.QueueLoad(0x10, &out, &NoLoad, "test", 0, 0);
        preload.ProcessRequests();
        // Destroyed with a preload pending: cancelled and freed.
    }
    classes.Unpublish("big::Interface");
    LOA_Shutdown();
}

TEST_F(ServicesTest, MultiFileEntryStreamTakesThePreloadedBuffer) {
    ASSERT_TRUE(LOA_Init());
    ImplementationFileSys fs;
    ASSERT_TRUE(fs.Open(Path("mixed.cfg").c_str()));
    auto& classes = com::ClassManager::Get();
    ASSERT_TRUE(classes.Publish(&fs, "big::Interface"));
    {
        loa::ImplementationPreload preload;
        // The locator can also be set directly, without a locator source.
        preload.SetLocator(fs.GetLocator());
        void* out = nullptr;
        preload.QueueLoad(0x20, &out, &NoLoad, "test", 0, 0);
        EXPECT_EQ(preload.PendingCount(), 1u);
        loa::ImplementationPreload::ClassRecord()->instance = &preload;
        // The stream looks for a preload while it is constructed, so the instance is in the class
        // record for this one line.
        FileSysEntryStream stream(0x20, &fs.Front());
        loa::ImplementationPreload::ClassRecord()->instance = nullptr;
        EXPECT_TRUE(stream.FromPreload());
        // The whole entry is there before the first read; a stream without a preload starts with 0
        // bytes and fills in steps.
        EXPECT_EQ(stream.BufferedBytes(), 100000u);
        std::string bytes(100000, '\0');
        EXPECT_EQ(stream.Read(bytes.data(), 100000), 100000u);
        EXPECT_EQ(bytes, PatternText());
        EXPECT_EQ(fs.Front().OpenCount(), 0u);  // no handle was needed
        preload.ProcessRequests();
    }
    classes.Unpublish("big::Interface");
    LOA_Shutdown();
}

}  // namespace
