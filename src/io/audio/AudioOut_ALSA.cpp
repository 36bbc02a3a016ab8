/*
 * Plays a mixer's output through an ALSA playback device. Open negotiates a format and allocates a
 * buffer of one period, Start hands over the mixer and launches the audio thread, and Close stops
 * that thread before it releases what it was using. The thread renders a period, writes it and
 * stores the device delay, sharing its state with the callers through atomics. Open has to succeed
 * before Start. A build without ALSA support gets a factory that returns null.
 */
#include "AudioOut_ALSA.h"

#if ULM_HAVE_ALSA

#include "ulm/io/audio/Audio.h"
#include "ulm/io/audio/AudioMixer.h"
#include "ulm/system/Thread.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <cstring>
#include <pthread.h>
#include <sched.h>
#include <string>

namespace ulm
{

namespace
{

// Periods per buffer, and the frames per period when the caller leaves the latency open.
constexpr unsigned periodsPerBuffer = 2;
constexpr snd_pcm_uframes_t defaultPeriod = 1024;
constexpr int realtimePriority = 50;

snd_pcm_format_t FormatOf(DataType type)
{
    switch (type)
    {
    case DataType::SINT_8:
        return SND_PCM_FORMAT_S8;
    case DataType::SINT_16:
        return SND_PCM_FORMAT_S16_LE;
    // Packed samples of three bytes, unlike S24_LE, which keeps 24 bits in a four-byte word.
    case DataType::SINT_24:
        return SND_PCM_FORMAT_S24_3LE;
    case DataType::SINT_32:
        return SND_PCM_FORMAT_S32_LE;
    case DataType::DOUBLE:
        return SND_PCM_FORMAT_FLOAT64_LE;
    // FLOAT lands here, as does any type without a case of its own.
    default:
        return SND_PCM_FORMAT_FLOAT_LE;
    }
}

std::string Err(const std::string& what, int err)
{
    return what + " with error #" + std::to_string(err) + " (" + snd_strerror(err) + ")";
}

class AudioOut_ALSA : public BaseAudioOut
{
private:
    snd_pcm_t* pcm = nullptr;
    Thread thread;
    std::atomic<bool> running{false};
    snd_pcm_uframes_t period = 0;
    snd_pcm_uframes_t bufferFrames = 0;
    // Last positive delay the audio thread got from ALSA, in frames; zero until there is one.
    std::atomic<UInt_64> delay{0};
    // One period of interleaved frames, owned here and touched by the audio thread while it runs.
    Byte* buffer = nullptr;
    UInt_32 frameSize = 0;

    // The audio thread: a period rendered, then written whole; the blocking write paces the loop.
    static UInt_32 Run(void* data)
    {
        AudioOut_ALSA* self = static_cast<AudioOut_ALSA*>(data);
        // Real-time priority where the system grants it, as sound servers give their own data threads; the
        // thread sleeps in the write for most of each period, so it cannot starve the machine.
        sched_param param{};
        param.sched_priority = realtimePriority;
        // The result is ignored: if the priority is refused, the thread carries on under its
        // normal scheduling.
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
        while (self->running.load(std::memory_order_acquire))
        {
            // Loaded afresh for each period. Without a mixer the loop writes silence, so the
            // device stays fed.
            AudioMixer* m = self->mixer.load(std::memory_order_acquire);
            if (m)
                m->Render(self->buffer, self->period);
            else
                std::memset(self->buffer, 0, self->period * self->frameSize);
            snd_pcm_uframes_t done = 0;
            // A write may take fewer frames than offered. If 600 of 1024 are taken, the next call
            // starts 600 frames into the buffer and offers the other 424. Testing the flag here
            // lets Close end the loop between writes.
            while (done < self->period && self->running.load(std::memory_order_relaxed))
            {
                snd_pcm_sframes_t r =
                    snd_pcm_writei(self->pcm, self->buffer + done * self->frameSize, self->period - done);
                if (r >= 0)
                {
                    done += static_cast<snd_pcm_uframes_t>(r);
                    continue;
                }
                if (r == -EAGAIN)
                    continue;
                // EPIPE is how ALSA reports an underrun, so it is counted apart from other errors.
                if (r == -EPIPE)
                    self->underruns.fetch_add(1, std::memory_order_relaxed);
                else
                    self->failures.fetch_add(1, std::memory_order_relaxed);
                // After a successful recovery the loop retries the rest of the same period, since
                // done has not moved. If recovery fails, the device is marked lost and the thread
                // ends itself.
                if (snd_pcm_recover(self->pcm, static_cast<int>(r), 1) < 0)
                {
                    self->lost.store(true, std::memory_order_relaxed);
                    self->running.store(false, std::memory_order_relaxed);
                }
            }
            // Asked here rather than by the caller, so the PCM is only ever used from this thread.
            snd_pcm_sframes_t d = 0;
            if (snd_pcm_delay(self->pcm, &d) == 0 && d > 0)
                self->delay.store(static_cast<UInt_64>(d), std::memory_order_relaxed);
        }
        return 0;
    }

    // Failure exit for Open: it stores the reason and releases whatever was acquired so far.
    AudioOutResult Fail(AudioOutResult result, Str_8& reason, const std::string& text)
    {
        reason = Str_8(text.c_str());
        Close();
        return result;
    }

public:
    ~AudioOut_ALSA() override { Close(); }

