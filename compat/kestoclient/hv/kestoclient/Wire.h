#pragma once
// The pipes' messages in the protobuf wire form, written and read by hand:
// the game carries no protobuf runtime (its registry would live for the
// whole process on the engine's heap). Field numbers are those of the
// launcher's message schemas (kestodll, tarvodll).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hv::kestoclient::wire {

// Requests of the service pipe. Body fields of its Request message.
enum KestoBody : uint32_t {
    kStartGame = 2,
    kSavegameList = 3,
    kStartRead = 4,
    kRead = 5,
    kStopRead = 6,
    kStartWrite = 7,
    kWrite = 8,
    kStopWrite = 9,
    kRemove = 10,
};

std::string StartGame(uint32_t requestId, const std::string& cookie, uint32_t productId);
std::string SavegameList(uint32_t requestId, uint32_t productId);
// start_read, stop_read, start_write and remove: a bare slot.
std::string SlotRequest(uint32_t requestId, KestoBody body, uint32_t productId, uint32_t savegameId);
std::string Read(uint32_t requestId, uint32_t productId, uint32_t savegameId, uint32_t offset, uint32_t size);
std::string Write(uint32_t requestId, uint32_t productId, uint32_t savegameId, const void* data, uint32_t size);
std::string StopWrite(uint32_t requestId, uint32_t productId, uint32_t savegameId, const std::string& nameUtf8,
                      bool persist);

std::string TarvoHandshake(uint32_t requestId, const std::string& cookie);
std::string TarvoUnlock(uint32_t requestId, uint32_t productId, uint32_t achievementId);

struct ListedSavegame {
    uint32_t savegameId = 0;
    uint32_t size = 0;
    std::string nameUtf8;
};

struct KestoResponse {
    uint32_t requestId = 0;
    bool hasStatus = false;
    uint32_t status = 0;
    std::string userName;
    uint32_t userId = 0;
    std::vector<ListedSavegame> savegames;
    std::string data;
};

struct TarvoResponse {
    uint32_t requestId = 0;
    bool hasStatus = false;
    uint32_t status = 0;
};

// False for bytes that are no such message.
bool ParseKestoResponse(std::string_view bytes, KestoResponse& out);
bool ParseTarvoResponse(std::string_view bytes, TarvoResponse& out);

} // namespace hv::kestoclient::wire
