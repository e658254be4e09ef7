// Curves, running averages, bit arrays and array clearing of the script
// mathematics. Arrays arrive as items pointing at their first element; the
// item's size bounds what is read or written: indices and counts are
// script values and are not trusted beyond it.

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/math/Average.h"
#include "core/math/BitArray.h"
#include "world/BitHelpers.h"
#include "core/math/Curve.h"
#include "script/vm/KeywordsInternal.h"
#include "script/lib/LibValues.h"
#include "script/lib/MathLibs.h"
#include "script/vm/MathLib.h"

using namespace mth;

namespace {

// A pointer-sized count for natives, whose callers vouch for their arrays.
constexpr uint32_t kTrusted = 0x7FFFFFFFu / 4;

// A zero word is an ordinary "no curve" and passes silently; a nonzero word that resolves to
// nothing is reported first. Both come back as null, so code that dereferences the result must
// test it, as Range does.
const Curve* CurveOf(uint32_t word) {
    const Curve* c = MTH_CurveFromWord(word);
    if (c == nullptr && word != 0) scr::LibRefuse("curve value 0x%08X names no loaded curve: read as none", word);
    return c;
}

using scr::ArrayItem;
using scr::PopArray;

// The limit is in whatever unit the caller counts: bits for BitOp and RangeOp, list entries for
// ListOp, bytes for ResetOp. This just reports; the caller decides whether to skip the operation
// or cut the value down.
void Refuse(const char* function, const char* what, int64_t value, uint32_t limit) {
    scr::LibRefuse("%s: %s %lld outside the array's %u, refused", function, what, static_cast<long long>(value), limit);
}

// The words of an int array, copied out and back: items need not be
// aligned for 32-bit access.
template <typename F>
auto WithWords(ArrayItem& a, F&& f) {
    // Up to 64 words (2048 bits) are worked on in the stack buffer; a larger array gets a heap
    // copy, released after the copy back.
    const uint32_t n = a.Words();
    uint32_t stackWords[64];
    uint32_t* words = n <= 64 ? stackWords : new uint32_t[n];
    std::memcpy(words, a.data, size_t(n) * 4);
    // f sees the copy, so its changes reach the array only through the memcpy that follows. It
    // must return a value, because the result is held in a variable; that is why the lambdas in
    // BitOp and RangeOp return 0.
    auto result = f(words, n);
    std::memcpy(a.data, words, size_t(n) * 4);
    if (words != stackWords) delete[] words;
    return result;
}

}  // namespace

float MTH_FloatCurve(uint32_t curve, float x) { return MTH_CurveEvaluate(CurveOf(curve), x); }
namespace {
// The member pointer picks which bound to read, so the four getters below share one null check. A
// missing curve answers 0, which a script cannot tell from a real bound of 0.
float Range(uint32_t curve, float Curve::*field) {
    const Curve* c = CurveOf(curve);
    return c != nullptr ? c->*field : 0.0f;
}
}  // namespace
float MTH_FloatCurveMinXGet(uint32_t curve) { return Range(curve, &Curve::xMin); }
float MTH_FloatCurveMinYGet(uint32_t curve) { return Range(curve, &Curve::yMin); }
float MTH_FloatCurveMaxXGet(uint32_t curve) { return Range(curve, &Curve::xMax); }
float MTH_FloatCurveMaxYGet(uint32_t curve) { return Range(curve, &Curve::yMax); }
void MTH_FloatCurveMarkerSet(uint32_t curve, float marker) {
    // Looks the word up directly instead of through CurveOf, because it needs a curve it can write
    // to. An unknown word is therefore ignored here without a report.
    Curve* c = MTH_CurveFromWord(curve);
    if (c == nullptr) return;
    c->flags |= MTH_CurveMarkerSet;
    c->marker = marker;
}
int32_t MTH_ColorCurve(uint32_t curve, float x) { return int32_t(MTH_ColorCurveEvaluate(CurveOf(curve), x)); }

