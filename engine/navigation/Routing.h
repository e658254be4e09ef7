#pragma once

// Next-step tables toward destination triangles of a collision map: one
// routing record per triangle (edge codes, neighbours, step costs) and 32
// slots, each a table of 2-bit edge codes toward its destination, filled
// by a job on the engine's job workers. A slot is read only once its job
// has cleared its in-use bit; the data waits for its running jobs before
// it goes, so a map may drop it at any time.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class COB;
struct COB_Mesh;
struct JobRecord;
class JobCommandQueue;

class NavRoutingData {
public:
    static constexpr uint32_t SlotCount = 32;
    static constexpr uint8_t NoSlot = 255;
    static constexpr uint32_t NoCode = 3;

    // Counts and costs are 32-bit, so meshes past 65,535 triangles route too.
    struct Record {
        uint32_t codes = 0xFFFFFFFFu;  // per edge: the same edge's index seen from the neighbour, 3 none
        uint32_t neighbours[3] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};  // global indices
        uint32_t costs[3] = {};  // decimetres
    };

    // Null for a mesh without triangles.
    static std::unique_ptr<NavRoutingData> Build(const COB_Mesh& mesh, JobCommandQueue* queue = nullptr);
    ~NavRoutingData();
    NavRoutingData(const NavRoutingData&) = delete;
    NavRoutingData& operator=(const NavRoutingData&) = delete;

    // The neighbour's packed id toward `destination`, edge in `edge`; -1
    // while the table is not ready (its job is then queued) or unknown.
    int32_t NextStep(uint32_t from, uint32_t destination, int32_t* edge);
    uint32_t Count() const { return count_; }
    uint32_t Global(uint32_t id) const;
    uint32_t IdOf(uint32_t global) const { return ids_[global]; }
    const Record& RecordOf(uint32_t global) const { return records_[global]; }
    uint32_t InUseMask() const { return inUse_.load(std::memory_order_acquire); }
    // Until every queued job has run (tests, and the destructor).
    void Join();

private:
    NavRoutingData() = default;
    struct Slot {
        std::vector<uint32_t> table;  // 2 bits per triangle
        uint32_t destination = 0xFFFFFFFFu;
    };
    static void RunJob(struct JobRunRecord* run);
    void Fill(uint32_t slot);
    uint32_t CodeIn(const Slot& s, uint32_t global) const { return (s.table[global >> 4] >> ((global & 15) * 2)) & 3u; }
    void Reclaim(bool wait);

    uint32_t count_ = 0;
    std::vector<uint32_t> base_;  // per element: global index of its first triangle
    std::vector<uint32_t> ids_;   // per global index: packed id
    std::vector<Record> records_;
    std::vector<uint8_t> slotOf_;  // per destination triangle
    std::array<Slot, SlotCount> slots_;
    std::atomic<uint32_t> inUse_{0};
    std::atomic<uint32_t> recent_{0};
    uint32_t rotating_ = 0;
    JobCommandQueue* queue_ = nullptr;
    std::vector<JobRecord*> jobs_;  // queued, freed once they have run
};

// The map's routing data, built on first use (a map with data keeps it).
void NAV_ComputeRouting(COB& map);
int32_t NAV_RoutingNextStep(COB& map, uint32_t from, uint32_t destination, int32_t* edge);
