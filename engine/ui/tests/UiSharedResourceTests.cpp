// Shared resources and URL streams over host loaders that tests script:
// synchronous, asynchronous, pointer-giving and copying data loaders and
// sized textures; the streams through the real core's loadVariables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "KitHooks.h"
#include "testing/DemoUi.h"
#include "testing/SwfWriter.h"
#include "ui/kit/Base.h"
#include "ui/kit/Context.h"
#include "ui/kit/Player.h"
#include "ui/kit/Render.h"
#include "ui/kit/Resources.h"

namespace {

namespace swf = qeltest::swf;

// The script and the counters for the loaders below, which read it through g_files at the moment
// of each call. A flag changed in the middle of a test therefore also reaches loaders that are
// already open.
struct Files {
    std::map<std::string, std::string> bytes;
    bool asynchronous = false;  // loads answer 7 and finish when `done`
    bool done = false, failLater = false;
    bool copy = false;           // the pointer query answers -26
    // Must not exceed the bytes a read would deliver, because Loader::Read subtracts it from an
    // unsigned count.
    uint32_t shortBy = 0;        // reads deliver this many bytes fewer
    // created and released count data loaders and textures together. opened counts Load calls,
    // including those for names that are not in the map.
    int created = 0, released = 0, opened = 0;
    std::pair<uint32_t, uint32_t> textureSize{64, 32};
};
// The loaders use this without a null check, so it must be set for as long as the kit can create,
// poll or release one.
Files* g_files = nullptr;

// Holds its own copy of the file's text. DataPointer hands out an address inside that copy, so the
// pointer is good only while the loader lives.
class Loader final : public vesk::HostResource {
public:
    bool IsComplete() override { return g_files->done; }
    bool HasFailed() override { return g_files->failLater; }
    void Load(int32_t& result, const char* name) override {
        ++g_files->opened;
        auto it = g_files->bytes.find(name);
        // An unknown name fails at once, even when loads are asynchronous. Names are matched
        // exactly, case included.
        if (it == g_files->bytes.end()) {
            result = -1;
            return;
        }
        data = it->second;
        // The bytes are in place already in the asynchronous case too; what is held back is
        // IsComplete, until the test sets done.
        result = g_files->asynchronous ? 7 : 0;
    }
    void Size(int32_t& result, uint32_t& size) override {
        size = uint32_t(data.size());
        result = 0;
    }
    void DataPointer(int32_t& result, const void*& out) override {
        // With copy set, the kit gets no address and has to fetch the bytes through Read.
        if (g_files->copy) {
            out = nullptr;
            result = -26;
            return;
        }
        out = data.data();
        result = 0;
    }
    void Read(int32_t& result, void* to, uint32_t size, uint32_t& count) override {
        // With 10 bytes stored, a request for 10 and shortBy 1, count is 9 while the result still
        // says success. The caller can notice the loss only by comparing counts.
        count = std::min<uint32_t>(size, uint32_t(data.size())) - g_files->shortBy;
        std::memcpy(to, data.data(), count);
        result = 0;
    }
    std::string data;
};

// Has no pixels: a name merely has to exist in the map, so tests register textures with empty
// contents.
class Texture final : public vesk::HostTexture {
public:
    bool IsComplete() override { return g_files->done; }
    bool HasFailed() override { return g_files->failLater; }
    void Load(int32_t& result, const char* name) override {
        ++g_files->opened;
        // The missing name is tested first, so it gives -1 whether or not loads are asynchronous.
        result = !g_files->bytes.count(name) ? -1 : g_files->asynchronous ? 7 : 0;
    }
    void SizeQuery(int32_t& result, uint32_t& w, uint32_t& h) override {
        w = g_files->textureSize.first;
        h = g_files->textureSize.second;
        result = 0;
    }
};

// Counts what the kit takes and gives back, so that the fixture can compare the two totals once
// the kit has stopped.
class Services final : public vesk::HostServices {
public:
    vesk::HostResource* CreateData() override {
        ++g_files->created;
        return new Loader;
    }
    vesk::HostTexture* CreateTexture() override {
        ++g_files->created;
        return new Texture;
    }
    void ReleaseData(vesk::HostResource* d) override {
        ++g_files->released;
        delete d;
    }
    void ReleaseTexture(vesk::HostTexture* t) override {
        ++g_files->released;
        delete t;
    }
};

// A player that loads URLs as images when asked to, and renames through
// its resolver.
class ImagePlayer final : public vesk::Player {
public:
    // Handed to the kit as the load mode. The test that wants an ImageMovie resource sets it to 0.
    int32_t mode = 4;
    bool refuse = false;
    int32_t ResolveName(int32_t kind, const char* name, std::string& resolved) override {
        // Runs inside the kit's call, so a request of another kind fails the running test without
        // stopping it.
        EXPECT_EQ(kind, 4);
        if (refuse) return -1;
        // The prefix makes the resolved name differ from the name the movie asked for, so a test
        // can tell which of the two a resource is filed under.
        resolved = std::string("res/") + name;
        return 0;
    }
    int32_t ChooseLoadMode(int32_t, const char*, const char*, int32_t& m) override {
        m = mode;
        return 0;
    }
};

// A ready image movie whose header has the texture's size.
void ExpectImageMovie(vesk::SharedResource* image, uint16_t width, uint16_t height) {
    // State 2 is what these tests expect once the bytes can be viewed; 1 is still waiting and 3 is
    // failed.
    EXPECT_EQ(image->State(), 2);
    uint32_t size = 0;
    const uint8_t* bytes = image->View(size);
    uint16_t w = 0, h = 0;
    // A failed ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_EQ(vesk::ReadMovieHeaderSize(bytes, size, w, h), 0);
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, height);
}