// The record is (average, last sample, last step).
void MTH_AvgInit(Vector3* record, float value) { *record = {value, value, 0.0f}; }
float MTH_AvgUpdate(Vector3* record, float dt, float sample, float window) {
    // The address of x stands for the whole record, read as consecutive floats, so the order set
    // up in MTH_AvgInit has to stay as it is.
    return MTH_FloatAverageUpdate(&record->x, dt, sample, window);
}
float MTH_AvgValueGet(const Vector3* record) { return record->x; }
float MTH_AvgAngleUpdate(Vector3* record, float dt, float sample, float window) {
    // The angle update works on a named state, so the record is unpacked before the call and
    // packed again after it. Without the write back the next update would start from the old
    // average and sample.
    MTH_AvgAngleState state{record->x, record->y, record->z};
    const float average = MTH_UpdateAverageAngle(&state, dt, sample, window);
    *record = {state.average, state.lastSample, state.lastStep};
    return average;
}

// ---- bit arrays: natives ----
namespace {
// Signed and unsigned versions of the same integer type may alias, so the cast needs no copy.
uint32_t* Words(int32_t* a) { return reinterpret_cast<uint32_t*>(a); }
const uint32_t* Words(const int32_t* a) { return reinterpret_cast<const uint32_t*>(a); }
}  // namespace
// A native receives a bare pointer and no size, so in this group the caller must already know that
// the bit lies inside the array. The script adapters further down pass the item's real word count
// instead.
void MTH_ArrayIntBitChange(int32_t* a, int32_t bit) { MTH_BitArrayToggle(Words(a), kTrusted, bit); }
void MTH_ArrayIntBitSet(int32_t* a, int32_t bit) { MTH_BitArraySet(Words(a), kTrusted, bit); }
void MTH_ArrayIntBitClear(int32_t* a, int32_t bit) { MTH_BitArrayClear(Words(a), kTrusted, bit); }
int32_t MTH_ArrayIntBitTest(const int32_t* a, int32_t bit) { return MTH_BitArrayTest(Words(a), kTrusted, bit); }
void MTH_ArrayIntBitSetRange(int32_t* a, int32_t first, int32_t last) {
    MTH_BitSetRange(Words(a), kTrusted, first, last);
}
void MTH_ArrayIntBitClearRange(int32_t* a, int32_t first, int32_t last) {
    MTH_BitClearRange(Words(a), kTrusted, first, last);
}
int32_t MTH_ArrayIntBitAnd(const int32_t* a, const int32_t* bits, const int32_t* wanted, int32_t count, int32_t skip) {
    return MTH_BitsAllMatch(Words(a), kTrusted, bits, wanted, count, skip);
}
int32_t MTH_ArrayIntBitOr(const int32_t* a, const int32_t* bits, const int32_t* wanted, int32_t count, int32_t skip) {
    return MTH_BitsAnyMatch(Words(a), kTrusted, bits, wanted, count, skip);
}
void MTH_ArrayReset(void* a, int32_t byteCount) {
    if (a != nullptr && byteCount > 0) std::memset(a, 0, size_t(byteCount));
}
void MTH_ArrayIntReset(void* a, int32_t count) {
    // The product is tested in 64 bits before the 32-bit one is formed, so the multiplication
    // cannot overflow. A count of 600,000,000 would need 2,400,000,000 bytes and is passed on as
    // INT32_MAX.
    if (count > 0) MTH_ArrayReset(a, int32_t(int64_t(count) * 4 > INT32_MAX ? INT32_MAX : count * 4));
}
void MTH_ArrayVectorReset(void* a, int32_t count) {
    // A vector takes 12 bytes. The largest count that passes unchanged is 178,956,970, which gives
    // 2,147,483,640 bytes; one more would exceed INT32_MAX.
    if (count > 0) MTH_ArrayReset(a, int32_t(int64_t(count) * 12 > INT32_MAX ? INT32_MAX : count * 12));
}

