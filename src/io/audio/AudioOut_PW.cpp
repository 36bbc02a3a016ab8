/*
 * Plays a mixer's sound through a PipeWire stream, or yields no backend at all when built without
 * PipeWire. Three threads meet here: the caller's, which opens and closes; PipeWire's loop thread,
 * which reports the server's answers; and the data thread, which renders one buffer per cycle.
 * Opening holds the loop's lock and sleeps on it until callbacks have set the awaited flags, then
 * lets go and waits for a first rendered cycle. The data thread takes no lock and shares only
 * atomics with the caller, apart from fields settled before the stream exists. Silence plays until
 * a mixer is handed over, and closing takes the stream away before anything it depends on.
 */
#include "AudioOut_PW.h"

#if ULM_HAVE_PIPEWIRE

#include "ulm/io/audio/Audio.h"
#include "ulm/io/audio/AudioMixer.h"

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>

namespace ulm
{

namespace
{

// How long the server may take to answer a query and to start the stream; it usually takes milliseconds.
constexpr SInt_64 answerNs = 3000000000ll;
constexpr SInt_64 firstCycleMs = 2000;

// S24_LE is the packed form of three bytes a sample, unlike S24_32 with its four. FLOAT has no
// case of its own and takes the default.
spa_audio_format FormatOf(DataType type)
{
    switch (type)
    {
    case DataType::SINT_8:
        return SPA_AUDIO_FORMAT_S8;
    case DataType::SINT_16:
        return SPA_AUDIO_FORMAT_S16_LE;
    case DataType::SINT_24:
        return SPA_AUDIO_FORMAT_S24_LE;
    case DataType::SINT_32:
        return SPA_AUDIO_FORMAT_S32_LE;
    case DataType::DOUBLE:
        return SPA_AUDIO_FORMAT_F64_LE;
    default:
        return SPA_AUDIO_FORMAT_F32_LE;
    }
}

// The positions of the layouts that the mixer's channel mix assumes.
void PositionsOf(UInt_8 channels, UInt_32* pos)
{
    // Row n lists n positions: six channels read row 6, FL FR FC LFE RL RR. The order must stay
    // equal to the table in ChannelMix.cpp, since samples are interleaved in that order and a swap
    // here would send them to the wrong speakers.
    static const UInt_32 layouts[9][8] = {
        {},
        {SPA_AUDIO_CHANNEL_MONO},
        {SPA_AUDIO_CHANNEL_FL, SPA_AUDIO_CHANNEL_FR},
        {SPA_AUDIO_CHANNEL_FL, SPA_AUDIO_CHANNEL_FR, SPA_AUDIO_CHANNEL_FC},
        {SPA_AUDIO_CHANNEL_FL, SPA_AUDIO_CHANNEL_FR, SPA_AUDIO_CHANNEL_RL, SPA_AUDIO_CHANNEL_RR},
        {SPA_AUDIO_CHANNEL_FL, SPA_AUDIO_CHANNEL_FR, SPA_AUDIO_CHANNEL_FC, SPA_AUDIO_CHANNEL_RL, SPA_AUDIO_CHANNEL_RR},
        {SPA_AUDIO_CHANNEL_FL, SPA_AUDIO_CHANNEL_FR, SPA_AUDIO_CHANNEL_FC, SPA_AUDIO_CHANNEL_LFE, SPA_AUDIO_CHANNEL_RL,
         SPA_AUDIO_CHANNEL_RR},
        {SPA_AUDIO_CHANNEL_FL, SPA_AUDIO_CHANNEL_FR, SPA_AUDIO_CHANNEL_FC, SPA_AUDIO_CHANNEL_LFE, SPA_AUDIO_CHANNEL_RC,
         SPA_AUDIO_CHANNEL_SL, SPA_AUDIO_CHANNEL_SR},
        {SPA_AUDIO_CHANNEL_FL, SPA_AUDIO_CHANNEL_FR, SPA_AUDIO_CHANNEL_FC, SPA_AUDIO_CHANNEL_LFE, SPA_AUDIO_CHANNEL_RL,
         SPA_AUDIO_CHANNEL_RR, SPA_AUDIO_CHANNEL_SL, SPA_AUDIO_CHANNEL_SR},
    };
    for (UInt_8 i = 0; i < channels && i < 8; ++i)
        pos[i] = layouts[channels][i];
}

std::string Std(const Str_8& s)
{
    return s.Size() ? std::string(static_cast<const Char_8*>(s), s.Size()) : std::string();
}

// The callbacks get this object as their data pointer, so it must stay at its address from Open()
// until Close() has returned.
class AudioOut_PW : public BaseAudioOut
{
private:
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_registry* registry = nullptr;
    pw_stream* stream = nullptr;
    spa_hook coreListener{};
    spa_hook registryListener{};
    spa_hook streamListener{};
    // Whether Open() holds the loop's lock at this moment. Fail() may call Close() halfway
    // through, which must then not lock again: its single unlock would leave the loop thread shut
    // out and the stop waiting for it.
    bool locked = false;