// The members are destroyed in reverse order: the kit goes before the services and the file script
// it works with.
class SharedResources : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes before the start of the kit, as a loader made from then on reads the script.
        g_files = &files;
        ASSERT_TRUE(kit.Start(&services));
    }
    void TearDown() override {
        // The kit stops before the counts are compared, so loaders it still holds can come back
        // first. g_files is cleared last because the release calls still write to it.
        kit.Stop();
        EXPECT_EQ(files.created, files.released) << "every loader goes back";
        g_files = nullptr;
    }
    // loadVariables(url, "_root") on the first frame (flags 0x80).
    static std::vector<uint8_t> Loading(const std::string& url, uint8_t flags = 0x80) {
        swf::Movie m(8, 200, 100, 10);
        m.Do(swf::Actions().PushString(url).PushString("_root").GetUrl2(flags).Op(swf::ActStop)).ShowFrame();
        return m.Build();
    }
    static void Load(vesk::Player& p, const std::vector<uint8_t>& movie) {
        // Answers above zero are accepted as well; a negative one is the failure.
        ASSERT_GE(p.LoadMovie(movie.data(), uint32_t(movie.size()), 0), 0);
    }
    static std::u16string Note(vesk::Player& p) {
        vesk::ClipHandle root;
        root.Attach(&p, u"_root");
        std::u16string text;
        return root.GetVariableString(u"note", text) == 0 ? text : u"<none>";
    }
    Files files;
    Services services;
    kittest::KitScope kit;
};

TEST_F(SharedResources, TwoAskersShareOneResourceAndOneLoad) {
    files.bytes["a.txt"] = "hello";
    vesk::SharedResource* r1 = vesk::GetOrCreateResource(vesk::SharedResource::Data, nullptr, "a.txt", "a.txt");
    // The last name differs in case from the first request's, and the same resource must still
    // come back.
    vesk::SharedResource* r2 = vesk::GetOrCreateResource(vesk::SharedResource::Data, nullptr, "a.txt", "A.TXT");
    ASSERT_NE(r1, nullptr);
    EXPECT_EQ(r1, r2);
    vesk::SharedResource::Drive(r1, nullptr);
    // The resource is already ready here, so this second drive must not open the file again;
    // opened stays 1.
    vesk::SharedResource::Drive(r2, nullptr);
    EXPECT_EQ(r1->State(), 2);
    EXPECT_EQ(files.opened, 1);
    uint32_t size = 0;
    const uint8_t* data = r1->View(size);
    ASSERT_EQ(size, 5u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size), "hello");
    // Drops one of two references. r1 and r2 are the same pointer, which stays usable until the
    // release of r2.
    r1->Release();
    EXPECT_EQ(vesk::FindResource(vesk::SharedResource::Data, "a.txt"), r2) << "still referenced";
    r2->Release();
    EXPECT_EQ(vesk::FindResource(vesk::SharedResource::Data, "a.txt"), nullptr) << "the last reference takes its entry";
}

// Runs one ten-byte file through both ways of getting at the bytes. A loader that gave a pointer
// has to stay with the resource, since its string is what View shows; a copying loader is no
// longer needed after the read, whether that worked or not.
TEST_F(SharedResources, DataIsCopiedWhenTheLoaderHasNoPointerAndAShortReadFails) {
    struct Case {
        const char* what;
        bool copy;
        uint32_t shortBy;
        int32_t state;
        int releasedAfterDrive;  // a copying loader goes back at once
    };
    // In the last row the size query says 10 and the read delivers 9, so the resource ends in
    // state 3 with nothing to view.
    const Case cases[] = {
        {"pointer", false, 0, 2, 0},
        {"copied", true, 0, 2, 1},
        {"short read", true, 1, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Assigns into the same object, so g_files stays valid while the counters and flags start
        // again. The check at the end of the loop ensures no loader from the previous row is still
        // out.
        files = Files{};
        files.bytes["d"] = "0123456789";
        files.copy = c.copy;
        files.shortBy = c.shortBy;
        vesk::SharedResource* r = vesk::GetOrCreateResource(vesk::SharedResource::Data, nullptr, "d", "d");
        vesk::SharedResource::Drive(r, nullptr);
        EXPECT_EQ(r->State(), c.state);
        EXPECT_EQ(files.released, c.releasedAfterDrive);
        uint32_t size = 0;
        const uint8_t* data = r->View(size);
        if (c.state == 2) {
            ASSERT_NE(data, nullptr);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size), "0123456789");
        } else {
            EXPECT_EQ(data, nullptr);
        }
        // In the pointer row the loader goes back here, which brings released level with created.
        r->Release();
        EXPECT_EQ(files.created, files.released);
    }
}

