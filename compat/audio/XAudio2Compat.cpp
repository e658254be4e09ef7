/*
 * Implements XAudio2-style source, submix and mastering voices as one client of audio::Mixer per
 * engine. In each pass Engine::Mix pulls frames from the sources' buffer queues, resamples and
 * filters them, runs their effects and adds them to their targets' input; the submixes follow by
 * stage, and the mastering voice adds the result to the mixer's output. Voice objects are thin
 * handles to a VoiceState, guarded by the mixer's recursive lock, which passes also hold, so voice
 * callbacks may call back into the interface. Changes made with an operation set wait in the
 * engine until CommitChanges. A mastering voice must exist before source or submix voices can be
 * created.
 */
#include "audio/XAudio2Compat.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "audio/Mixer.h"
#include "audio/effects/EffectChain.h"

namespace xa {

namespace {
std::atomic<uint32_t> g_liveVoices{0};

enum class Kind { Source, Submix, Master };

struct SourceVoiceImpl : IXAudio2SourceVoice {};
struct SubmixVoiceImpl : IXAudio2SubmixVoice {};
struct MasterVoiceImpl : IXAudio2MasteringVoice {};
struct EngineImpl : IXAudio2 {};

const uint8_t kGuidTail[8] = {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
}  // namespace

// Places a format tag in the first field of an otherwise fixed GUID, so ReadFormat can recognise a
// subformat by comparing whole GUIDs.
GUID SubFormatOf(uint16_t tag) {
    GUID g{tag, 0x0000, 0x0010, {}};
    std::memcpy(g.Data4, kGuidTail, 8);
    return g;
}

// One connection to another voice. Each destination channel has a row of gains, one per source
// channel: stereo into mono uses entries 0 and 1, both feeding channel 0. The target is a raw
// pointer, which Engine::Destroy removes from the other voices' sends.
struct Send {
    VoiceState* target;
    std::vector<float> matrix;  // [d * sourceChannels + s]
};

// A submitted buffer with its read state; positions are in frames, not bytes. The descriptor is
// copied but the audio is not, so the caller's memory must stay valid until the buffer has ended.
struct QueuedBuffer {
    XAUDIO2_BUFFER b;
    uint32_t pos;
    uint32_t end;
    uint32_t loopBegin;
    uint32_t loopEnd;
    // Jumps back still to make: 0 plays straight on, and kLoopInfinite is not counted down.
    uint32_t loopsLeft;
    bool started;
};

// The state behind all three kinds of voice; each kind uses just some of the fields. It is freed
// with its interface in Engine::Destroy.
struct VoiceState {
    Engine* engine = nullptr;
    Kind kind = Kind::Source;
    IXAudio2Voice* iface = nullptr;
    uint32_t channels = 1;
    uint32_t rate = audio::kMixRate;
    // Orders the submixes within a pass, lowest first.
    uint32_t stage = 0;
    uint16_t tag = kFormatPcm;
    uint16_t bits = 16;
    uint16_t blockAlign = 2;
    float volume = 1.0f;
    float ratio = 1.0f;
    float maxRatio = 2.0f;
    XAUDIO2_FILTER_PARAMETERS filter{0, 1.0f, 1.0f};
    // The filter's memory for each channel, carried from pass to pass so that there is no jump at
    // the boundary.
    std::vector<float> low, band;
    std::vector<Send> sends;
    IXAudio2VoiceCallback* callback = nullptr;
    bool running = false;
    std::deque<QueuedBuffer> queue;
    uint64_t samplesPlayed = 0;
    // The two source frames being interpolated between, with phase as the fraction of the way.
    // Eight entries match the channel limit in ReadFormat.
    float s0[8] = {}, s1[8] = {};
    double phase = 0.0;
    // False until the first two frames have been read.
    bool primed = false;
    std::vector<float> input;     // submix and mastering: this pass's sum
    std::vector<float> rendered;  // source: this pass's frames until they are sent
    std::unique_ptr<EffectChain> chain;  // none until a chain is set
};

namespace {
// The voice's effects on this pass's frames, after its filter.
void RunChain(VoiceState* v, float* frames, uint32_t count) {
    if (v->chain && !v->chain->Empty()) v->chain->Process(frames, count);
}
}  // namespace

// Owns the voices, the queued changes and the mixing of one XAudio2 object. Its methods do not
// lock, so callers hold Lock() around them; Mix runs with it already held by the mixer.
class Engine {
public:
    explicit Engine(EngineImpl* iface) : iface_(iface), mixer_(&audio::Mixer::Get()) {
        client_ = mixer_->AddClient([this](float* out, uint32_t frames, uint32_t channels) { Mix(out, frames, channels); });
    }
    // Leaves the mix first so that no pass can reach the voices, then destroys the ones the
    // application left behind.
    ~Engine() {
        mixer_->RemoveClient(client_);
        while (!voices_.empty()) Destroy(voices_.back());
    }

    std::recursive_mutex& Lock() { return mixer_->Lock(); }
    audio::Mixer* mixer() { return mixer_; }

    void Add(VoiceState* v) {
        v->engine = this;
        voices_.push_back(v);
        ++g_liveVoices;
    }

    // Removes every raw pointer the engine holds to the voice before freeing it: the list entry,
    // other voices' sends, its queued changes, which captured it, and the master pointer. The new
    // generation tells a pass in progress that its copied pointers need checking.
    void Destroy(VoiceState* v) {
        ++generation_;
        std::erase(voices_, v);
        for (VoiceState* o : voices_)
            std::erase_if(o->sends, [v](const Send& s) { return s.target == v; });
        std::erase_if(pending_, [v](const Pending& p) { return p.voice == v; });
        if (master_ == v) master_ = nullptr;
        --g_liveVoices;
        // The interface is stored as its base type, so the kind selects the type it was created
        // as.
        switch (v->kind) {
            case Kind::Source: delete static_cast<SourceVoiceImpl*>(v->iface); break;
            case Kind::Submix: delete static_cast<SubmixVoiceImpl*>(v->iface); break;
            case Kind::Master: delete static_cast<MasterVoiceImpl*>(v->iface); break;
        }
        delete v;
    }

