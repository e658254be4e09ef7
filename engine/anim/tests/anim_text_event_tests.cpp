// Text events: the listeners of the user manager hear the event's text with
// its object, done bit, time and length, and the track's trigger is called
// only when the trigger service is there.

#include <gtest/gtest.h>

#include <vector>

#include "anim/animation/TextEvents.h"
#include "anim/animation/TrackEvents.h"
#include "anim/animation/TrackListPlay.h"
#include "anim/tests/track_test_support.h"
#include "core/com/ClassManager.h"
#include "platform/UserManager.h"

namespace {

struct Heard {
    uint32_t key;
    int32_t done;
    float time, duration;
    OBJ* object;
};

class TextListener : public QeLUserManagerListener {
public:
    std::vector<Heard> heard;
    // Copies the key's value, since the pointer belongs to the caller; the last argument is
    // ignored.
    void OnTextEvent(const uint32_t* key, int32_t done, float time, float duration, OBJ* object, int32_t) override {
        heard.push_back({*key, done, time, duration, object});
    }
};

// Global because the trigger service is set as a lambda without captures, which cannot reach the
// fixture. SetUp empties it for each test.
std::vector<Heard> g_triggered;

class TextEvents : public ::testing::Test {
protected:
    void SetUp() override {
        QEL_RegisterUserManagerClasses(com::ClassManager::Get());
        service_ = new QeLUserManagerImplementation;
        // The handler is given no manager by the tests; it finds the one published under this
        // name.
        ASSERT_TRUE(com::ClassManager::Get().Publish(service_, kQeLUserManagerInterfaceName));
        service_->AddListener(&listener_, QeLUserEventMask(QeLUserEvent::TextEvent));
        // Tests replace the services as a whole, so the old ones are kept here for TearDown to put
        // back.
        saved_ = ANI_GetEventServices();
        g_triggered.clear();
    }
    void TearDown() override {
        ANI_SetEventServices(saved_);
        // The listener and the published name go first, so that nothing refers to the service when
        // it is deleted.
        service_->RemoveListener(&listener_);
        com::ClassManager::Get().Unpublish(kQeLUserManagerInterfaceName);
        delete service_;
    }
    // Text events at frames 0 and 10 on slot s of a two-object table.
    struct TextList : List {
        explicit TextList(uint32_t slot) : List({Track(ANI_KindText, {0, 10, 20})}) {
            tracks[0].kindData = &block;
            for (uint32_t n = 0; n < 3; ++n) {
                auto* e = ANI_TrackGetRecord<ANI_TextEvent>(&tracks[0], n);
                // Each event has its own key, so event 1 must be heard as 0x0A000001.
                e->text.key = 0x0A000000u + n;
                e->slot = slot;
            }
        }
        // The block is a member and not an allocation of the track's, so the track lets it go
        // before the base class is destroyed.
        ~TextList() { tracks[0].kindData = nullptr; }
        ANI_TextBlock block;
    };
    // Fills in the entry as playing a track would, with a time of 0.25 and a length of 1.0, then
    // calls the handler directly.
    void Run(const TextList& list, uint16_t event, uint16_t state) {
        in.objTable = &table;
        in.entries.resize(1);
        in.entries[0].event = event;
        in.entries[0].state = state;
        in.entries[0].eventTime = 0.25f;
        in.entries[0].eventDuration = 1.0f;
        const ANI_EventContext c{&list, &in, 0, &in.entries[0], 0.0f, 0, nullptr};
        ANI_TextEventRun(c);
    }
    QeLUserManagerImplementation* service_ = nullptr;
    TextListener listener_;
    ANI_EventServices saved_;
    // Two made-up addresses: the handler passes them on and the tests compare them, and neither
    // may be followed.
    ANI_ObjectTable table{{reinterpret_cast<OBJ*>(0x1000), reinterpret_cast<OBJ*>(0x2000)}};
    ANI_TrackListInstance in;
};

TEST_F(TextEvents, BroadcastsTheTextWithoutATrigger) {
    TextList list(1);
    // The done bit in the entry's state reaches the listener as 1; with a state of 0, as below, it
    // hears 0.
    Run(list, 1, ANI_EntryDone);
    ASSERT_EQ(listener_.heard.size(), 1u);
    const Heard& h = listener_.heard[0];
    EXPECT_EQ(h.key, 0x0A000001u);
    EXPECT_EQ(h.done, 1);
    EXPECT_FLOAT_EQ(h.time, 0.25f);
    EXPECT_FLOAT_EQ(h.duration, 1.0f);
    EXPECT_EQ(h.object, table.objects[1]);
}

TEST_F(TextEvents, ASlotPastTheTableNamesNoObject) {
    // The table has two objects, so 2 is the first slot past it. The text must still be heard,
    // only without an object.
    for (uint32_t slot : {2u, 0xFFFFu}) {
        TextList list(slot);
        Run(list, 0, 0);
        ASSERT_FALSE(listener_.heard.empty());
        EXPECT_EQ(listener_.heard.back().object, nullptr);
        EXPECT_EQ(listener_.heard.back().done, 0);
    }
}

TEST_F(TextEvents, TheTriggerHearsWhatTheListenersHear) {
    ANI_EventServices s = saved_;
    s.callTextTrigger = [](void*, uint32_t key, int32_t done, float time, float duration, OBJ* object) {
        g_triggered.push_back({key, done, time, duration, object});
    };
    ANI_SetEventServices(s);
    TextList list(0);
    // The service is in place, but the track's block names no trigger, so nobody is called.
    Run(list, 0, 0);
    EXPECT_TRUE(g_triggered.empty());  // the track has no trigger
    // Its value does not matter; the handler needs only a trigger that is not null.
    int trigger = 0;
    list.block.trigger = &trigger;
    Run(list, 0, 0);
    ASSERT_EQ(g_triggered.size(), 1u);
    EXPECT_EQ(g_triggered[0].key, 0x0A000000u);
    EXPECT_EQ(g_triggered[0].object, table.objects[0]);
    // The trigger is declared after the list and so dies before it; the block must not keep its
    // address.
    list.block.trigger = nullptr;
}

// Plays the part of the display's font. Like the list of fonts set, it is global because the
// service lambdas capture nothing.
const void* g_font = nullptr;
std::vector<void*> g_fontsSet;

// The track's font goes to a display without one, before the listeners
// hear the text; a display with a font keeps it, and a track without a
// list gives none.
TEST_F(TextEvents, ATrackGivesItsFontToADisplayWithoutOne) {
    struct Row {
        const char* what;
        bool trackHasFont, displayHasFont;
        bool set;
    };
    int trackFont = 0, displayFont = 0;
    for (const Row row : {Row{"no font yet", true, false, true}, Row{"a font already", true, true, false},
                          Row{"no list on the track", false, false, false}}) {
        SCOPED_TRACE(row.what);
        ANI_EventServices s = saved_;
        s.textFont = [] { return g_font; };
        s.setTextFont = [](void* list) {
            g_fontsSet.push_back(list);
            // Keeps the font, as a display would, so that the second run below finds one in place.
            g_font = list;
        };
        ANI_SetEventServices(s);
        g_font = row.displayHasFont ? &displayFont : nullptr;
        g_fontsSet.clear();
        listener_.heard.clear();
        TextList list(0);
        // No font object on the track means there is nothing to hand over, even though the display
        // lacks a font too.
        list.block.font.object = row.trackHasFont ? &trackFont : nullptr;
        Run(list, 0, 0);
        EXPECT_EQ(listener_.heard.size(), 1u) << "the text is heard either way";
        if (row.set) {
            EXPECT_EQ(g_fontsSet, std::vector<void*>{&trackFont});
        } else {
            EXPECT_TRUE(g_fontsSet.empty());
        }
        // In the first row the display got its font from the run before, so this one must not set
        // it again; in the other rows the count stays at 0.
        Run(list, 1, 0);
        EXPECT_LE(g_fontsSet.size(), 1u) << "once set, the display has a font";
        list.block.font.object = nullptr;
    }
}

TEST_F(TextEvents, ATrackWithoutItsBlockSaysNothing) {
    TextList list(0);
    // Without the block the handler has no trigger or font to look at, and it stops before the
    // broadcast too.
    list.tracks[0].kindData = nullptr;
    Run(list, 0, 0);
    EXPECT_TRUE(listener_.heard.empty());
}

}  // namespace
