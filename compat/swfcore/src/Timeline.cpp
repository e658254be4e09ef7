// The display list: placing, moving and removing instances frame by frame,
// goto, and the advance of every playing clip.

#include <algorithm>

#include "BitFields.h"
#include "Player.h"

namespace swfcore {
namespace {

// Reads the bytes of one tag. at and end are offsets into the movie's whole data, end being one
// past the tag. A read at the end gives 0 and sets bad, which stays set, so Place can read a run
// of fields and test bad once after them.
struct TagBits {
    const uint8_t* d;
    uint32_t end;
    uint32_t at;
    bool bad = false;
    uint8_t U8() {
        if (at >= end) {
            bad = true;
            return 0;
        }
        return d[at++];
    }
    uint16_t U16() {
        // The low byte is read in a statement of its own, since two U8 calls inside one expression
        // would have no fixed order.
        const uint32_t lo = U8();
        return uint16_t(lo | uint32_t(U8()) << 8);
    }
};

// Bit fields of PlaceObject2's matrix and colour transform.
struct BitCursor {
    const uint8_t* d;
    uint32_t end;
    // Counted in bits and 64 wide: a 32-bit byte offset times 8 can pass 32 bits.
    uint64_t pos;
    bool bad = false;
    uint32_t U(uint32_t n) {
        uint32_t v = 0;
        for (uint32_t i = 0; i < n; ++i) {
            if ((pos >> 3) >= end) {
                bad = true;
                return 0;
            }
            // Bits leave a byte from the top down: of 0x78, which is 01111000, U(5) gives 01111,
            // or 15.
            v = v << 1 | (d[pos >> 3] >> (7 - (pos & 7)) & 1u);
            ++pos;
        }
        return v;
    }
    int32_t S(uint32_t n) {
        if (!n) return 0;
        const uint32_t v = U(n);
        // Fills the bits above a set sign bit: n = 4 and v = 14 give 14 | ~15 = -2. A full 32-bit
        // value needs no filling, and 1u << 32 would be undefined.
        if (n < 32 && (v >> (n - 1) & 1u)) return int32_t(v | ~((1u << n) - 1u));
        return int32_t(v);
    }
    void Align() { pos = (pos + 7) & ~uint64_t(7); }
};

Matrix ReadMatrixAt(TagBits& t) {
    BitCursor b{t.d, t.end, uint64_t(t.at) << 3};
    const Matrix m = ReadMatrixFields(b);
    // The shift drops odd bits, so the byte reader goes on at the right byte only if the field
    // reader leaves the cursor on a byte boundary.
    t.at = uint32_t(b.pos >> 3);
    t.bad |= b.bad;
    return m;
}

ColorTransform ReadCxAt(TagBits& t) {
    BitCursor b{t.d, t.end, uint64_t(t.at) << 3};
    const ColorTransform cx = ReadColorTransformFields(b, 4);
    t.at = uint32_t(b.pos >> 3);
    t.bad |= b.bad;
    return cx;
}

Str ReadStrAt(TagBits& t) {
    Str s;
    while (true) {
        const uint8_t c = t.U8();
        // At the tag's end U8 gives 0, so an unterminated string stops there, with bad set for the
        // caller to test.
        if (!c || t.bad) return s;
        s.push_back(char(c));
    }
}

// PlaceObject3's filter list: read past, by each filter's size.
bool SkipFilters(TagBits& t) {
    const uint32_t count = t.U8();
    for (uint32_t i = 0; i < count && !t.bad; ++i) {
        uint32_t size = 0;
        switch (t.U8()) {
            case 0: size = 23; break;  // drop shadow
            case 1: size = 9; break;   // blur
            case 2: size = 15; break;  // glow
            case 3: size = 27; break;  // bevel
            // The count byte is consumed here and is not part of size: two colours leave 19 + 5 *
            // 2 = 29 bytes to skip.
            case 4: case 7: size = 19 + 5 * uint32_t(t.U8()); break;  // gradient glow and bevel
            case 5: {  // convolution
                const uint32_t x = t.U8(), y = t.U8();
                size = 13 + 4 * x * y;
                break;
            }
            case 6: size = 80; break;  // colour matrix
            // Without a known size the next filter cannot be found, so the list is given up.
            default: return false;
        }
        // at never passes end, so the subtraction cannot wrap, while at + size could run beyond
        // the data.
        if (t.bad || t.end - t.at < size) return false;
        t.at += size;
    }
    return !t.bad;
}

void RemoveAt(SwfPlayer& p, Instance* clip, uint16_t depth) {
    auto it = clip->children.find(depth);
    if (it == clip->children.end()) return;
    Instance* gone = it->second;
    // Taken out of the map before it is destroyed, so what runs inside DestroyInstance, the host's
    // clipGone among it, cannot find it at this depth.
    clip->children.erase(it);
    DestroyInstance(p, gone);
}

bool TooDeep(SwfPlayer& p, const Instance* clip);

// Carries out one display list tag on clip. For a placing tag the fields are read first, in the
// order the tag stores them, and a cut one returns before the list is touched. reuse is null
// except while GotoFrame rebuilds the list, when it holds the instances of the old one.
void Place(SwfPlayer& p, Instance* clip, uint32_t offset, uint32_t length, uint32_t code,
           Map<uint16_t, Instance*>* reuse) {
    TagBits t{p.data.data(), offset + length, offset};
    if (code == 28 || code == 5) {
        // Code 5 stores a character id before the depth; the depth alone says what goes.
        if (code == 5) t.U16();
        RemoveAt(p, clip, t.U16());
        return;
    }
    uint8_t flags = 0, flags3 = 0;
    uint16_t depth = 0, id = 0;
    bool hasChar = false, move = false;
    if (code == 4) {
        id = t.U16();
        depth = t.U16();
        hasChar = true;
        // Sends the older tag through the matrix step below and past the other optional fields.
        flags = 0x04;
    } else {
        flags = t.U8();
        if (code == 70) flags3 = t.U8();
        depth = t.U16();
        move = flags & 0x01;
        hasChar = flags & 0x02;
        // Read to step over it: otherwise the id would be taken from the middle of the string.
        if ((flags3 & 0x08) || ((flags3 & 0x10) && hasChar)) ReadStrAt(t);  // class name
        if (hasChar) id = t.U16();
    }
    Matrix m;
    bool hasMatrix = flags & 0x04;
    if (hasMatrix) m = ReadMatrixAt(t);
    ColorTransform cx;
    const bool hasCx = flags & 0x08;
    if (hasCx) cx = ReadCxAt(t);
    // Not used, but its two bytes must be passed to reach the name.
    if (flags & 0x10) t.U16();
    Str name;
    const bool hasName = flags & 0x20;
    if (hasName) name = ReadStrAt(t);
    uint16_t clipDepth = 0;
    if (flags & 0x40) clipDepth = t.U16();
    if (flags3 & 0x01) {
        if (!SkipFilters(t)) return;
        LogSkipped(p, 2048, "filters");
    }
    const bool hasBlend = flags3 & 0x02;
    const uint8_t blend = hasBlend ? BlendOfFormat(t.U8()) : 0;
    if (t.bad) return;
    // A loaded movie's tags name its own characters.
    if (hasChar && !CharacterId(p, TimelineOf(p, clip), id, id)) return;
    Instance* in = nullptr;
    auto it = clip->children.find(depth);
    // A move with nothing at its depth falls through: with a character it places a new instance,
    // without one it does nothing.
    if (move && it != clip->children.end()) {
        in = it->second;
        if (hasChar && in->characterId != id) {
            auto c = p.characters.find(id);
            if (c == p.characters.end() || TooDeep(p, clip)) return;
            Instance* fresh = NewInstance(p, c->second, id, clip);
            // The new instance takes over the old one's look; the fields present in the tag then
            // overwrite it at the end.
            fresh->matrix = in->matrix;
            fresh->cx = in->cx;
            fresh->name = in->name;
            fresh->blend = in->blend;
            // The old instance goes once the new one exists, so a throw from NewInstance leaves
            // the list as it was.
            DestroyInstance(p, in);
            in = it->second = fresh;
        }
    } else if (hasChar) {
        if (it != clip->children.end()) return;  // the depth is taken
        if (reuse) {
            auto old = reuse->find(depth);
            if (old != reuse->end() && old->second->characterId == id) {
                in = old->second;
                // Leaving the old list saves it from the sweep at the end of GotoFrame, which
                // destroys what is still there.
                reuse->erase(old);
                clip->children.emplace(depth, in);
            }
        }
        if (!in) {
            auto c = p.characters.find(id);
            if (c == p.characters.end() || TooDeep(p, clip)) return;
            in = NewInstance(p, c->second, id, clip);
            in->depth = depth;
            clip->children.emplace(depth, in);
            if (hasName) in->name = name;
            // The instance is in the list, under its name, before its first frame is entered. That
            // frame calls Place for its own children, so nested sprites are filled at once, with
            // TooDeep ending the recursion.
            if (in->def->kind == Kind::Sprite) EnterFrame(p, in, 0, true);
        }
    } else {
        return;
    }
    in->depth = depth;
    // Fields the tag lacks keep the instance's present values, so a move can change the matrix
    // alone.
    if (hasMatrix) in->matrix = m;
    if (hasCx) in->cx = cx;
    if (hasName) in->name = name;
    if (flags & 0x40) in->clipDepth = clipDepth;
    if (hasBlend) in->blend = blend;
}

// Sprites place sprites, themselves among them: the display list grows no
// deeper than the nesting limit.
bool TooDeep(SwfPlayer& p, const Instance* clip) {
    // Counts clip and its ancestors. With the root as level one, the deepest instance lies
    // SwfMaxSpriteNesting - 1 levels below it.
    int depth = 0;
    for (const Instance* at = clip; at; at = at->parent)
        if (++depth >= SwfMaxSpriteNesting) {
            LogSkipped(p, 256, "clips nested past the limit");
            return true;
        }
    return false;
}

void ApplyFrame(SwfPlayer& p, Instance* clip, const Frame& f, bool runActions, Map<uint16_t, Instance*>* reuse) {
    // packed holds the tag code in its top 8 bits and the length in the lower 24: 0x1A000006 is
    // code 26 with 6 bytes.
    for (const auto& [offset, packed] : f.tags) Place(p, clip, offset, packed & 0xFFFFFF, packed >> 24, reuse);
    if (runActions && clip->object)
        for (const auto& [offset, length] : f.actions) {
            // The queue holds a reference of its own, so the object outlives a clip destroyed
            // before its actions run.
            Retain(clip->object);
            p.pending.push_back({clip->object, offset, length});
        }
}

}  // namespace

const Timeline* TimelineOf(const SwfPlayer& p, const Instance* clip) {
    if (!clip || !clip->def || clip->def->kind != Kind::Sprite) return nullptr;
    (void)p;
    return &clip->def->timeline;
}

// Makes the script object on first use. The instance keeps one reference, dropped in
// DestroyInstance; the caller gets the pointer without one of its own.
Object* ClipObject(SwfPlayer& p, Instance* in) {
    if (!in) return nullptr;
    if (!in->object) {
        in->object = New<Object>();
        Retain(in->object);
        in->object->clip = in;
        in->object->proto = p.clipProto;
        Retain(p.clipProto);
    }
    return in->object;
}

// Makes an instance with its script object, text or button parts. It does not enter a frame or
// join the parent's list; Place does both.
Instance* NewInstance(SwfPlayer& p, const Character* def, uint16_t id, Instance* parent) {
    Instance* in = New<Instance>();
    in->def = def;
    in->characterId = id;
    in->parent = parent;
    // A refused allocation takes back the part-made instance.
    try {
        if (def->kind == Kind::Sprite || def->kind == Kind::Text) ClipObject(p, in);
        if (def->kind == Kind::Text) in->text = def->text.initial;
        if (def->kind == Kind::Button)
            for (const ButtonPart& part : def->parts) {
                auto c = p.characters.find(part.character);
                if (c == p.characters.end() || c->second->kind == Kind::Button) continue;
                // parts is keyed by depth, so a second part at a taken depth is passed over before
                // an instance is made for it.
                if (in->parts.count(part.depth)) continue;
                Instance* child = NewInstance(p, c->second, part.character, in);
                child->matrix = part.matrix;
                child->cx = part.cx;
                child->depth = part.depth;
                try {
                    in->parts.emplace(part.depth, child);
                } catch (...) {
                    // Not yet in parts, the child would be missed when the outer handler destroys
                    // the button.
                    DestroyInstance(p, child);
                    throw;
                }
            }
    } catch (...) {
        DestroyInstance(p, in);
        throw;
    }
    return in;
}

// Destroys the instance and what it holds. The caller must take it out of its parent's map, as
// RemoveAt does.
void DestroyInstance(SwfPlayer& p, Instance* in) {
    if (!in) return;
    if (p.hover == in) p.hover = nullptr;
    if (p.pressed == in) p.pressed = nullptr;
    for (auto& [d, c] : in->children) DestroyInstance(p, c);
    for (auto& [d, c] : in->parts) DestroyInstance(p, c);
    in->children.clear();
    in->parts.clear();
    if (in->object) {
        // Scripts may still hold the object; it must no longer point at the freed instance.
        in->object->clip = nullptr;
        in->object->members.clear();  // functions defined here hold the object as their scope
        Drop(in->object);
        in->object = nullptr;
    }
    ReleaseFieldText(p, in);
    if (in->font && Port().releaseFont) Port().releaseFont(p.cookie, in->font);
    if (Port().clipGone) {
        if (in->attached) Port().clipGone(p.cookie, reinterpret_cast<SwfClip*>(in), ToUtf16(in->registeredName).data());
        if (!in->boundName.empty())
            Port().clipGone(p.cookie, reinterpret_cast<SwfClip*>(in), ToUtf16(in->boundName).data());
    }
    Delete(in);
}

// Applies one frame's tags to the list as it stands, without replaying earlier frames; a frame out
// of range is ignored.
void EnterFrame(SwfPlayer& p, Instance* clip, uint32_t frame, bool runActions) {
    const Timeline* tl = TimelineOf(p, clip);
    if (!tl || frame >= tl->frames.size()) return;
    clip->frame = frame;
    clip->entered = true;
    ApplyFrame(p, clip, tl->frames[frame], runActions, nullptr);
}

void GotoFrame(SwfPlayer& p, Instance* clip, uint32_t target) {
    const Timeline* tl = TimelineOf(p, clip);
    if (!tl) return;
    if (target >= tl->frames.size()) target = uint32_t(tl->frames.size() - 1);
    if (target == clip->frame && clip->entered) return;
    if (target > clip->frame && clip->entered) {
        // Frames on the way change the list, but only the target's actions are queued: from 2 to
        // 5, frames 3, 4 and 5 are applied and 5 alone acts.
        for (uint32_t f = clip->frame + 1; f <= target; ++f) ApplyFrame(p, clip, tl->frames[f], f == target, nullptr);
        clip->frame = target;
        return;
    }
    // Back: the list is built again from the first frame; what stays at its
    // depth with the same character keeps its state.
    Map<uint16_t, Instance*> old;
    // The swap empties children, so the replayed tags find their depths free and look in old for
    // an instance to take over.
    old.swap(clip->children);
    for (uint32_t f = 0; f <= target; ++f) ApplyFrame(p, clip, tl->frames[f], f == target, &old);
    for (auto& [d, in] : old) DestroyInstance(p, in);
    clip->frame = target;
    clip->entered = true;
}

void AdvanceClips(SwfPlayer& p, Instance* clip) {
    if (!clip) return;
    const Timeline* tl = TimelineOf(p, clip);
    if (tl && clip->playing && tl->frames.size() > 1) {
        // Past the last frame it wraps to 0, which goes through GotoFrame's rebuild.
        const uint32_t next = clip->frame + 1 >= tl->frames.size() ? 0 : clip->frame + 1;
        GotoFrame(p, clip, next);
    }
    // A copy of the children: actions may not run here, but a goto above
    // has already settled the list.
    Vec<Instance*> kids;
    for (auto& [d, c] : clip->children) kids.push_back(c);
    for (Instance* c : kids)
        if (c->def->kind == Kind::Sprite) AdvanceClips(p, c);
}

Instance* FindChild(Instance* clip, const Str& name) {
    if (!clip) return nullptr;
    for (auto& [d, c] : clip->children)
        if (c->name == name) return c;
    return nullptr;
}

// Walks names parted by '.', '/' or ':' from the given clip, or from the root if the path starts
// with '/' or from is null. Empty parts stay in place, so "box/" equals "box". An unknown name, or
// _parent of the root, ends the walk with null.
Instance* ResolvePath(SwfPlayer& p, Instance* from, const Str& path) {
    Instance* at = from ? from : p.root;
    size_t i = 0;
    if (!path.empty() && path[0] == '/') {
        at = p.root;
        i = 1;
    }
    while (at && i <= path.size()) {
        size_t j = path.find_first_of("./:", i);
        if (j == Str::npos) j = path.size();
        const Str part = path.substr(i, j - i);
        if (part == "_root" || part == "_level0") {
            at = p.root;
        } else if (part == "_parent") {
            at = at->parent;
        } else if (part == "this" || part.empty()) {
        } else {
            at = FindChild(at, part);
        }
        i = j + 1;
        if (j >= path.size()) break;
    }
    return at;
}

}  // namespace swfcore