    // A change now, or kept for its operation set's commit.
    void Apply(VoiceState* v, uint32_t operationSet, std::function<void()> change) {
        if (operationSet == kCommitNow) {
            change();
            return;
        }
        pending_.push_back({operationSet, v, std::move(change)});
    }

    // Runs the matching changes in the order they were made, so of two volumes queued for one set
    // the later wins. The rest stay queued.
    void Commit(uint32_t operationSet) {
        std::vector<Pending> keep;
        std::vector<Pending> run;
        for (Pending& p : pending_) (operationSet == kCommitAll || p.set == operationSet ? run : keep).push_back(std::move(p));
        pending_ = std::move(keep);
        for (Pending& p : run) p.change();
    }

    // Compares addresses without reading the voice, so it can be asked about a pointer whose voice
    // has been destroyed.
    bool Known(const VoiceState* v) const { return std::find(voices_.begin(), voices_.end(), v) != voices_.end(); }

    VoiceState* master_ = nullptr;
    bool started_ = true;
    std::vector<IXAudio2EngineCallback*> callbacks_;
    // Atomic because AddRef and Release change it without the lock.
    std::atomic<uint32_t> refs_{1};
    EngineImpl* iface_;

private:
    struct Pending {
        uint32_t set;
        VoiceState* voice;
        std::function<void()> change;
    };

    // Reads one channel of a frame as a float. ReadFormat lets through just 32-bit float and 8- or
    // 16-bit PCM, so what remains after the first two cases is 16-bit. The samples are copied out
    // because the caller's data need not be aligned.
    static float Sample(const VoiceState* v, const uint8_t* frame, uint32_t c) {
        if (v->tag == kFormatFloat) {
            float f;
            std::memcpy(&f, frame + c * 4, 4);
            return f;
        }
        if (v->bits == 8) return (float(frame[c]) - 128.0f) / 128.0f;
        int16_t s;
        std::memcpy(&s, frame + c * 2, 2);
        return float(s) / 32768.0f;
    }

    // The next source frame into dst; silence once the queue is empty.
    static void NextFrame(VoiceState* v, float* dst) {
        while (!v->queue.empty()) {
            QueuedBuffer& q = v->queue.front();
            if (!q.started) {
                q.started = true;
                // The buffer is marked as started before the callback, so it is announced once.
                if (v->callback) v->callback->OnBufferStart(q.b.pContext);
                continue;  // the callback may have flushed the queue
            }
            if (q.pos < q.end) {
                const uint8_t* frame = q.b.pAudioData + size_t(q.pos) * v->blockAlign;
                if (v->tag == kFormatPcm && v->bits == 16) {
                    int16_t raw[8];
                    std::memcpy(raw, frame, size_t(v->channels) * 2);
                    for (uint32_t c = 0; c < v->channels; ++c) dst[c] = float(raw[c]) * (1.0f / 32768.0f);
                } else {
                    for (uint32_t c = 0; c < v->channels; ++c) dst[c] = Sample(v, frame, c);
                }
                ++q.pos;
                ++v->samplesPlayed;
                // A count of 2 plays the region three times. With 100 frames looping from 20 to
                // 60, frames 0-59 play, then 20-59 twice more, and then 60-99.
                if (q.loopsLeft > 0 && q.pos == q.loopEnd) {
                    void* ctx = q.b.pContext;
                    if (q.loopsLeft != kLoopInfinite) --q.loopsLeft;
                    q.pos = q.loopBegin;
                    // Comes last because the callback may change the queue, after which q must not
                    // be used.
                    if (v->callback) v->callback->OnLoopEnd(ctx);
                } else if (q.pos >= q.end) {
                    // The buffer ends as soon as its last frame is read, not at the next request,
                    // so a buffer submitted from the callback follows without a gap.
                    EndFront(v);
                }
                return;
            }
            EndFront(v);
        }
        // A starved voice keeps running and plays silence until something is submitted.
        std::fill(dst, dst + v->channels, 0.0f);
    }

    static void EndFront(VoiceState* v) {
        // Copied and removed before the callbacks, so that they see a queue without this buffer
        // and can submit another into the free place.
        const QueuedBuffer q = v->queue.front();
        v->queue.pop_front();
        if (v->callback) {
            v->callback->OnBufferEnd(q.b.pContext);
            if (q.b.Flags & kEndOfStream) v->callback->OnStreamEnd();
        }
    }

    // A state-variable low-pass over interleaved frames, in place. Frequency 1.0 means no
    // filtering and leaves the memory untouched. Mix uses this for submixes; FilterRendered does
    // the same sums for sources, so the two must change together.
    static void Filter(VoiceState* v, float* buf, uint32_t frames) {
        if (v->filter.Frequency >= 1.0f) return;
        const float f = v->filter.Frequency;
        const float q = v->filter.OneOverQ;
        v->low.resize(v->channels);
        v->band.resize(v->channels);
        const uint32_t ch = v->channels;
        for (uint32_t c = 0; c < ch; ++c) {
            float low = v->low[c], band = v->band[c];
            for (uint32_t i = 0; i < frames; ++i) {
                const float x = buf[i * ch + c];
                low += f * band;
                const float high = x - low - q * band;
                band += f * high;
                buf[i * ch + c] = low;
            }
            v->low[c] = low;
            v->band[c] = band;
        }
    }

