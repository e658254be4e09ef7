// The XML savegame kind against hand-written sections, and the map images
// against PNG files assembled here chunk by chunk (zlib for the pixel data).

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "modules/io/Archive.h"
#include "modules/io/Documents.h"
#include "modules/io/PngMaps.h"
#include "modules/io/XmlArchive.h"
#include "temp_folder.h"

namespace TolmIO {
namespace {

TEST(XmlSectionTest, HandWrittenSectionsReadByName)
{
    XmlArchiveReader reader(nullptr, "");
    ASSERT_EQ(reader.LoadText("<TolmSavegame TolmVersion=\"249\">"
                              "<!--the player--><Player Name=\"h&#233;\" Level=\"3\" Level-0=\"4\" Level-1=\"5\""
                              " Speed=\"1.500000\" Mask=\"0xFF\" Count=\"12\" big_name=\"7\">"
                              "<Pos X=\"1\" Y=\"2\" Z=\"3\"/></Player>"
                              "<Player Level=\"9\"/>"
                              "<Items><Item A=\"1\"/><!--x--><Item A=\"2\"/></Items>"
                              "</TolmSavegame>"),
              kOk);
    EXPECT_EQ(reader.GetVersion(), 249u);
    std::string comment;
    ASSERT_EQ(reader.BeginObject("Player", &comment), kOk);
    EXPECT_EQ(comment, "the player");
    char16_t name[8] = {};
    ASSERT_EQ(reader.ReadWideString("Name", name, 8), kOk);
    EXPECT_EQ(std::u16string(name), u"h\u00e9");
    int32_t level = 0;
    for (int32_t expected : {3, 4, 5}) {
        ASSERT_EQ(reader.ReadInt("Level", &level), kOk);
        EXPECT_EQ(level, expected) << "same-named values come back in writing order";
    }
    EXPECT_EQ(reader.ReadInt("Level", &level), kNoAttribute);
    float speed = 0;
    uint32_t mask = 0, count = 0;
    int32_t spaced = 0;
    EXPECT_EQ(reader.ReadFloat("Speed", &speed), kOk);
    EXPECT_FLOAT_EQ(speed, 1.5f);
    EXPECT_EQ(reader.ReadUInt("Mask", &mask), kOk);
    EXPECT_EQ(mask, 0xFFu);
    EXPECT_EQ(reader.ReadUInt("Count", &count), kOk);
    EXPECT_EQ(count, 12u);
    EXPECT_EQ(reader.ReadInt("big name", &spaced), kOk) << "spaces are stored as underscores";
    float pos[3] = {};
    ASSERT_EQ(reader.ReadVector("Pos", pos), kOk);
    EXPECT_EQ(pos[2], 3.0f);
    EXPECT_EQ(reader.BeginObject("Missing", nullptr), kNoElement);
    ASSERT_EQ(reader.EndObject(), kOk);
    // The element read is gone: the same name finds the next one.
    ASSERT_EQ(reader.BeginObject("Player", nullptr), kOk);
    ASSERT_EQ(reader.ReadInt("Level", &level), kOk);
    EXPECT_EQ(level, 9);
    ASSERT_EQ(reader.EndObject(), kOk);
    EXPECT_EQ(reader.BeginObject("Player", nullptr), kNoElement);

    ASSERT_EQ(reader.BeginList("Items", "Item", nullptr), kOk);
    std::vector<int32_t> items;
    while (reader.NextListItem(nullptr) == kOk) {
        int32_t a = 0;
        EXPECT_EQ(reader.ReadInt("A", &a), kOk);
        items.push_back(a);
    }
    EXPECT_EQ(items, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(reader.EndList(), kOk);
    EXPECT_EQ(reader.BeginObject("Items", nullptr), kNoElement);
}

TEST(XmlSectionTest, BrokenNewerAndOverdeepFilesAreRefused)
{
    std::string deep = "<TolmSavegame TolmVersion=\"249\">";
    for (int i = 0; i < 5000; ++i)
        deep += "<a>";
    // Deep enough to run the parser's recursion off the stack, each level
    // hiding its nesting from a count of tags that reads like a text search.
    const auto nested = [](const std::string& level) {
        std::string text = "<TolmSavegame>";
        for (int i = 0; i < 200000; ++i)
            text += level;
        return text;
    };
    struct Case {
        const char* what;
        std::string text;
        int32_t result;
    } cases[] = {
        {"version 250", "<TolmSavegame TolmVersion=\"250\"/>", kNewerVersion},
        {"no version", "<TolmSavegame/>", kOk},
        {"another root", "<Savegame TolmVersion=\"249\"/>", kCannotOpen},
        {"not XML", "<TolmSavegame TolmVersion=", kCannotOpen},
        {"nested beyond the limit", deep, kCannotOpen},
        {"'/>' in values", nested("<a x=\"/>\">"), kCannotOpen},
        {"'/>' in text", nested("<a>/>"), kCannotOpen},
        {"closings in declarations' values", nested("<a><?xml version=\"></a>\"?>"), kCannotOpen},
        {"closings taken by a lead byte in text", nested("<a>\xC3</a>"), kCannotOpen},
        {"a quote taken by a lead byte", nested("<a x=\"\xE2\"/>\">"), kCannotOpen},
        {"a comment's end taken by a lead byte", nested("<a><!--\xC3--></a>-->"), kCannotOpen},
        {"a lead byte at the very end", "<TolmSavegame a=\"\xF0", kCannotOpen},
    };
    for (const Case& c : cases) {
        XmlArchiveReader reader(nullptr, "");
        EXPECT_EQ(reader.LoadText(c.text), c.result) << c.what;
    }
}

// The nesting count follows the parser's reading of markup, so that what
// it lets through never nests deeper than the limit.
TEST(XmlSectionTest, NestingIsCountedAsTheParserReadsTheMarkup)
{
    struct Case {
        const char* text;
        int limit;
        bool within;
    } cases[] = {
        {"<a><b/><c></c></a>", 2, true},
        {"<a><b><c/></b></a>", 2, false},
        {"<a><b x='</b>'><c>", 2, false},
        {"<a><b x=\"/>\"><c>", 2, false},
        {"<a>/></a><b>", 1, true},
        {"<a><!-- <b><c> --></a>", 1, true},
        {"<a><![CDATA[<b><c>]]></a>", 1, true},
        {"<a><!x \"></a><b>", 1, true},
        {"<a>\xC3</a><b>", 1, false},
        {"<a>\xC1</a><b>", 1, true},
        {"<a>\xF5</a><b>", 1, true},
        {"<a><?xml version=\"></a>\"?><b>", 1, false},
        {"<a><?xml other=\"></a><b>", 1, true},
        {"</a></a><a><b>", 1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(XmlNestingWithin(c.text, c.limit), c.within) << c.text;
}

// Closing an object while a list's item is current leaves the item in its
// list: the parser's document is never asked to drop another's child.
TEST(XmlSectionTest, EndingAnObjectInsideAListItemKeepsTheReaderUsable)
{
    XmlArchiveReader reader(nullptr, "");
    ASSERT_EQ(reader.LoadText("<TolmSavegame><a><a><b V=\"1\"/></a></a><c V=\"2\"/></TolmSavegame>"), kOk);
    char name[16];
    ASSERT_EQ(reader.BeginAnyObject(name, sizeof name, nullptr), kOk);
    ASSERT_EQ(reader.BeginList(name, "Item", nullptr), kOk);
    ASSERT_EQ(reader.NextListItem(nullptr), kOk);
    EXPECT_EQ(reader.EndObject(), kOk);
    EXPECT_EQ(reader.EndList(), kOk);
    ASSERT_EQ(reader.BeginObject("c", nullptr), kOk);
    int32_t v = 0;
    EXPECT_EQ(reader.ReadInt("V", &v), kOk);
    EXPECT_EQ(v, 2);
}

TEST(XmlSectionTest, WriterNumbersRepeatedNamesAndStopsAt500)
{
    XmlArchiveWriter writer(nullptr, "x.xml");
    EXPECT_EQ(writer.Text(), "<TolmSavegame TolmVersion=\"249\" />\n") << "a new section";
    std::string note = "note";
    writer.BeginObject("", &note);
    for (int i = 0; i < 503; ++i)
        writer.WriteInt("v", i);
    writer.WriteUInt("h", 255, true);
    writer.WriteFloat("f", 0.25f);
    writer.WriteWideString("my name", u"\u00e9");
    writer.EndObject();
    const std::string text = writer.Text();
    EXPECT_NE(text.find("<!--note-->"), std::string::npos);
    EXPECT_NE(text.find("<default-name v=\"0\" v-0=\"1\""), std::string::npos) << text.substr(0, 200);
    EXPECT_NE(text.find("v-499=\"500\" v-500=\"502\""), std::string::npos) << "the 500th is replaced";
    EXPECT_NE(text.find("h=\"0xFF\" f=\"0.250000\" my_name=\"\xc3\xa9\""), std::string::npos);
    EXPECT_EQ(writer.WriteWords("w", nullptr, 0), kNotAvailable);
}

TEST(XmlSectionTest, SavedSectionsReplaceWholeFilesAndRefuseReadOnlyOnes)
{
    hv::common::testing::TempFolder folder;
    const std::string path = folder.Path() + "MainFile.xml";
    XmlArchiveWriter writer(nullptr, path);
    writer.BeginObject("A", nullptr);
    writer.WriteInt("x", 1);
    writer.EndObject();
    ASSERT_EQ(writer.Save(0), kOk);
    XmlArchiveReader reader(nullptr, path);
    ASSERT_EQ(reader.Load(0), kOk);
    int32_t x = 0;
    ASSERT_EQ(reader.BeginObject("A", nullptr), kOk);
    EXPECT_EQ(reader.ReadInt("x", &x), kOk);
    EXPECT_EQ(x, 1);
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    EXPECT_EQ(writer.CheckWritable(), kReadOnly);
    EXPECT_EQ(writer.Save(0), kReadOnly);
    chmod(path.c_str(), 0644);
    XmlArchiveReader missing(nullptr, folder.Path() + "none.xml");
    EXPECT_EQ(missing.Load(0), kCannotOpen);
}

// ---- map images ----

void PutBE(std::vector<uint8_t>& b, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(uint8_t(v >> s));
}

// A PNG file from its chunks: rows as given (filter 0 each), zlib's own
// compress for the data.
std::vector<uint8_t> MakePng(uint32_t width, uint32_t height, uint8_t depth, uint8_t colour,
                             const std::vector<std::vector<uint8_t>>& rows)
{
    std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto chunk = [&](const char* type, const std::vector<uint8_t>& data) {
        PutBE(file, static_cast<uint32_t>(data.size()));
        std::vector<uint8_t> typed(type, type + 4);
        typed.insert(typed.end(), data.begin(), data.end());
        file.insert(file.end(), typed.begin(), typed.end());
        PutBE(file, static_cast<uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
    };
    std::vector<uint8_t> header;
    PutBE(header, width);
    PutBE(header, height);
    header.insert(header.end(), {depth, colour, 0, 0, 0});
    chunk("IHDR", header);
    std::vector<uint8_t> raw;
    for (const auto& row : rows) {
        raw.push_back(0);
        raw.insert(raw.end(), row.begin(), row.end());
    }
    uLongf size = compressBound(raw.size());
    std::vector<uint8_t> packed(size);
    compress(packed.data(), &size, raw.data(), raw.size());
    packed.resize(size);
    chunk("IDAT", packed);
    chunk("IEND", {});
    return file;
}

// Records what the maps hand over.
struct FakeSimulation final : SimulationAccess {
    void CopyMap(int32_t, int32_t type, void* destination) override
    {
        std::memcpy(destination, source.data(), std::min(source.size(), size_t{ElementBytes(type)} * elements));
    }
    void SetMap(int32_t key, int32_t type, const void* block) override
    {
        setKey = key;
        setType = type;
        const auto* b = static_cast<const uint8_t*>(block);
        const size_t bytes = size_t{ElementBytes(type)} * elements;
        got.assign(b, b + std::min<size_t>(16, bytes));
        last.assign(b + bytes - 4, b + bytes);
    }
    // Elements of the blocks handed over.
    size_t elements = 262144;
    uint32_t* MapStoreData(int32_t) override { return nullptr; }
    std::vector<uint8_t> source;
    int32_t setKey = -1, setType = -1;
    std::vector<uint8_t> got, last;
};

class PngMapTest : public ::testing::Test {
protected:
    void SetUp() override { SetSimulationAccess(&simulation); }
    void TearDown() override { SetSimulationAccess(nullptr); }
    void Put(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        std::ofstream(folder.Path() + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    hv::common::testing::TempFolder folder;
    FakeSimulation simulation;
};

TEST_F(PngMapTest, ImagesAreBottomUpBigEndianAndRgbaInMemoryOrder)
{
    // 16-bit greyscale: the last image row is the map's first; samples are
    // big-endian in the file and come out in memory order.
    std::vector<std::vector<uint8_t>> rows(512, std::vector<uint8_t>(1024, 0));
    rows[511][0] = 0x01;
    rows[511][1] = 0x02;
    rows[0][1022] = 0xAB;
    rows[0][1023] = 0xCD;
    Put("WaterOutFluxLeft.png", MakePng(512, 512, 16, 0, rows));
    ASSERT_EQ(ReadPngSimulationMap(folder.Path(), 12, 4), kOk);
    EXPECT_EQ(simulation.setKey, 12);
    EXPECT_EQ(simulation.got[0], 0x02);
    EXPECT_EQ(simulation.got[1], 0x01);
    EXPECT_EQ(simulation.last[2], 0xCD);
    EXPECT_EQ(simulation.last[3], 0xAB);
    // Offered for a 32-bit map, it is taken as 16-bit.
    ASSERT_EQ(ReadPngSimulationMap(folder.Path(), 12, 7), kOk);
    EXPECT_EQ(simulation.setType, 4);

    std::vector<std::vector<uint8_t>> rgba(512, std::vector<uint8_t>(2048, 0));
    rgba[511][0] = 0x11;
    rgba[511][1] = 0x22;
    rgba[511][2] = 0x33;
    rgba[511][3] = 0x44;
    Put("WaterHeight.png", MakePng(512, 512, 8, 6, rgba));
    ASSERT_EQ(ReadPngSimulationMap(folder.Path(), 7, 7), kOk);
    EXPECT_EQ(simulation.got, (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    // Our writer's images read back the same.
    simulation.source.assign(4 * 262144, 0);
    simulation.source[0] = 0x02;
    simulation.source[1] = 0x01;
    ASSERT_EQ(WritePngSimulationMap(folder.Path(), 13, 4, 0), kOk);
    PngPixels image;
    ASSERT_TRUE(PngImage::Read(folder.Path() + "WaterOutFluxRight.png", image));
    EXPECT_EQ(image.bitDepth, 16);
    EXPECT_EQ(image.bytes[0], 0x01) << "big-endian in the file";
    EXPECT_EQ(image.bytes[1], 0x02);
    // An image that cannot be stored is a failed save, not a silent gap.
    EXPECT_EQ(WritePngSimulationMap(folder.Path() + "no/such/", 13, 4, 0), kCannotOpen);
    simulation.elements = 16;
    EXPECT_EQ(WritePngMap(folder.Path() + "no/such/", "M", 1, 1, 1, 2, 2), kCannotOpen);
    EXPECT_EQ(WritePngSimulationMap(folder.Path(), 13, 2, 0), kBadMapType);
}

TEST_F(PngMapTest, WrongShapesAndBrokenFilesAnswerTwoAndLeaveTheMap)
{
    std::vector<std::vector<uint8_t>> grey8(512, std::vector<uint8_t>(512, 1));
    std::vector<std::vector<uint8_t>> half(512, std::vector<uint8_t>(256, 1));
    Put("Ganja.png", MakePng(512, 512, 8, 0, grey8));
    Put("SedimentQuantity.png", MakePng(256, 512, 8, 0, half));
    std::vector<uint8_t> cut = MakePng(512, 512, 8, 0, grey8);
    cut.resize(cut.size() / 2);
    Put("GanjaRandom.png", cut);
    std::vector<uint8_t> corrupt = MakePng(512, 512, 8, 0, grey8);
    corrupt[40] ^= 0xFF;
    Put("GanjaTime.png", corrupt);
    Put("GanjaFire.png", {'n', 'o', 't', ' ', 'p', 'n', 'g', '!', '!'});

    struct Case {
        int32_t key, type, result;
    } cases[] = {
        {11, 1, kOk},         // 8-bit for an 8-bit map
        {11, 4, kCannotOpen}, // 8-bit for a 16-bit map
        {10, 7, kCannotOpen}, // 256 x 512
        {21, 1, kCannotOpen}, // cut short
        {18, 4, kCannotOpen}, // a damaged chunk
        {19, 4, kCannotOpen}, // no PNG at all
        {14, 4, kCannotOpen}, // no file
    };
    for (const Case& c : cases) {
        simulation.setKey = -1;
        EXPECT_EQ(ReadPngSimulationMap(folder.Path(), c.key, c.type), c.result) << c.key << " " << c.type;
        EXPECT_EQ(simulation.setKey, c.result == kOk ? c.key : -1) << c.key;
    }
    // A map of the caller's size takes only images of that size.
    Put("Small.png", MakePng(4, 2, 8, 0, {{1, 2, 3, 4}, {5, 6, 7, 8}}));
    simulation.elements = 8;
    EXPECT_EQ(ReadPngMap(folder.Path(), "Small", 3, 2, 1, 0), kOk);
    EXPECT_EQ(simulation.got[0], 5) << "bottom-up";
    EXPECT_EQ(ReadPngMap(folder.Path(), "Small", 3, 1, 1, 0), kCannotOpen);
    EXPECT_EQ(ReadPngMap(folder.Path(), "Absent", 3, 1, 1, 1), kOk) << "skipped";
}

TEST_F(PngMapTest, AnXmlSavegameFolderRoundTripsWithItsImages)
{
    hv::common::testing::TempFolder saves;
    simulation.source.assign(4 * 262144, 7);
    const std::string main = saves.Path() + "world/MainFile.xml";
    std::filesystem::create_directories(saves.Path() + "world");
    {
        SaveDocument document(0);
        InstallXmlArchives();
        ASSERT_EQ(document.OpenMain((saves.Path() + "world").c_str(), 0), kOk);
        EXPECT_FALSE(document.IsBinaryDocument());
        ASSERT_EQ(document.SaveGame(), kOk);
        ASSERT_EQ(document.SaveAll(0), kOk);
    }
    EXPECT_TRUE(std::filesystem::exists(main));
    for (const char* image : {"TerrainSurfaceHeight", "WaterHeight", "SoftGroundQuantity", "SedimentQuantity", "Ganja",
                              "WaterOutFluxDown", "GanjaTime", "GanjaFire", "GanjaRandom"})
        EXPECT_TRUE(std::filesystem::exists(saves.Path() + "world/" + image + ".png")) << image;
    LoadDocument load(0);
    simulation.setKey = -1;
    EXPECT_EQ(load.LoadGame((saves.Path() + "world").c_str(), 0, 0), kOk);
    EXPECT_EQ(simulation.setKey, 21) << "the last map read";
}

// A section's images replace their old ones with its file, at its save: a
// section never saved leaves the old images as they were.
TEST_F(PngMapTest, ASectionsImagesReplaceTheirsOnlyWithItsSave)
{
    hv::common::testing::TempFolder saves;
    int32_t key = 0;
    while (key < 64 && SimulationMapName(key) == nullptr)
        ++key;
    ASSERT_LT(key, 64);
    const std::string image = saves.Path() + SimulationMapName(key) + ".png";
    auto bytes = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    simulation.source.assign(4 * 262144, 7);
    ASSERT_EQ(WritePngSimulationMap(saves.Path(), key, 1, 0), kOk);
    const std::vector<uint8_t> old = bytes(image);
    simulation.source.assign(4 * 262144, 9);
    {
        XmlArchiveWriter unsaved(nullptr, saves.Path() + "MainFile.xml");
        ASSERT_EQ(unsaved.WriteSimulationMap(key, 1, 0), kOk);
        EXPECT_EQ(bytes(image), old) << "not before the save";
    }
    EXPECT_EQ(bytes(image), old) << "never saved";
    EXPECT_FALSE(std::filesystem::exists(image + ".tmp"));
    XmlArchiveWriter saved(nullptr, saves.Path() + "MainFile.xml");
    ASSERT_EQ(saved.WriteSimulationMap(key, 1, 0), kOk);
    ASSERT_EQ(saved.Save(0), kOk);
    EXPECT_NE(bytes(image), old);
}

} // namespace
} // namespace TolmIO