    // Loop thread, under the loop's lock.
    pw_stream_state state = PW_STREAM_STATE_UNCONNECTED;
    std::string streamError;
    std::string target;
    bool targetFound = false;
    // The number of the sync request in flight; a done event with another number is ignored.
    int syncSeq = -1;
    bool synced = false;
    // Set at the first streaming state and not cleared, so that a refusal while opening is told
    // apart from an output that went away later.
    bool streamed = false;

    // The data thread's.
    std::atomic<spa_io_position*> position{nullptr};
    // Buffers rendered so far. The release on adding and the acquire in Open() make the latency
    // stored just before visible to the opener.
    std::atomic<UInt_64> cycles{0};
    UInt_32 frameSize = 0;

    // The server answers requests in order, so the done event for our sync means that the outputs
    // asked for earlier have all been reported to OnGlobal().
    static void OnCoreDone(void* data, uint32_t id, int seq)
    {
        AudioOut_PW* self = static_cast<AudioOut_PW*>(data);
        if (id == PW_ID_CORE && seq == self->syncSeq)
        {
            self->synced = true;
            pw_thread_loop_signal(self->loop, false);
        }
    }

    // Only a broken pipe on the core itself counts as a lost connection; errors of single objects
    // arrive here too and are passed over.
    static void OnCoreError(void* data, uint32_t id, int, int res, const char*)
    {
        AudioOut_PW* self = static_cast<AudioOut_PW*>(data);
        if (id == PW_ID_CORE && res == -EPIPE)
        {
            self->lost.store(true, std::memory_order_relaxed);
            pw_thread_loop_signal(self->loop, false);
        }
    }

    // Runs for each object the registry reports. The name must match exactly, but the class only
    // has to contain "Audio/Sink", so "Audio/Sink/Virtual" is accepted as well.
    static void OnGlobal(void* data, uint32_t, uint32_t, const char* type, uint32_t, const spa_dict* props)
    {
        AudioOut_PW* self = static_cast<AudioOut_PW*>(data);
        if (!props || std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0)
            return;
        const char* name = spa_dict_lookup(props, PW_KEY_NODE_NAME);
        const char* cls = spa_dict_lookup(props, PW_KEY_MEDIA_CLASS);
        if (name && cls && self->target == name && std::strstr(cls, "Audio/Sink"))
            self->targetFound = true;
    }

    static void OnStateChanged(void* data, pw_stream_state, pw_stream_state newState, const char* error)
    {
        AudioOut_PW* self = static_cast<AudioOut_PW*>(data);
        self->state = newState;
        if (error)
            self->streamError = error;
        if (newState == PW_STREAM_STATE_STREAMING)
            self->streamed = true;
        // Once it played, an error or a disconnection means the output went away.
        if (self->streamed && (newState == PW_STREAM_STATE_ERROR || newState == PW_STREAM_STATE_UNCONNECTED))
            self->lost.store(true, std::memory_order_relaxed);
        // Every state change wakes WaitUntil(), which then checks its own condition again.
        pw_thread_loop_signal(self->loop, false);
    }

    // The area can be null when it is taken back; storing that too keeps OnProcess() from reading
    // a stale pointer.
    static void OnIoChanged(void* data, uint32_t id, void* area, uint32_t)
    {
        AudioOut_PW* self = static_cast<AudioOut_PW*>(data);
        if (id == SPA_IO_Position)
            self->position.store(static_cast<spa_io_position*>(area), std::memory_order_release);
    }