    static void SendOut(VoiceState* v, const float* buf, uint32_t frames) {
        for (const Send& s : v->sends) {
            VoiceState* t = s.target;
            // Mono is the simple case: one gain per destination channel. Each channel is filled in
            // a loop of its own, and silent ones are skipped.
            if (v->channels == 1) {
                const uint32_t tc = t->channels;
                float* dst = t->input.data();
                for (uint32_t d = 0; d < tc; ++d) {
                    const float g = s.matrix[d];
                    if (g == 0.0f) continue;
                    for (uint32_t i = 0; i < frames; ++i) dst[i * tc + d] += g * buf[i];
                }
                continue;
            }
            for (uint32_t i = 0; i < frames; ++i)
                for (uint32_t d = 0; d < t->channels; ++d) {
                    float sum = 0.0f;
                    for (uint32_t c = 0; c < v->channels; ++c) sum += s.matrix[d * v->channels + c] * buf[i * v->channels + c];
                    // Adds, since several voices can feed one target. Mix has sized and zeroed the
                    // inputs for this pass beforehand.
                    t->input[i * t->channels + d] += sum;
                }
        }
    }

    // Linear interpolation between the last two source frames, held in
    // locals (one or two channels unrolled, N = 0 any count). Frames well
    // inside the current buffer are read straight from it; the rest (buffer
    // starts, loop ends, buffer ends) take NextFrame, with the played count
    // brought up to date for its callbacks.
    template <uint32_t N>
    static void Resample(VoiceState* v, float* out, uint32_t frames, double step, bool pcm16) {
        const uint32_t ch = N ? N : v->channels;
        float s0[8], s1[8];
        std::copy(v->s0, v->s0 + 8, s0);
        std::copy(v->s1, v->s1 + 8, s1);
        const float volume = v->volume;
        const uint32_t align = v->blockAlign;
        double phase = v->phase;
        // The current buffer's read position lives in a local while frames
        // are read straight from it, and goes back before NextFrame.
        QueuedBuffer* q = nullptr;
        const uint8_t* data = nullptr;
        uint32_t pos = 0, limit = 0;
        // Takes a new view of the front buffer, needed after each NextFrame because its callbacks
        // may have changed the queue. A buffer not yet started gives no view, which forces the
        // path that announces it. While loops remain, the limit is the loop's end.
        auto refresh = [&] {
            q = v->queue.empty() || !v->queue.front().started ? nullptr : &v->queue.front();
            data = q && pcm16 ? q->b.pAudioData : nullptr;
            pos = q ? q->pos : 0;
            limit = q ? (q->loopsLeft > 0 ? q->loopEnd : q->end) : 0;
        };
        refresh();
        uint64_t played = 0;
        for (uint32_t i = 0; i < frames; ++i) {
            const float p = float(phase);
            for (uint32_t c = 0; c < ch; ++c) out[i * ch + c] = (s0[c] + (s1[c] - s0[c]) * p) * volume;
            phase += step;
            // At a step of 2.5 from phase 0, two source frames are consumed and phase 0.5 is left;
            // at steps below 1, many output frames consume none.
            while (phase >= 1.0) {
                phase -= 1.0;
                for (uint32_t c = 0; c < ch; ++c) s0[c] = s1[c];
                // Leaves the last frame before the limit to NextFrame, which does the looping or
                // ending. With a limit of 60, frames up to 58 are read here and 59 is read there.
                if (data && pos + 1 < limit) {
                    const uint8_t* frame = data + size_t(pos) * align;
                    for (uint32_t c = 0; c < ch; ++c) {
                        int16_t raw;
                        std::memcpy(&raw, frame + c * 2, 2);
                        s1[c] = float(raw) * (1.0f / 32768.0f);
                    }
                    ++pos;
                    ++played;
                } else {
                    // NextFrame works on the stored position, so the local one has to go back
                    // first.
                    if (q) q->pos = pos;
                    v->samplesPlayed += played;
                    played = 0;
                    NextFrame(v, s1);
                    refresh();
                }
            }
        }
        // The view is still current, as a refresh follows every NextFrame.
        if (q) q->pos = pos;
        v->samplesPlayed += played;
        std::copy(s0, s0 + 8, v->s0);
        std::copy(s1, s1 + 8, v->s1);
        v->phase = phase;
    }

    // A source's frames of this pass, read and resampled (its callbacks
    // run here); the filter, chain and sends follow for all sources at once.
    void RenderSource(VoiceState* v, uint32_t frames) {
        const uint32_t ch = v->channels;
        // Source frames per output frame: 24000 Hz at ratio 1 gives 0.5, and at ratio 2 it gives
        // 1.
        const double step = double(v->ratio) * v->rate / audio::kMixRate;
        if (v->callback) {
            // Tells the callback how many bytes the pass may lack, so it can submit them in time.
            // At step 1, 480 frames need 482, counting the two interpolation frames; with 400
            // queued and 4 bytes per frame that is 328 bytes. Frames a loop will repeat are not
            // counted.
            uint64_t have = 0;
            for (const QueuedBuffer& q : v->queue) have += q.end - q.pos;
            const uint64_t need = uint64_t(std::ceil(frames * step)) + 2;
            v->callback->OnVoiceProcessingPassStart(uint32_t(need > have ? (need - have) * v->blockAlign : 0));
        }
        v->rendered.resize(size_t(frames) * ch);
        float* out = v->rendered.data();
        // Interpolation needs two frames before the first output. If the queue is empty these are
        // silence, and the voice counts as primed all the same.
        if (!v->primed) {
            NextFrame(v, v->s0);
            NextFrame(v, v->s1);
            v->phase = 0.0;
            v->primed = true;
        }
        const bool pcm16 = v->tag == kFormatPcm && v->bits == 16;
        if (ch == 1)
            Resample<1>(v, out, frames, step, pcm16);
        else if (ch == 2)
            Resample<2>(v, out, frames, step, pcm16);
        else
            Resample<0>(v, out, frames, step, pcm16);
    }

