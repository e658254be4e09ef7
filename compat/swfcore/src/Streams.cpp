// URL streams: loadVariables and loadMovie requests go to the host as
// streams; delivered variables ("a=b&c=d", URL-encoded) land on the
// target clip, a delivered movie replaces the target clip's contents at
// the next tick. A movie for a level (the core holds one root) is refused
// and logged once.

#include <cstring>

#include "Player.h"

namespace swfcore {
namespace {

// Returns -1 for anything but a hex digit, so Decode can check both digits before it uses either.
int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes bytes one for one, with no character set conversion. "%41" gives 4 << 4 | 1 = 65, 'A',
// while a '%' without two hex digits after it, as in "100%" or "%4G", stays as literal text.
Str Decode(const uint8_t* s, uint32_t n) {
    Str out;
    for (uint32_t i = 0; i < n; ++i) {
        if (s[i] == '+') {
            out.push_back(' ');
        } else if (s[i] == '%' && i + 2 < n && Hex(char(s[i + 1])) >= 0 && Hex(char(s[i + 2])) >= 0) {
            out.push_back(char(Hex(char(s[i + 1])) << 4 | Hex(char(s[i + 2]))));
            i += 2;
        } else {
            out.push_back(char(s[i]));
        }
    }
    return out;
}

// Splits on '&' and '=' before decoding, so an encoded separator stays inside its value:
// "a=b%26c&d=" sets a to "b&c" and d to an empty text. Pairs with no name ("=x") or no '=' ("x")
// are skipped.
void SetVariables(SwfPlayer& p, Object* target, const uint8_t* data, uint32_t size) {
    uint32_t at = 0;
    while (at < size) {
        uint32_t end = at;
        while (end < size && data[end] != '&') ++end;
        uint32_t eq = at;
        while (eq < end && data[eq] != '=') ++eq;
        // Trailing line ends of a text file belong to no value.
        uint32_t valueEnd = end;
        while (valueEnd > eq + 1 && (data[valueEnd - 1] == '\n' || data[valueEnd - 1] == '\r')) --valueEnd;
        if (eq > at && eq < end) SetVar(p, target, Decode(data + at, eq - at), Value::Text(Decode(data + eq + 1, valueEnd - eq - 1)));
        at = end + 1;
    }
}

// The pointer points into p.streams and holds only until that list changes.
UrlStream* Find(SwfPlayer& p, uint16_t id) {
    for (UrlStream& s : p.streams)
        if (s.id == id) return &s;
    return nullptr;
}

// Gives back the reference the stream holds on its target. An unknown id does nothing, so ending a
// stream twice is harmless.
void Forget(SwfPlayer& p, uint16_t id) {
    for (size_t i = 0; i < p.streams.size(); ++i)
        if (p.streams[i].id == id) {
            Drop(p.streams[i].target);
            p.streams.erase(p.streams.begin() + long(i));
            return;
        }
}

}  // namespace

// False means the request is no stream at all. True also covers requests dropped here: no host
// callback, 256 streams already open, or a target that does not resolve.
bool OpenUrlStream(SwfPlayer& p, const Str& url, const Str& target, uint8_t flags, Object* from) {
    const bool variables = (flags & 0x80) != 0, intoClip = (flags & 0x40) != 0;
    const bool level = target.compare(0, 6, "_level") == 0;
    if (!variables && !intoClip && !level) return false;
    if (!Port().openUrlStream || p.streams.size() >= 256) return true;
    // A level has no clip of its own, so the root stands in as the target; the level flag later
    // makes SwfCore_UrlData refuse the movie.
    Instance* clip = ResolvePath(p, from && from->clip ? from->clip : p.root, level ? Str("_root") : target);
    if (!clip) return true;
    uint16_t id = p.nextStream;
    // Passes over ids still in use; the cap of 256 open streams guarantees a free one.
    do {
        id = uint16_t(id + 1 ? id + 1 : 1);
    } while (Find(p, id));
    p.nextStream = id;
    Object* o = ClipObject(p, clip);
    Retain(o);
    // The entry must exist before the host is called, because a delivery inside that call looks
    // the stream up by id.
    p.streams.push_back({id, variables, o, level});
    // A ready resource is delivered inside the call and ends the stream.
    if (Port().openUrlStream(p.cookie, url.c_str(), id) != 1) Forget(p, id);
    return true;
}

void EndStreams(SwfPlayer& p) {
    for (UrlStream& s : p.streams) Drop(s.target);
    p.streams.clear();
    for (PendingLoad& l : p.pendingLoads) Drop(l.target);
    p.pendingLoads.clear();
}

// Swapping the list out first means a load queued while these run waits for the next call instead
// of changing the list under the loop.
void ApplyPendingLoads(SwfPlayer& p) {
    Vec<PendingLoad> now;
    now.swap(p.pendingLoads);
    for (PendingLoad& l : now) {
        // A clip gone since the delivery takes nothing.
        if (l.target->clip && !LoadIntoClip(p, l.target->clip, l.bytes.data(), uint32_t(l.bytes.size())))
            LogSkipped(p, 512, "damaged movies for clips (or past the limits)");
        Drop(l.target);
    }
}

}  // namespace swfcore

