#include "worldviewer/PatchIndices.h"

#include <cstddef>
#include <cstring>
#include <utility>

namespace {

struct Builder {
    std::vector<uint16_t> out;
    // Columns along +x, rows along +y: every triangle goes out clockwise.
    void Tri(uint32_t r0, uint32_t c0, uint32_t r1, uint32_t c1, uint32_t r2, uint32_t c2) {
        const int64_t cross = (int64_t(c1) - c0) * (int64_t(r2) - r0) - (int64_t(r1) - r0) * (int64_t(c2) - c0);
        if (cross > 0) {
            std::swap(r1, r2);
            std::swap(c1, c2);
        }
        for (auto [r, c] : {std::pair{r0, c0}, std::pair{r1, c1}, std::pair{r2, c2}})
            out.push_back(uint16_t(r * kPatchGridWidth + c));
    }
    void Cell(uint32_t r, uint32_t c) {
        if ((r + c) & 1) {
            Tri(r, c, r, c + 1, r + 1, c + 1);
            Tri(r, c, r + 1, c + 1, r + 1, c);
        } else {
            Tri(r + 1, c, r, c, r, c + 1);
            Tri(r + 1, c, r, c + 1, r + 1, c + 1);
        }
    }
    // A strip between a fine line (every vertex) and a coarse one (the
    // given positions); at(line, p) makes the (row, column) of position p.
    template <class Fine, class Coarse>
    void Strip(const std::vector<uint32_t>& coarse, Fine fineAt, Coarse coarseAt) {
        for (size_t i = 0; i + 1 < coarse.size(); ++i) {
            const uint32_t a = coarse[i], b = coarse[i + 1], m = a + (b - a) / 2;  // NOLINT
            const auto tri = [&](std::pair<uint32_t, uint32_t> x, std::pair<uint32_t, uint32_t> y,
                                 std::pair<uint32_t, uint32_t> z) { Tri(x.first, x.second, y.first, y.second, z.first, z.second); };
            for (uint32_t p = a; p < m; ++p) tri(coarseAt(a), fineAt(p), fineAt(p + 1));
            tri(coarseAt(a), fineAt(m), coarseAt(b));
            for (uint32_t p = m; p < b; ++p) tri(coarseAt(b), fineAt(p), fineAt(p + 1));
        }
    }
};

using RC = std::pair<uint32_t, uint32_t>;

// The coarse positions inside a patch of side s, 0 first.
std::vector<uint32_t> CoarseLine(uint32_t s, uint32_t triangulation) {
    std::vector<uint32_t> c{0, 1};
    if (triangulation == 1) {
        for (uint32_t i = 3; i < s; i += 2) c.push_back(i);
    } else {
        for (uint32_t i = 4; i <= s - 4; i += 4) c.push_back(i);
        c.push_back(s - 1);
    }
    return c;
}

}  // namespace

std::vector<uint16_t> WorldViewerPatchIndices(uint32_t level, uint32_t triangulation) {
    if (level > 2 || triangulation > 2) return {};
    const uint32_t s = 16u << level;
    Builder b;
    if (triangulation == 0) {
        for (uint32_t c = 0; c + 1 < s; ++c) b.Cell(s - 1, c);
        for (uint32_t r = 0; r + 1 < s; ++r)
            for (uint32_t c = 0; c + 1 < s; ++c) b.Cell(r, c);
        for (uint32_t r = 0; r + 1 < s; ++r) b.Cell(r, s - 1);
        b.Cell(s - 1, s - 1);
        return std::move(b.out);
    }
    const std::vector<uint32_t> line = CoarseLine(s, triangulation);
    const std::vector<uint32_t> inner(line.begin() + 1, line.end());  // the coarse rows and columns
    // Last-row strip: fine row s, coarse row s - 1.
    b.Strip(line, [&](uint32_t p) { return RC{s, p}; }, [&](uint32_t p) { return RC{s - 1, p}; });
    // Body: the first-row strip, then per pair of coarse rows a piece of the
    // first-column strip and the coarse quads.
    b.Strip(line, [&](uint32_t p) { return RC{0, p}; }, [&](uint32_t p) { return RC{1, p}; });
    for (size_t i = 0; i + 1 < inner.size(); ++i) {
        const uint32_t ra = inner[i], rb = inner[i + 1];
        b.Strip(std::vector<uint32_t>{ra, rb}, [&](uint32_t p) { return RC{p, 0}; }, [&](uint32_t p) { return RC{p, 1}; });
        for (size_t j = 0; j + 1 < inner.size(); ++j) {
            const uint32_t ca = inner[j], cb = inner[j + 1];
            b.Tri(rb, ca, ra, ca, ra, cb);
            b.Tri(rb, ca, ra, cb, rb, cb);
        }
    }
    // Last-column strip: fine column s, coarse column s - 1.
    b.Strip(line, [&](uint32_t p) { return RC{p, s}; }, [&](uint32_t p) { return RC{p, s - 1}; });
    b.Tri(s - 1, s - 1, s - 1, s, s, s);
    b.Tri(s - 1, s - 1, s, s, s, s - 1);
    return std::move(b.out);
}