    // The second half of a source's pass, after FilterRendered. The volume is already in the
    // samples, as Resample applied it.
    void FinishSource(VoiceState* v, uint32_t frames) {
        float* out = v->rendered.data();
        RunChain(v, out, frames);
        SendOut(v, out, frames);
        if (v->callback) v->callback->OnVoiceProcessingPassEnd();
    }

    // One channel of a filtered voice.
    struct Lane {
        float* p;
        uint32_t stride;
        float f, q, low, band;
        float* lowOut;
        float* bandOut;
        void Step(uint32_t i) {
            const float x = p[i * stride];
            low += f * band;
            const float high = x - low - q * band;
            band += f * high;
            p[i * stride] = low;
        }
    };

    // The filters of the rendered sources, four channels at a time: each
    // channel's steps depend on each other, the four channels' do not, so
    // their chains overlap. Every channel computes what Filter would.
    void FilterRendered(const std::vector<VoiceState*>& sources, uint32_t frames) {
        // The lanes point into the voices' vectors, so they hold for this call only. Each voice's
        // vectors are resized before pointers to them are taken.
        lanes_.clear();
        for (VoiceState* v : sources) {
            if (v->filter.Frequency >= 1.0f) continue;
            v->low.resize(v->channels);
            v->band.resize(v->channels);
            for (uint32_t c = 0; c < v->channels; ++c)
                lanes_.push_back({v->rendered.data() + c, v->channels, v->filter.Frequency, v->filter.OneOverQ, v->low[c],
                                  v->band[c], &v->low[c], &v->band[c]});
        }
        size_t k = 0;
        // A group may combine channels of different voices, which is why Mix collects four
        // sources. Six lanes make one group of four and two single ones below.
        for (; k + 4 <= lanes_.size(); k += 4) {
            Lane a = lanes_[k], b = lanes_[k + 1], c = lanes_[k + 2], d = lanes_[k + 3];
            for (uint32_t i = 0; i < frames; ++i) {
                a.Step(i);
                b.Step(i);
                c.Step(i);
                d.Step(i);
            }
            for (Lane* l : {&a, &b, &c, &d}) {
                *l->lowOut = l->low;
                *l->bandOut = l->band;
            }
        }
        for (; k < lanes_.size(); ++k) {
            Lane l = lanes_[k];
            for (uint32_t i = 0; i < frames; ++i) l.Step(i);
            *l.lowOut = l.low;
            *l.bandOut = l.band;
        }
    }

    void Mix(float* out, uint32_t frames, uint32_t channels) {
        // While the engine is stopped or has no mastering voice, nothing is read and no callback
        // runs, so sources keep their positions.
        if (!started_ || !master_) return;
        for (IXAudio2EngineCallback* cb : callbacks_) cb->OnProcessingPassStart();
        // Inputs are cleared before any source is rendered, because sources add to them.
        for (VoiceState* v : voices_)
            if (v->kind != Kind::Source) v->input.assign(size_t(frames) * v->channels, 0.0f);
        // Callbacks may create voices: walk a copy.
        const std::vector<VoiceState*> order = voices_;
        const uint64_t generation = generation_;
        // As long as no voice has been destroyed since the pass began, the number alone answers;
        // otherwise the voice is looked up, without being read.
        auto alive = [&](const VoiceState* v) { return generation == generation_ || Known(v); };
        // Four sources at a time, so that their frames are still at hand
        // for the filters and sends.
        sources_.clear();
        auto finish = [&] {
            // A callback may have destroyed a source rendered before it.
            if (generation != generation_) std::erase_if(sources_, [&](const VoiceState* v) { return !Known(v); });
            FilterRendered(sources_, frames);
            // Checked for each voice, since the pass-end callback of one may destroy the next.
            for (VoiceState* v : sources_)
                if (alive(v)) FinishSource(v, frames);
            sources_.clear();
        };
        for (VoiceState* v : order) {
            if (!alive(v) || v->kind != Kind::Source || !v->running) continue;
            // Runs the voice's callbacks, so anything taken from the engine before it may have
            // changed.
            RenderSource(v, frames);
            sources_.push_back(v);
            if (sources_.size() == 4) finish();
        }
        // Handles the one to three sources left after the last full group.
        finish();
        std::vector<VoiceState*> submixes;
        // Collected after the source callbacks have run, so voices they destroyed are not in the
        // list.
        for (VoiceState* v : voices_)
            if (v->kind == Kind::Submix) submixes.push_back(v);
        // A submix feeding one of a higher stage is thus finished before that one is read. Equal
        // stages keep the order in which they were created.
        std::stable_sort(submixes.begin(), submixes.end(), [](auto* a, auto* b) { return a->stage < b->stage; });
        for (VoiceState* v : submixes) {
            Filter(v, v->input.data(), frames);
            RunChain(v, v->input.data(), frames);
            // Submix volume comes after the filter and effects, whereas a source's comes before
            // them.
            for (float& s : v->input) s *= v->volume;
            SendOut(v, v->input.data(), frames);
        }
        VoiceState* m = master_;
        RunChain(m, m->input.data(), frames);
        // Channels are matched by position, up to the smaller count. The output is added to,
        // because other clients share it.
        const uint32_t n = std::min(channels, m->channels);
        for (uint32_t i = 0; i < frames; ++i)
            for (uint32_t c = 0; c < n; ++c) out[i * channels + c] += m->input[i * m->channels + c] * m->volume;
        for (IXAudio2EngineCallback* cb : callbacks_) cb->OnProcessingPassEnd();
    }