    AudioOutResult Open(const AudioOutRequest& request, Str_8& reason) override
    {
        std::string name = request.device.Size()
                               ? std::string(static_cast<const Char_8*>(request.device), request.device.Size())
                               : std::string("default");
        std::string quoted = "ALSA device \"" + name + "\"";
        // Opened non-blocking so that a busy device fails at once instead of making the caller
        // wait. Blocking mode is restored right after, because the audio thread relies on it for
        // pacing.
        int err = snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
        if (err < 0)
        {
            pcm = nullptr;
            return Fail(request.device.Size() ? AudioOutResult::NO_DEVICE : AudioOutResult::NO_SERVER, reason,
                        Err(quoted + " failed to open", err));
        }
        snd_pcm_nonblock(pcm, 0);

        snd_pcm_hw_params_t* hw;
        snd_pcm_hw_params_alloca(&hw);
        snd_pcm_hw_params_any(pcm, hw);
        snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
        // The type asked for, else the first of the usual ones that the device takes.
        static const DataType fallbacks[] = {DataType::FLOAT, DataType::SINT_16, DataType::SINT_32};
        dataType = request.dataType;
        if (snd_pcm_hw_params_set_format(pcm, hw, FormatOf(dataType)) < 0)
        {
            bool found = false;
            for (DataType t : fallbacks)
                if (snd_pcm_hw_params_set_format(pcm, hw, FormatOf(t)) == 0)
                {
                    dataType = t;
                    found = true;
                    break;
                }
            if (!found)
                return Fail(AudioOutResult::FAILED, reason, quoted + " takes none of the sample types of the mixer");
        }
        unsigned ch = request.channels;
        unsigned rate = static_cast<unsigned>(request.sampleRate);
        // The "near" calls write the value they settled on back into their argument, which may
        // differ from the request.
        snd_pcm_hw_params_set_channels_near(pcm, hw, &ch);
        snd_pcm_hw_params_set_rate_near(pcm, hw, &rate, nullptr);
        // A latency of 2048 frames gives periods of 1024, and zero picks the default. A latency of
        // 1 divides down to 0 and is raised to 1 below.
        snd_pcm_uframes_t wantPeriod = request.latency ? request.latency / periodsPerBuffer : defaultPeriod;
        period = wantPeriod ? wantPeriod : 1;
        snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, nullptr);
        unsigned periods = periodsPerBuffer;
        snd_pcm_hw_params_set_periods_near(pcm, hw, &periods, nullptr);
        err = snd_pcm_hw_params(pcm, hw);
        if (err < 0)
            return Fail(AudioOutResult::FAILED, reason, Err(quoted + " refused the format", err));
        // Read back from the installed configuration, as the buffer size and the thread's loop
        // must match what the device really uses.
        snd_pcm_hw_params_get_period_size(hw, &period, nullptr);
        snd_pcm_hw_params_get_buffer_size(hw, &bufferFrames);
        snd_pcm_hw_params_get_channels(hw, &ch);
        snd_pcm_hw_params_get_rate(hw, &rate, nullptr);
        if (!ch || ch > 8 || !rate || !period)
            return Fail(AudioOutResult::FAILED, reason, quoted + " settled on a format the mixer cannot write");
        channels = static_cast<UInt_8>(ch);
        sampleRate = rate;

        snd_pcm_sw_params_t* sw;
        snd_pcm_sw_params_alloca(&sw);
        snd_pcm_sw_params_current(pcm, sw);
        snd_pcm_sw_params_set_avail_min(pcm, sw, period);
        // Playback starts by itself once the buffer is full. With two periods of 1024 frames, that
        // is when the second period has been written.
        snd_pcm_sw_params_set_start_threshold(pcm, sw, bufferFrames);
        err = snd_pcm_sw_params(pcm, sw);
        if (err < 0)
            return Fail(AudioOutResult::FAILED, reason, Err(quoted + " refused its start settings", err));
        err = snd_pcm_prepare(pcm);
        if (err < 0)
            return Fail(AudioOutResult::FAILED, reason, Err(quoted + " could not be prepared", err));

        frameSize = static_cast<UInt_32>(channels) * ToByteDepth(dataType);
        // Two channels of two-byte samples make 4 bytes a frame, so a period of 1024 frames takes
        // 4096 bytes.
        buffer = new Byte[period * frameSize];
        latency.store(static_cast<UInt_32>(bufferFrames), std::memory_order_relaxed);
        return AudioOutResult::OK;
    }

    void Start(AudioMixer* newMixer) override
    {
        // Both stores come before the thread starts, so its first pass finds the mixer and does
        // not leave the loop at once.
        mixer.store(newMixer, std::memory_order_release);
        running.store(true, std::memory_order_release);
        thread.Start(Run, this);
    }

    void Close() override
    {
        running.store(false, std::memory_order_release);
        // The join must precede the cleanup, because the thread may still be inside a write using
        // the PCM and the buffer.
        thread.Join();
        if (pcm)
        {
            // Drops the frames still queued instead of waiting for them to play out.
            snd_pcm_drop(pcm);
            snd_pcm_close(pcm);
        }
        pcm = nullptr;
        delete[] buffer;
        buffer = nullptr;
        mixer.store(nullptr);
    }

    UInt_64 GetQueuedFrames() const override
    {
        UInt_64 d = delay.load(std::memory_order_relaxed);
        // The larger of the reported delay and the full buffer, plus one period for the block
        // being rendered. With a buffer of 2048 and a period of 1024, a delay of 1500 gives 3072
        // and one of 2500 gives 3524.
        return (d > bufferFrames ? d : bufferFrames) + period;
    }
};

} // namespace

// The caller owns the returned object, which has no device until Open is called.
BaseAudioOut* NewAudioOut_ALSA()
{
    return new AudioOut_ALSA();
}

} // namespace ulm

#else

namespace ulm
{

BaseAudioOut* NewAudioOut_ALSA()
{
    return nullptr;
}

} // namespace ulm

#endif