// ---- bit arrays: adapters ----
namespace {

// Shared body of the single-bit adapters. Arguments come off the stack last first, so the bit is
// popped before the array.
template <void (*Op)(uint32_t*, uint32_t, int32_t)>
uintptr_t BitOp(uint32_t* ip, const char* name) {
    int32_t bit;
    ArrayItem a;
    if (!SCR_PopInt(bit) || !PopArray(a)) return scr::Under(ip);
    // A bad bit is reported and the array left untouched, but the script goes on with the next
    // instruction; only a short stack ends in Under.
    if (!MTH_BitArrayInRange(a.Words(), bit)) {
        Refuse(name, "bit", bit, a.Words() * 32);
        return scr::Next(ip, 1);
    }
    WithWords(a, [&](uint32_t* w, uint32_t n) {
        Op(w, n, bit);
        return 0;
    });
    return scr::Next(ip, 1);
}

template <void (*Op)(uint32_t*, uint32_t, int32_t, int32_t)>
uintptr_t RangeOp(uint32_t* ip, const char* name) {
    int32_t first, last;
    ArrayItem a;
    if (!SCR_PopInt(last) || !SCR_PopInt(first) || !PopArray(a)) return scr::Under(ip);
    // Both ends are checked only for an ordered pair; an inverted one goes to Op as it stands. One
    // bad end refuses the whole range: with a two-word array (limit 64), first 60 and last 70
    // changes nothing and the report names 70.
    if (first <= last && (!MTH_BitArrayInRange(a.Words(), first) || !MTH_BitArrayInRange(a.Words(), last))) {
        Refuse(name, "bit", MTH_BitArrayInRange(a.Words(), first) ? last : first, a.Words() * 32);
        return scr::Next(ip, 1);
    }
    WithWords(a, [&](uint32_t* w, uint32_t n) {
        Op(w, n, first, last);
        return 0;
    });
    return scr::Next(ip, 1);
}

// Shared body of the two list queries. The script pushes array, bits, wanted, count, skip, and
// they are popped in the opposite order.
template <int32_t (*Op)(const uint32_t*, uint32_t, const int32_t*, const int32_t*, int32_t, int32_t)>
uintptr_t ListOp(uint32_t* ip, const char* name) {
    int32_t count, skip;
    ArrayItem a, bits, wanted;
    if (!SCR_PopInt(skip) || !SCR_PopInt(count) || !PopArray(wanted) || !PopArray(bits) || !PopArray(a))
        return scr::Under(ip);
    // Entry i is used from both lists, so the shorter one sets the limit. With 8 words of bits, 5
    // of wanted and a count of 7, the count is reported and cut to 5.
    const uint32_t room = bits.Words() < wanted.Words() ? bits.Words() : wanted.Words();
    if (count > 0 && uint32_t(count) > room) {
        Refuse(name, "count", count, room);
        // Unlike the bit operations, this one carries on with a shortened list, because the script
        // expects a result on the stack.
        count = int32_t(room);
    }
    const int32_t n = count > 0 ? count : 0;
    // The lists are copied into aligned storage before Op reads them as int32_t. A negative count
    // becomes 0 here, so it cannot turn into a huge vector size.
    std::vector<int32_t> b(static_cast<size_t>(n)), w(static_cast<size_t>(n));
    if (n > 0) {
        std::memcpy(b.data(), bits.data, size_t(n) * 4);
        std::memcpy(w.data(), wanted.data, size_t(n) * 4);
    }
    const int32_t result =
        WithWords(a, [&](uint32_t* words, uint32_t nw) { return Op(words, nw, b.data(), w.data(), n, skip); });
    return SCR_PushInt(result) ? scr::Next(ip, 1) : scr::Full(ip);
}

// The three reset adapters differ only in elementBytes: 1, 4 or 12. The size is computed in 64
// bits, so no script count can overflow it, then cut to the item. Ten vectors ask for 120 bytes;
// on a 96-byte item that is reported and 96 bytes are cleared.
uintptr_t ResetOp(uint32_t* ip, int64_t elementBytes, const char* name) {
    int32_t count;
    ArrayItem a;
    if (!SCR_PopInt(count) || !PopArray(a)) return scr::Under(ip);
    int64_t bytes = count > 0 ? int64_t(count) * elementBytes : 0;
    if (bytes > a.bytes) {
        Refuse(name, "byte count", bytes, a.bytes);
        bytes = a.bytes;
    }
    if (bytes > 0) std::memset(a.data, 0, size_t(bytes));
    return scr::Next(ip, 1);
}

}  // namespace