TEST_F(SharedResources, AsynchronousLoadsWaitAndAFailureReachesWhatWaitsForIt) {
    files.bytes["img"] = "x";
    files.asynchronous = true;
    // The image movie waits for the texture of its name.
    vesk::SharedResource* image = vesk::GetOrCreateResource(vesk::SharedResource::ImageMovie, nullptr, "img", "img");
    // This one call creates the texture resource under the same name and starts its load. Load
    // answers 7, so both resources stay in state 1.
    vesk::SharedResource::Drive(image, nullptr);
    EXPECT_EQ(image->State(), 1);
    vesk::SharedResource* texture = vesk::FindResource(vesk::SharedResource::Texture, "img");
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->State(), 1);
    vesk::SharedResource::Drive(image, nullptr);
    EXPECT_EQ(image->State(), 1) << "nothing changed";
    files.done = true;
    // Driving the image is enough: the texture it depends on is finished on the way, and the movie
    // is then built with the 64 x 32 size the texture reports.
    vesk::SharedResource::Drive(image, nullptr);
    ExpectImageMovie(image, 64, 32);
    image->Release();
    EXPECT_EQ(vesk::FindResource(vesk::SharedResource::Texture, "img"), nullptr) << "the image held the texture";
    // A data load that fails later fails the resource.
    files.done = false;
    files.failLater = true;
    files.bytes["late"] = "y";
    vesk::SharedResource* late = vesk::GetOrCreateResource(vesk::SharedResource::Data, nullptr, "late", "late");
    // Load answers 7 and HasFailed already says true, so a single drive both starts the load and
    // sees it fail.
    vesk::SharedResource::Drive(late, nullptr);
    EXPECT_EQ(late->State(), 3);
    // A missing one fails at once; asking for it in the dependency form fails the asker.
    vesk::SharedResource* asker = vesk::GetOrCreateResource(vesk::SharedResource::Data, nullptr, "asker", "asker");
    vesk::SharedResource* missing = vesk::GetOrCreateResource(vesk::SharedResource::Data, nullptr, "missing", "m");
    vesk::SharedResource::Drive(missing, nullptr);
    EXPECT_EQ(missing->State(), 3);
    // Names asker as the resource on whose behalf the next request is made. As the wanted resource
    // is already in state 3, the request returns null, fails asker and counts one step of
    // progress.
    vesk::DriverRecord d{nullptr, asker, 0};
    EXPECT_EQ(vesk::GetOrCreateResource(vesk::SharedResource::Data, &d, "missing", "m"), nullptr);
    EXPECT_EQ(asker->ownState, 3);
    EXPECT_EQ(d.progress, 1u);
    // The refused request handed out no reference, so there is one release for each of the three
    // plain requests.
    for (vesk::SharedResource* r : {late, asker, missing}) r->Release();
}

TEST_F(SharedResources, AReadyUrlIsDeliveredDuringTheOpenAndItsBytesGoBack) {
    files.bytes["note.txt"] = "note=ready&other=1";
    vesk::Player p;
    const std::vector<uint8_t> movie = Loading("note.txt");
    ASSERT_GE(p.LoadMovie(movie.data(), uint32_t(movie.size()), 0), 0);
    // Of "note=ready&other=1" the part up to the & becomes the variable note.
    EXPECT_EQ(Note(p), u"ready") << "delivered inside the movie's first frame";
    EXPECT_EQ(vesk::UrlKeysHeld(), 0u) << "the core gave the bytes back";
    EXPECT_TRUE(p.context->streams.streams.Empty());
    // The entry has to be gone for the count further down: the next player then needs a fresh
    // load, which makes opened 2 and not 1.
    EXPECT_EQ(vesk::FindResource(vesk::SharedResource::Data, "note.txt"), nullptr) << "nothing holds it now";
    // Two players waiting at once share one load.
    files.asynchronous = true;
    vesk::Player a, b;
    ASSERT_GE(a.LoadMovie(movie.data(), uint32_t(movie.size()), 0), 0);
    // The first player's stream is still waiting and keeps the resource registered, so this player
    // joins it and does not open the file again.
    ASSERT_GE(b.LoadMovie(movie.data(), uint32_t(movie.size()), 0), 0);
    files.done = true;
    // Each player takes the shared bytes in its own advance, so both must be advanced before their
    // variables can be read.
    EXPECT_EQ(a.Advance(1000, 0, 0), 0);
    EXPECT_EQ(b.Advance(1000, 0, 0), 0);
    EXPECT_EQ(Note(a), u"ready");
    EXPECT_EQ(Note(b), u"ready");
    EXPECT_EQ(files.opened, 2) << "one load for the first player, one for both others";
    EXPECT_EQ(vesk::UrlKeysHeld(), 0u);
}

TEST_F(SharedResources, APendingUrlWaitsForAdvancesAndEndsWithItsMovie) {
    files.bytes["slow.txt"] = "note=late";
    files.asynchronous = true;
    vesk::Player p;
    const std::vector<uint8_t> movie = Loading("slow.txt");
    ASSERT_GE(p.LoadMovie(movie.data(), uint32_t(movie.size()), 0), 0);
    ASSERT_EQ(p.context->streams.streams.Size(), 1u);
    // The load is not done, so this advance leaves the stream open and the variable unset.
    EXPECT_EQ(p.Advance(1000, 0, 0), 0);
    EXPECT_EQ(Note(p), u"<none>");
    files.done = true;
    EXPECT_EQ(p.Advance(1000, 0, 0), 0);
    EXPECT_EQ(Note(p), u"late");
    EXPECT_TRUE(p.context->streams.streams.Empty());
    // A failed load ends its stream; an unloaded movie ends what still waits.
    files.bytes["fail.txt"] = "note=never";
    files.done = false;
    const std::vector<uint8_t> failing = Loading("fail.txt");
    ASSERT_GE(p.LoadMovie(failing.data(), uint32_t(failing.size()), 0), 0);
    // done stays false, so it is the failure answer alone that ends the stream.
    files.failLater = true;
    EXPECT_EQ(p.Advance(1000, 0, 0), 0);
    EXPECT_TRUE(p.context->streams.streams.Empty());
    EXPECT_EQ(Note(p), u"<none>");
    // Must be cleared before the next movie loads, or its stream would end as failed and leave
    // nothing waiting for the unload.
    files.failLater = false;
    files.bytes["wait.txt"] = "note=x";
    const std::vector<uint8_t> waiting = Loading("wait.txt");
    ASSERT_GE(p.LoadMovie(waiting.data(), uint32_t(waiting.size()), 0), 0);
    ASSERT_EQ(p.context->streams.streams.Size(), 1u);
    vesk::SharedResource* r = p.context->streams.streams.begin()->value;
    // The pointer was borrowed from the stream's entry. Without a reference of its own, the test
    // could not look at the resource after the unload drops the stream's.
    r->AddRef();
    EXPECT_EQ(p.UnloadMovie(), 0);
    EXPECT_TRUE(p.context->streams.streams.Empty());
    EXPECT_EQ(r->refs.load(), 2) << "the request set still drives it, the stream let it go";
    r->Release();
}

