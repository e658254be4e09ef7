/*
 * Builds the list and vector operations shared by the archive kinds out of the virtual calls each
 * kind supplies. A written list is an object holding one object per item, and two stacks, item
 * names and item counters, follow the nesting, so lists may sit inside items. Each list must be
 * closed before the object around it. The file also keeps the pointer through which archives reach
 * the simulation's maps, null until it is set.
 */
#include "modules/io/Archive.h"

#include "meridan/MeridanMapStore.h"

namespace TolmIO {

namespace {
SimulationAccess* g_simulation = nullptr;
}

SimulationAccess* GetSimulationAccess() { return g_simulation; }
void SetSimulationAccess(SimulationAccess* access) { g_simulation = access; }

// The simulation's own element sizes.
uint32_t ElementBytes(int32_t elementType) { return meridan::MapElementBytes(elementType); }

int32_t ArchiveWriter::OpenList(const char* name, const char* itemName, const std::string* comment)
{
    // The stacks grow only once the object is open, so a list that fails here must not be closed.
    const int32_t result = BeginObject(name, comment);
    if (result != kOk)
        return result;
    m_itemNames.emplace_back(itemName != nullptr ? itemName : "");
    m_itemCounters.push_back(-1);
    return OnListOpened();
}

int32_t ArchiveWriter::NextItem(const char* itemName, const std::string* comment)
{
    if (m_itemCounters.empty())
        return kEndOfList;
    // The counter is the index of the open item, -1 before the first. Going from -1 to 0 closes
    // nothing; from 0 on, the previous item is ended before the next begins.
    int32_t& counter = m_itemCounters.back();
    ++counter;
    if (counter > 0)
        EndObject();
    if (BeginObject(itemName, comment) != kOk) {
        --counter;
        return kEndOfList;
    }
    return kOk;
}

int32_t ArchiveWriter::CloseList()
{
    if (m_itemCounters.empty())
        return kStackEmpty;
    // After three items the counter is 2, so a count of 3 is reported. An empty list reports 0 and
    // has no item to end.
    const int32_t counter = m_itemCounters.back();
    OnListClosing(counter + 1);
    int32_t result = kOk;
    if (counter >= 0)
        result = EndObject();
    m_itemCounters.pop_back();
    m_itemNames.pop_back();
    if (result != kOk)
        return result;
    return EndObject();
}

int32_t ArchiveWriter::BeginList(const char* listName, const char* itemName, const std::string* comment)
{
    return OpenList(listName, itemName, comment);
}

int32_t ArchiveWriter::NextListItem(const std::string* comment)
{
    if (m_itemNames.empty())
        return kEndOfList;
    const std::string item = m_itemNames.back();
    return NextItem(item.c_str(), comment);
}

int32_t ArchiveWriter::EndList() { return CloseList(); }

int32_t ArchiveWriter::BeginNamedList(const char* name, const std::string* comment)
{
    return OpenList(name, "", comment);
}

int32_t ArchiveWriter::NextNamedItem(const char* itemName, const std::string* comment)
{
    return NextItem(itemName, comment);
}

int32_t ArchiveWriter::EndNamedList() { return CloseList(); }

int32_t ArchiveWriter::WriteVector(const char* name, const float xyz[3])
{
    const int32_t result = BeginObject(name, nullptr);
    if (result != kOk)
        return result;
    WriteFloat("X", xyz[0]);
    WriteFloat("Y", xyz[1]);
    WriteFloat("Z", xyz[2]);
    return EndObject();
}

int32_t ArchiveReader::BeginList(const char* listName, const char* itemName, std::string* outComment)
{
    // The item name is stacked only on success.
    const int32_t result = BeginNamedList(listName, outComment);
    if (result == kOk)
        m_itemNames.emplace_back(itemName != nullptr ? itemName : "");
    return result;
}

int32_t ArchiveReader::NextListItem(std::string* outComment)
{
    // Plain lists do not pass on item names, so this one is dropped.
    char name[256];
    return NextNamedItem(name, sizeof(name), outComment);
}

int32_t ArchiveReader::EndList()
{
    const int32_t result = EndNamedList();
    if (!m_itemNames.empty())
        m_itemNames.pop_back();
    return result;
}

int32_t ArchiveReader::ReadVector(const char* name, float xyz[3])
{
    const int32_t result = BeginObject(name, nullptr);
    if (result != kOk)
        return result;
    ReadFloat("X", &xyz[0]);
    ReadFloat("Y", &xyz[1]);
    ReadFloat("Z", &xyz[2]);
    return EndObject();
}

} // namespace TolmIO
