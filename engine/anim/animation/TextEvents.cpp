/*
 * Tells the user-manager listeners and the track's own trigger, each time a text event is
 * dispatched, which text is playing and how far into it the event is, after lending the track's
 * font to a display that has none.
 */
#include "anim/animation/TextEvents.h"

#include "anim/animation/TrackEvents.h"
#include "anim/animation/TrackTime.h"
#include "platform/UserManager.h"

void ANI_TextEventRun(const ANI_EventContext& c) {
    if (!c.list || c.track >= c.list->tracks.size() || !c.entry) return;
    const ANI_Track& track = c.list->tracks[c.track];
    if (track.kind != ANI_KindText || !track.kindData || c.entry->event >= track.numEvents) return;
    const auto* e = ANI_TrackGetRecord<ANI_TextEvent>(&track, c.entry->event);
    const ANI_ObjectTable* table = c.instance->objTable;
    // A slot past the object table gives a null object; the listeners and the trigger are still
    // called.
    OBJ* object = table && e->slot < table->objects.size() ? table->objects[e->slot] : nullptr;
    const auto* block = static_cast<const ANI_TextBlock*>(track.kindData);
    const ANI_EventServices& services = ANI_GetEventServices();
    // Without a font the display shows nothing: the track brings its own.
    if (block->font.object && services.textFont && services.setTextFont && !services.textFont())
        services.setTextFont(block->font.object);
    // 0 on the event's first dispatch and 1 afterwards, since the stepping code sets the bit once
    // the handler has returned.
    const int32_t done = (c.entry->state & ANI_EntryDone) ? 1 : 0;
    QeLUserManagerImplementation::NotifyEvent20(&e->text.key, done, c.entry->eventTime, c.entry->eventDuration, object,
                                                0);
    if (block->trigger && services.callTextTrigger)
        services.callTextTrigger(block->trigger, e->text.key, done, c.entry->eventTime, c.entry->eventDuration, object);
}
