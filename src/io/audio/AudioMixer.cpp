/*
 * Mixes many voices, each a sound in memory or a callback stream, into blocks of PCM. Control
 * calls take a lock, fill a free slot and push commands into a ring; Render, which belongs to a
 * single audio thread, takes no lock, applies the commands and adds up the active voices. A voice
 * that ends is flagged as done by the audio thread, and a later control call frees its memory, so
 * Render itself neither allocates nor frees. Handles name a slot and a generation, which keeps an
 * old handle from reaching the slot's next voice.
 */
#include "ulm/io/audio/AudioMixer.h"
#include "PcmSamples.h"
#include "ulm/Log.h"
#include "ulm/io/audio/Audio.h"
#include "ulm/io/audio/ChannelMix.h"
#include "ulm/io/audio/Resampler.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace ulm
{

namespace
{

// Frames mixed in one pass; a render of more frames takes several passes.
constexpr UInt_64 blockFrames = 256;
// Commands waiting for the audio thread; a power of two.
constexpr UInt_64 queueSize = 1024;
// Floats of source frames converted for one pass; enough for a block of 255 channels.
constexpr UInt_64 scratchSamples = 65536;
// Upper limit for the mixer's own rate as well as for the rate of a sound.
constexpr UInt_64 maxRate = 10000000;

enum class Op : UInt_8
{
    START,
    PAUSE,
    RESUME,
    STOP,
    VOLUME,
    LOOP,
    SEEK
};

// One entry of the ring. The generation lets the audio thread drop a command whose voice has ended
// in the meantime; value carries the gain for VOLUME and an on/off flag for LOOP, and frame is
// read for SEEK alone.
struct Command
{
    Op op;
    UInt_32 slot;
    UInt_32 gen;
    float value;
    UInt_64 frame;
};

// Storage for one voice at a time. Start sets busy and clears done, the audio thread sets done
// when it lets go, and Free clears busy so that the slot can be used again. Which thread may touch
// a field depends on its group below.
struct Slot
{
    // Control side, under the mixer's lock.
    bool busy = false;
    // Raised by each Start, so the first voice of a slot has generation 1 and a handle to an
    // earlier voice no longer matches.
    UInt_32 gen = 0;
    // The sound the voice plays, deleted with the voice; null for a stream. data points into it.
    Audio* owned = nullptr;
    // Gains in rows, one row per output channel with one entry per source channel.
    float* matrix = nullptr;
    // Source frames kept between passes; allocated just for a stream that needs resampling.
    float* history = nullptr;
    float volume = 1.0f;
    bool loop = false;
    bool paused = false;

    // Written before the start is published and only read by the audio thread after it.
    const Byte* data = nullptr;
    DataType type = DataType::FLOAT;
    UInt_8 depth = 0;
    UInt_8 channels = 0;
    bool identity = false;
    UInt_64 frames = 0;
    UInt_64 rate = 0;
    StreamCb cb = nullptr;
    void* user = nullptr;
    // Null when the sound already has the mixer's rate. The kernel belongs to the mixer's list,
    // not to the slot.
    const Resampler* rs = nullptr;
    UInt_64 histCap = 0;
    VoiceConfig start;

    // The audio thread's own.
    struct
    {
        UInt_32 gen = 0;
        bool active = false;
        bool paused = false;
        bool loop = false;
        bool ended = false;
        float gain = 1.0f;
        UInt_64 pos = 0;   // next source frame (or, resampling, the whole part of the position)
        UInt_64 phase = 0; // resampling: the position's fraction, in 1 / stepDen
        UInt_64 loops = 0;
        // Signed because the first window reaches back before the stream's frame 0.
        SInt_64 histStart = 0;
        UInt_64 histLen = 0;
        UInt_64 end = 0; // a stream's frame count once it ended
    } rt;

    // From the audio thread to the control side.
    std::atomic<UInt_64> position{0};
    std::atomic<UInt_64> loops{0};
    std::atomic<bool> done{true};
};

// A NaN fails the comparison too and becomes 0.
float NonNegative(float v)
{
    return v > 0.0f ? v : 0.0f;
}

bool MixerType(DataType type)
{
    return type == DataType::SINT_8 || type == DataType::SINT_16 || type == DataType::SINT_24 ||
           type == DataType::SINT_32 || type == DataType::FLOAT || type == DataType::DOUBLE;
}

// Outputs at positions pos + (phase + k * a) / b, k = 0, 1, ..., that lie before limit (> pos).
UInt_64 OutputsBefore(UInt_64 limit, UInt_64 pos, UInt_64 phase, UInt_64 a, UInt_64 b)
{
    // The product can exceed 64 bits, hence the wider type. The division rounds up: limit 10, pos
    // 8, phase 1, a 3, b 2 gives a span of 2 * 2 - 1 = 3 and k = (3 + 2) / 3 = 1, since output 0
    // lies at 8.5 and output 1 at 10, no longer before the limit. With limit above pos and phase
    // below b the result is at least 1.
    unsigned __int128 span = static_cast<unsigned __int128>(limit - pos) * b - phase;
    unsigned __int128 k = (span + a - 1) / a;
    return k > ~0ull ? ~0ull : static_cast<UInt_64>(k);
}

// Adds to the accumulator instead of overwriting it, so voices can be mixed in any order.
void MixFrames(float* acc, const float* src, UInt_64 count, const Slot& v, UInt_8 outChannels, float gain)
{
    UInt_8 in = v.channels;
    if (v.identity)
    {
        // With equal channel counts the matrix is left out and the interleaved samples are added
        // one to one.
        for (UInt_64 i = 0; i < count * outChannels; ++i)
            acc[i] += gain * src[i];
        return;
    }
    for (UInt_64 f = 0; f < count; ++f)
    {
        const float* x = src + f * in;
        float* y = acc + f * outChannels;
        for (UInt_8 o = 0; o < outChannels; ++o)
        {
            // Row o of the matrix: for 6 source channels, the gains of output channel 1 start at
            // entry 6.
            const float* m = v.matrix + static_cast<UInt_32>(o) * in;
            float sum = 0.0f;
            for (UInt_8 i = 0; i < in; ++i)
                sum += m[i] * x[i];
            y[o] += gain * sum;
        }
    }
}

// Applied to what stream callbacks deliver. A NaN that got into the accumulator would spoil that
// sample for all voices, and in a stream's history it would be read again by later outputs.
void Sanitize(float* x, UInt_64 count)
{
    for (UInt_64 i = 0; i < count; ++i)
        x[i] = pcm::Finite(x[i]);
}

} // namespace

struct AudioMixer::State
{
    UInt_64 rate = 0;
    UInt_8 channels = 0;
    DataType type = DataType::FLOAT;
    UInt_8 depth = 0;
    bool valid = false;

    UInt_32 maxVoices = 0;
    std::unique_ptr<Slot[]> slots;

    // The audio thread's own.
    std::unique_ptr<UInt_32[]> active;
    // The first activeCount entries of active are slot indices in no fixed order; paused voices
    // stay among them.
    UInt_32 activeCount = 0;
    std::unique_ptr<float[]> acc;
    std::unique_ptr<float[]> scratch;
    // One interpolated source frame. A voice has at most 255 channels, so it fits.
    float frame[256];

    // Single producer (under the lock), single consumer (the audio thread).
    std::unique_ptr<Command[]> queue;
    // head and tail count up without wrapping to the queue's size; the mask picks the entry, so
    // command 1025 lands in entry 1025 & 1023 = 1.
    std::atomic<UInt_64> head{0};
    std::atomic<UInt_64> tail{0};
    // The producer's write position. It runs ahead of tail while a group is open and equals it
    // otherwise.
    UInt_64 pending = 0;

    std::mutex lock;
    UInt_32 groupDepth = 0;
    UInt_32 next = 0;
    UInt_32 busyCount = 0;
    // Held by pointer and kept until the mixer goes, so the kernel addresses in the slots stay
    // valid when the vector grows.
    std::vector<std::unique_ptr<Resampler>> kernels;

    std::atomic<float> master{1.0f};
    std::atomic<UInt_64> failures{0};
    std::atomic<UInt_64> rendered{0};

    // Control side -----------------------------------------------------------------------------------------------

    bool Push(const Command& c)
    {
        // The caller holds the lock. The acquire pairs with the store at the end of ApplyCommands,
        // so an entry is overwritten only after the audio thread has read it. Commands held back
        // by an open group take up room as well.
        if (pending - head.load(std::memory_order_acquire) >= queueSize)
            return false;
        queue[pending & (queueSize - 1)] = c;
        ++pending;
        // The release store makes the entry, and the slot fields Start wrote before it, visible to
        // the audio thread. Inside a group it is left to the end of the outermost one.
        if (!groupDepth)
            tail.store(pending, std::memory_order_release);
        return true;
    }

    // Needs the lock and a voice the audio thread has finished with; the destructor calls it
    // without the lock, when rendering must have stopped. The generation, position, frame count
    // and rate are left alone because Inspect still reports them.
    void Free(Slot& v)
    {
        delete v.owned;
        delete[] v.matrix;
        delete[] v.history;
        v.owned = nullptr;
        v.matrix = nullptr;
        v.history = nullptr;
        v.data = nullptr;
        v.busy = false;
        --busyCount;
    }

    // Frees what the audio thread has let go of; finished slots keep their generation and position for handles.
    void Reclaim()
    {
        // The acquire load of done pairs with the release in Finish, so the audio thread's last
        // read of the samples comes before they are deleted.
        for (UInt_32 i = 0; i < maxVoices; ++i)
            if (slots[i].busy && slots[i].done.load(std::memory_order_acquire))
                Free(slots[i]);
    }

    // Keeps one kernel per source rate and shares it among voices. A new one is built here on the
    // control side, under the lock, so the audio thread finds it ready. A rate the resampler
    // refuses gives null and is not remembered.
    const Resampler* Kernel(UInt_64 from)
    {
        for (const std::unique_ptr<Resampler>& k : kernels)
            if (k->GetFromRate() == from)
                return k.get();
        std::unique_ptr<Resampler> k(new Resampler(from, rate));
        if (!k->IsValid())
            return nullptr;
        kernels.push_back(std::move(k));
        return kernels.back().get();
    }

    // A slot that no voice holds, looked for from the one after the last started; maxVoices when all are busy.
    UInt_32 FindFree() const
    {
        for (UInt_32 k = 0; k < maxVoices; ++k)
        {
            // next can equal maxVoices, which the modulo turns into slot 0. Going round the slots
            // puts off the reuse of the one that finished last, so its handle can report the final
            // position for longer.
            const UInt_32 i = (next + k) % maxVoices;
            if (!slots[i].busy)
                return i;
        }
        return maxVoices;
    }

    // The kernel that brings `from` Hz to the mixer's rate, and for a stream the frames of history it keeps
    // between callbacks. False when there is no kernel, or when the source frames that a pass of one output
    // reads (the kernel's width and one step) would not fit in the scratch buffer.
    bool Resampling(UInt_64 from, UInt_8 voiceChannels, bool streamed, const Resampler*& rs, UInt_64& histCap)
    {
        rs = Kernel(from);
        if (!rs)
            return false;
        // The step is rounded up to whole frames: a half width of 16 and a step of 2/1 need 32 + 2
        // + 2 = 36 frames. This check is what guarantees MixVoice a chunk of at least one output;
        // with a chunk of zero its loop would not advance.
        const UInt_64 need = 2 * rs->GetHalfWidth() + 2 + (rs->GetStepNum() + rs->GetStepDen() - 1) / rs->GetStepDen();
        if (need * voiceChannels > scratchSamples)
            return false;
        // Sized so that a full block fits in one chunk: with a half width of 16 and a step of 2/1
        // this is 32 + 4 + 512 = 548 frames, from which MixVoice derives a chunk of (548 - 34) / 2
        // = 257 outputs, above the 256 of a block.
        if (streamed)
            histCap = 2 * rs->GetHalfWidth() + 4 + blockFrames * rs->GetStepNum() / rs->GetStepDen();
        return true;
    }

    // Audio thread -----------------------------------------------------------------------------------------------

    void Finish(Slot& v)
    {
        v.rt.active = false;
        v.position.store(v.rt.pos, std::memory_order_relaxed);
        v.done.store(true, std::memory_order_release);
    }

    void Remove(UInt_32 index)
    {
        for (UInt_32 i = 0; i < activeCount; ++i)
            if (active[i] == index)
            {
                // The last entry fills the gap; the order of the list does not matter to a sum.
                active[i] = active[--activeCount];
                return;
            }
    }

    void ApplyCommands()
    {
        // Loading tail with acquire makes the slot fields of every START below it readable. The
        // commands of a group become visible with one store, so they are applied in the same call.
        UInt_64 end = tail.load(std::memory_order_acquire);
        UInt_64 h = head.load(std::memory_order_relaxed);
        for (; h < end; ++h)
        {
            const Command& c = queue[h & (queueSize - 1)];
            Slot& v = slots[c.slot];
            // START needs no generation check, since a slot is handed out again only after its
            // last voice was flagged as done. For the same reason a slot is listed once and active
            // cannot outgrow maxVoices.
            if (c.op == Op::START)
            {
                v.rt.gen = c.gen;
                v.rt.active = true;
                v.rt.paused = v.start.paused;
                v.rt.loop = v.start.loop && !v.cb;
                v.rt.ended = false;
                v.rt.gain = NonNegative(v.start.volume);
                // A start beyond the end is clamped to the frame count, where a voice that does
                // not loop ends in its first pass without a sound.
                v.rt.pos = v.cb ? 0 : (v.start.startFrame < v.frames ? v.start.startFrame : v.frames);
                v.rt.phase = 0;
                v.rt.loops = 0;
                // The first frame the filter reads for position 0: with a half width of 16 that is
                // -15, matching w0 in MixVoice.
                v.rt.histStart = v.rs ? 1 - static_cast<SInt_64>(v.rs->GetHalfWidth()) : 0;
                v.rt.histLen = 0;
                v.rt.end = 0;
                active[activeCount++] = c.slot;
                continue;
            }
            // The voice has ended since the command was pushed.
            if (!v.rt.active || v.rt.gen != c.gen)
                continue;
            switch (c.op)
            {
            case Op::PAUSE:
                v.rt.paused = true;
                break;
            case Op::RESUME:
                v.rt.paused = false;
                break;
            case Op::STOP:
                Finish(v);
                Remove(c.slot);
                break;
            case Op::VOLUME:
                v.rt.gain = c.value;
                break;
            case Op::LOOP:
                v.rt.loop = c.value != 0.0f && !v.cb;
                break;
            case Op::SEEK:
                if (!v.cb)
                {
                    v.rt.pos = c.frame < v.frames ? c.frame : v.frames;
                    v.rt.phase = 0;
                    // A paused voice is not mixed, so without this store its handle would go on
                    // showing the old position.
                    v.position.store(v.rt.pos, std::memory_order_relaxed);
                }
                break;
            default:
                break;
            }
        }
        // Hands the entries back to Push once all of them have been read.
        head.store(h, std::memory_order_release);
    }

    // Source frames [w0, w0 + count) of a sound in memory as float; outside the sound they are silence, or,
    // looping, the sound again (before its start only once it has wrapped).
    void FetchMemory(const Slot& v, SInt_64 w0, UInt_64 count, float* dst) const
    {
        UInt_8 in = v.channels;
        SInt_64 frames = static_cast<SInt_64>(v.frames);
        UInt_64 done = 0;
        while (done < count)
        {
            SInt_64 i = w0 + static_cast<SInt_64>(done);
            UInt_64 run = count - done;
            // Frames before 0 count as silence on the first pass and as the tail of the sound
            // after a wrap, so a loop joins without a gap in the filter's input.
            bool wrap = v.rt.loop && frames > 0 && (i >= 0 || v.rt.loops > 0);
            if (!wrap && (i < 0 || i >= frames))
            {
                // Silence ahead of the sound stops at frame 0, where the next round starts reading
                // samples; behind the end it fills the rest of the request.
                if (i < 0 && static_cast<UInt_64>(-i) < run)
                    run = static_cast<UInt_64>(-i);
                std::memset(dst + done * in, 0, run * in * sizeof(float));
                done += run;
                continue;
            }
            // The remainder of a negative number is negative in C++, hence the second step: with
            // 100 frames, -3 becomes 97. A request for 10 frames from 95 on is read as 95 to 99
            // and then 0 to 4.
            SInt_64 idx = ((i % frames) + frames) % frames;
            if (static_cast<UInt_64>(frames - idx) < run)
                run = static_cast<UInt_64>(frames - idx);
            pcm::Read(v.type, v.data + static_cast<UInt_64>(idx) * in * v.depth, run * in, dst + done * in);
            done += run;
        }
    }

    // Appends count frames from a stream's callback to its history; silence once it ended.
    void FillStream(Slot& v, float* dst, UInt_64 count)
    {
        UInt_8 in = v.channels;
        if (v.rt.ended)
        {
            std::memset(dst, 0, count * in * sizeof(float));
            return;
        }
        SInt_64 got = v.cb(dst, count, v.user);
        // Index in the stream of the first frame just asked for. Frames before 0 have been filled
        // in by the caller, so the sum is not negative even though histStart can be.
        UInt_64 streamFrame = static_cast<UInt_64>(v.rt.histStart) + v.rt.histLen;
        // A count out of range is recorded as a failure but does not end the stream. The request
        // is taken as answered in full, with silence after a negative count, so the stream's
        // position moves on.
        if (got < 0 || static_cast<UInt_64>(got) > count)
        {
            failures.fetch_add(1, std::memory_order_relaxed);
            if (got < 0)
                std::memset(dst, 0, count * in * sizeof(float));
            got = static_cast<SInt_64>(count);
        }
        Sanitize(dst, static_cast<UInt_64>(got) * in);
        // A short answer marks the end. If 300 frames were asked for from frame 512 on and 100
        // came, end is 612, and the other 200 are silence for the filter to read past the last
        // sample.
        if (static_cast<UInt_64>(got) < count)
        {
            std::memset(dst + got * in, 0, (count - static_cast<UInt_64>(got)) * in * sizeof(float));
            v.rt.ended = true;
            v.rt.end = streamFrame + static_cast<UInt_64>(got);
        }
    }

    // Mixes up to n frames of a voice into the accumulator; true once it has ended.
    bool MixVoice(Slot& v, UInt_64 n)
    {
        float* a = acc.get();
        float* s = scratch.get();
        UInt_8 in = v.channels;
        UInt_64 produced = 0;

        if (!v.rs && v.cb)
        {
            SInt_64 got = v.cb(s, n, v.user);
            bool failed = got < 0 || static_cast<UInt_64>(got) > n;
            if (failed)
                failures.fetch_add(1, std::memory_order_relaxed);
            // A negative count adds nothing and leaves the position where it is, and a count that
            // is too large is cut to n. Neither ends the voice; a valid count below n, zero
            // included, does.
            UInt_64 count = got < 0 ? 0 : (failed ? n : static_cast<UInt_64>(got));
            Sanitize(s, count * in);
            MixFrames(a, s, count, v, channels, v.rt.gain);
            v.rt.pos += count;
            v.position.store(v.rt.pos, std::memory_order_relaxed);
            return !failed && count < n;
        }

        if (!v.rs)
        {
            while (produced < n)
            {
                if (v.rt.pos >= v.frames)
                {
                    if (!v.rt.loop || !v.frames)
                        break;
                    v.rt.pos = 0;
                    v.loops.store(++v.rt.loops, std::memory_order_relaxed);
                }
                // A pass may wrap several times: a looping sound of 100 frames fills a block of
                // 256 with pieces of 100, 100 and 56 frames.
                UInt_64 m = n - produced;
                if (v.frames - v.rt.pos < m)
                    m = v.frames - v.rt.pos;
                pcm::Read(v.type, v.data + v.rt.pos * in * v.depth, m * in, s);
                MixFrames(a + produced * channels, s, m, v, channels, v.rt.gain);
                v.rt.pos += m;
                produced += m;
            }
            v.position.store(v.rt.pos, std::memory_order_relaxed);
            // A voice that does not loop ends in the pass that plays its last frame. A looping one
            // that stands at its end stays and wraps at the start of the next pass.
            return v.rt.pos >= v.frames && (!v.rt.loop || !v.frames);
        }

        const Resampler& rs = *v.rs;
        UInt_64 H = rs.GetHalfWidth();
        UInt_64 sa = rs.GetStepNum();
        UInt_64 sb = rs.GetStepDen();
        UInt_64 capacity = v.cb ? v.histCap : scratchSamples / in;
        // The number of outputs whose source frames fit in the buffer, after setting aside the
        // filter's width and two frames for rounding.
        UInt_64 chunk = (capacity - 2 * H - 2) * sb / sa;
        while (produced < n)
        {
            // The largest value stands for no end: a looping sound, or a stream that has not ended
            // yet.
            UInt_64 limit = v.cb ? (v.rt.ended ? v.rt.end : ~0ull) : (v.rt.loop ? ~0ull : v.frames);
            if (v.rt.pos >= limit)
                break;
            UInt_64 m = n - produced;
            if (chunk < m)
                m = chunk;
            if (limit != ~0ull)
            {
                UInt_64 left = OutputsBefore(limit, v.rt.pos, v.rt.phase, sa, sb);
                if (left < m)
                    m = left;
            }
            // An output at whole position pos reads 2 * H frames, from pos - H + 1 to pos + H. For
            // H 16, pos 100, phase 0, a step of 2/1 and 256 outputs, the last one stands at 100 +
            // 510 = 610, so the window runs from 85 up to but not including 627: 542 frames.
            SInt_64 w0 = static_cast<SInt_64>(v.rt.pos) - static_cast<SInt_64>(H) + 1;
            UInt_64 last = v.rt.pos + (v.rt.phase + (m - 1) * sa) / sb;
            SInt_64 w1 = static_cast<SInt_64>(last + H) + 1;
            const float* window;
            if (v.cb)
            {
                // Drop what no later output reads, then ask the stream for what this chunk still needs.
                UInt_64 shift = static_cast<UInt_64>(w0 - v.rt.histStart);
                if (shift >= v.rt.histLen)
                    v.rt.histLen = 0;
                else if (shift)
                {
                    // The two ranges can overlap, so memcpy would not do.
                    std::memmove(v.history, v.history + shift * in, (v.rt.histLen - shift) * in * sizeof(float));
                    v.rt.histLen -= shift;
                }
                v.rt.histStart = w0;
                SInt_64 have = v.rt.histStart + static_cast<SInt_64>(v.rt.histLen);
                // True at the start of a stream: with H 16 the history begins at -15, and the 15
                // frames before frame 0 are silence that the callback is not asked for.
                if (have < 0)
                {
                    UInt_64 zeros = static_cast<UInt_64>(-have);
                    if (zeros > static_cast<UInt_64>(w1 - have))
                        zeros = static_cast<UInt_64>(w1 - have);
                    std::memset(v.history + v.rt.histLen * in, 0, zeros * in * sizeof(float));
                    v.rt.histLen += zeros;
                    have += static_cast<SInt_64>(zeros);
                }
                if (have < w1)
                {
                    UInt_64 need = static_cast<UInt_64>(w1 - have);
                    FillStream(v, v.history + v.rt.histLen * in, need);
                    v.rt.histLen += need;
                    // The request reaches H frames beyond the last output, so the end may lie past
                    // this chunk. Then m stays as it is and limit takes over in the next round.
                    if (v.rt.ended && v.rt.end < limit)
                    {
                        // The stream ended inside this chunk: play only the outputs before its end.
                        if (v.rt.pos >= v.rt.end)
                            break;
                        UInt_64 left = OutputsBefore(v.rt.end, v.rt.pos, v.rt.phase, sa, sb);
                        if (left < m)
                            m = left;
                    }
                }
                window = v.history;
            }
            else
            {
                FetchMemory(v, w0, static_cast<UInt_64>(w1 - w0), s);
                window = s;
            }
            for (UInt_64 k = 0; k < m; ++k)
            {
                // Unsigned arithmetic wraps for positions below H - 1, but the difference comes
                // out right: pos 0 and H 16 give -15 - (-15) = 0.
                UInt_64 offset = v.rt.pos - H + 1 - static_cast<UInt_64>(w0);
                rs.Interpolate(window + offset * in, in, v.rt.phase, frame);
                MixFrames(a + (produced + k) * channels, frame, 1, v, channels, v.rt.gain);
                // The position advances in whole numbers and so gathers no rounding error. With a
                // step of 147/160, phase 100 becomes 247, which moves pos on by 1 and leaves 87.
                v.rt.phase += sa;
                v.rt.pos += v.rt.phase / sb;
                v.rt.phase %= sb;
            }
            produced += m;
            // A short sound can be passed more than once in a chunk: at position 250 of 100
            // frames, two loops are added and playing goes on at 50.
            if (!v.cb && v.rt.loop && v.frames && v.rt.pos >= v.frames)
            {
                v.rt.loops += v.rt.pos / v.frames;
                v.rt.pos %= v.frames;
                v.loops.store(v.rt.loops, std::memory_order_relaxed);
            }
        }
        v.position.store(v.rt.pos, std::memory_order_relaxed);
        // A stream is done when its position reaches the end, not when the callback runs dry,
        // because frames fetched ahead may still have to be played.
        if (v.cb)
            return v.rt.ended && v.rt.pos >= v.rt.end;
        return !v.rt.loop && v.rt.pos >= v.frames;
    }
};

AudioMixer::AudioMixer(UInt_64 sampleRate, UInt_8 channels, DataType dataType, UInt_32 maxVoices) : state(new State())
{
    State& s = *state;
    s.rate = sampleRate;
    s.channels = channels;
    s.type = dataType;
    s.depth = ToByteDepth(dataType);
    // The limit of 8 channels is for the output; a voice may have up to 255, which its matrix
    // folds down. On failure the object exists with valid unset, so IsValid has to be asked after
    // construction.
    if (!sampleRate || sampleRate > maxRate || !channels || channels > 8 || !MixerType(dataType) || !maxVoices)
    {
        ULM_LOG(LogType::ERR, AudioMixerError::FORMAT, "AudioMixer",
                "Mixer format of " + Str_8::FromNum(sampleRate) + " Hz, " + Str_8::FromNum(channels) +
                    " channels, sample type " + Str_8::FromNum(static_cast<UInt_8>(dataType)) + " and " +
                    Str_8::FromNum(maxVoices) + " voices is unsupported.");
        return;
    }
    // The voice count is the caller's, so its tables may be more than memory holds.
    s.slots.reset(new (std::nothrow) Slot[maxVoices]);
    s.active.reset(new (std::nothrow) UInt_32[maxVoices]);
    s.acc.reset(new (std::nothrow) float[blockFrames * channels]);
    s.scratch.reset(new (std::nothrow) float[scratchSamples]);
    s.queue.reset(new (std::nothrow) Command[queueSize]);
    if (!s.slots || !s.active || !s.acc || !s.scratch || !s.queue)
    {
        ULM_LOG(LogType::ERR, AudioMixerError::NO_MIXER_MEMORY, "AudioMixer",
                "Failed to allocate a mixer of " + Str_8::FromNum(maxVoices) + " voices.");
        return;
    }
    // Set after the tables exist. Until then it is 0, which keeps the destructor's loop away from
    // slots that were not allocated.
    s.maxVoices = maxVoices;
    s.valid = true;
}

// Frees running voices without asking the audio thread, so Render must no longer be called or in
// progress.
AudioMixer::~AudioMixer()
{
    for (UInt_32 i = 0; i < state->maxVoices; ++i)
        if (state->slots[i].busy)
            state->Free(state->slots[i]);
    delete state;
}

bool AudioMixer::IsValid() const
{
    return state->valid;
}

UInt_64 AudioMixer::GetSampleRate() const
{
    return state->rate;
}

UInt_8 AudioMixer::GetChannels() const
{
    return state->channels;
}

DataType AudioMixer::GetDataType() const
{
    return state->type;
}

UInt_32 AudioMixer::GetFrameSize() const
{
    return static_cast<UInt_32>(state->channels) * state->depth;
}

namespace
{

// Audio that a voice can read: samples, a rate, channels, and a sample type stored at its own depth.
bool Playable(const Audio& audio)
{
    const Byte* data = audio;
    // The depth has to match because MixVoice steps through the samples by the depth that belongs
    // to the type.
    if (!data || !audio.GetFrameCount() || !audio.GetChannels() || !audio.GetSampleRate() ||
        !pcm::Readable(audio.GetDataType()) || audio.GetByteDepth() != ToByteDepth(audio.GetDataType()))
    {
        ULM_LOG(LogType::ERR, AudioMixerError::NOT_PLAYABLE, "Play",
                "Audio without samples, sample rate or known sample type cannot be played.");
        return false;
    }
    return true;
}

} // namespace

Voice AudioMixer::Play(const Audio& audio, const VoiceConfig& config)
{
    if (!Playable(audio))
        return Voice();
    // The voice plays a copy of its own; one that memory refused is empty and has said why.
    Audio* copy = new (std::nothrow) Audio(audio);
    if (!copy || !static_cast<const Byte*>(*copy))
    {
        if (!copy)
            ULM_LOG(LogType::ERR, AudioMixerError::NO_VOICE_MEMORY, "Play", "No memory for a voice.");
        delete copy;
        return Voice();
    }
    return Start(copy, nullptr, nullptr, audio.GetSampleRate(), audio.GetChannels(), config, "Play");
}

Voice AudioMixer::Play(Audio&& audio, const VoiceConfig& config)
{
    if (!Playable(audio))
        return Voice();
    // Read before the move, after which the caller's object may no longer hold them.
    UInt_64 rate = audio.GetSampleRate();
    UInt_8 channels = audio.GetChannels();
    Audio* owned = new (std::nothrow) Audio(std::move(audio));
    if (!owned)
    {
        ULM_LOG(LogType::ERR, AudioMixerError::NO_VOICE_MEMORY, "Play", "No memory for a voice.");
        return Voice();
    }
    // Start owns the sound from here, so it is gone even when no voice could be started.
    return Start(owned, nullptr, nullptr, rate, channels, config, "Play");
}

// The callback runs inside Render on the audio thread, so it and user must stay usable until the
// voice has finished.
Voice AudioMixer::Stream(StreamCb cb, void* user, UInt_64 sampleRate, UInt_8 channels, const VoiceConfig& config)
{
    if (!cb || !sampleRate || !channels)
    {
        ULM_LOG(LogType::ERR, AudioMixerError::NOT_PLAYABLE, "Stream",
                "A stream needs a callback, a sample rate and at least one channel.");
        return Voice();
    }
    return Start(nullptr, cb, user, sampleRate, channels, config, "Stream");
}

// Everything that can be refused is checked or allocated before the slot is touched, so a failed
// start leaves the slot free. The sound is owned from the first lines on and deleted on each early
// return.
Voice AudioMixer::Start(Audio* owned, StreamCb cb, void* user, UInt_64 sampleRate, UInt_8 channels,
                        const VoiceConfig& config, const Char_8* funcTag)
{
    State& s = *state;
    std::unique_ptr<Audio> audio(owned);
    if (!s.valid)
    {
        ULM_LOG(LogType::ERR, AudioMixerError::INVALID_MIXER, funcTag, "The mixer has no valid format.");
        return Voice();
    }
    if (sampleRate > maxRate)
    {
        ULM_LOG(LogType::ERR, AudioMixerError::RATE, funcTag,
                "A sample rate of " + Str_8::FromNum(sampleRate) + " Hz is unsupported.");
        return Voice();
    }

    std::lock_guard<std::mutex> guard(s.lock);
    s.Reclaim();
    const UInt_32 index = s.FindFree();
    if (index == s.maxVoices)
    {
        ULM_LOG(LogType::ERR, AudioMixerError::VOICES_IN_USE, funcTag,
                "All " + Str_8::FromNum(s.maxVoices) + " voices of the mixer are in use.");
        return Voice();
    }
    // Checked up front so that the Push at the end succeeds: the lock keeps other producers out,
    // and the audio thread can only make more room.
    if (s.pending - s.head.load(std::memory_order_acquire) >= queueSize)
    {
        ULM_LOG(LogType::ERR, AudioMixerError::QUEUE_FULL, funcTag, "The mixer's command queue is full.");
        return Voice();
    }

    const Resampler* rs = nullptr;
    UInt_64 histCap = 0;
    // With equal rates rs stays null and histCap 0, which selects the direct paths in MixVoice.
    if (sampleRate != s.rate && !s.Resampling(sampleRate, channels, cb != nullptr, rs, histCap))
    {
        ULM_LOG(LogType::ERR, AudioMixerError::RATE, funcTag,
                "Sound of " + Str_8::FromNum(channels) + " channels at " + Str_8::FromNum(sampleRate) +
                    " Hz cannot be resampled to " + Str_8::FromNum(s.rate) + " Hz.");
        return Voice();
    }

    float* matrix = new (std::nothrow) float[static_cast<UInt_32>(channels) * s.channels];
    float* history = histCap ? new (std::nothrow) float[histCap * channels] : nullptr;
    if (!matrix || (histCap && !history))
    {
        delete[] matrix;
        delete[] history;
        ULM_LOG(LogType::ERR, AudioMixerError::NO_VOICE_MEMORY, funcTag, "No memory for a voice.");
        return Voice();
    }
    Slot& v = s.slots[index];
    v.matrix = matrix;
    ChannelMix::GetMatrix(channels, s.channels, v.matrix);
    v.identity = channels == s.channels;
    v.history = history;
    v.owned = audio.release();
    v.data = v.owned ? static_cast<const Byte*>(*v.owned) : nullptr;
    v.type = v.owned ? v.owned->GetDataType() : DataType::FLOAT;
    v.depth = ToByteDepth(v.type);
    v.channels = channels;
    v.frames = v.owned ? v.owned->GetFrameCount() : 0;
    v.rate = sampleRate;
    v.cb = cb;
    v.user = user;
    v.rs = rs;
    v.histCap = histCap;
    v.start = config;
    v.volume = NonNegative(config.volume);
    v.loop = config.loop && !cb;
    v.paused = config.paused;
    // Set here as well, so that Inspect gives the right position before the audio thread has seen
    // the START.
    v.position.store(cb ? 0 : (config.startFrame < v.frames ? config.startFrame : v.frames), std::memory_order_relaxed);
    v.loops.store(0, std::memory_order_relaxed);
    v.done.store(false, std::memory_order_relaxed);
    v.busy = true;
    ++v.gen;
    ++s.busyCount;
    s.next = index + 1;
    // Pushed after the last slot field is written, since this is what hands the slot to the audio
    // thread. In an open group the voice waits for EndGroup.
    s.Push({Op::START, index, v.gen, 0.0f, 0});
    return Voice(this, index, v.gen);
}

void AudioMixer::Control(UInt_32 slot, UInt_32 generation, VoiceOp op, float value, UInt_64 frame)
{
    State& s = *state;
    if (!s.valid || slot >= s.maxVoices)
        return;
    std::lock_guard<std::mutex> guard(s.lock);
    Slot& v = s.slots[slot];
    // A handle to an ended or replaced voice is ignored without a log, since a voice can end at
    // any time.
    if (!v.busy || v.gen != generation || v.done.load(std::memory_order_acquire))
        return;
    Command c{Op::STOP, slot, generation, value, frame};
    switch (op)
    {
    case VoiceOp::PAUSE:
        v.paused = true;
        c.op = Op::PAUSE;
        break;
    case VoiceOp::RESUME:
        v.paused = false;
        c.op = Op::RESUME;
        break;
    case VoiceOp::STOP:
        c.op = Op::STOP;
        break;
    case VoiceOp::VOLUME:
        v.volume = NonNegative(value);
        // Limited here because the audio thread uses the value as it comes.
        c.value = v.volume;
        c.op = Op::VOLUME;
        break;
    case VoiceOp::LOOP:
        v.loop = value != 0.0f && !v.cb;
        c.op = Op::LOOP;
        break;
    case VoiceOp::SEEK:
        c.op = Op::SEEK;
        break;
    }
    if (!s.Push(c))
        ULM_LOG(LogType::ERR, AudioMixerError::QUEUE_FULL, "Voice", "The mixer's command queue is full.");
}

AudioMixer::VoiceInfo AudioMixer::Inspect(UInt_32 slot, UInt_32 generation)
{
    VoiceInfo info;
    State& s = *state;
    if (!s.valid || slot >= s.maxVoices)
        return info;
    std::lock_guard<std::mutex> guard(s.lock);
    Slot& v = s.slots[slot];
    if (v.gen != generation)
        return info;
    // Frees a finished voice on the spot, so finished is reported without waiting for the next
    // Start. Position and loop count survive until the slot is used again; then the generation
    // differs and the handle gets a default VoiceInfo.
    if (v.busy && v.done.load(std::memory_order_acquire))
        s.Free(v);
    info.finished = !v.busy;
    info.paused = v.paused;
    info.looping = v.loop;
    info.volume = v.volume;
    info.position = v.position.load(std::memory_order_relaxed);
    info.loops = v.loops.load(std::memory_order_relaxed);
    info.frames = v.frames;
    info.sampleRate = v.rate;
    return info;
}

// Groups can be nested. Commands pushed inside stay hidden from the audio thread until the
// outermost EndGroup, so voices started in one group begin in the same Render call.
void AudioMixer::BeginGroup()
{
    std::lock_guard<std::mutex> guard(state->lock);
    ++state->groupDepth;
}

void AudioMixer::EndGroup()
{
    std::lock_guard<std::mutex> guard(state->lock);
    // An EndGroup without a BeginGroup is ignored, since the depth must not drop below 0.
    if (state->groupDepth && !--state->groupDepth)
        state->tail.store(state->pending, std::memory_order_release);
}

void AudioMixer::StopAll()
{
    State& s = *state;
    if (!s.valid)
        return;
    std::lock_guard<std::mutex> guard(s.lock);
    s.Reclaim();
    // A group of its own makes all voices stop in the same Render call. Inside a group of the
    // caller the stops wait for that one's end.
    ++s.groupDepth;
    for (UInt_32 i = 0; i < s.maxVoices; ++i)
        if (s.slots[i].busy && !s.Push({Op::STOP, i, s.slots[i].gen, 0.0f, 0}))
        {
            ULM_LOG(LogType::ERR, AudioMixerError::QUEUE_FULL, "StopAll", "The mixer's command queue is full.");
            break;
        }
    if (!--s.groupDepth)
        s.tail.store(s.pending, std::memory_order_release);
}

// Does not pass through the queue, so it acts from the next Render on even while a group is open.
void AudioMixer::SetVolume(float volume)
{
    state->master.store(NonNegative(volume), std::memory_order_relaxed);
}

float AudioMixer::GetVolume() const
{
    return state->master.load(std::memory_order_relaxed);
}

// Finished voices are freed first and so not counted; paused ones and those still waiting for the
// audio thread are.
UInt_32 AudioMixer::GetVoiceCount() const
{
    std::lock_guard<std::mutex> guard(state->lock);
    state->Reclaim();
    return state->busyCount;
}

UInt_64 AudioMixer::GetFailures() const
{
    return state->failures.load(std::memory_order_relaxed);
}

UInt_64 AudioMixer::GetRenderedFrames() const
{
    return state->rendered.load(std::memory_order_relaxed);
}

void AudioMixer::Render(void* out, UInt_64 frameCount)
{
    State& s = *state;
    Byte* dst = static_cast<Byte*>(out);
    UInt_64 frameSize = static_cast<UInt_64>(s.channels) * s.depth;
    if (!s.valid)
    {
        std::memset(dst, 0, frameCount * frameSize);
        return;
    }
    // Done once per call, so commands take effect between calls and not between the blocks of one.
    s.ApplyCommands();
    float master = s.master.load(std::memory_order_relaxed);
    float* acc = s.acc.get();
    UInt_64 left = frameCount;
    while (left)
    {
        // 600 frames are rendered as 256, 256 and 88.
        UInt_64 n = left < blockFrames ? left : blockFrames;
        std::memset(acc, 0, n * s.channels * sizeof(float));
        for (UInt_32 i = 0; i < s.activeCount;)
        {
            Slot& v = s.slots[s.active[i]];
            if (!v.rt.paused && s.MixVoice(v, n))
            {
                s.Finish(v);
                // The last voice moves into this place and still has to be mixed in this block, so
                // i stays.
                s.active[i] = s.active[--s.activeCount];
                continue;
            }
            ++i;
        }
        if (master != 1.0f)
            for (UInt_64 k = 0; k < n * s.channels; ++k)
                acc[k] *= master;
        pcm::Write(s.type, acc, n * s.channels, dst, true);
        dst += n * frameSize;
        left -= n;
    }
    // Counts silent frames too and is raised after the samples are written; AudioDevice::Drain
    // waits on it.
    s.rendered.fetch_add(frameCount, std::memory_order_relaxed);
}

} // namespace ulm