WorldViewerPatchRange WorldViewerPatchRangeOf(uint32_t triangulation, uint32_t level, uint32_t edgeCode) {
    // Per triangulation and level: the last-row strip (= last-column strip)
    // and the whole patch, in triangles.
    static constexpr uint32_t kStrip[3][3] = {{30, 62, 126}, {23, 47, 95}, {20, 40, 80}};
    static constexpr uint32_t kWhole[3][3] = {{512, 2048, 8192}, {190, 638, 2302}, {112, 288, 832}};
    if (triangulation > 2 || level > 2 || edgeCode > 3) return {0, 0};
    const uint32_t strip = kStrip[triangulation][level], whole = kWhole[triangulation][level];
    // Bit 0 leaves out the last-column strip, bit 1 the last-row strip; the
    // corner cell (2 triangles) comes only with code 0.
    const uint32_t start = (edgeCode & 2) ? strip : 0;
    const uint32_t count = edgeCode == 0 ? whole : whole - 2 - ((edgeCode & 1) ? strip : 0) - ((edgeCode & 2) ? strip : 0);
    return {start, count};
}

const uint8_t* WorldViewerReadPatchRun(const uint8_t* run, const uint8_t* end, uint32_t triangulation,
                                       uint32_t shiftA, uint32_t shiftB, uint32_t vertices,
                                       std::vector<WorldViewerPatchDraw>& draws, bool& bad) {
    bad = false;
    if (!run || !end || run > end || end - run < 4) {
        bad = true;
        return nullptr;
    }
    int32_t level;
    std::memcpy(&level, run, 4);
    if (level == -1) return nullptr;
    uint32_t count;
    if (level < 0 || level > 2 || end - run < 8 || triangulation > 2) {
        bad = true;
        return nullptr;
    }
    std::memcpy(&count, run + 4, 4);
    if (count > uint64_t(end - run - 8) / 4) {
        bad = true;
        return nullptr;
    }
    const uint32_t k = uint32_t(level), s = 16u << k;
    const uint32_t patchesX = (1u << shiftA) / s, patchesY = (1u << shiftB) / s;
    const uint32_t vertexCount = (1u << (shiftA + k + 4)) + (1u << shiftA);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = run + 8 + 4 * size_t(i);
        const uint32_t x = e[0], y = e[1], edge = e[3];
        if (x >= patchesX || y >= patchesY || edge > 3) continue;
        const uint64_t base = (uint64_t(y) * kPatchGridWidth + x) * s;
        if (base + uint64_t(s) * kPatchGridWidth + s >= vertices) continue;  // past the static vertices
        const WorldViewerPatchRange r = WorldViewerPatchRangeOf(triangulation, k, edge);
        draws.push_back({k, triangulation, int32_t(base), vertexCount, 3 * r.startTriangle, r.triangles});
    }
    return run + 8 + 4 * size_t(count);
}