TEST_F(SharedResources, TheResolverAndTheLoadModeChooseWhatAUrlLoads) {
    // Only the resolved name is registered, so a load under the plain name "pic" would fail. Empty
    // contents will do, as the image needs just a texture.
    files.bytes["res/pic"] = "";
    files.asynchronous = true;
    ImagePlayer p;
    p.mode = 0;
    const std::vector<uint8_t> movie = Loading("pic", 0x40);  // loadMovie into _root
    ASSERT_GE(p.LoadMovie(movie.data(), uint32_t(movie.size()), 0), 0);
    vesk::SharedResource* image = vesk::FindResource(vesk::SharedResource::ImageMovie, "res/pic");
    ASSERT_NE(image, nullptr);
    // Keeps the image alive past the advance below, where the stream ends and gives up its
    // reference.
    image->AddRef();
    // The name the movie asked for is kept beside the resolved name that the lookup uses.
    EXPECT_STREQ(image->sourceKey.Text(), "pic");
    EXPECT_EQ(vesk::FindResource(vesk::SharedResource::Data, "res/pic"), nullptr);
    ASSERT_EQ(p.context->streams.streams.Size(), 1u);
    // Loaded: a one-frame movie of the image's size. This core refuses to
    // load it into a clip, so the stream ends.
    files.done = true;
    // A single advance finishes the texture, builds the image movie and attempts the delivery.
    EXPECT_EQ(p.Advance(1000, 0, 0), 0);
    ExpectImageMovie(image, 64, 32);
    EXPECT_TRUE(p.context->streams.streams.Empty());
    image->Release();
    EXPECT_EQ(vesk::UrlKeysHeld(), 0u) << "a refused delivery gives its key back at once";
    // A refusing resolver opens nothing.
    ImagePlayer q;
    q.refuse = true;
    // Load counts a try even for an unknown name, so an unchanged count shows that no load was
    // attempted at all, not that one failed.
    const int opened = files.opened;
    const std::vector<uint8_t> other = Loading("other");
    // A refused name does not fail the movie that asked for it.
    ASSERT_GE(q.LoadMovie(other.data(), uint32_t(other.size()), 0), 0);
    EXPECT_EQ(files.opened, opened);
}

TEST_F(SharedResources, MoviesShareAFontEntryWhileEitherHoldsIt) {
    // The demo's font file, past its 32-byte resource header; its page by name.
    const std::vector<uint8_t> resource = qeltest::DemoUiFont(0x0F0013F0);
    files.bytes["demo"] = std::string(resource.begin() + 32, resource.end());
    // The page goes by the font id passed above, written as eight hex digits. A texture only needs
    // the name to exist.
    files.bytes["0F0013F0"] = "";
    files.bytes["broken"] = "not a font";
    vesk::Player p, q;
    swf::Movie still(8, 100, 100, 10);
    still.Do(swf::Actions().Op(swf::ActStop)).ShowFrame();
    const std::vector<uint8_t> movie = still.Build();
    Load(p, movie);
    Load(q, movie);
    // Loads are synchronous here, so the font and its page are ready on return. Each call also
    // gives the caller a reference, which is why a, b and again are all released below.
    vesk::Font* a = vesk::GetMovieFont(p.context->movie, "demo");
    vesk::Font* b = vesk::GetMovieFont(q.context->movie, "demo");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b) << "one entry for both movies";
    EXPECT_EQ(a->designHeight, 8);
    EXPECT_EQ(a->pages.size(), 1u);
    EXPECT_NE(a->pages[0], nullptr) << "its page loaded as a texture";
    vesk::Font* again = vesk::GetMovieFont(p.context->movie, "demo");
    EXPECT_EQ(again, a);
    const int opened = files.opened;
    EXPECT_EQ(opened, 2) << "the file and its page, once";
    // From here on the entry lives only through what the two movies hold, which the unloads below
    // test one at a time.
    for (vesk::Font* f : {a, b, again}) f->Release();
    EXPECT_EQ(vesk::GetMovieFont(p.context->movie, "broken"), nullptr);
    // Asked twice on purpose: the failure has to be remembered by the movie, so the file is opened
    // once for both calls.
    EXPECT_EQ(vesk::GetMovieFont(p.context->movie, "broken"), nullptr);
    EXPECT_EQ(files.opened, opened + 1) << "a failed font is not read again";
    EXPECT_NE(vesk::FindResource(vesk::SharedResource::FontKind, "demo"), nullptr);
    EXPECT_EQ(p.UnloadMovie(), 0);
    EXPECT_NE(vesk::FindResource(vesk::SharedResource::FontKind, "demo"), nullptr) << "the other movie holds it";
    EXPECT_EQ(q.UnloadMovie(), 0);
    EXPECT_EQ(vesk::FindResource(vesk::SharedResource::FontKind, "demo"), nullptr);
    EXPECT_EQ(vesk::FindResource(vesk::SharedResource::Data, "demo"), nullptr) << "the bytes went once parsed";
}