    // The data thread: one buffer per cycle, filled whole (a short last buffer would be dropped on a drain).
    static UInt_64 NowNs()
    {
        // The driver's clock times are monotonic nanoseconds, so the deadline can only be compared
        // with this clock.
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<UInt_64>(now.tv_sec) * 1000000000ull + static_cast<UInt_64>(now.tv_nsec);
    }

    static void OnProcess(void* data)
    {
        AudioOut_PW* self = static_cast<AudioOut_PW*>(data);
        // The deadline of the cycle that asks for data: the driver's next wake-up, read before rendering, since
        // the driver moves on to the next cycle in the shared position when this one runs late.
        spa_io_position* pos = self->position.load(std::memory_order_acquire);
        // With nsec at 1000000000 and a cycle of 1024 frames at 48000 Hz, next_nsec is about
        // 1021333333 and becomes the deadline. If the next time is not ahead of the current one, 0
        // switches the lateness check off.
        UInt_64 deadline = pos && pos->clock.next_nsec > pos->clock.nsec ? pos->clock.next_nsec : 0;
        pw_buffer* b = pw_stream_dequeue_buffer(self->stream);
        if (!b)
        {
            self->underruns.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        // Interleaved samples use a single data block, so only the first is filled.
        spa_data& d = b->buffer->datas[0];
        if (!d.data || !d.chunk)
        {
            self->failures.fetch_add(1, std::memory_order_relaxed);
            // The buffer goes back even unfilled, or the stream would have one fewer to hand out.
            pw_stream_queue_buffer(self->stream, b);
            return;
        }
        // A buffer of 32768 bytes with 8-byte frames has room for 4096 frames; a request for 1024
        // lowers that to 1024. A request of 0 gives no hint, and the whole buffer is filled.
        UInt_64 frames = d.maxsize / self->frameSize;
        if (b->requested && b->requested < frames)
            frames = b->requested;
        // Loaded once per cycle, so the check and the call see the same mixer. Zero bytes are
        // silence in every format FormatOf() returns, as these are all signed or floating point.
        AudioMixer* m = self->mixer.load(std::memory_order_acquire);
        if (m)
            m->Render(d.data, frames);
        else
            std::memset(d.data, 0, frames * self->frameSize);
        d.chunk->offset = 0;
        d.chunk->stride = static_cast<int32_t>(self->frameSize);
        d.chunk->size = static_cast<uint32_t>(frames * self->frameSize);
        pw_stream_queue_buffer(self->stream, b);
        self->latency.store(static_cast<UInt_32>(frames), std::memory_order_relaxed);
        // Data queued after the deadline missed its cycle: the output played that cycle without it.
        if (deadline && NowNs() > deadline)
            self->underruns.fetch_add(1, std::memory_order_relaxed);
        self->cycles.fetch_add(1, std::memory_order_release);
    }

    // Waits with the loop locked until done() holds or the time is up.
    template <typename F>
    bool WaitUntil(F done)
    {
        // The end time is fixed once, so wake-ups that do not satisfy done() cannot stretch the
        // wait. The timed wait releases the lock while it sleeps, which is what lets the callbacks
        // run and change the flags. After a timeout done() is asked once more, in case it came
        // true at the last moment.
        timespec abstime;
        pw_thread_loop_get_time(loop, &abstime, answerNs);
        while (!done())
            if (pw_thread_loop_timed_wait_full(loop, &abstime) != 0)
                return done();
        return true;
    }

    // Undoes whatever Open() had built so far, at any stage, because Close() skips the parts that
    // are still null.
    AudioOutResult Fail(AudioOutResult result, Str_8& reason, const std::string& text)
    {
        reason = Str_8(text.c_str());
        Close();
        return result;
    }

public:
    ~AudioOut_PW() override { Close(); }

    AudioOutResult Open(const AudioOutRequest& request, Str_8& reason) override
    {
        // PipeWire is initialised once per process, however many outputs are opened and from
        // whichever threads.
        static std::once_flag once;
        std::call_once(once, [] { pw_init(nullptr, nullptr); });

        sampleRate = request.sampleRate;
        channels = request.channels;
        dataType = request.dataType;
        frameSize = static_cast<UInt_32>(channels) * ToByteDepth(dataType);
        target = Std(request.device);
        std::string app = Std(request.appName);

        loop = pw_thread_loop_new("ulm-audio", nullptr);
        if (!loop)
            return Fail(AudioOutResult::FAILED, reason, "PipeWire's event loop could not be made");
        // The client configuration that gives the data thread real-time priority where the system allows it.
        context = pw_context_new(
            pw_thread_loop_get_loop(loop),
            pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", PW_KEY_APP_NAME, app.c_str(), nullptr), 0);
        if (!context || pw_thread_loop_start(loop) != 0)
            return Fail(AudioOutResult::FAILED, reason, "PipeWire's event loop could not be started");
        // Calls into PipeWire's objects from outside the loop thread need this lock. It is held
        // until the stream runs, so callbacks of the loop thread get in only during WaitUntil().
        pw_thread_loop_lock(loop);
        locked = true;

        core = pw_context_connect(context, nullptr, 0);
        if (!core)
            return Fail(AudioOutResult::NO_SERVER, reason,
                        "connecting to the PipeWire sound server failed with error #" + std::to_string(-errno));
        // The table is static because the listener keeps a pointer to it; events left null are
        // skipped.
        static const pw_core_events coreEvents = []
        {
            pw_core_events e{};
            e.version = PW_VERSION_CORE_EVENTS;
            e.done = OnCoreDone;
            e.error = OnCoreError;
            return e;
        }();
        pw_core_add_listener(core, &coreListener, &coreEvents, this);

        if (!target.empty())
        {
            registry = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
            static const pw_registry_events registryEvents = []
            {
                pw_registry_events e{};
                e.version = PW_VERSION_REGISTRY_EVENTS;
                e.global = OnGlobal;
                return e;
            }();
            pw_registry_add_listener(registry, &registryListener, &registryEvents, this);
            // Must follow the registry request and its listener, or the done event could arrive
            // before the list is complete.
            syncSeq = pw_core_sync(core, PW_ID_CORE, 0);
            if (!WaitUntil([this] { return synced || lost.load(); }) || lost.load())
                return Fail(AudioOutResult::FAILED, reason, "the PipeWire sound server did not list its outputs");
            if (!targetFound)
                return Fail(AudioOutResult::NO_DEVICE, reason,
                            "no output named \"" + target + "\" exists on the PipeWire sound server");
        }

        pw_properties* props = pw_properties_new(
            PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback", PW_KEY_MEDIA_ROLE, Std(request.role).c_str(),
            PW_KEY_APP_NAME, app.c_str(), PW_KEY_NODE_NAME, app.c_str(), PW_KEY_MEDIA_NAME, app.c_str(), nullptr);
        // 1024 frames at 48000 Hz are asked for as "1024/48000". This is a wish: the size really
        // used shows up in OnProcess().
        if (request.latency)
            pw_properties_setf(props, PW_KEY_NODE_LATENCY, "%u/%u", request.latency,
                               static_cast<unsigned>(request.sampleRate));
        if (!target.empty())
        {
            // Ties the stream to the named output: if that goes away, the stream is not moved to
            // another one.
            pw_properties_set(props, PW_KEY_TARGET_OBJECT, target.c_str());
            pw_properties_set(props, PW_KEY_NODE_DONT_RECONNECT, "true");
        }
        // The stream takes ownership of props, even when it fails, so they are not freed here.
        stream = pw_stream_new(core, app.c_str(), props);
        if (!stream)
            return Fail(AudioOutResult::FAILED, reason,
                        "the PipeWire sound server refused a playback stream with error #" + std::to_string(-errno));
        static const pw_stream_events streamEvents = []
        {
            pw_stream_events e{};
            e.version = PW_VERSION_STREAM_EVENTS;
            e.state_changed = OnStateChanged;
            e.io_changed = OnIoChanged;
            e.process = OnProcess;
            return e;
        }();
        // Added before connecting, so that no state change is missed.
        pw_stream_add_listener(stream, &streamListener, &streamEvents, this);

        spa_audio_info_raw info{};
        info.format = FormatOf(dataType);
        info.rate = static_cast<uint32_t>(sampleRate);
        info.channels = channels;
        PositionsOf(channels, info.position);
        // The format description is built inside this buffer and params points into it, so it has
        // to live until pw_stream_connect() returns.
        Byte buffer[1024];
        spa_pod_builder builder{};
        builder.data = buffer;
        builder.size = sizeof(buffer);
        const spa_pod* params[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
        // MAP_BUFFERS makes the sample memory reachable through d.data, and RT_PROCESS has
        // OnProcess() called on the data thread instead of the loop thread. A failure is the
        // negative return value itself, not errno.
        int res =
            pw_stream_connect(stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                              static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                                           PW_STREAM_FLAG_RT_PROCESS),
                              params, 1);
        if (res < 0)
            return Fail(AudioOutResult::FAILED, reason,
                        "the PipeWire sound server refused the playback stream with error #" + std::to_string(res));

        bool started = WaitUntil(
            [this] { return state == PW_STREAM_STATE_STREAMING || state == PW_STREAM_STATE_ERROR || lost.load(); });
        // Checked before the timeout, since an error or a lost connection also ends the wait and
        // the server's own text says more.
        if (state == PW_STREAM_STATE_ERROR || lost.load())
            return Fail(AudioOutResult::FAILED, reason,
                        "the PipeWire sound server refused the playback stream: " +
                            (streamError.empty() ? std::string("connection lost") : streamError));
        if (!started)
            return Fail(AudioOutResult::FAILED, reason,
                        "the PipeWire sound server linked the playback stream to no output");
        pw_thread_loop_unlock(loop);
        locked = false;

        // The first cycle tells the frames per cycle that the server settled on.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(firstCycleMs);
        // OnProcess() signals nobody, so this polls each millisecond. Running out of time is no
        // failure: the requested latency then stands in until a cycle reports the real one.
        while (!cycles.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!latency.load() && request.latency)
            latency.store(request.latency);
        return AudioOutResult::OK;
    }

    // The data thread picks the mixer up at its next cycle; the release lets it see the mixer as
    // fully built. The mixer is not owned and must outlive Close().
    void Start(AudioMixer* newMixer) override { mixer.store(newMixer, std::memory_order_release); }

    void Close() override
    {
        // Makes a second call, or one without a successful Open(), do nothing.
        if (!loop)
            return;
        if (!locked)
            pw_thread_loop_lock(loop);
        // Destroying the stream takes it off the data thread, so the mixer is not used after this.
        if (stream)
            pw_stream_destroy(stream);
        stream = nullptr;
        if (registry)
        {
            spa_hook_remove(&registryListener);
            pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
        }
        registry = nullptr;
        if (core)
        {
            spa_hook_remove(&coreListener);
            pw_core_disconnect(core);
        }
        core = nullptr;
        // Stopping waits for the loop thread to end, and that thread may need the lock to get
        // there, so it must be released first.
        pw_thread_loop_unlock(loop);
        locked = false;
        pw_thread_loop_stop(loop);
        // The context runs on the loop, so it goes after the thread has stopped and before the
        // loop is destroyed.
        if (context)
            pw_context_destroy(context);
        context = nullptr;
        pw_thread_loop_destroy(loop);
        loop = nullptr;
        mixer.store(nullptr);
    }

    UInt_64 GetQueuedFrames() const override
    {
        // Two cycles are counted as a base, and the stream's own figures come on top. With a
        // latency of 1024, a delay of 480 in units of 1/48000 s and a sample rate of 44100, the
        // delay is 441 frames and the result 2489 if nothing is queued or buffered.
        UInt_64 queued = 2ull * latency.load(std::memory_order_relaxed);
        if (!stream)
            return queued;
        pw_time t{};
        // A zero denominator means there is no timing yet; dividing by it is avoided and the base
        // alone is returned.
        if (pw_stream_get_time_n(stream, &t, sizeof(t)) == 0 && t.rate.denom)
        {
            // A negative delay is left out, as the unsigned cast would turn it into a huge count.
            if (t.delay > 0)
                queued += static_cast<UInt_64>(t.delay) * t.rate.num * sampleRate / t.rate.denom;
            queued += t.queued / (frameSize ? frameSize : 1) + t.buffered;
        }
        return queued;
    }
};

} // namespace

// The caller owns the object; the server is not contacted before Open().
BaseAudioOut* NewAudioOut_PW()
{
    return new AudioOut_PW();
}

} // namespace ulm

#else

namespace ulm
{

// Keeps callers free of build checks: they link either way and only test for null.
BaseAudioOut* NewAudioOut_PW()
{
    return nullptr;
}

} // namespace ulm

#endif
