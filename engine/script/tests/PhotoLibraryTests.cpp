// The photo functions run from assembled scripts: the store's records and
// settings, the capture request and the photo textures reached through
// checked handles.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/CheckedHandle.h"
#include "kernel/EngineKernel.h"
#include "render/materials/PhotoStore.h"
#include "render/device/Capture.h"
#include "script/vm/Photo.h"
#include "script/tests/LibraryCode.h"
#include "script/tests/ScriptTestKit.h"

namespace scrtest {
namespace {

// Every photo is 32 x 32 with three bytes equal to its id, so a check can tell from bytes[0] which
// photo a record came from.
void AddPhotos(std::initializer_list<int32_t> ids) {
    for (int32_t id : ids) {
        const uint8_t bytes[3] = {uint8_t(id), uint8_t(id), uint8_t(id)};
        PhotoStore_Add(PHOTO_GetStore(), id, 32, 32, 3, bytes);
    }
}

std::vector<int32_t> Ids() {
    std::vector<int32_t> ids;
    for (const PhotoRecord& r : PHOTO_GetStore()->records) ids.push_back(r.id);
    return ids;
}

// One script with its surroundings: before may be null and prepares the store ahead of the run,
// and check reads the store or the variables of the finished component.
struct Scenario {
    const char* name;
    std::function<void()> before;
    Code code;
    std::function<void(const SCR_Component*)> check;
};

class PhotoScriptTest : public ScriptTest {
protected:
    // Each scenario starts from an empty store with its default settings.
    void RunScenarios(const std::vector<Scenario>& scenarios) {
        // Programs are numbered from 1 and all of them are added before Open(); the second loop
        // runs them by the same i + 1.
        for (size_t i = 0; i < scenarios.size(); ++i) AddProgram(uint32_t(i + 1), scenarios[i].code);
        Open();
        for (size_t i = 0; i < scenarios.size(); ++i) {
            SCOPED_TRACE(scenarios[i].name);
            // The reset comes ahead of the set-up, or it would wipe the photos that before() has
            // just added.
            PHOTO_ResetStore();
            if (scenarios[i].before) scenarios[i].before();
            SCR_Component* c = Run(uint32_t(i + 1));
            // The null test comes first because faulted is read through the same pointer. A
            // failure leaves this helper at once, so the scenarios after it do not run.
            ASSERT_TRUE(c != nullptr && !c->faulted);
            scenarios[i].check(c);
        }
    }
};

TEST_F(PhotoScriptTest, StoreRecordsAndSettings) {
    RunScenarios({
        {"SetRect raises the sides to 32", nullptr, CallInts(8401, {0, 0, 10, 500}),
         [](const SCR_Component*) {
             const PhotoStore* s = PHOTO_GetStore();
             EXPECT_EQ(std::vector<int32_t>({s->rectX, s->rectY, s->rectWidth, s->rectHeight}),
                       std::vector<int32_t>({0, 0, 32, 500}));
         }},
        {"SetResolution takes powers of two", nullptr, CallInts(8402, {300, 100}),
         [](const SCR_Component*) {
             // Each side goes down to a power of two: 300 becomes 256 and 100 becomes 64.
             EXPECT_EQ(PHOTO_GetStore()->resolutionWidth, 256);
             EXPECT_EQ(PHOTO_GetStore()->resolutionHeight, 64);
         }},
        {"SetResolution(0, 0)", nullptr, CallInts(8402, {0, 0}),
         [](const SCR_Component*) {
             EXPECT_EQ(PHOTO_GetStore()->resolutionWidth, 0);
             EXPECT_EQ(PHOTO_GetStore()->resolutionHeight, 0);
         }},
        {"GetNextId", [] { AddPhotos({9, 1, 5}); },
         Cat({Assign(0, CallInts(8411, {1})), Assign(1, CallInts(8411, {9})), Assign(2, CallInts(8411, {-5}))}),
         [](const SCR_Component* c) {
             // The answer is the smallest id above the argument, whatever the order of adding: 5
             // after 1, 1 after -5, and -1 after 9, the highest.
             EXPECT_EQ(IntVar(c, 0), 5);
             EXPECT_EQ(IntVar(c, 1), -1);
             EXPECT_EQ(IntVar(c, 2), 1);
         }},
        {"Move replaces the destination", [] { AddPhotos({1, 2}); }, CallInts(8407, {1, 2}),
         [](const SCR_Component*) {
             // The arguments are destination and then source: photo 2 becomes photo 1, which the
             // byte value 2 shows, and id 2 is gone.
             ASSERT_EQ(Ids(), std::vector<int32_t>{1});
             EXPECT_EQ(PhotoStore_Find(PHOTO_GetStore(), 1)->bytes[0], 2);
         }},
        {"Move from a missing photo changes nothing", [] { AddPhotos({3}); }, CallInts(8407, {3, 7}),
         [](const SCR_Component*) { EXPECT_EQ(Ids(), std::vector<int32_t>{3}); }},
        {"Move onto its own id keeps the photo", [] { AddPhotos({4}); }, CallInts(8407, {4, 4}),
         [](const SCR_Component*) { EXPECT_EQ(Ids(), std::vector<int32_t>{4}); }},
        {"Copy needs both photos", [] { AddPhotos({1}); }, CallInts(8406, {1, 2}),
         [](const SCR_Component*) { EXPECT_EQ(Ids(), std::vector<int32_t>{1}); }},
        {"Copy keeps the destination's id and sides",
         [] {
             AddPhotos({1});
             const uint8_t longer[5] = {9, 9, 9, 9, 9};
             PhotoStore_Add(PHOTO_GetStore(), 2, 64, 48, 5, longer);
         },
         CallInts(8406, {2, 1}),
         [](const SCR_Component*) {
             // Copy takes the source first, the other way round from Move. Photo 2's five bytes
             // replace photo 1's three, while the width stays 32 and does not become 64.
             const PhotoRecord* r = PhotoStore_Find(PHOTO_GetStore(), 1);
             EXPECT_EQ(r->bytes, std::vector<uint8_t>(5, 9));
             EXPECT_EQ(r->width, 32u);
         }},
        {"SetMax drops the ids at or above it", [] { AddPhotos({3, 5, 8}); }, CallInts(8403, {5}),
         [](const SCR_Component*) {
             // The new limit is the first id that no longer fits: with 5, ids 5 and 8 go and 3
             // stays.
             EXPECT_EQ(Ids(), std::vector<int32_t>{3});
             EXPECT_EQ(PHOTO_GetStore()->capacity, 5u);
         }},
        {"Exist and Delete", [] { AddPhotos({3}); },
         Cat({Assign(0, CallInts(8404, {3})), Assign(1, CallInts(8404, {4})), CallInts(8405, {3}), Assign(2, CallInts(8404, {3}))}),
         [](const SCR_Component* c) {
             EXPECT_EQ(IntVar(c, 0), 1);
             EXPECT_EQ(IntVar(c, 1), 0);
             EXPECT_EQ(IntVar(c, 2), 0);
         }},
        {"GetData and NewPhoto", [] { PHOTO_GetStore()->lastTakenId = 12; },
         Cat({Assign(0, CallInts(8410, {0})), Assign(1, CallInts(8410, {1})), Assign(2, CallInts(8409, {}))}),
         [](const SCR_Component* c) {
             EXPECT_EQ(HDL_Resolve(WordVar(c, 0), HDL_Kind::PhotoStore), PHOTO_GetStore());
             EXPECT_EQ(IntVar(c, 1), 0);
             EXPECT_EQ(IntVar(c, 2), 12);
         }},
    });
}

TEST_F(PhotoScriptTest, AResetOfTheScriptSystemEmptiesTheStore) {
    RunScenarios({{"photos and settings, then a reset", [] { AddPhotos({1, 2}); }, CallInts(8401, {5, 6, 64, 64}),
                   [](const SCR_Component*) {
                       ASSERT_EQ(PHOTO_GetStore()->rectWidth, 64);
                       // The reset runs inside the check, after the script has changed the
                       // rectangle, so the values below are restored ones: rectX goes from 5 to -1
                       // and rectWidth from 64 to 256.
                       ENG_ResetGame(0);
                       EXPECT_TRUE(PHOTO_GetStore()->records.empty());
                       EXPECT_EQ(PHOTO_GetStore()->rectX, -1);
                       EXPECT_EQ(PHOTO_GetStore()->rectWidth, 256);
                       EXPECT_EQ(PHOTO_GetStore()->maxSize, 8192u);
                       EXPECT_EQ(PHOTO_GetStore()->capacity, PHOTO_StoreCapacity);
                   }}});
}

TEST_F(PhotoScriptTest, ASecondTakeBeforeThePhotoArrivesIsIgnored) {
    RunScenarios({{"Take twice", nullptr, Cat({CallInts(8400, {1}), CallInts(8400, {2})}), [](const SCR_Component*) {
                       EXPECT_EQ(PHOTO_PendingId(), 1);
                       // The request only waits until the capture is serviced; at that point photo
                       // 1 is stored and its id recorded. The second request leaves no trace.
                       Z3D_ServiceCapture();
                       EXPECT_EQ(Ids(), std::vector<int32_t>{1});
                       EXPECT_EQ(PHOTO_GetStore()->lastTakenId, 1);
                   }}});
}

// A geometry container of one element with one sub-element whose second
// texture slot is a photo displayer.
struct Fixture {
    // ListTextures puts an entry that is no photo displayer in slot 0 and the photo in slot 1, so
    // one fixture serves both a refused and an accepted lookup.
    struct Sub : MAT_SubElement {
        PhotoTexture* photo = nullptr;
        void ListTextures(std::vector<MAT_TextureRef>& out) const override {
            out.push_back({nullptr, 1});
            out.push_back({photo, MAT_GeneratorPhotoDisplayer});
        }
    };
    PhotoTexture texture;
    Sub sub;
    MAT_SubElement* subs[1] = {&sub};
    MAT_Element element;
    MAT_Element* elements[1] = {&element};
    MAT_GeometryContainer container;
    // Links container, element, sub-element and texture by raw pointers into the fixture itself. A
    // copy would still point into the object it was made from, so the fixture has to be used in
    // place.
    Fixture() {
        sub.photo = &texture;
        element.subElementCount = 1;
        element.subElements = subs;
        container.elementCount = 1;
        container.elements = elements;
    }
};

TEST_F(PhotoScriptTest, PhotoTexturesThroughCheckedHandles) {
    Fixture f;
    const int32_t container = int32_t(PHOTO_RegisterContainer(&f.container));
    ASSERT_NE(container, 0);
    // v0: the texture's handle; the rest read through it.
    const Code texture = CallInts(8430, {container, 0, 0, 1});
    Code t;
    // Pushes v0 as the first argument of the calls below. The program's first step fills v0, so it
    // has to stay first.
    t.GlobalVar(0, 4);
    Code program = Cat({
        Assign(0, texture),
        Assign(1, CallInts(8430, {container, 0, 0, 0})),   // not a photo displayer
        Assign(2, CallInts(8430, {container, 1, 0, 1})),   // no element 1
        Assign(3, CallInts(8430, {container + 1, 0, 0, 1})),  // no such container
        Assign(4, Cat({t, CallInts(8434, {})})),           // the shown id
        Cat({t, CallInts(8433, {0x10007})}),               // requested id: low 16 bits
        Cat({t, CallInts(8435, {3, 0x11223344})}),         // border on
        Cat({t, CallInts(8437, {3, 0, 7})}),               // row 3 is outside the 3 x 3 mosaic
        Cat({t, CallInts(8437, {2, 1, 7})}),
        Cat({t, CallInts(8431, {0x1234})}),                // no store has that handle
        Assign(5, CallInts(8434, {int32_t(0x7FFF0001)})),  // no texture: -1
        Cat({t, CallInts(8436, {1, 12, 2})}),
    });
    RunScenarios({{"texture functions", nullptr, program, [&](const SCR_Component* c) {
                       EXPECT_EQ(HDL_Resolve(WordVar(c, 0), HDL_Kind::PhotoTexture), &f.texture);
                       EXPECT_EQ(IntVar(c, 1), 0);
                       EXPECT_EQ(IntVar(c, 2), 0);
                       EXPECT_EQ(IntVar(c, 3), 0);
                       EXPECT_EQ(IntVar(c, 4), -1);
                       EXPECT_EQ(f.texture.requestedId, 7);
                       EXPECT_EQ(f.texture.idChanged, 1u);
                       EXPECT_EQ(f.texture.border, 1u);
                       EXPECT_EQ(f.texture.borderWidth, 3);
                       EXPECT_EQ(f.texture.borderColour, 0x11223344u);
                       // Cells are laid out eight to a row whatever the mosaic's size: row 3,
                       // column 0 is cell 24 and is left at -1, and row 2, column 1 is cell 17 and
                       // takes the 7.
                       EXPECT_EQ(f.texture.cells[3 * 8 + 0], -1);
                       EXPECT_EQ(f.texture.cells[2 * 8 + 1], 7);
                       EXPECT_EQ(f.texture.data, 0u);
                       EXPECT_EQ(IntVar(c, 5), -1);
                       EXPECT_EQ(f.texture.mosaic, 1u);
                       // The 12 rows asked for are held to 8. That call comes last in the program,
                       // after the cells were set under the 3 x 3 mosaic.
                       EXPECT_EQ(f.texture.mosaicRows, 8);
                       EXPECT_EQ(f.texture.mosaicColumns, 2);
                   }}});
    // The container lives on the stack, so its handle is released before it goes out of scope.
    HDL_ReleaseObject(&f.container);
}

}  // namespace
}  // namespace scrtest
