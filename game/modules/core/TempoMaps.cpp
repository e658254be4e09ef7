/*
 * Makes the tempo map classes known to the class manager and creates objects from their registered
 * names. RegisterTempoMapClasses has to run before CreateRegistered is asked for one of them, and
 * the core's constructor keeps to that order.
 */
#include "modules/core/TempoMaps.h"

namespace TempoMap {
com::ClassRecord TempoMapImplementation::s_record = {"TempoMap::TempoMapImplementation",
                                                    &com::CreateObject<TempoMapImplementation>,
                                                    sizeof(TempoMapImplementation), nullptr, nullptr};
// A second name for the same class: both records share one factory type and size.
com::ClassRecord TempoMapImplementation::s_gameRecord = {"TempoMap::TolmTempoMapImplementation",
                                                        &com::CreateObject<TempoMapImplementation>,
                                                        sizeof(TempoMapImplementation), nullptr, nullptr};
} // namespace TempoMap

namespace musictempomap {
com::ClassRecord MusicTempoMap::s_record = {"musictempomap::MusicTempoMap", &com::CreateObject<MusicTempoMap>,
                                            sizeof(MusicTempoMap), nullptr, nullptr};
} // namespace musictempomap

namespace TolmCore {

// Names already known are skipped, so a core started again after a stop can call this once more.
void RegisterTempoMapClasses()
{
    com::ClassManager& classes = com::ClassManager::Get();
    for (com::ClassRecord* record : {&TempoMap::TempoMapImplementation::s_record,
                                     &TempoMap::TempoMapImplementation::s_gameRecord,
                                     &musictempomap::MusicTempoMap::s_record})
        if (classes.FindClass(record->name) == nullptr)
            classes.RegisterClass(record);
}

// Returns null for an unknown name or a record without a factory. The core deletes the objects it
// gets from here.
com::Object* CreateRegistered(const char* className)
{
    com::ClassRecord* record = com::ClassManager::Get().FindClass(className);
    return record != nullptr && record->factory != nullptr ? record->factory() : nullptr;
}

} // namespace TolmCore