// Covers the small helpers that names and text go through, with their edge cases: null keys, bytes
// above 127, embedded zeros and buffers that are too small.
TEST(KitBase, CountedComparisonNamesHashAndBoundedCopies) {
    struct Compare {
        const char* a;
        const char* b;
        int32_t result;
    };
    // The first differing byte gives its difference, as in 'd' - 'c' = 1. When one text is the
    // start of the other, the result is exactly -1 or 1, whatever the next byte is.
    const Compare compares[] = {
        {"abc", "abc", 0}, {"abd", "abc", 1}, {"ab", "abc", -1}, {"abc", "ab", 1}, {"", "", 0}, {"", "a", -1},
        {"\x80", "a", -128 - 'a'},  // bytes as signed values
    };
    for (const Compare& c : compares)
        EXPECT_EQ(vesk::CompareCounted(c.a, uint32_t(strlen(c.a)), c.b, uint32_t(strlen(c.b))), c.result) << c.a << "|" << c.b;
    // A null key of length zero equals the empty text, so an unset key and an empty one match.
    EXPECT_TRUE(vesk::KeysEqual(nullptr, 0, "", 0));
    EXPECT_FALSE(vesk::KeysEqual(nullptr, 0, "a", 1));
    // The hash starts at zero and multiplies by 33 before adding each byte: 97 * 33 + 98 = 3299.
    EXPECT_EQ(vesk::NameHash("ab", 2), uint32_t('a' * 33 + 'b'));
    // The byte 0xFF counts as -1, which becomes all ones in 32 bits.
    EXPECT_EQ(vesk::NameHash("\xff", 1), 0xFFFFFFFFu) << "a byte above 127 counts as negative";
    struct Copy {
        const char16_t* source;
        uint32_t length, capacity, answer;
        std::u16string result;
    };
    // The capacity includes the terminator: 5 characters into 4 give 3 and a zero, and a capacity
    // of 1 leaves just the zero. A zero inside the source ends the copy early, so "he\0lo" answers
    // 2.
    const Copy copies[] = {
        {u"hello", 5, 10, 5, u"hello"}, {u"hello", 3, 10, 3, u"hel"}, {u"hello", 5, 4, 3, u"hel"},
        {u"he\0lo", 5, 10, 2, u"he"},   {u"hello", 5, 1, 0, u""},
    };
    for (const Copy& c : copies) {
        char16_t out[16];
        // Filled with a visible character, so a copy that forgot its terminator shows up as extra
        // # signs.
        std::fill(std::begin(out), std::end(out), u'#');
        EXPECT_EQ(vesk::BoundedCopy(out, c.source, c.length, c.capacity), c.answer);
        EXPECT_EQ(std::u16string(out), c.result);
    }
    char narrow[4];
    EXPECT_EQ(vesk::BoundedCopy(narrow, "PC and more", 11, sizeof narrow), 3u);
    EXPECT_STREQ(narrow, "PC ");
}

// Chunks of 3 bytes: reads across refills, little-endian values, the end.
class Chunked final : public vesk::ByteReader {
public:
    // bytes and next are declared further down but are initialised before this body runs, so
    // Refill already finds them set.
    explicit Chunked(std::vector<uint8_t> b) : bytes(std::move(b)) { Refill(); }
    int refills = 0;

protected:
    void Refill() override {
        ++refills;
        // next never passes the end, so the subtraction cannot wrap. Nine bytes come as 3, 3, 3
        // and then 0, and the empty chunk is how the reader learns that the data has ended.
        const size_t n = std::min<size_t>(3, bytes.size() - next);
        at_ = bytes.data() + next;
        left_ = uint32_t(n);
        next += n;
    }

private:
    std::vector<uint8_t> bytes;
    size_t next = 0;
};

TEST(KitBase, TheByteReaderReadsAcrossItsChunks) {
    Chunked r({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09});
    uint32_t u32 = 0;
    // Takes 01 02 03 from the first chunk and 04 from the second, lowest byte first.
    EXPECT_EQ(r.ReadU32(u32), 4u);
    EXPECT_EQ(u32, 0x04030201u);
    uint16_t u16 = 0;
    EXPECT_EQ(r.ReadU16(u16), 2u);
    EXPECT_EQ(u16, 0x0605u);
    // Skips 07, the first byte of the third chunk, leaving 08 and 09 for a read that asks for
    // four.
    EXPECT_EQ(r.Skip(1), 1u);
    uint8_t rest[4] = {};
    EXPECT_EQ(r.Read(rest, 4), 2u) << "the data ends";
    EXPECT_EQ(rest[0], 0x08);
    EXPECT_EQ(rest[1], 0x09);
    EXPECT_EQ(r.Read(rest, 0), 0u);
    // A null address counts as no data even though a length of 5 is given.
    vesk::MemoryReader m(nullptr, 5);
    EXPECT_EQ(m.ReadU8(rest[0]), 0u);
}

}  // namespace

// ---- device vertex buffers under the movie's release scopes ----