    std::vector<VoiceState*> voices_;
    uint64_t generation_ = 0;  // voices destroyed, for a pass whose callbacks destroy some
    std::vector<Pending> pending_;
    std::vector<VoiceState*> sources_;
    std::vector<Lane> lanes_;
    audio::Mixer* mixer_;
    int client_ = 0;
};

namespace {

// The gains a send starts with. Mono goes at full level to the first two destination channels;
// otherwise channels map one to one, so six into two keeps the first two and drops the others.
std::vector<float> DefaultMatrix(uint32_t src, uint32_t dst) {
    std::vector<float> m(size_t(src) * dst, 0.0f);
    if (src == 1) {
        for (uint32_t d = 0; d < std::min<uint32_t>(dst, 2); ++d) m[d] = 1.0f;
    } else {
        for (uint32_t c = 0; c < std::min(src, dst); ++c) m[c * src + c] = 1.0f;
    }
    return m;
}

// A null list means the mastering voice, while a list with no entries leaves the voice
// unconnected. The new sends are built aside, so a refused list keeps the old ones.
HRESULT SetSends(VoiceState* v, const XAUDIO2_VOICE_SENDS* sends) {
    std::vector<Send> out;
    if (!sends) {
        if (v->engine->master_ && v->kind != Kind::Master)
            out.push_back({v->engine->master_, DefaultMatrix(v->channels, v->engine->master_->channels)});
    } else {
        for (uint32_t i = 0; i < sends->SendCount; ++i) {
            IXAudio2Voice* target = sends->pSends[i].pOutputVoice;
            // A target must be a submix or mastering voice of the same engine, and not the voice
            // itself.
            if (!target || !target->state_ || target->state_->kind == Kind::Source || target->state_ == v ||
                !v->engine->Known(target->state_))
                return kInvalidCall;
            out.push_back({target->state_, DefaultMatrix(v->channels, target->state_->channels)});
        }
    }
    v->sends = std::move(out);
    return kOk;
}

// Checks everything before writing to the voice, so a refused format changes nothing in it.
bool ReadFormat(const WAVEFORMATEX* f, VoiceState* v) {
    if (!f || f->nChannels == 0 || f->nChannels > 8 || f->nSamplesPerSec < 1000 || f->nSamplesPerSec > 200000)
        return false;
    uint16_t tag = f->wFormatTag;
    if (tag == kFormatExtensible) {
        // The extensible form adds 22 bytes to the basic header; with fewer, the subformat could
        // not be read from it.
        if (f->cbSize < 22) return false;
        const auto* e = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(f);
        GUID g;
        std::memcpy(&g, &e->SubFormat, sizeof g);
        const GUID pcm = SubFormatOf(kFormatPcm);
        const GUID flt = SubFormatOf(kFormatFloat);
        if (std::memcmp(&g, &pcm, sizeof g) == 0)
            tag = kFormatPcm;
        else if (std::memcmp(&g, &flt, sizeof g) == 0)
            tag = kFormatFloat;
        else
            return false;
    }
    if (tag == kFormatPcm) {
        if (f->wBitsPerSample != 16 && f->wBitsPerSample != 8) return false;
    } else if (tag == kFormatFloat) {
        if (f->wBitsPerSample != 32) return false;
    } else {
        return false;  // XMA and every other coded format
    }
    v->tag = tag;
    v->bits = f->wBitsPerSample;
    v->channels = f->nChannels;
    v->rate = f->nSamplesPerSec;
    // Computed here rather than taken from the caller's header: 16-bit stereo gives 4 bytes.
    v->blockAlign = uint16_t(f->nChannels * (f->wBitsPerSample / 8));
    return true;
}

}  // namespace

// Voices.

void IXAudio2Voice::GetVoiceDetails(XAUDIO2_VOICE_DETAILS* details) {
    std::lock_guard<std::recursive_mutex> g(state_->engine->Lock());
    *details = {0, state_->channels, state_->rate};
}

HRESULT IXAudio2Voice::SetOutputVoices(const XAUDIO2_VOICE_SENDS* sends) {
    std::lock_guard<std::recursive_mutex> g(state_->engine->Lock());
    return SetSends(state_, sends);
}

HRESULT IXAudio2Voice::SetFilterParameters(const XAUDIO2_FILTER_PARAMETERS* params, uint32_t operationSet) {
    // Written as negated comparisons so that NaN, for which every comparison is false, is refused
    // too.
    if (!params || params->Type != 0 || !(params->Frequency >= 0.0f) || params->Frequency > 1.0f ||
        !(params->OneOverQ > 0.0f) || params->OneOverQ > 1.5f)
        return kInvalidCall;
    VoiceState* v = state_;
    std::lock_guard<std::recursive_mutex> g(v->engine->Lock());
    // Copied because the change may run at a later commit, when the caller's structure could be
    // gone.
    const XAUDIO2_FILTER_PARAMETERS p = *params;
    v->engine->Apply(v, operationSet, [v, p] { v->filter = p; });
    return kOk;
}

void IXAudio2Voice::GetFilterParameters(XAUDIO2_FILTER_PARAMETERS* params) {
    std::lock_guard<std::recursive_mutex> g(state_->engine->Lock());
    *params = state_->filter;
}

HRESULT IXAudio2Voice::SetVolume(float volume, uint32_t operationSet) {
    // The negation also refuses NaN. Negative volumes pass, which inverts the signal.
    if (!(std::fabs(volume) <= 16777216.0f)) return kInvalidCall;
    VoiceState* v = state_;
    std::lock_guard<std::recursive_mutex> g(v->engine->Lock());
    v->engine->Apply(v, operationSet, [v, volume] { v->volume = volume; });
    return kOk;
}

void IXAudio2Voice::GetVolume(float* volume) {
    std::lock_guard<std::recursive_mutex> g(state_->engine->Lock());
    *volume = state_->volume;
}

HRESULT IXAudio2Voice::SetOutputMatrix(IXAudio2Voice* destination, uint32_t sourceChannels,
                                       uint32_t destinationChannels, const float* levels, uint32_t operationSet) {
    VoiceState* v = state_;
    std::lock_guard<std::recursive_mutex> g(v->engine->Lock());
    // A null destination is accepted only when the voice has exactly one send.
    VoiceState* t = destination ? destination->state_ : (v->sends.size() == 1 ? v->sends[0].target : nullptr);
    if (!t || !levels || sourceChannels != v->channels || destinationChannels != t->channels) return kInvalidCall;
    bool found = false;
    for (const Send& s : v->sends) found = found || s.target == t;
    if (!found) return kInvalidCall;
    std::vector<float> m(levels, levels + size_t(sourceChannels) * destinationChannels);
    // Looks for the send again when it runs: if the outputs were replaced before the commit,
    // nothing is changed.
    v->engine->Apply(v, operationSet, [v, t, m] {
        for (Send& s : v->sends)
            if (s.target == t) s.matrix = m;
    });
    return kOk;
}

// Writes nothing if the destination is null, is not among the sends or has other channel counts,
// so levels then keeps its old contents.
void IXAudio2Voice::GetOutputMatrix(IXAudio2Voice* destination, uint32_t sourceChannels, uint32_t destinationChannels,
                                    float* levels) {
    std::lock_guard<std::recursive_mutex> g(state_->engine->Lock());
    for (const Send& s : state_->sends)
        if (destination && s.target == destination->state_ && s.matrix.size() == size_t(sourceChannels) * destinationChannels)
            std::copy(s.matrix.begin(), s.matrix.end(), levels);
}

void IXAudio2Voice::DestroyVoice() {
    // Fetched first because Destroy frees the state and this interface with it.
    Engine* e = state_->engine;
    std::lock_guard<std::recursive_mutex> g(e->Lock());
    e->Destroy(state_);
}

HRESULT IXAudio2Voice::SetEffectChain(const XAUDIO2_EFFECT_CHAIN* chain) {
    VoiceState* v = state_;
    std::lock_guard<std::recursive_mutex> g(v->engine->Lock());
    if (!v->chain) v->chain = std::make_unique<EffectChain>();
    return v->chain->Set(chain, v->channels, v->kind == Kind::Source ? v->rate : audio::kMixRate);
}

HRESULT IXAudio2Voice::EnableEffect(uint32_t index, uint32_t operationSet) {
    VoiceState* v = state_;
    std::lock_guard<std::recursive_mutex> g(v->engine->Lock());
    // Effects can be switched only after SetEffectChain has been called, as that is what creates
    // the chain.
    if (!v->chain || index >= 64) return kInvalidCall;
    v->engine->Apply(v, operationSet, [v, index] { v->chain->Enable(index, true); });
    return kOk;
}

HRESULT IXAudio2Voice::DisableEffect(uint32_t index, uint32_t operationSet) {
    VoiceState* v = state_;
    std::lock_guard<std::recursive_mutex> g(v->engine->Lock());
    if (!v->chain || index >= 64) return kInvalidCall;
    v->engine->Apply(v, operationSet, [v, index] { v->chain->Enable(index, false); });
    return kOk;
}

void IXAudio2Voice::GetEffectState(uint32_t index, int32_t* enabled) {
    std::lock_guard<std::recursive_mutex> g(state_->engine->Lock());
    if (enabled) *enabled = state_->chain && state_->chain->IsEnabled(index) ? 1 : 0;
}

HRESULT IXAudio2Voice::SetEffectParameters(uint32_t index, const void* parameters, uint32_t bytes,
                                           uint32_t operationSet) {
    VoiceState* v = state_;
    std::lock_guard<std::recursive_mutex> g(v->engine->Lock());
    if (!v->chain || !parameters) return kInvalidCall;
    // An immediate change returns the chain's own result. A deferred one copies the bytes for
    // later and returns kOk, and its result at the commit is dropped.
    if (operationSet == kCommitNow) return v->chain->SetParameters(index, parameters, bytes);
    std::vector<uint8_t> copy(static_cast<const uint8_t*>(parameters), static_cast<const uint8_t*>(parameters) + bytes);
    v->engine->Apply(v, operationSet, [v, index, copy] {
        v->chain->SetParameters(index, copy.data(), uint32_t(copy.size()));
    });
    return kOk;
}

HRESULT IXAudio2Voice::GetEffectParameters(uint32_t index, void* parameters, uint32_t bytes) {
    std::lock_guard<std::recursive_mutex> g(state_->engine->Lock());
    if (!state_->chain) return kInvalidCall;
    return state_->chain->GetParameters(index, parameters, bytes);
}

HRESULT IXAudio2SourceVoice::Start(uint32_t, uint32_t operationSet) {
    VoiceState* v = state_;
    std::lock_guard<std::recursive_mutex> g(v->engine->Lock());
    v->engine->Apply(v, operationSet, [v] { v->running = true; });
    return kOk;
}

// Pauses: the queue, the read position and the interpolation frames stay, so Start carries on at
// the same point.
HRESULT IXAudio2SourceVoice::Stop(uint32_t, uint32_t operationSet) {
    VoiceState* v = state_;
    std::lock_guard<std::recursive_mutex> g(v->engine->Lock());
    v->engine->Apply(v, operationSet, [v] { v->running = false; });
    return kOk;
}

// Converts the request to frame positions and checks them before queueing, so a refused buffer
// leaves the queue as it was.
HRESULT IXAudio2SourceVoice::SubmitSourceBuffer(const XAUDIO2_BUFFER* buffer, const void*) {
    VoiceState* v = state_;
    std::lock_guard<std::recursive_mutex> g(v->engine->Lock());
    if (!buffer || !buffer->pAudioData || buffer->AudioBytes == 0 || v->queue.size() >= kMaxQueuedBuffers)
        return kInvalidCall;
    const uint32_t frames = buffer->AudioBytes / v->blockAlign;
    const uint32_t begin = buffer->PlayBegin;
    // A PlayLength of 0 means up to the end: 4000 bytes at 4 per frame with PlayBegin 100 play
    // frames 100 to 999.
    const uint32_t end = buffer->PlayLength ? begin + buffer->PlayLength : frames;
    // The test of end against begin also catches a sum that wrapped around.
    if (frames == 0 || begin >= frames || end > frames || end <= begin) return kInvalidCall;
    QueuedBuffer q{*buffer, begin, end, 0, 0, 0, false};
    if (buffer->LoopCount > 0) {
        const uint32_t lb = buffer->LoopBegin;
        // A LoopLength of 0 loops to the end of the played part; the loop must lie inside that
        // part.
        const uint32_t le = buffer->LoopLength ? lb + buffer->LoopLength : end;
        if (lb < begin || le > end || le <= lb || (buffer->LoopCount > 254 && buffer->LoopCount != kLoopInfinite))
            return kInvalidCall;
        q.loopBegin = lb;
        q.loopEnd = le;
        q.loopsLeft = buffer->LoopCount;
    }
    v->queue.push_back(q);
    return kOk;
}

HRESULT IXAudio2SourceVoice::FlushSourceBuffers() {
    VoiceState* v = state_;
    std::lock_guard<std::recursive_mutex> g(v->engine->Lock());
    // A buffer being played stays; the rest end now, each reported.
    std::deque<QueuedBuffer> gone;
    // Keeps the front buffer if it has started on a running voice; a stopped voice loses them all.
    // Taking from the back and pushing to the front keeps the order of submission for the reports.
    while (v->queue.size() > (v->queue.empty() || !v->queue.front().started || !v->running ? 0u : 1u)) {
        gone.push_front(v->queue.back());
        v->queue.pop_back();
    }
    // Reported after the queue is trimmed, so a callback may submit new buffers without having
    // them flushed.
    for (const QueuedBuffer& q : gone)
        if (v->callback) v->callback->OnBufferEnd(q.b.pContext);
    return kOk;
}

HRESULT IXAudio2SourceVoice::Discontinuity() { return kOk; }

HRESULT IXAudio2SourceVoice::ExitLoop(uint32_t operationSet) {
    VoiceState* v = state_;
    std::lock_guard<std::recursive_mutex> g(v->engine->Lock());
    v->engine->Apply(v, operationSet, [v] {
        // The current round goes on past the loop's end to the end of the buffer, without another
        // OnLoopEnd.
        if (!v->queue.empty()) v->queue.front().loopsLeft = 0;
    });
    return kOk;
}

void IXAudio2SourceVoice::GetState(XAUDIO2_VOICE_STATE* state) {
    VoiceState* v = state_;
    std::lock_guard<std::recursive_mutex> g(v->engine->Lock());
    state->pCurrentBufferContext = v->queue.empty() ? nullptr : v->queue.front().b.pContext;
    state->BuffersQueued = uint32_t(v->queue.size());
    // Counts source frames read, loop repeats included; neither Stop nor a flush resets it.
    state->SamplesPlayed = v->samplesPlayed;
}

HRESULT IXAudio2SourceVoice::SetFrequencyRatio(float ratio, uint32_t operationSet) {
    VoiceState* v = state_;
    std::lock_guard<std::recursive_mutex> g(v->engine->Lock());
    // Too small a ratio, or NaN, is refused, but one above the voice's maximum is quietly lowered
    // to it.
    if (!(ratio >= 1.0f / 1024.0f)) return kInvalidCall;
    ratio = std::min(ratio, v->maxRatio);
    v->engine->Apply(v, operationSet, [v, ratio] { v->ratio = ratio; });
    return kOk;
}

void IXAudio2SourceVoice::GetFrequencyRatio(float* ratio) {
    std::lock_guard<std::recursive_mutex> g(state_->engine->Lock());
    *ratio = state_->ratio;
}

HRESULT IXAudio2SourceVoice::SetSourceSampleRate(uint32_t rate) {
    VoiceState* v = state_;
    std::lock_guard<std::recursive_mutex> g(v->engine->Lock());
    // The rate applies to the whole voice, so it can change only while no buffer is queued.
    if (rate < 1000 || rate > 200000 || !v->queue.empty()) return kInvalidCall;
    v->rate = rate;
    return kOk;
}

// The engine.

HRESULT XAudio2Create(IXAudio2** out, uint32_t, uint32_t) {
    if (!out) return kInvalidCall;
    auto* e = new EngineImpl;
    e->engine_ = new Engine(e);
    *out = e;
    return kOk;
}

uint32_t LiveVoiceCount() { return g_liveVoices.load(); }

HRESULT IXAudio2::Initialize(uint32_t, uint32_t) { return kOk; }

HRESULT IXAudio2::GetDeviceCount(uint32_t* count) {
    if (!count) return kInvalidCall;
    *count = audio::GetSwitches().noDevice ? 0 : 1;
    return kOk;
}

HRESULT IXAudio2::GetDeviceDetails(uint32_t index, XAUDIO2_DEVICE_DETAILS* details) {
    if (!details || index != 0 || audio::GetSwitches().noDevice) return kInvalidCall;
    std::memset(details, 0, sizeof *details);
    const uint32_t ch = engine_->mixer()->Channels();
    WAVEFORMATEX& f = details->OutputFormat.Format;
    // Describes the mixer's float output: stereo gives 8 bytes per frame and 384000 per second.
    // The last value is the size of the extension that follows.
    f = {kFormatExtensible, uint16_t(ch), audio::kMixRate, audio::kMixRate * ch * 4, uint16_t(ch * 4), 32, 22};
    details->OutputFormat.wValidBitsPerSample = 32;
    details->OutputFormat.SubFormat = SubFormatOf(kFormatFloat);
    return kOk;
}

HRESULT IXAudio2::RegisterForCallbacks(IXAudio2EngineCallback* callback) {
    std::lock_guard<std::recursive_mutex> g(engine_->Lock());
    if (!callback) return kInvalidCall;
    // Duplicates are not filtered out: a callback registered twice is called twice per pass, and
    // one unregister removes both.
    engine_->callbacks_.push_back(callback);
    return kOk;
}

void IXAudio2::UnregisterForCallbacks(IXAudio2EngineCallback* callback) {
    std::lock_guard<std::recursive_mutex> g(engine_->Lock());
    std::erase(engine_->callbacks_, callback);
}

// Sends the new voice to its outputs, gives it its interface and adds it to
// the engine; a refused send deletes it.
template <typename Impl, typename Interface>
HRESULT AddVoice(Engine* engine, VoiceState* v, const XAUDIO2_VOICE_SENDS* sends, Interface** voice) {
    // Set before SetSends, which reads the engine's mastering voice and voice list.
    v->engine = engine;
    if (SetSends(v, sends) != kOk) {
        delete v;
        return kInvalidCall;
    }
    auto* iface = new Impl;
    iface->state_ = v;
    v->iface = iface;
    engine->Add(v);
    *voice = iface;
    return kOk;
}

HRESULT IXAudio2::CreateSourceVoice(IXAudio2SourceVoice** voice, const WAVEFORMATEX* format, uint32_t,
                                    float maxFrequencyRatio, IXAudio2VoiceCallback* callback,
                                    const XAUDIO2_VOICE_SENDS* sends, const void*) {
    std::lock_guard<std::recursive_mutex> g(engine_->Lock());
    if (!voice) return kInvalidCall;
    *voice = nullptr;
    // The default output is the mastering voice, so there must be one already.
    if (!engine_->master_) return kInvalidCall;
    auto* v = new VoiceState;
    if (!ReadFormat(format, v)) {
        delete v;
        return kFormatRefused;
    }
    v->kind = Kind::Source;
    // The ceiling that SetFrequencyRatio applies later, itself held between 1/1024 and 1024.
    v->maxRatio = std::clamp(maxFrequencyRatio, 1.0f / 1024.0f, 1024.0f);
    v->callback = callback;
    return AddVoice<SourceVoiceImpl>(engine_, v, sends, voice);
}

HRESULT IXAudio2::CreateSubmixVoice(IXAudio2SubmixVoice** voice, uint32_t channels, uint32_t rate, uint32_t,
                                    uint32_t stage, const XAUDIO2_VOICE_SENDS* sends, const void*) {
    std::lock_guard<std::recursive_mutex> g(engine_->Lock());
    if (!voice) return kInvalidCall;
    *voice = nullptr;
    // Submixes are not resampled, so the rate must be the mix rate, or 0 to mean it.
    if (!engine_->master_ || channels == 0 || channels > 8 || (rate != 0 && rate != audio::kMixRate))
        return kInvalidCall;
    auto* v = new VoiceState;
    v->kind = Kind::Submix;
    v->channels = channels;
    v->stage = stage;
    return AddVoice<SubmixVoiceImpl>(engine_, v, sends, voice);
}

HRESULT IXAudio2::CreateMasteringVoice(IXAudio2MasteringVoice** voice, uint32_t channels, uint32_t rate, uint32_t,
                                       uint32_t device, const void*) {
    std::lock_guard<std::recursive_mutex> g(engine_->Lock());
    if (!voice) return kInvalidCall;
    *voice = nullptr;
    const audio::Switches s = audio::GetSwitches();
    if (s.noDevice) return kNoDevice;
    // One mastering voice per engine; another can be created once the first is destroyed.
    if (s.failMasteringVoice || engine_->master_ || device != 0 || (rate != 0 && rate != audio::kMixRate))
        return kFail;
    const uint32_t ch = engine_->mixer()->Channels();
    // Zero takes the mixer's channel count; a different count is refused.
    if (channels != 0 && channels != ch) return kInvalidCall;
    auto* v = new VoiceState;
    v->kind = Kind::Master;
    v->channels = ch;
    auto* iface = new MasterVoiceImpl;
    iface->state_ = v;
    v->iface = iface;
    engine_->Add(v);
    engine_->master_ = v;
    *voice = iface;
    return kOk;
}

HRESULT IXAudio2::StartEngine() {
    std::lock_guard<std::recursive_mutex> g(engine_->Lock());
    engine_->started_ = true;
    return kOk;
}

void IXAudio2::StopEngine() {
    std::lock_guard<std::recursive_mutex> g(engine_->Lock());
    // Takes effect at the next pass; voices keep their queues and positions until StartEngine.
    engine_->started_ = false;
}

HRESULT IXAudio2::CommitChanges(uint32_t operationSet) {
    std::lock_guard<std::recursive_mutex> g(engine_->Lock());
    engine_->Commit(operationSet);
    return kOk;
}

uint32_t IXAudio2::AddRef() { return ++engine_->refs_; }

uint32_t IXAudio2::Release() {
    const uint32_t left = --engine_->refs_;
    if (left == 0) {
        Engine* e = engine_;
        {
            // Keeps passes out while the engine is deleted. The mutex belongs to the mixer, so the
            // guard can unlock it afterwards, and the destructor may lock it again because it is
            // recursive.
            std::lock_guard<std::recursive_mutex> g(e->Lock());
            delete e;
        }
        delete static_cast<EngineImpl*>(this);
    }
    return left;
}

}  // namespace xa