uintptr_t SCR_eval_MTH_ArrayIntBitChange(uint32_t* ip) { return BitOp<&MTH_BitArrayToggle>(ip, "MTH_ArrayIntBitChange"); }
uintptr_t SCR_eval_MTH_ArrayIntBitSet(uint32_t* ip) { return BitOp<&MTH_BitArraySet>(ip, "MTH_ArrayIntBitSet"); }
uintptr_t SCR_eval_MTH_ArrayIntBitClear(uint32_t* ip) { return BitOp<&MTH_BitArrayClear>(ip, "MTH_ArrayIntBitClear"); }
uintptr_t SCR_eval_MTH_ArrayIntBitTest(uint32_t* ip) {
    int32_t bit;
    ArrayItem a;
    if (!SCR_PopInt(bit) || !PopArray(a)) return scr::Under(ip);
    // A bad bit is reported but does not end the call, since the script still needs a pushed
    // answer. The test runs with the real word count as its bound.
    if (!MTH_BitArrayInRange(a.Words(), bit)) Refuse("MTH_ArrayIntBitTest", "bit", bit, a.Words() * 32);
    const int32_t set = WithWords(a, [&](uint32_t* w, uint32_t n) { return MTH_BitArrayTest(w, n, bit) ? 1 : 0; });
    return SCR_PushInt(set) ? scr::Next(ip, 1) : scr::Full(ip);
}
uintptr_t SCR_eval_MTH_ArrayIntBitSetRange(uint32_t* ip) {
    return RangeOp<&MTH_BitSetRange>(ip, "MTH_ArrayIntBitSetRange");
}
uintptr_t SCR_eval_MTH_ArrayIntBitClearRange(uint32_t* ip) {
    return RangeOp<&MTH_BitClearRange>(ip, "MTH_ArrayIntBitClearRange");
}
uintptr_t SCR_eval_MTH_ArrayIntBitAnd(uint32_t* ip) { return ListOp<&MTH_BitsAllMatch>(ip, "MTH_ArrayIntBitAnd"); }
uintptr_t SCR_eval_MTH_ArrayIntBitOr(uint32_t* ip) { return ListOp<&MTH_BitsAnyMatch>(ip, "MTH_ArrayIntBitOr"); }
uintptr_t SCR_eval_MTH_ArrayReset(uint32_t* ip) { return ResetOp(ip, 1, "MTH_ArrayReset"); }
uintptr_t SCR_eval_MTH_ArrayIntReset(uint32_t* ip) { return ResetOp(ip, 4, "MTH_ArrayIntReset"); }
uintptr_t SCR_eval_MTH_ArrayVectorReset(uint32_t* ip) { return ResetOp(ip, 12, "MTH_ArrayVectorReset"); }

uintptr_t SCR_eval_MTH_FloatCurvePointGet(uint32_t* ip) {
    int32_t i;
    uint32_t word;
    if (!SCR_PopInt(i) || !SCR_PopWord(word)) return scr::Under(ip);
    Vector3 point;
    // The index and curve word go on as the script gave them; a word that names no curve arrives
    // here as null.
    MTH_FloatCurvePointGet(CurveOf(word), i, &point);
    return scr::Pushed(ip, scr::Push(point));
}