namespace {

// Keeps what the kit made, uploaded, drew and gave back.
class BufferRecorder final : public vesk::HostCallbacks {
public:
    // A released buffer is only marked, not freed, so that tests can still read its vertices and
    // compare its address with the recorded draws.
    struct Buffer {
        uint32_t count;
        std::vector<float> vertices;  // format 1: x, y, u, v
        bool released = false;
    };
    struct Draw {
        const Buffer* buffer;
        uint32_t first, count;
    };
    // Held by unique_ptr because the kit and the recorded draws keep raw addresses, which must not
    // move when the vector grows.
    std::vector<std::unique_ptr<Buffer>> made;
    std::vector<Draw> draws;
    int releases = 0;
    // A negative value makes the renderer refuse: the call is still counted, but the buffer stays
    // live.
    int32_t releaseAnswer = 0;

    void* CreateVertexBuffer(uint32_t count, uint32_t format, uint32_t& bytes) override {
        // Tells the kit the size in bytes; the tests compare the player's use count with it, at 16
        // bytes a vertex in format 1.
        bytes = count * vesk::VertexSize(format);
        made.push_back(std::make_unique<Buffer>(Buffer{count, std::vector<float>(size_t(count) * 4), false}));
        return made.back().get();
    }
    int32_t ReleaseVertexBuffer(void* b) override {
        ++releases;
        if (releaseAnswer < 0) return releaseAnswer;
        static_cast<Buffer*>(b)->released = true;
        return 0;
    }
    int32_t UploadVertices(void* b, const void* data, uint32_t first, uint32_t count, uint32_t format) override {
        auto* buffer = static_cast<Buffer*>(b);
        // Refuses other formats and ranges beyond the buffer before copying, since the storage is
        // laid out as four floats a vertex.
        if (format != 1 || first + count > buffer->count) return -1;
        std::memcpy(buffer->vertices.data() + size_t(first) * 4, data, size_t(count) * 16);
        return 0;
    }
    int32_t DrawVertexBuffer(void* b, uint32_t first, uint32_t count, uint32_t, uint32_t) override {
        draws.push_back({static_cast<Buffer*>(b), first, count});
        return 0;
    }
    // Draws from memory succeed but are not recorded, so draws lists only what came out of device
    // buffers.
    int32_t DrawVertices(const void*, uint32_t, uint32_t, uint32_t) override { return 0; }
    int32_t SetColor(uint8_t, uint8_t, uint8_t, uint8_t) override { return 0; }
    int32_t SetTexture(vesk::HostTexture*, bool) override { return 0; }
    int32_t SetColorTransform(const vesk::ColorTransform8&, uint32_t) override { return 0; }
    int Live() const {
        int n = 0;
        for (const auto& b : made) n += b->released ? 0 : 1;
        return n;
    }
};

}  // namespace

// Adds a recording renderer and the demo's font to the shared fixture. Its loaders are still
// checked by the inherited TearDown.
class DeviceBuffers : public SharedResources {
protected:
    void SetUp() override {
        // The base comes first, as it points g_files at the script and starts the kit.
        SharedResources::SetUp();
        const std::vector<uint8_t> resource = qeltest::DemoUiFont(0x0F0013F0);
        files.bytes["demo"] = std::string(resource.begin() + 32, resource.end());
        files.bytes["0F0013F0"] = "";
    }
    // A text field of four glyphs in the demo's font, named "field".
    static std::vector<uint8_t> Field() {
        swf::Movie m(8, 200, 100, 10);
        m.DeviceFont(1, "demo");
        m.Text(2, swf::EditText{0, 3000, 0, 600, 1, 240, 0xFFFFFFFF, "", "ABCD", true});
        m.Place(1, 2, 0, 0, "field").Do(swf::Actions().Op(swf::ActStop)).ShowFrame();
        return m.Build();
    }
    // The renderer and the buffer settings are in place before the movie loads, so its first text
    // run already goes to a device buffer. A failed ASSERT returns from this helper only, which is
    // why callers wrap it in ASSERT_NO_FATAL_FAILURE.
    void Start(vesk::Player& p, const std::vector<uint8_t>& movie = Field()) {
        ASSERT_EQ(p.SetRenderer(&recorder), 0);
        ASSERT_EQ(p.SetHostVertexBuffers(true), 0);
        // Low enough for the small test content: the field's four glyphs make 24 vertices, and a
        // plain rectangle's 6 just reach it.
        ASSERT_EQ(p.SetHostVertexThreshold(6), 0);
        Load(p, movie);
        // The font is ready after the advance that drives its request.
        for (int i = 0; i < 4 && recorder.made.empty(); ++i) {
            ASSERT_GE(p.Advance(1000, 0, 0), 0);
            ASSERT_GE(p.Render(), 0);
        }
        ASSERT_EQ(recorder.made.size(), 1u) << "the field's run in one buffer";
    }
    BufferRecorder recorder;
};