using namespace swfcore;

int SwfCore_UrlData(SwfPlayer* p, uint16_t id, uint32_t offset, const uint8_t* data, uint32_t size) {
    // Only a delivery starting at offset 0 is accepted, and it is treated as the whole resource.
    if (!p || p->destroyPending || !p->loaded || offset != 0) return 0;
    UrlStream* s = Find(*p, id);
    if (!s) return 0;
    int taken = 0;
    try {
        if (s->variables && (data || size == 0)) {
            SetVariables(*p, s->target, data, size);
            SyncTextVariables(*p, p->root);
            taken = 1;
        } else if (!s->variables && (s->level || !s->target->clip)) {
            LogSkipped(*p, 1024, "movies loaded into levels");
        } else if (!s->variables && data && size >= 8 && (data[0] == 'F' || data[0] == 'C') && data[1] == 'W' &&
                   data[2] == 'S') {
            PendingLoad l{s->target, Vec<uint8_t>(data, data + size)};
            // The pending load needs its own reference, since Forget below drops the stream's. The
            // bytes are copied as well, because the host's buffer may be released before the next
            // tick.
            Retain(l.target);
            p->pendingLoads.push_back(std::move(l));
            taken = 1;
        }
    } catch (const std::bad_alloc&) {
        taken = 0;
    }
    Forget(*p, id);
    // The buffer is released from here only when the data was taken; on a 0 return this function
    // leaves it alone.
    if (taken && data && Port().releaseByKey) Port().releaseByKey(p->cookie, data);
    return taken;
}

void SwfCore_UrlEnd(SwfPlayer* p, uint16_t id) {
    if (p) Forget(*p, id);
}

int SwfCore_BuildImageMovie(uint32_t width, uint32_t height, const char*, void (*sink)(void*, const uint8_t*, uint32_t),
                            void* user) {
    // The upper limit keeps the size within a signed 20-bit field: 16384 * 20 = 327680, below
    // 524288.
    if (!sink || width == 0 || height == 0 || width > 16384 || height > 16384) return 0;
    // "FWS" version 8, a RECT of 16-bit fields in twips, 12 fps, one frame:
    // SetBackgroundColor (white), ShowFrame, End.
    uint8_t b[48] = {'F', 'W', 'S', 8};
    uint32_t n = 8, bit = 0;
    // Writes the low count bits of value, highest bit first, moving to the next byte after every
    // eighth bit.
    auto put = [&](uint32_t value, uint32_t count) {
        for (uint32_t i = count; i-- > 0;) {
            if (bit == 0) b[n] = 0;
            if (value >> i & 1) b[n] = uint8_t(b[n] | 0x80 >> bit);
            if (++bit == 8) bit = 0, ++n;
        }
    };
    put(20, 5);
    for (uint32_t v : {0u, width * 20, 0u, height * 20}) put(v, 20);
    // The rectangle takes 5 + 4 * 20 = 85 bits, so the last 3 bits of its 11th byte are padding
    // and the next field starts on a whole byte.
    if (bit) bit = 0, ++n;
    b[n++] = 0;
    b[n++] = 12;  // frame rate 12.0
    b[n++] = 1;
    b[n++] = 0;  // one frame
    // A tag header is 16 bits, low byte first, with the code above a 6-bit length: 9 << 6 | 3 =
    // 0x243, stored as 0x43, 0x02.
    b[n++] = uint8_t(9 << 6 | 3);
    b[n++] = uint8_t(9 >> 2);  // SetBackgroundColor, 3 bytes
    b[n++] = 0xFF, b[n++] = 0xFF, b[n++] = 0xFF;
    b[n++] = 0x40, b[n++] = 0x00;  // ShowFrame
    b[n++] = 0x00, b[n++] = 0x00;  // End
    // The length is known only now, so it is filled in last, low byte first.
    b[4] = uint8_t(n), b[5] = uint8_t(n >> 8), b[6] = uint8_t(n >> 16), b[7] = uint8_t(n >> 24);
    // The buffer lives on this stack frame, so the sink must copy what it wants to keep.
    sink(user, b, n);
    return 1;
}