// The core lets the field's buffer go when a host call changes its text,
// outside any scope: it waits for the movie's next render, render-cache
// flush or end, and its bytes leave the device count only when the
// renderer takes it back.
TEST_F(DeviceBuffers, ABufferLetGoOutsideAScopeWaitsForTheNext) {
    struct Case {
        const char* what;
        int32_t (*scope)(vesk::Player&);
        int32_t releaseAnswer;
        int liveAfter;  // the new text's buffer, made by a render
    } cases[] = {
        {"the next render", [](vesk::Player& p) { return p.Render(); }, 0, 1},
        {"a render-cache flush", [](vesk::Player& p) { return p.FlushRenderCache(0); }, 0, 0},
        {"the movie's end", [](vesk::Player& p) { return p.UnloadMovie(); }, 0, 0},
        {"a refused release", [](vesk::Player& p) { return p.Render(); }, -1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous round's player ended with the loop body, so nothing still points at the
        // buffers that this assignment destroys.
        recorder = BufferRecorder{};
        vesk::Player p;
        ASSERT_NO_FATAL_FAILURE(Start(p));
        // Four glyphs of two triangles each, at 16 bytes a vertex: 384 bytes.
        const uint32_t bytes = 4 * 6 * 16;
        EXPECT_EQ(p.context->inUse[0], bytes);
        for (int i = 0; i < 3; ++i) ASSERT_GE(p.Render(), 0);
        EXPECT_EQ(recorder.made.size(), 1u) << "the field keeps its glyphs while its text stays";
        // One draw from the render inside Start and three from the loop above.
        EXPECT_EQ(recorder.draws.size(), 4u);
        vesk::ClipHandle field;
        field.Attach(&p, u"field");
        ASSERT_EQ(field.SetText(u"WXYZ"), 0);
        EXPECT_EQ(recorder.releases, 0) << "no scope is open";
        EXPECT_EQ(p.context->inUse[0], bytes);
        // Set only now, so that the refusal meets the old text's buffer and nothing earlier.
        recorder.releaseAnswer = c.releaseAnswer;
        ASSERT_GE(c.scope(p), 0);
        EXPECT_EQ(recorder.releases, 1);
        EXPECT_EQ(recorder.Live(), c.liveAfter);
        // A normal render swaps old for new and leaves 384 bytes. After a refusal both buffers
        // count, which makes 768, and a flush or unload leaves none.
        EXPECT_EQ(p.context->inUse[0], bytes * uint32_t(c.liveAfter));
        field.Release();
    }
}

// The core lets a field's font go as the timeline removes the field, in a
// tick: the font keeps that reference until the movie's next render,
// render-cache flush or end, as its page textures may go with it.
TEST_F(DeviceBuffers, AFontLetGoOutsideAScopeWaitsForTheNext) {
    swf::Movie m(8, 200, 100, 10);
    m.DeviceFont(1, "demo");
    m.Text(2, swf::EditText{0, 3000, 0, 600, 1, 240, 0xFFFFFFFF, "", "ABCD", true});
    m.Place(1, 2, 0, 0, "field").ShowFrame();
    // The stop keeps the playhead on the second frame; looping back to the first would place the
    // field again.
    m.Remove(1).Do(swf::Actions().Op(swf::ActStop)).ShowFrame();
    const std::vector<uint8_t> movie = m.Build();
    struct Case {
        const char* what;
        int32_t (*scope)(vesk::Player&);
        int32_t countAfter;  // the test's own reference, the registry's while the movie holds it
    } cases[] = {
        {"the next render", [](vesk::Player& p) { return p.Render(); }, 2},
        {"a render-cache flush", [](vesk::Player& p) { return p.FlushRenderCache(0); }, 2},
        {"the movie's end", [](vesk::Player& p) { return p.UnloadMovie(); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        recorder = BufferRecorder{};
        vesk::Player p;
        ASSERT_NO_FATAL_FAILURE(Start(p, movie));
        // This call adds the test's own reference, which keeps the font readable after the movie
        // has ended.
        vesk::Font* font = vesk::GetMovieFont(p.context->movie, "demo");
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->Count(), 3) << "the registry's, the core's and ours";
        // Long enough to reach the second frame, where the field is removed; the short advances in
        // Start stay on the first.
        ASSERT_GE(p.Advance(100000, 0, 0), 0);
        EXPECT_EQ(recorder.releases, 0) << "the field went outside any scope";
        EXPECT_EQ(font->Count(), 3) << "its font waits too";
        ASSERT_GE(c.scope(p), 0);
        EXPECT_EQ(recorder.releases, 1);
        // A render or a flush drops the core's reference, 3 to 2. The movie's end drops the
        // registry's too and leaves just the test's.
        EXPECT_EQ(font->Count(), c.countAfter);
        font->Release();
    }
}

// Over the player's device vertex budget, a shape the render no longer
// draws gives its buffer back in that render; within it, the buffer stays.
TEST_F(DeviceBuffers, OverTheDeviceBudgetAShapeNoLongerDrawnGivesItsBufferBack) {
    swf::Movie m(8, 200, 100, 10);
    // Each rectangle becomes two triangles, so 6 vertices and 96 bytes, 192 for both shapes.
    m.Shape(1, {{{{0, 0}, {200, 0}, {200, 200}, {0, 200}}, 0xFF0000FF}});
    m.Shape(2, {{{{0, 0}, {100, 0}, {100, 100}, {0, 100}}, 0x00FF00FF}});
    m.Place(1, 1, 0, 0, "kept").Place(2, 2, 300, 0, "gone").ShowFrame();
    m.Remove(2).Do(swf::Actions().Op(swf::ActStop)).ShowFrame();
    const std::vector<uint8_t> movie = m.Build();
    const struct {
        const char* what;
        uint32_t budget;
        int releases;
    } cases[] = {
        {"within the budget", 262144, 0},
        {"over the budget", 64, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        recorder = BufferRecorder{};
        vesk::Player p;
        ASSERT_EQ(p.SetRenderer(&recorder), 0);
        ASSERT_EQ(p.SetHostVertexBuffers(true), 0);
        ASSERT_EQ(p.SetHostVertexThreshold(6), 0);
        // The budget of 64 is less than a single buffer's 96 bytes, so the player stays over it
        // even after one goes.
        ASSERT_EQ(p.SetMemoryBudget(0, c.budget), 0);
        Load(p, movie);
        ASSERT_GE(p.Render(), 0);
        ASSERT_EQ(recorder.made.size(), 2u) << "a buffer a shape";
        // Being over the budget is not enough: a shape drawn in this render keeps its buffer, even
        // at 192 bytes against 64.
        EXPECT_EQ(recorder.releases, 0) << "both drawn";
        ASSERT_GE(p.Advance(100000, 0, 0), 0);
        ASSERT_GE(p.Render(), 0);
        EXPECT_EQ(recorder.releases, c.releases);
        // The kept shape's buffer survives in both rows, although in the second it alone still
        // exceeds the budget.
        EXPECT_EQ(recorder.Live(), 2 - c.releases);
        EXPECT_EQ(p.context->inUse[0], uint32_t(2 - c.releases) * 6 * 16);
    }
}

// A run split at the vertex limit rounded down to whole triangles: its
// quads uploaded whole, its memory copy gone, each group drawn on across
// buffer ends, and its buffers held to the movie's next render.
TEST_F(DeviceBuffers, ATextRunSplitsAtTheVertexLimitAndDrawsAcrossBufferEnds) {
    vesk::Player p;
    ASSERT_EQ(p.SetRenderer(&recorder), 0);
    ASSERT_EQ(p.SetHostVertexBuffers(true), 0);
    ASSERT_EQ(p.SetHostVertexThreshold(6), 0);
    swf::Movie still(8, 100, 100, 10);
    still.Do(swf::Actions().Op(swf::ActStop)).ShowFrame();
    Load(p, still.Build());
    // 14 is not a multiple of 3, so the buffers hold 12. The five glyphs' 30 vertices then split
    // into 12, 12 and 6.
    p.context->vertexLimit = 14;
    vesk::HostTexture pages[2];  // in this order in the run's map
    vesk::Font f;
    f.designHeight = 8;
    f.pageCount = 2;
    f.pages = {&pages[0], &pages[1]};
    // Glyph 65 lies on page 0 and glyph 66 on page 1, so the run has two texture groups that must
    // be drawn separately.
    f.glyphs = {{65, 0, 0, 0, 0.25f, 0.5f, 0, 0, 6, 8}, {66, 1, 0.5f, 0, 1, 0.5f, 0, 0, 6, 8}};
    const uint8_t white[4] = {255, 255, 255, 255};
    // Three glyphs of the first page and two of the second give groups of 18 and 12 vertices, so
    // neither group ends where a buffer does.
    auto fill = [](vesk::TextRun* run) {
        for (int i = 0; i < 3; ++i) vesk::AddGlyph(run, 65, float(i * 40), 0);
        for (int i = 0; i < 2; ++i) vesk::AddGlyph(run, 66, float(i * 40), 40);
        vesk::BuildText(run, 0, 1000, false);
    };
    // The same glyphs in memory (two glyphs are below the threshold of 6 x 2).
    vesk::TextObject plain;
    vesk::TextRun* memory = vesk::AddTextRun(&plain, &f, 8, white, 5);
    ASSERT_NE(memory, nullptr);
    fill(memory);
    ASSERT_EQ(memory->vertices.size(), 30u * 4);

    auto* text = new vesk::TextObject;
    // Ties the text to the player's movie, which is where the run gets its renderer, vertex limit
    // and byte count. It must be set before the run is added.
    text->state = &p.context->movie->render;
    // The buffers are made here, sized from the glyph count of 5, before a single glyph is added.
    vesk::TextRun* run = vesk::AddTextRun(text, &f, 8, white, 5);
    ASSERT_NE(run, nullptr);
    ASSERT_EQ(recorder.made.size(), 3u);
    EXPECT_EQ(recorder.made[0]->count, 12u);
    EXPECT_EQ(recorder.made[1]->count, 12u);
    EXPECT_EQ(recorder.made[2]->count, 6u);
    EXPECT_EQ(p.context->inUse[0], 30u * 16);
    fill(run);
    EXPECT_TRUE(run->vertices.empty()) << "the memory copy goes once uploaded";
    std::vector<float> uploaded;
    for (const auto& b : recorder.made) uploaded.insert(uploaded.end(), b->vertices.begin(), b->vertices.end());
    // Joined end to end, the three buffers must equal the memory run, so the split neither drops,
    // repeats nor reorders a vertex.
    EXPECT_EQ(uploaded, std::vector<float>(memory->vertices.begin(), memory->vertices.end()));

    // The first group covers vertices 0 to 17: all of buffer 0 and the first 6 of buffer 1. The
    // second covers 18 to 29: the last 6 of buffer 1 and all of buffer 2. That makes four draws.
    vesk::DrawText(p.context->movie->render, text);
    struct Expected {
        size_t buffer;
        uint32_t first, count;
    } const expected[] = {{0, 0, 12}, {1, 0, 6}, {1, 6, 6}, {2, 0, 6}};
    ASSERT_EQ(recorder.draws.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(recorder.draws[i].buffer, recorder.made[expected[i].buffer].get()) << i;
        EXPECT_EQ(recorder.draws[i].first, expected[i].first) << i;
        EXPECT_EQ(recorder.draws[i].count, expected[i].count) << i;
    }
    // Allocated on the heap so that it can end here, before the render that opens the next release
    // scope.
    delete text;
    EXPECT_EQ(recorder.releases, 0) << "outside a scope";
    // The text no longer exists, so this render draws nothing of it; it only hands back the three
    // waiting buffers and clears their 480 bytes from the count.
    ASSERT_GE(p.Render(), 0);
    EXPECT_EQ(recorder.releases, 3);
    EXPECT_EQ(recorder.Live(), 0);
    EXPECT_EQ(p.context->inUse[0], 0u);
    f.pages.clear();  // the test's own textures
}
