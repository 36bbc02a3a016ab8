// Audio output. The mixer, resampler and channel mix are checked offline, frame by frame, by rendering into
// memory; the device is checked against a real private PipeWire daemon with a null sink whose monitor is
// recorded by pw-record, through PipeWire's own API and through ALSA, and against no daemon at all.

#include "support/Process.h"
#include "support/RaisedLog.h"
#include "support/Signals.h"
#include "support/SoundServer.h"
#include "ulm/Log.h"
#include "ulm/io/audio/Audio.h"
#include "ulm/io/audio/AudioDevice.h"
#include "ulm/io/audio/AudioMixer.h"
#include "ulm/io/audio/ChannelMix.h"
#include "ulm/io/audio/Resampler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace ulm;
using test::FirstSound;
using test::Pattern16;
using test::PatternF;
using test::Raised;
using test::Std;
using test::TakeLog;

namespace
{

// Wraps a vector in an Audio named "sound". The frame count comes from bytes, not elements, so T
// may be plain Byte for a type that has no C++ equivalent: 2000 int16_t values in 2 channels are
// 4000 bytes, / 2 bytes / 2 channels = 1000 frames. The caller must pass a type whose byte depth
// fits the data, as nothing here compares the two.
template <typename T>
Audio MakeAudio(const std::vector<T>& s, UInt_64 rate, DataType type, UInt_8 channels)
{
    return Audio("sound", rate, type, channels, s.size() * sizeof(T) / ToByteDepth(type) / channels,
                 reinterpret_cast<const Byte*>(s.data()));
}

// Renders the next frames into a fresh buffer of interleaved samples. T must be the mixer's output
// type, because Render gets a bare pointer and a frame count. Each call moves the mixer on, so
// successive calls return consecutive stretches of the output.
template <typename T>
std::vector<T> Render(AudioMixer& mixer, size_t frames)
{
    std::vector<T> out(frames * mixer.GetChannels());
    mixer.Render(out.data(), frames);
    return out;
}

constexpr double pi = 3.14159265358979323846;

// Gives one channel of a sine with peak amp, where phase is in radians. The frame index is divided
// by the rate, so the same tone computed at two rates describes the same curve in time; the
// resampling tests rely on that to build their ideal output.
std::vector<float> Sine(size_t frames, double freq, double rate, double amp, double phase = 0.0)
{
    std::vector<float> s(frames);
    for (size_t i = 0; i < frames; ++i)
        s[i] = static_cast<float>(amp * std::sin(2.0 * pi * freq * static_cast<double>(i) / rate + phase));
    return s;
}

// Magnitude of the signal's component at one frequency (a single DFT bin, not windowed).
double Magnitude(const std::vector<float>& x, size_t first, size_t count, unsigned stride, double freq, double rate)
{
    // Correlates the signal with a cosine and a sine of the wanted frequency. Taking both parts
    // makes the result independent of the tone's phase. Positions are in frames, and stride is the
    // channel count, so index (first + i) * stride reads the first channel of interleaved data.
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < count; ++i)
    {
        double a = 2.0 * pi * freq * static_cast<double>(i) / rate;
        re += x[(first + i) * stride] * std::cos(a);
        im += x[(first + i) * stride] * std::sin(a);
    }
    // The factor 2 / count turns the correlation into the peak amplitude: a sine of amplitude 0.5
    // over whole periods gives 0.5. Over a broken number of periods the value is approximate.
    return 2.0 * std::sqrt(re * re + im * im) / static_cast<double>(count);
}

// Signal to error ratio in dB of x against the ideal, over [first, first + count).
double SnrDb(const std::vector<float>& x, const std::vector<float>& ideal, size_t first, size_t count)
{
    // The signals are compared sample by sample with no search for a lag, so a delay counts as
    // error. For a 1 kHz tone at 48 kHz a shift of one frame is 0.131 radians and already pulls
    // the ratio down to about 18 dB. Both vectors must reach to first + count.
    double sig = 0.0, err = 0.0;
    for (size_t i = first; i < first + count; ++i)
    {
        sig += static_cast<double>(ideal[i]) * ideal[i];
        err += (static_cast<double>(x[i]) - ideal[i]) * (static_cast<double>(x[i]) - ideal[i]);
    }
    return 10.0 * std::log10(sig / (err > 0 ? err : 1e-300));
}

// -------------------------------------------------------------------------------------------------------------
// The mixer, offline.

TEST(PlaybackMixer, OneSoundPassesUnchangedAndLaterFramesAreSilence)
{
    struct Case
    {
        DataType type;
        const char* name;
    };
    // Both output types get the sound in their own sample type, rate and channel count, so the
    // mixer has nothing to convert and the comparison can be exact.
    for (Case c : {Case{DataType::SINT_16, "s16"}, Case{DataType::FLOAT, "f32"}})
    {
        SCOPED_TRACE(c.name);
        AudioMixer mixer(48000, 2, c.type);
        ASSERT_TRUE(mixer.IsValid());
        if (c.type == DataType::SINT_16)
        {
            std::vector<int16_t> s = Pattern16(1000, 2);
            Voice v = mixer.Play(MakeAudio(s, 48000, c.type, 2));
            std::vector<int16_t> out = Render<int16_t>(mixer, 1300);
            EXPECT_TRUE(std::equal(s.begin(), s.end(), out.begin()));
            // 1300 stereo frames are 2600 samples, and the sound covers the first 2000 of them;
            // the other 600 must be zero.
            EXPECT_TRUE(std::all_of(out.begin() + 2000, out.end(), [](int16_t x) { return x == 0; }));
            EXPECT_TRUE(v.IsFinished());
            // Positions count frames, not samples: 2000 samples in 2 channels end at 1000.
            EXPECT_EQ(v.GetPosition(), 1000u);
        }
        else
        {
            std::vector<float> s = PatternF(1000, 2);
            Voice v = mixer.Play(MakeAudio(s, 48000, c.type, 2));
            std::vector<float> out = Render<float>(mixer, 1300);
            EXPECT_TRUE(std::equal(s.begin(), s.end(), out.begin()));
            EXPECT_TRUE(std::all_of(out.begin() + 2000, out.end(), [](float x) { return x == 0.0f; }));
            EXPECT_TRUE(v.IsFinished());
        }
        // The counter includes the 300 frames of silence after the sound, so it measures elapsed
        // output time. The device tests use it as their clock.
        EXPECT_EQ(mixer.GetRenderedFrames(), 1300u);
    }
}

TEST(PlaybackMixer, VoicesSumAndTheOutputClipsOrClamps)
{
    // 16-bit: the sum of two loud sounds clips at the type's limits, a quiet pair sums exactly.
    AudioMixer s16(48000, 1, DataType::SINT_16);
    std::vector<int16_t> a = {30000, -30000, 100, -5, 32767};
    std::vector<int16_t> b = {10000, -10000, 23, 7, 1};
    s16.BeginGroup();
    s16.Play(MakeAudio(a, 48000, DataType::SINT_16, 1));
    s16.Play(MakeAudio(b, 48000, DataType::SINT_16, 1));
    s16.EndGroup();
    std::vector<int16_t> out = Render<int16_t>(s16, 5);
    // The sums are 40000, -40000, 123, 2 and 32768. The first two and the last leave the 16-bit
    // range and must stop at its ends; a wrapped 32768 would come out as -32768, a loud click.
    EXPECT_EQ(out, (std::vector<int16_t>{32767, -32768, 123, 2, 32767}));

    // Float: clamped to [-1, 1], and volume 0.5 is exactly half.
    AudioMixer f32(48000, 1, DataType::FLOAT);
    std::vector<float> x = {0.75f, -0.75f, 0.3f, 0.123456789f};
    f32.Play(MakeAudio(x, 48000, DataType::FLOAT, 1));
    f32.Play(MakeAudio(x, 48000, DataType::FLOAT, 1));
    std::vector<float> sum = Render<float>(f32, 4);
    // Adding a float to itself only raises its exponent, so 0.3f + 0.3f equals 0.6f exactly and no
    // tolerance is needed. 0.75 + 0.75 = 1.5 shows the clamp.
    EXPECT_EQ(sum, (std::vector<float>{1.0f, -1.0f, 0.6f, 0.246913578f}));

    AudioMixer half(48000, 2, DataType::FLOAT);
    std::vector<float> p = PatternF(500, 2);
    VoiceConfig config;
    config.volume = 0.5f;
    half.Play(MakeAudio(p, 48000, DataType::FLOAT, 2), config);
    std::vector<float> h = Render<float>(half, 500);
    // Halving a binary float of this size loses no bits, which is why equality can be demanded
    // here.
    for (size_t i = 0; i < p.size(); ++i)
        ASSERT_EQ(h[i], p[i] * 0.5f) << i;

    // The mixer's own volume scales the whole mix.
    AudioMixer master(48000, 1, DataType::SINT_16);
    master.SetVolume(0.5f);
    master.Play(MakeAudio(std::vector<int16_t>{1000, -2000}, 48000, DataType::SINT_16, 1));
    EXPECT_EQ(Render<int16_t>(master, 2), (std::vector<int16_t>{500, -1000}));
}

TEST(PlaybackMixer, EverySampleTypePlays)
{
    // Each row holds the bytes of +half and -half of full scale; all must arrive as exactly +-0.5.
    struct Case
    {
        DataType type;
        std::vector<Byte> bytes;
    };
    // Copies a value's bytes in the host's order. The 8-bit and 24-bit rows of the table are
    // spelled out by hand with the low byte first, so the table as a whole describes a
    // little-endian machine.
    auto le = [](auto v)
    {
        std::vector<Byte> b(sizeof(v));
        std::memcpy(b.data(), &v, sizeof(v));
        return b;
    };
    auto two = [](std::vector<Byte> a, std::vector<Byte> b)
    {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // Signed types have their zero at 0, unsigned ones at half their range. For UINT_8 the zero is
    // 128, so +half is 128 + 64 = 0xC0 and -half is 0x40; for SINT_24, 0x400000 / 0x800000 = 0.5
    // is stored as 00 00 40. A new sample type needs a row here with both values.
    std::vector<Case> cases = {
        {DataType::SINT_8, {0x40, 0xC0}},
        {DataType::UINT_8, {0xC0, 0x40}},
        {DataType::SINT_16, two(le(SInt_16(16384)), le(SInt_16(-16384)))},
        {DataType::UINT_16, two(le(UInt_16(49152)), le(UInt_16(16384)))},
        {DataType::SINT_24, {0x00, 0x00, 0x40, 0x00, 0x00, 0xC0}},
        {DataType::UINT_24, {0x00, 0x00, 0xC0, 0x00, 0x00, 0x40}},
        {DataType::SINT_32, two(le(SInt_32(1) << 30), le(-(SInt_32(1) << 30)))},
        {DataType::UINT_32, two(le(UInt_32(3) << 30), le(UInt_32(1) << 30))},
        {DataType::SINT_64, two(le(SInt_64(1) << 62), le(-(SInt_64(1) << 62)))},
        {DataType::UINT_64, two(le(UInt_64(3) << 62), le(UInt_64(1) << 62))},
        {DataType::FLOAT, two(le(0.5f), le(-0.5f))},
        {DataType::DOUBLE, two(le(0.5), le(-0.5))},
        {DataType::LDOUBLE, two(le(0.5L), le(-0.5L))},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.type));
        AudioMixer mixer(48000, 1, DataType::FLOAT);
        Audio audio("typed", 48000, c.type, 1, 2, c.bytes.data());
        Voice v = mixer.Play(audio);
        ASSERT_TRUE(v.IsValid());
        // One frame more than the audio holds is rendered, so a wrong byte depth that made the
        // sound longer would show up in the third value.
        EXPECT_EQ(Render<float>(mixer, 3), (std::vector<float>{0.5f, -0.5f, 0.0f}));
    }

    // And each output type writes them back at its own scale.
    AudioMixer s24(48000, 1, DataType::SINT_24);
    s24.Play(MakeAudio(std::vector<float>{0.5f, -1.0f, 2.0f}, 48000, DataType::FLOAT, 1));
    // No C++ type has three bytes, so this case renders into raw bytes: 3 frames of 3 bytes each.
    std::vector<Byte> out(9);
    s24.Render(out.data(), 3);
    // In low-byte-first order: 0.5 becomes 0x400000, -1.0 becomes 0x800000, the lowest value, and
    // 2.0 is held at 0x7FFFFF, the highest.
    EXPECT_EQ(out, (std::vector<Byte>{0x00, 0x00, 0x40, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F}));
}

TEST(PlaybackMixer, OtherChannelCountsAreMixedByPosition)
{
    // Mono duplicates onto both channels.
    AudioMixer stereo(48000, 2, DataType::SINT_16);
    stereo.Play(MakeAudio(std::vector<int16_t>{100, -7}, 48000, DataType::SINT_16, 1));
    EXPECT_EQ(Render<int16_t>(stereo, 2), (std::vector<int16_t>{100, 100, -7, -7}));

    // Stereo averages to mono.
    AudioMixer mono(48000, 1, DataType::FLOAT);
    mono.Play(MakeAudio(std::vector<float>{0.5f, 0.25f, -1.0f, 1.0f}, 48000, DataType::FLOAT, 2));
    // Averaging gives (0.5 + 0.25) / 2 = 0.375 and (-1 + 1) / 2 = 0. Unlike a plain sum, it keeps
    // two full-scale channels within range.
    EXPECT_EQ(Render<float>(mono, 2), (std::vector<float>{0.375f, 0.0f}));

    // 5.1 to stereo: centre and surrounds at 1/sqrt(2), no LFE.
    AudioMixer fromSix(48000, 2, DataType::FLOAT);
    // The samples stand in the order left, right, centre, LFE, left surround, right surround. The
    // large 0.9 in the LFE place would be obvious in the result if it leaked: the left side must
    // be 0.1 + 0.212 + 0.283 = 0.595.
    fromSix.Play(MakeAudio(std::vector<float>{0.1f, 0.2f, 0.3f, 0.9f, 0.4f, 0.5f}, 48000, DataType::FLOAT, 6));
    std::vector<float> lr = Render<float>(fromSix, 1);
    const float g = 0.70710678f;
    EXPECT_NEAR(lr[0], 0.1f + g * 0.3f + g * 0.4f, 1e-6);
    EXPECT_NEAR(lr[1], 0.2f + g * 0.3f + g * 0.5f, 1e-6);

    // A matrix has one row per output channel and one column per input channel, stored row after
    // row. For 6 to 2 the first six values are the left output's gains and the next six the
    // right's; for 2 to 6 there are six rows of two, and the last four are zero. The caller's
    // array needs room for inputs times outputs.
    float m[6 * 2];
    ASSERT_TRUE(ChannelMix::GetMatrix(6, 2, m));
    EXPECT_EQ(std::vector<float>(m, m + 12), (std::vector<float>{1, 0, g, 0, g, 0, 0, 1, g, 0, 0, g}));
    ASSERT_TRUE(ChannelMix::GetMatrix(2, 6, m));
    EXPECT_EQ(std::vector<float>(m, m + 12), (std::vector<float>{1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
    float seven[8 * 2];
    ASSERT_TRUE(ChannelMix::GetMatrix(8, 2, seven));
    EXPECT_EQ(std::vector<float>(seven, seven + 16),
              (std::vector<float>{1, 0, g, 0, g, 0, g, 0, 0, 1, g, 0, 0, g, 0, g}));
    EXPECT_FALSE(ChannelMix::GetMatrix(0, 2, m));
}

TEST(PlaybackMixer, SoundsOfAnotherRateAreResampledCleanly)
{
    // A 1 kHz tone at 44.1 kHz against the same tone computed at 48 kHz.
    std::vector<float> tone = Sine(11025, 1000.0, 44100.0, 0.5);
    AudioMixer mixer(48000, 1, DataType::FLOAT);
    Voice v = mixer.Play(MakeAudio(tone, 44100, DataType::FLOAT, 1));
    std::vector<float> out = Render<float>(mixer, 12100);
    EXPECT_TRUE(v.IsFinished());
    Resampler rs(44100, 48000);
    EXPECT_EQ(rs.GetOutputFrames(11025), 12000u);
    EXPECT_EQ(test::EndOfSound(out, 1), 12000u);
    std::vector<float> ideal = Sine(12100, 1000.0, 48000.0, 0.5);
    // The first 100 and the last 100 frames of the tone are left out, since near its ends the
    // resampler has no neighbouring samples to work from on one side. The high ratio also proves
    // that the output is not delayed against the input.
    EXPECT_GT(SnrDb(out, ideal, 100, 11800), 85.0);

    // Downsampling keeps what fits below the new Nyquist frequency and removes what does not.
    std::vector<float> mix(19200);
    std::vector<float> low = Sine(19200, 3000.0, 96000.0, 0.4);
    std::vector<float> high = Sine(19200, 30000.0, 96000.0, 0.4);
    for (size_t i = 0; i < mix.size(); ++i)
        mix[i] = low[i] + high[i];
    AudioMixer down(48000, 1, DataType::FLOAT);
    down.Play(MakeAudio(mix, 96000, DataType::FLOAT, 1));
    std::vector<float> d = Render<float>(down, 9600);
    EXPECT_GT(SnrDb(d, Sine(9600, 3000.0, 48000.0, 0.4), 200, 9200), 75.0);

    // A ratio without a small denominator takes the interpolated table.
    AudioMixer odd(48000, 1, DataType::FLOAT);
    odd.Play(MakeAudio(Sine(44101, 440.0, 44101.0, 0.5), 44101, DataType::FLOAT, 1));
    std::vector<float> o = Render<float>(odd, 48100);
    EXPECT_GT(SnrDb(o, Sine(48100, 440.0, 48000.0, 0.5), 200, 47000), 85.0);
}

TEST(PlaybackMixer, PauseResumeStopSeekAndLoop)
{
    std::vector<int16_t> s = Pattern16(600, 1);
    AudioMixer mixer(48000, 1, DataType::SINT_16);
    Voice v = mixer.Play(MakeAudio(s, 48000, DataType::SINT_16, 1));
    std::vector<int16_t> first = Render<int16_t>(mixer, 256);
    v.Pause();
    EXPECT_TRUE(v.IsPaused());
    // The pause is picked up by this render call. The position must stay at 256 throughout, or the
    // sound would resume with a piece missing.
    std::vector<int16_t> gap = Render<int16_t>(mixer, 100);
    EXPECT_TRUE(std::all_of(gap.begin(), gap.end(), [](int16_t x) { return x == 0; }));
    EXPECT_EQ(v.GetPosition(), 256u);
    v.Resume();
    // 600 - 256 = 344 frames remain, so 400 are enough to reach the end and finish the voice.
    std::vector<int16_t> rest = Render<int16_t>(mixer, 400);
    EXPECT_TRUE(std::equal(s.begin(), s.begin() + 256, first.begin()));
    EXPECT_TRUE(std::equal(s.begin() + 256, s.end(), rest.begin()));
    EXPECT_TRUE(v.IsFinished());

    // Stop ends it at the next cycle; Seek moves it.
    Voice w = mixer.Play(MakeAudio(s, 48000, DataType::SINT_16, 1));
    Render<int16_t>(mixer, 10);
    // Seek is a request like Pause and Stop: the next render acts on it and reads frames 500 to
    // 509, which leaves the position at 510.
    w.Seek(500);
    std::vector<int16_t> seeked = Render<int16_t>(mixer, 10);
    EXPECT_TRUE(std::equal(s.begin() + 500, s.begin() + 510, seeked.begin()));
    // Stop merely asks. The voice counts as finished once a render call has seen the request, so
    // code that waits for IsFinished needs something that keeps rendering. The position stays at
    // 510, the point where the sound was cut.
    w.Stop();
    EXPECT_FALSE(w.IsFinished()) << "the audio thread has not acted yet";
    std::vector<int16_t> after = Render<int16_t>(mixer, 10);
    EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](int16_t x) { return x == 0; }));
    EXPECT_TRUE(w.IsFinished());
    EXPECT_EQ(w.GetPosition(), 510u);

    // A looping sound repeats exactly, also across render calls of odd sizes.
    VoiceConfig loop;
    loop.loop = true;
    Voice l = mixer.Play(MakeAudio(s, 48000, DataType::SINT_16, 1), loop);
    std::vector<int16_t> looped;
    // The sizes add up to 1600 frames. With a sound of 600 the wraps fall at 600 and 1200, the
    // first of them inside the first call and the second inside the fourth, leaving 2 loops and
    // position 400.
    for (size_t n : {700, 333, 1, 566})
    {
        std::vector<int16_t> part = Render<int16_t>(mixer, n);
        looped.insert(looped.end(), part.begin(), part.end());
    }
    for (size_t i = 0; i < looped.size(); ++i)
        ASSERT_EQ(looped[i], s[i % 600]) << i;
    EXPECT_EQ(l.GetLoopCount(), 2u);
    EXPECT_EQ(l.GetPosition(), 1600u - 1200u);
    // Ending the loop lets the current turn play out: 200 frames remain, and the 300 rendered here
    // pass the end.
    l.SetLoop(false);
    Render<int16_t>(mixer, 300);
    EXPECT_TRUE(l.IsFinished());

    // Resampled loops wrap too: two turns of a 44.1 kHz loop last as long as two 48 kHz ones would.
    AudioMixer rsMixer(48000, 1, DataType::FLOAT);
    // 441 frames at 44.1 kHz are 10 ms, exactly ten periods of 1 kHz, so the tone has no jump
    // where it wraps. One turn becomes 480 frames at 48 kHz. The comparison runs from frame 100 to
    // 860 and so crosses the seam, where a resampler that started afresh would show an error.
    Voice r = rsMixer.Play(MakeAudio(Sine(441, 1000.0, 44100.0, 0.5), 44100, DataType::FLOAT, 1), loop);
    std::vector<float> rl = Render<float>(rsMixer, 960);
    EXPECT_EQ(r.GetLoopCount(), 2u);
    EXPECT_GT(SnrDb(rl, Sine(960, 1000.0, 48000.0, 0.5), 100, 760), 80.0);
}

TEST(PlaybackMixer, AGroupStartsItsVoicesInTheSameCycle)
{
    AudioMixer mixer(48000, 1, DataType::SINT_16);
    std::vector<int16_t> one = {1000, 1000, 1000};
    mixer.BeginGroup();
    Voice a = mixer.Play(MakeAudio(one, 48000, DataType::SINT_16, 1));
    // This render falls between the two Play calls of an open group. It must be silent, since the
    // group holds back the first voice until EndGroup releases both.
    std::vector<int16_t> before = Render<int16_t>(mixer, 3);
    Voice b = mixer.Play(MakeAudio(one, 48000, DataType::SINT_16, 1));
    mixer.EndGroup();
    std::vector<int16_t> together = Render<int16_t>(mixer, 3);
    EXPECT_EQ(before, (std::vector<int16_t>{0, 0, 0}));
    // 1000 + 1000 in all three frames proves that the voices overlap from their first frame.
    EXPECT_EQ(together, (std::vector<int16_t>{2000, 2000, 2000}));
    EXPECT_TRUE(a.IsFinished() && b.IsFinished());

    // Pausing and resuming a set of voices works the same way.
    VoiceConfig held;
    held.paused = true;
    Voice c = mixer.Play(MakeAudio(one, 48000, DataType::SINT_16, 1), held);
    Voice d = mixer.Play(MakeAudio(one, 48000, DataType::SINT_16, 1), held);
    EXPECT_EQ(Render<int16_t>(mixer, 2), (std::vector<int16_t>{0, 0}));
    mixer.BeginGroup();
    c.Resume();
    // The extra frame would expose a Resume that took effect at once: the first voice would be one
    // frame ahead, and the last render would read 2000, 2000, 1000, 0 instead of three full sums.
    Render<int16_t>(mixer, 1);
    d.Resume();
    mixer.EndGroup();
    EXPECT_EQ(Render<int16_t>(mixer, 4), (std::vector<int16_t>{2000, 2000, 2000, 0}));
}

// State for a stream callback that generates a sine. Fill receives a pointer to it as user data
// and changes given and calls, on whichever thread renders, so the object must outlive its voice
// and must not be touched until that voice has finished.
struct SineStream
{
    double freq = 440.0;
    double rate = 48000.0;
    UInt_8 channels = 2;
    UInt_64 total = 0; // frames to give before ending
    UInt_64 given = 0;
    int failEvery = 0; // every n-th call reports a failure
    int calls = 0;

    // The phase offset of 0.5 radians makes the first sample 0.5 * sin(0.5), about 0.24. A sine
    // that began at zero could not be told from the silence before it, and a recording aligned on
    // its first sound would be compared one frame off. Tests call this same function for their
    // expected values, so these match bit for bit.
    static float Value(double freq, double rate, UInt_64 n)
    {
        return static_cast<float>(0.5 * std::sin(2.0 * pi * freq * static_cast<double>(n) / rate + 0.5));
    }

    // Returns the number of frames written, or a negative value for a failure. Fewer frames than
    // asked for tell the mixer that the stream has ended. Count is in frames, so the buffer takes
    // count * channels floats.
    static SInt_64 Fill(float* frames, UInt_64 count, void* user)
    {
        SineStream* s = static_cast<SineStream*>(user);
        // With failEvery at 0 the calls are not even counted. A failing call returns before given
        // moves, so the signal picks up at the same sample in the next call.
        if (s->failEvery && ++s->calls % s->failEvery == 0)
            return -1;
        // Takes the smaller of what remains and what is asked. With total 1000 and requests of 256
        // the calls give 256, 256, 256 and 232, and the short last one ends the stream. Since
        // given never passes total, the unsigned subtraction cannot wrap.
        UInt_64 n = s->total - s->given < count ? s->total - s->given : count;
        for (UInt_64 i = 0; i < n; ++i, ++s->given)
            for (UInt_8 c = 0; c < s->channels; ++c)
                frames[i * s->channels + c] = Value(s->freq, s->rate, s->given);
        return static_cast<SInt_64>(n);
    }
};

TEST(PlaybackMixer, StreamsFillOnDemandAndEndWhenShort)
{
    SineStream sine;
    sine.total = 1000;
    AudioMixer mixer(48000, 2, DataType::FLOAT);
    Voice v = mixer.Stream(SineStream::Fill, &sine, 48000, 2);
    std::vector<float> out = Render<float>(mixer, 1100);
    EXPECT_TRUE(v.IsFinished());
    EXPECT_EQ(v.GetPosition(), 1000u);
    // A stream's length is not known in advance, and it is reported as 0 even after the stream has
    // ended.
    EXPECT_EQ(v.GetFrameCount(), 0u);
    for (size_t i = 0; i < 1000; ++i)
        ASSERT_EQ(out[i * 2], SineStream::Value(440.0, 48000.0, i)) << i;
    EXPECT_TRUE(std::all_of(out.begin() + 2000, out.end(), [](float x) { return x == 0.0f; }));
    EXPECT_EQ(mixer.GetFailures(), 0u);

    // A failure is counted and plays as silence; the stream goes on.
    SineStream flaky;
    flaky.total = 100000;
    flaky.failEvery = 2;
    Voice f = mixer.Stream(SineStream::Fill, &flaky, 48000, 2);
    // Every second call fails, so two failures over these 1024 frames fit four calls of 256 frames
    // each. A different block size in the mixer would change the expected count.
    Render<float>(mixer, 256 * 4);
    EXPECT_EQ(mixer.GetFailures(), 2u);
    EXPECT_FALSE(f.IsFinished());
    // The flaky stream has far more to give and would sound over the next one, so it is stopped,
    // and one rendered frame lets the stop take effect before the mixer is used again.
    f.Stop();
    Render<float>(mixer, 1);
    EXPECT_TRUE(f.IsFinished());

    // A mono stream at 44.1 kHz is resampled and spread to both channels.
    SineStream slow;
    slow.freq = 1000.0;
    slow.rate = 44100.0;
    slow.channels = 1;
    // 4410 frames at 44.1 kHz are 0.1 s, which makes 4800 frames at 48 kHz.
    slow.total = 4410;
    Voice s = mixer.Stream(SineStream::Fill, &slow, 44100, 1);
    std::vector<float> rs = Render<float>(mixer, 4900);
    EXPECT_TRUE(s.IsFinished());
    EXPECT_EQ(test::EndOfSound(rs, 2), 4800u);
    std::vector<float> left(4800), ideal(4800);
    for (size_t i = 0; i < 4800; ++i)
    {
        left[i] = rs[i * 2];
        ASSERT_EQ(rs[i * 2], rs[i * 2 + 1]);
        // The ideal has the same offset of 0.5 radians as the stream. Without it the two curves
        // would be out of phase and the ratio would collapse.
        ideal[i] = static_cast<float>(0.5 * std::sin(2.0 * pi * 1000.0 * static_cast<double>(i) / 48000.0 + 0.5));
    }
    EXPECT_GT(SnrDb(left, ideal, 100, 4600), 80.0);
}

TEST(PlaybackMixer, RefusalsAreLoggedAndHarmless)
{
    AudioMixer bad(48000, 9, DataType::FLOAT);
    EXPECT_FALSE(bad.IsValid());
    Raised r = TakeLog();
    EXPECT_EQ(r.tag, "AudioMixer");
    EXPECT_EQ(r.code, 0u);
    // The text shows the sample type by its number, and 64 is the voice count a mixer gets when
    // none is given.
    EXPECT_EQ(r.msg, "Mixer format of 48000 Hz, 9 channels, sample type 4 and 64 voices is unsupported.");
    // Unsigned 16-bit is accepted for sounds, as the test of all sample types shows, but not as an
    // output type. The log of this refusal is not taken; the next TakeLog sees the later one from
    // Play.
    EXPECT_FALSE(AudioMixer(48000, 2, DataType::UINT_16).IsValid());
    EXPECT_FALSE(bad.Play(MakeAudio(std::vector<float>{0.5f}, 48000, DataType::FLOAT, 1)).IsValid());
    EXPECT_EQ(TakeLog().code, 4u);

    // The last argument limits the mixer to two voices, which makes it quick to fill further down.
    AudioMixer mixer(48000, 2, DataType::SINT_16, 2);
    Voice none = mixer.Play(Audio());
    EXPECT_FALSE(none.IsValid());
    // A handle that was refused counts as finished, so a loop waiting for it ends at once. The
    // threaded test depends on this for its empty voices.
    EXPECT_TRUE(none.IsFinished());
    r = TakeLog();
    EXPECT_EQ(r.type, LogType::ERR);
    EXPECT_EQ(r.tag, "Play");
    EXPECT_EQ(r.code, 0u);
    EXPECT_FALSE(mixer.Stream(nullptr, nullptr, 48000, 2).IsValid());
    r = TakeLog();
    EXPECT_EQ(r.tag, "Stream");
    EXPECT_EQ(r.code, 0u);
    EXPECT_FALSE(mixer.Play(MakeAudio(std::vector<int16_t>{1}, 20000000, DataType::SINT_16, 1)).IsValid());
    r = TakeLog();
    EXPECT_EQ(r.code, 3u);
    EXPECT_EQ(r.msg, "A sample rate of 20000000 Hz is unsupported.");

    // Two voices fit; a third waits for one of them to finish.
    std::vector<int16_t> s = Pattern16(10, 1);
    Voice a = mixer.Play(MakeAudio(s, 48000, DataType::SINT_16, 1));
    Voice b = mixer.Play(MakeAudio(s, 48000, DataType::SINT_16, 1));
    EXPECT_FALSE(mixer.Play(MakeAudio(s, 48000, DataType::SINT_16, 1)).IsValid());
    r = TakeLog();
    EXPECT_EQ(r.code, 1u);
    EXPECT_EQ(r.msg, "All 2 voices of the mixer are in use.");
    EXPECT_EQ(mixer.GetVoiceCount(), 2u);
    // 20 frames are enough for both sounds of 10 to end, and the same call hands their places
    // back. Without a render the mixer would stay full, however long one waited.
    Render<int16_t>(mixer, 20);
    EXPECT_EQ(mixer.GetVoiceCount(), 0u);
    Voice c = mixer.Play(MakeAudio(s, 48000, DataType::SINT_16, 1));
    EXPECT_TRUE(c.IsValid());
    // The finished handle whose slot went to the new voice stays finished.
    EXPECT_TRUE(a.IsFinished() || b.IsFinished());

    // Commands that the audio thread never collects fill the queue, which refuses more rather than block.
    int refused = 0;
    // Nothing renders in this loop, so every volume change stays queued. The bound of 1100 lies
    // above the queue's capacity; the loop ends at the first refusal, which has code 2. The log is
    // taken on each turn so that an older entry cannot be mistaken for it.
    for (int i = 0; i < 1100 && !refused; ++i)
    {
        c.SetVolume(0.5f);
        refused = TakeLog().code == 2;
    }
    EXPECT_TRUE(refused);
    // A single frame makes the mixer collect the queued commands, and there is room again. The
    // voice has 10 frames, so it is still playing and can take the next change.
    Render<int16_t>(mixer, 1);
    c.SetVolume(1.0f);
    EXPECT_EQ(TakeLog().type, LogType::SUCCESS);

    // Negative and NaN volumes count as 0.
    c.SetVolume(-1.0f);
    // The new volume is visible without a render in between, so the value is cleaned on the
    // calling side before it is stored.
    EXPECT_EQ(c.GetVolume(), 0.0f);
    c.SetVolume(std::nanf(""));
    EXPECT_EQ(c.GetVolume(), 0.0f);
    // Not-a-number samples play as silence instead of poisoning the mix.
    AudioMixer f(48000, 1, DataType::SINT_16);
    f.Play(MakeAudio(std::vector<float>{std::nanf(""), 0.5f}, 48000, DataType::FLOAT, 1));
    f.Play(MakeAudio(std::vector<float>{0.25f, 0.25f}, 48000, DataType::FLOAT, 1));
    // Frame 0 is 0 + 0.25, which is 8192 at 16 bits; frame 1 is 0.5 + 0.25, which is 24576. If the
    // bad sample got through the sum, the first frame would lose the good voice too.
    EXPECT_EQ(Render<int16_t>(f, 2), (std::vector<int16_t>{8192, 24576}));
}

// The audio thread's side of every control call, for the sanitizers: one thread renders without pause while
// this one starts, changes, groups, stops and inspects voices, and lets the mixer reclaim them.
TEST(PlaybackMixer, ControlCallsWhileAnotherThreadRenders)
{
    AudioMixer mixer(48000, 2, DataType::SINT_16, 8);
    std::atomic<bool> done{false};
    // Blocks of 64 frames keep the render calls short and frequent, so that the control calls land
    // between and during many of them.
    std::thread audio(
        [&]
        {
            std::vector<int16_t> buffer(64 * 2);
            while (!done.load())
                mixer.Render(buffer.data(), 64);
        });
    std::vector<int16_t> s = Pattern16(300, 1);
    Audio mono = MakeAudio(s, 44100, DataType::SINT_16, 1);
    // Four generators are used in turn. One is overwritten at the start of a round, which is
    // allowed because an earlier round did not end until the voice that read it had finished.
    SineStream streams[4];
    // Polls every 100 microseconds for at least 30 seconds and then asks one last time, so the
    // return value reflects the state at the end of the wait. A voice that is never reclaimed thus
    // fails the test instead of hanging it.
    auto settle = [](auto condition)
    {
        for (int k = 0; k < 300000 && !condition(); ++k)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        return condition();
    };
    for (int i = 0; i < 160; ++i)
    {
        VoiceConfig config;
        config.loop = i % 3 == 0;
        mixer.BeginGroup();
        Voice v = mixer.Play(mono, config);
        streams[i % 4] = SineStream();
        streams[i % 4].total = 500;
        // In every fourth round there is no stream; the empty voice counts as finished and the
        // wait below passes at once. Those are also the rounds that call StopAll.
        Voice w = i % 4 == 3 ? Voice() : mixer.Stream(SineStream::Fill, &streams[i % 4], 48000, 2);
        mixer.EndGroup();
        v.SetVolume(0.5f);
        v.Pause();
        v.Resume();
        v.Seek(10);
        (void)v.GetPosition();
        (void)v.IsFinished();
        if (i % 2)
            v.Stop();
        if (i % 4 == 3)
            mixer.StopAll();
        // A stream's data may be reused only once its voice finished.
        ASSERT_TRUE(settle([&] { return w.IsFinished(); }));
        // A place must be free again before the next round starts new voices; sounds from earlier
        // rounds may still be playing at this point.
        ASSERT_TRUE(settle([&] { return mixer.GetVoiceCount() < 8; }));
        // A looping voice would never give its place back by itself. In odd rounds this is its
        // second Stop, so a repeated one must do no harm.
        if (config.loop)
            v.Stop();
    }
    mixer.StopAll();
    // The render thread has to be running here, since it is the one that carries out the stops. It
    // is told to quit after the count reaches zero and is joined while the mixer and buffers still
    // exist.
    EXPECT_TRUE(test::WaitFor([&] { return mixer.GetVoiceCount() == 0; }, 30));
    done.store(true);
    audio.join();
    EXPECT_EQ(mixer.GetFailures(), 0u);
}

// -------------------------------------------------------------------------------------------------------------
// Channel counts of whole audio.

TEST(PlaybackChannelMix, ApplyMakesANewAudioOfTheChannelCount)
{
    // Mono to stereo copies every sample bit for bit, in any type.
    std::vector<SInt_32> wide = {2147483647, -2147483647 - 1, 123456789};
    Audio mono = MakeAudio(wide, 44100, DataType::SINT_32, 1);
    mono.SetId("wide");
    Audio stereo = ChannelMix::Apply(mono, 2);
    ASSERT_EQ(stereo.GetChannels(), 2);
    EXPECT_EQ(stereo.GetFrameCount(), 3u);
    EXPECT_EQ(stereo.GetSampleRate(), 44100u);
    EXPECT_EQ(stereo.GetDataType(), DataType::SINT_32);
    EXPECT_EQ(Std(stereo.GetId()), "wide");
    const SInt_32* w = reinterpret_cast<const SInt_32*>(static_cast<const Byte*>(stereo));
    EXPECT_EQ(std::vector<SInt_32>(w, w + 6),
              (std::vector<SInt_32>{2147483647, 2147483647, -2147483647 - 1, -2147483647 - 1, 123456789, 123456789}));
    SInt_32 peak;
    // GetPeak points at a value in the audio's own sample type, so it is copied out as four bytes.
    std::memcpy(&peak, stereo.GetPeak(), 4);
    EXPECT_EQ(peak, 2147483647);

    // Stereo to mono averages, where the type's own conversions would divide by the peak.
    Audio pair = MakeAudio(std::vector<int16_t>{1000, 3000, -5, -6, 32767, 32767}, 48000, DataType::SINT_16, 2);
    Audio avg = ChannelMix::Apply(pair, 1);
    const SInt_16* m = reinterpret_cast<const SInt_16*>(static_cast<const Byte*>(avg));
    // The averages are 2000, -5.5 and 32767. The second rounds to -6 instead of being cut to -5,
    // and the third shows that the sum of 65534 is formed in a wider type before it is halved.
    EXPECT_EQ(std::vector<SInt_16>(m, m + 3), (std::vector<SInt_16>{2000, -6, 32767}));

    // 5.1 to stereo adds centre and surrounds at -3 dB and clips where that overflows; floats are not clamped.
    std::vector<int16_t> six = {1000, 2000, 3000, 9999, 4000, 5000, 30000, 30000, 30000, 0, 30000, 30000};
    Audio s16 = ChannelMix::Apply(MakeAudio(six, 48000, DataType::SINT_16, 6), 2);
    const SInt_16* lr = reinterpret_cast<const SInt_16*>(static_cast<const Byte*>(s16));
    EXPECT_EQ(lr[0], static_cast<SInt_16>(std::nearbyint(1000 + 0.70710678 * 7000)));
    EXPECT_EQ(lr[1], static_cast<SInt_16>(std::nearbyint(2000 + 0.70710678 * 8000)));
    EXPECT_EQ(lr[2], 32767);
    EXPECT_EQ(lr[3], 32767);
    Audio f = ChannelMix::Apply(MakeAudio(std::vector<float>{1, 1, 1, 0, 1, 1}, 48000, DataType::FLOAT, 6), 2);
    // The result is about 2.414. A mixer with float output would hold this at 1, but a converted
    // Audio keeps the peak, so that a later volume change can still bring it into range.
    EXPECT_NEAR(reinterpret_cast<const float*>(static_cast<const Byte*>(f))[0], 1 + 2 * 0.70710678, 1e-6);

    // Unsigned types keep their zero level in channels nothing feeds.
    Audio up = ChannelMix::Apply(MakeAudio(std::vector<Byte>{200, 10}, 8000, DataType::UINT_8, 2), 6);
    const Byte* u = up;
    EXPECT_EQ(std::vector<Byte>(u, u + 6), (std::vector<Byte>{200, 10, 128, 128, 128, 128}));

    // Refused: nothing to mix, or no channel to mix to.
    for (UInt_8 channels : {2, 0})
    {
        EXPECT_FALSE(static_cast<const Byte*>(ChannelMix::Apply(channels ? Audio() : pair, channels)));
        Raised r = TakeLog();
        EXPECT_EQ(r.type, LogType::ERR);
        EXPECT_EQ(r.tag, "Apply");
        EXPECT_EQ(r.code, 0u);
        EXPECT_EQ(r.msg, "Audio without samples, or of no known sample type, cannot be remixed.");
    }
}

// -------------------------------------------------------------------------------------------------------------
// The device against a real private sound server.

class PlaybackDevice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip or a failed assertion in SetUp keeps the test body from running, so the tests
        // below can count on a running server.
        if (!AudioDevice::HasBackend(AudioBackend::PIPEWIRE))
            GTEST_SKIP() << "this build has no PipeWire output";
        ASSERT_TRUE(server.Start()) << server.Log();
        // Points this process at the private server. It has to happen before a device is opened,
        // or the device would look for the user's own server.
        server.UseInThisProcess();
    }

    // Cycles of 1024 frames leave the audio threads room on a busy machine.
    void Open(DataType type, AudioBackend backend = AudioBackend::PIPEWIRE, UInt_32 latency = 1024)
    {
        AudioDeviceConfig config;
        config.dataType = type;
        config.backend = backend;
        config.latency = latency;
        // A failed assertion here leaves this helper, not the test that called it; the test would
        // go on with a closed device and report further failures.
        ASSERT_TRUE(device.Open(config)) << Std(Log::GetLastLog().GetMsg());
        // Makes sure that the requested backend is the one in use, so a test cannot pass by way of
        // another.
        ASSERT_EQ(device.GetBackend(), backend);
    }

    // Waits until the mixer let go of the voice and what it mixed has left the device.
    void PlayOut(const Voice& voice)
    {
        ASSERT_TRUE(test::WaitFor([&] { return voice.IsFinished(); }, 30));
        ASSERT_TRUE(device.Drain());
        // The recorder takes the monitor's data a cycle later, in its own process.
        UInt_64 rendered = device.GetMixer()->GetRenderedFrames();
        ASSERT_TRUE(test::WaitFor([&] { return device.GetMixer()->GetRenderedFrames() >= rendered + 3072; }, 30));
    }

    // Members are destroyed in reverse order, so the device goes first and closes while its server
    // is still running.
    test::SoundServer server;
    AudioDevice device;
};

// The recording holds, after its leading silence, exactly the expected samples and then only silence.
template <typename T>
void ExpectRecorded(const test::Recording& rec, const std::vector<T>& expected)
{
    ASSERT_TRUE(rec.valid);
    ASSERT_EQ(rec.channels, 2u);
    std::vector<T> x = sizeof(T) == 2 ? std::vector<T>() : std::vector<T>();
    // Shorts and Floats return vectors of different types, so the branch has to be chosen at
    // compile time; the unused assignment would not compile.
    if constexpr (sizeof(T) == 2)
        x = rec.Shorts();
    else
        x = rec.Floats();
    // The recorder starts before the sound, by an unknown amount of silence. The first sounding
    // frame, times 2 for the channels, becomes the origin of the comparison, so the expected data
    // must not begin with a silent frame.
    size_t start = FirstSound(x, 2) * 2;
    ASSERT_GE(x.size(), start + expected.size()) << "the end is missing: " << x.size() - start << " samples";
    size_t mismatches = 0, firstBad = 0;
    // The increment sits behind the &&, so it counts every mismatch, while firstBad is set at the
    // first one alone. Reporting both tells a single bad sample from a shift that spoils
    // everything after it.
    for (size_t i = 0; i < expected.size(); ++i)
        if (x[start + i] != expected[i] && !mismatches++)
            firstBad = i;
    EXPECT_EQ(mismatches, 0u) << "first at sample " << firstBad;
    // This needs expected data whose last frame is not silent, or the end would be found too
    // early.
    EXPECT_EQ(test::EndOfSound(x, 2) * 2, start + expected.size()) << "something follows the sound";
}

TEST_F(PlaybackDevice, SixteenBitAndFloatArriveBitExact)
{
    for (DataType type : {DataType::SINT_16, DataType::FLOAT})
    {
        SCOPED_TRACE(static_cast<int>(type));
        Open(type);
        ASSERT_TRUE(server.StartRecording(type == DataType::SINT_16 ? "s16" : "f32"));
        // An odd length, so the last cycle is short and must be padded to be played.
        if (type == DataType::SINT_16)
        {
            // 12001 frames are 11 cycles of 1024 and 737 frames more.
            std::vector<int16_t> s = Pattern16(12001, 2);
            PlayOut(device.Play(MakeAudio(s, 48000, type, 2)));
            ExpectRecorded(server.StopRecording(), s);
        }
        else
        {
            std::vector<float> s = PatternF(12001, 2);
            PlayOut(device.Play(MakeAudio(s, 48000, type, 2)));
            ExpectRecorded(server.StopRecording(), s);
        }
        EXPECT_EQ(device.GetUnderruns(), 0u);
        // The same device object is opened again with the other type in the next turn.
        device.Close();
    }
}

// The other output types reach the server in their own format: a 16-bit pattern arrives as the same values
// (quantised to 8 bits for SINT_8) in a float recording.
TEST_F(PlaybackDevice, EveryOutputTypeReachesTheServer)
{
    std::vector<int16_t> s = Pattern16(2400, 2);
    for (DataType type : {DataType::SINT_8, DataType::SINT_24, DataType::SINT_32, DataType::DOUBLE})
    {
        SCOPED_TRACE(static_cast<int>(type));
        Open(type);
        EXPECT_EQ(device.GetDataType(), type);
        ASSERT_TRUE(server.StartRecording("f32"));
        PlayOut(device.Play(MakeAudio(s, 48000, DataType::SINT_16, 2)));
        std::vector<float> expected(s.size());
        for (size_t i = 0; i < s.size(); ++i)
        {
            // One 8-bit step is 256 of the 16-bit steps. 1000 / 256 = 3.9 rounds to 4, which a
            // float recording shows as 4 / 128 = 0.03125. 32767 would round to 128, one more than
            // the type holds, hence the limit of 127. The wider types keep all 16 bits, so there s
            // / 32768 is exact.
            double eight = std::min(127.0, std::nearbyint(s[i] / 256.0));
            expected[i] = type == DataType::SINT_8 ? static_cast<float>(eight / 128.0) : s[i] / 32768.0f;
        }
        ExpectRecorded(server.StopRecording(), expected);
        device.Close();
    }
}

TEST_F(PlaybackDevice, HalfVolumeIsExactlyHalfAndSoundsOfOneCycleSum)
{
    Open(DataType::FLOAT);
    ASSERT_TRUE(server.StartRecording("f32"));
    std::vector<float> s = PatternF(4800, 2);
    VoiceConfig half;
    half.volume = 0.5f;
    PlayOut(device.Play(MakeAudio(s, 48000, DataType::FLOAT, 2), half));
    std::vector<float> expected(s.size());
    for (size_t i = 0; i < s.size(); ++i)
        expected[i] = s[i] * 0.5f;
    ExpectRecorded(server.StopRecording(), expected);
    device.Close();

    Open(DataType::SINT_16);
    ASSERT_TRUE(server.StartRecording("s16"));
    std::vector<int16_t> a = Pattern16(4800, 2, 1), b = Pattern16(4800, 2, 2);
    AudioMixer* mixer = device.GetMixer();
    // The device's own thread is rendering all the time. Without the group a cycle could begin
    // between the two Play calls, and the second sound would lag the first by a whole cycle.
    mixer->BeginGroup();
    Voice va = device.Play(MakeAudio(a, 48000, DataType::SINT_16, 2));
    Voice vb = device.Play(MakeAudio(b, 48000, DataType::SINT_16, 2));
    mixer->EndGroup();
    PlayOut(va);
    PlayOut(vb);
    std::vector<int16_t> sum(a.size());
    size_t clipped = 0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        // Added as int, where two 16-bit values cannot overflow, and then limited as the mixer
        // must do it.
        int v = a[i] + b[i];
        clipped += v > 32767 || v < -32768;
        sum[i] = static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
    }
    ASSERT_GT(clipped, 100u) << "the signals should overflow in places";
    ExpectRecorded(server.StopRecording(), sum);
}

TEST_F(PlaybackDevice, A44kFilePlaysAt48kWithItsLengthAndPitch)
{
    // The file comes from sox, mono: it must play on both channels.
    std::string path = server.Dir() + "/tone.wav";
    ASSERT_EQ(std::system(("sox -n -r 44100 -c 1 -b 16 " + path + " synth 0.25 sine 1000").c_str()), 0);
    // The codec must be registered before the file is loaded, as the Audio constructor below picks
    // its decoder from those registered.
    Audio::AddCodec(AudioCodec("Waveform Audio", "wav", Endianness::LE, nullptr, DecodeWAV));
    Audio tone{Str_8(path.c_str())};
    ASSERT_EQ(tone.GetSampleRate(), 44100u);
    ASSERT_EQ(tone.GetFrameCount(), 11025u);

    Open(DataType::FLOAT);
    EXPECT_EQ(device.GetSampleRate(), 48000u);
    ASSERT_TRUE(server.StartRecording("f32"));
    PlayOut(device.Play(tone));
    test::Recording rec = server.StopRecording();
    std::vector<float> x = rec.Floats();
    size_t start = FirstSound(x, 2), end = test::EndOfSound(x, 2);
    // 12000 frames are 0.25 s at 48 kHz. A few frames of slack are left because a sine begins and
    // ends near zero, so its outermost frames may be recorded as silence.
    EXPECT_NEAR(static_cast<double>(end - start), 12000.0, 3.0);
    for (size_t i = start * 2; i < end * 2; i += 2)
        ASSERT_EQ(x[i], x[i + 1]) << "mono reaches both channels";

    // Scans 500 to 1500 Hz in steps of 2 Hz and keeps the strongest. 12000 frames at 48 kHz
    // resolve about 4 Hz, which is also the tolerance of the check that follows.
    double best = 0.0, bestFreq = 0.0;
    for (double f = 500.0; f <= 1500.0; f += 2.0)
    {
        double m = Magnitude(x, start, 12000, 2, f, 48000.0);
        if (m > best)
        {
            best = m;
            bestFreq = f;
        }
    }
    EXPECT_NEAR(bestFreq, 1000.0, 4.0);
    // sox leaves headroom below full scale; the tone keeps the amplitude the file has.
    const SInt_16* samples = reinterpret_cast<const SInt_16*>(static_cast<const Byte*>(tone));
    // The expected level is measured from the decoded file instead of being fixed here, so the
    // check does not depend on how loud sox makes its tone.
    double amplitude = 0.0;
    for (size_t i = 0; i < 11025; ++i)
        amplitude = std::max(amplitude, std::abs(samples[i] / 32768.0));
    EXPECT_NEAR(best, amplitude, 0.01);
    EXPECT_LT(Magnitude(x, start, 12000, 2, 918.75, 48000.0), 0.05) << "played at the file's rate unconverted";
}

TEST_F(PlaybackDevice, MonoPlaysOnBothChannels)
{
    Open(DataType::SINT_16);
    ASSERT_TRUE(server.StartRecording("s16"));
    std::vector<int16_t> m = Pattern16(4800, 1);
    PlayOut(device.Play(MakeAudio(m, 48000, DataType::SINT_16, 1)));
    std::vector<int16_t> both(m.size() * 2);
    for (size_t i = 0; i < m.size(); ++i)
        both[2 * i] = both[2 * i + 1] = m[i];
    ExpectRecorded(server.StopRecording(), both);
}

TEST_F(PlaybackDevice, PauseLeavesAGapAndResumeGoesOnWhereItWas)
{
    Open(DataType::SINT_16);
    ASSERT_TRUE(server.StartRecording("s16"));
    std::vector<int16_t> s = Pattern16(9600, 2);
    Voice v = device.Play(MakeAudio(s, 48000, DataType::SINT_16, 2));
    ASSERT_TRUE(test::WaitFor([&] { return v.GetPosition() >= 2400; }, 30));
    v.Pause();
    UInt_64 paused = device.GetMixer()->GetRenderedFrames();
    // Pause takes effect in a later cycle. After 2048 more frames, two cycles, it has been
    // collected, and the position read next no longer moves.
    ASSERT_TRUE(test::WaitFor([&] { return device.GetMixer()->GetRenderedFrames() >= paused + 2048; }, 30));
    size_t at = v.GetPosition();
    // The sound must not have run out already, or there would be nothing left to resume.
    ASSERT_LT(at, 9600u);
    v.Resume();
    PlayOut(v);

    std::vector<int16_t> x = server.StopRecording().Shorts();
    size_t start = FirstSound(x, 2) * 2;
    ASSERT_GE(x.size(), start + s.size());
    // Up to the pause the recording must match frame for frame; the position reported by the voice
    // says exactly where that part ends.
    for (size_t i = 0; i < at * 2; ++i)
        ASSERT_EQ(x[start + i], s[i]) << i;
    // Counts the zero samples from the pause point on. At least one cycle of silence is demanded,
    // not the full 2048 frames waited for, since the cycle in progress at the pause may still have
    // carried sound.
    size_t gap = 0;
    while (start + at * 2 + gap < x.size() && x[start + at * 2 + gap] == 0)
        ++gap;
    EXPECT_GE(gap / 2, 1024u) << "the pause shows as silence";
    std::vector<int16_t> rest(s.begin() + static_cast<long>(at * 2), s.end());
    size_t resumed = start + at * 2 + gap;
    ASSERT_GE(x.size(), resumed + rest.size());
    EXPECT_TRUE(std::equal(rest.begin(), rest.end(), x.begin() + static_cast<long>(resumed)));
    EXPECT_EQ(test::EndOfSound(x, 2) * 2, resumed + rest.size());
}

TEST_F(PlaybackDevice, StopCutsTheSoundAndLoopingRepeatsItExactly)
{
    Open(DataType::SINT_16);
    ASSERT_TRUE(server.StartRecording("s16"));
    std::vector<int16_t> s = Pattern16(12000, 2);
    Voice v = device.Play(MakeAudio(s, 48000, DataType::SINT_16, 2));
    ASSERT_TRUE(test::WaitFor([&] { return v.GetPosition() >= 2400; }, 30));
    v.Stop();
    PlayOut(v);
    // Read after the voice has finished, so it is the exact number of frames played. The recording
    // must hold that much of the sound and nothing beyond it.
    size_t played = v.GetPosition();
    ASSERT_LT(played, 12000u);
    ExpectRecorded(server.StopRecording(), std::vector<int16_t>(s.begin(), s.begin() + static_cast<long>(played * 2)));

    ASSERT_TRUE(server.StartRecording("s16"));
    std::vector<int16_t> shortSound = Pattern16(1200, 2, 3);
    VoiceConfig loop;
    loop.loop = true;
    Voice l = device.Play(MakeAudio(shortSound, 48000, DataType::SINT_16, 2), loop);
    ASSERT_TRUE(test::WaitFor([&] { return l.GetLoopCount() >= 3; }, 30));
    l.Stop();
    PlayOut(l);
    // Whole turns plus the part of the turn that Stop cut off: 3 loops and position 400 would be 3
    // * 1200 + 400 = 4000 frames. Both values are read after the voice has finished, so they
    // belong together.
    size_t total = l.GetLoopCount() * 1200 + l.GetPosition();
    std::vector<int16_t> repeated(total * 2);
    for (size_t i = 0; i < repeated.size(); ++i)
        repeated[i] = shortSound[i % shortSound.size()];
    ExpectRecorded(server.StopRecording(), repeated);
}

TEST_F(PlaybackDevice, AStreamedSineLastsASecondWithoutUnderruns)
{
    Open(DataType::FLOAT);
    ASSERT_TRUE(server.StartRecording("f32"));
    SineStream sine;
    sine.total = 48000;
    // The generator is a local object that the audio thread reads and writes; PlayOut waits for
    // the voice to finish before the test goes on.
    Voice v = device.Stream(SineStream::Fill, &sine, 48000, 2);
    PlayOut(v);
    std::vector<float> expected(48000 * 2);
    for (size_t i = 0; i < 48000; ++i)
        expected[2 * i] = expected[2 * i + 1] = SineStream::Value(440.0, 48000.0, i);
    ExpectRecorded(server.StopRecording(), expected);
    EXPECT_EQ(device.GetUnderruns(), 0u);
    EXPECT_EQ(device.GetFailures(), 0u);
}

// A callback that holds the audio thread past its cycle's deadline is counted. (Through ALSA the count is what
// ALSA reports; PipeWire's ALSA plugin fills such a gap with silence without reporting it.)
TEST_F(PlaybackDevice, AStalledAudioThreadCountsAnUnderrun)
{
    struct Stall
    {
        int calls = 0;
        static SInt_64 Fill(float* frames, UInt_64 count, void* user)
        {
            Stall* s = static_cast<Stall*>(user);
            // The fourth call sleeps 200 ms, while a cycle of 1024 frames at 48 kHz lasts about 21
            // ms, so several deadlines pass. The stall comes after three normal calls, when
            // playback is under way.
            if (++s->calls == 4)
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            for (UInt_64 i = 0; i < count * 2; ++i)
                frames[i] = 0.25f;
            // Seven calls give full blocks and the eighth gives 0, which ends the stream, so
            // PlayOut can return.
            return s->calls < 8 ? static_cast<SInt_64>(count) : 0;
        }
    };
    Open(DataType::FLOAT);
    EXPECT_EQ(device.GetUnderruns(), 0u);
    Stall stall;
    PlayOut(device.Stream(Stall::Fill, &stall, 48000, 2));
    EXPECT_GE(device.GetUnderruns(), 1u);
}

TEST_F(PlaybackDevice, LatencyIsAskedForAndReported)
{
    for (UInt_32 frames : {256u, 512u})
    {
        Open(DataType::FLOAT, AudioBackend::PIPEWIRE, frames);
        // The reported figure is in frames, the same unit as the request, and must equal it
        // exactly on this server.
        EXPECT_EQ(device.GetLatency(), frames);
        device.Close();
    }
}

TEST_F(PlaybackDevice, TheStreamShowsTheApplicationAndItsRole)
{
    AudioDeviceConfig config;
    config.appName = "UlmPlaybackTest";
    config.role = "Music";
    ASSERT_TRUE(device.Open(config)) << Std(Log::GetLastLog().GetMsg());
    // The server is asked what it knows about the stream, while the device is still open. The
    // search strings include the spacing of pw-dump's JSON. The category was not part of the
    // config, so the device sets it itself.
    std::string dump = server.Run({test::FindProgram("pw-dump")});
    EXPECT_NE(dump.find("\"application.name\": \"UlmPlaybackTest\""), std::string::npos);
    EXPECT_NE(dump.find("\"media.role\": \"Music\""), std::string::npos);
    EXPECT_NE(dump.find("\"media.category\": \"Playback\""), std::string::npos);
}

TEST_F(PlaybackDevice, AnOutputIsFoundByNameOrRefused)
{
    AudioDeviceConfig config;
    config.device = "test_sink";
    ASSERT_TRUE(device.Open(config)) << Std(Log::GetLastLog().GetMsg());
    EXPECT_EQ(Std(device.GetDeviceName()), "test_sink");
    device.Close();

    config.device = "no_such_sink";
    // A name that does not exist is an error; the device does not fall back to the default output,
    // and it stays closed.
    EXPECT_FALSE(device.Open(config));
    Raised r = TakeLog();
    EXPECT_EQ(r.type, LogType::ERR);
    EXPECT_EQ(r.code, 3u);
    EXPECT_EQ(r.tag, "Open");
    EXPECT_EQ(r.msg, "The audio output could not be opened: no output named \"no_such_sink\" exists on the PipeWire "
                     "sound server.");
    EXPECT_FALSE(device.IsOpen());
}

TEST_F(PlaybackDevice, AServerThatGoesAwayLeavesTheDeviceLost)
{
    Open(DataType::FLOAT);
    // A looping sound is certain to be still playing when the server is stopped.
    VoiceConfig loop;
    loop.loop = true;
    Voice v = device.Play(MakeAudio(PatternF(4800, 2), 48000, DataType::FLOAT, 2), loop);
    ASSERT_TRUE(test::WaitFor([&] { return v.GetPosition() > 0; }, 30));
    server.Stop();
    EXPECT_TRUE(test::WaitFor([&] { return device.IsLost(); }, 30));
    // With the server gone nothing consumes the output any more, so Drain has to give up and
    // return false instead of waiting. Close must still work in that state.
    EXPECT_FALSE(device.Drain());
    device.Close();
    EXPECT_FALSE(device.IsOpen());
}

TEST_F(PlaybackDevice, AlsaPlaysThroughTheServerBitExact)
{
    if (!AudioDevice::HasBackend(AudioBackend::ALSA))
        GTEST_SKIP() << "this build has no ALSA output";
    Open(DataType::SINT_16, AudioBackend::ALSA, 2048);
    ASSERT_TRUE(server.StartRecording("s16"));
    // 9001 frames are 4 cycles of 2048 and 809 more, so here too the last cycle is incomplete.
    std::vector<int16_t> s = Pattern16(9001, 2);
    PlayOut(device.Play(MakeAudio(s, 48000, DataType::SINT_16, 2)));
    ExpectRecorded(server.StopRecording(), s);
    EXPECT_EQ(device.GetLatency(), 2048u);
    EXPECT_EQ(device.GetUnderruns(), 0u);
}

TEST_F(PlaybackDevice, AnExampleProgramPlaysAFileToItsEnd)
{
#ifdef ULM_EXAMPLE_PLAY
    std::string path = server.Dir() + "/tone.wav";
    ASSERT_EQ(std::system(("sox -n -r 48000 -c 2 -b 16 " + path + " synth 0.2 sine 440").c_str()), 0);
    test::Child play;
    // The example runs as a child process with the private server's environment, and its output
    // goes to play.txt, where the test looks for the file's name and its length of 0.2 s.
    test::SpawnOptions o = server.Options({ULM_EXAMPLE_PLAY, path}, "play.txt");
    ASSERT_TRUE(play.Start(o));
    test::ExitInfo exit = play.Wait(60);
    ASSERT_TRUE(exit.exited);
    EXPECT_EQ(exit.code, 0);
    std::string out = test::ReadFile(server.Dir() + "/play.txt");
    EXPECT_NE(out.find("tone"), std::string::npos) << out;
    EXPECT_NE(out.find("/ 0.2 s"), std::string::npos) << out;
#else
    GTEST_SKIP() << "built without the examples";
#endif
}

// -------------------------------------------------------------------------------------------------------------
// No sound server at all.

TEST(PlaybackNoServer, OpeningFailsAtOnceWithAClearLog)
{
    // An empty directory as runtime directory means that no server socket can be found there. The
    // variables that could lead to a server in another way are removed as well. These changes hold
    // for the rest of the process.
    test::TempDir dir;
    setenv("XDG_RUNTIME_DIR", dir.Path().c_str(), 1);
    setenv("PIPEWIRE_RUNTIME_DIR", dir.Path().c_str(), 1);
    for (const std::string& name : test::SoundServer::RemovedEnv())
        unsetenv(name.c_str());

    AudioDevice device;
    // AUTO stands for any backend at all. A build with none logs code 0 for a plain Open, and code
    // 5 when PipeWire is asked for by name.
    if (!AudioDevice::HasBackend(AudioBackend::AUTO))
    {
        EXPECT_FALSE(device.Open());
        Raised r = TakeLog();
        EXPECT_EQ(r.code, 0u);
        EXPECT_EQ(r.msg, "Audio output is not part of this build: it has neither PipeWire nor ALSA.");
        AudioDeviceConfig pw;
        pw.backend = AudioBackend::PIPEWIRE;
        EXPECT_FALSE(device.Open(pw));
        r = TakeLog();
        EXPECT_EQ(r.code, 5u);
        EXPECT_EQ(r.msg, "PipeWire audio output is not part of this build.");
    }
    else
    {
        EXPECT_FALSE(device.Open());
        Raised r = TakeLog();
        EXPECT_EQ(r.type, LogType::ERR);
        EXPECT_EQ(r.code, 2u);
        EXPECT_EQ(r.tag, "Open");
        // rfind with position 0 looks at the start of the string alone, so this is a test for a
        // prefix. The rest of the message lists the reason for each backend that was tried, and
        // the checks below look for those in this build.
        EXPECT_EQ(r.msg.rfind("No audio output answered: ", 0), 0u) << r.msg;
        if (AudioDevice::HasBackend(AudioBackend::PIPEWIRE))
        {
            EXPECT_NE(r.msg.find("connecting to the PipeWire sound server failed with error #"), std::string::npos)
                << r.msg;
        }
        if (AudioDevice::HasBackend(AudioBackend::ALSA))
        {
            EXPECT_NE(r.msg.find("ALSA device \"default\" failed to open with error #"), std::string::npos) << r.msg;
        }
    }
    EXPECT_FALSE(device.IsOpen());
    EXPECT_EQ(device.GetBackend(), AudioBackend::NONE);
    // Playing on a closed device returns an invalid voice and logs code 6, so a caller that
    // ignored the failed Open does not crash.
    EXPECT_FALSE(device.Play(MakeAudio(std::vector<int16_t>{1}, 48000, DataType::SINT_16, 1)).IsValid());
    EXPECT_EQ(TakeLog().code, 6u);
    EXPECT_FALSE(device.Drain());

    AudioDeviceConfig odd;
    // The settings are checked before any connection is tried: code 1 appears here and not the
    // code 2 of an absent server.
    odd.channels = 9;
    EXPECT_FALSE(device.Open(odd));
    EXPECT_EQ(TakeLog().code, 1u);
    AudioDeviceConfig none;
    none.backend = AudioBackend::NONE;
    EXPECT_FALSE(device.Open(none));
    Raised r = TakeLog();
    EXPECT_EQ(r.code, 1u);
    EXPECT_EQ(r.msg, "No audio backend was asked for.");
}

// A program of its own, so a hang would show as a timeout instead of stopping the suite.
TEST(PlaybackNoServer, AnApplicationDoesNotHang)
{
    test::TempDir dir;
    test::Child app;
    test::SpawnOptions o;
    o.argv = {test::AppPath("playback_app")};
    // HOME points to the empty directory too, so that a user's own ALSA configuration cannot
    // supply an output.
    o.env = {"XDG_RUNTIME_DIR=" + dir.Path(), "PIPEWIRE_RUNTIME_DIR=" + dir.Path(), "HOME=" + dir.Path()};
    o.removeEnv = test::SoundServer::RemovedEnv();
    o.cwd = dir.Path();
    o.outPath = dir / "out.txt";
    ASSERT_TRUE(app.Start(o));
    test::ExitInfo exit = app.Wait(60);
    ASSERT_TRUE(exit.exited);
    EXPECT_EQ(exit.code, 1);
    std::string out = test::ReadFile(dir / "out.txt");
    EXPECT_NE(out.find("backend 0\n"), std::string::npos) << out;
    // The second number is the log code, 2 or 0 as in the test before this one, depending on
    // whether the build has a backend.
    EXPECT_NE(out.find(AudioDevice::HasBackend(AudioBackend::AUTO) ? "log 1 2 No audio output answered: "
                                                                   : "log 1 0 Audio output is not part"),
              std::string::npos)
        << out;
}

TEST(PlaybackNoServer, AlsaStandsInWherePipeWireIsAbsent)
{
    if (!AudioDevice::HasBackend(AudioBackend::ALSA))
        GTEST_SKIP() << "this build has no ALSA output";
    // alsa-lib's own file plugin over its null device: what is played lands in a raw file.
    test::TempDir dir;
    // alsa-lib reads this file from the home directory, which the child gets as HOME below. It
    // redefines the default device that the program will open. The stream is a temporary, so the
    // file is written and closed by the end of the statement, before the child starts.
    std::ofstream(dir / ".asoundrc") << "pcm.!default {\n  type file\n  slave.pcm \"null\"\n  file \""
                                     << (dir / "out.raw") << "\"\n  format \"raw\"\n}\n";
    test::Child app;
    test::SpawnOptions o;
    o.argv = {test::AppPath("playback_app"), "play", "4801"};
    o.env = {"XDG_RUNTIME_DIR=" + dir.Path(), "PIPEWIRE_RUNTIME_DIR=" + dir.Path(), "HOME=" + dir.Path()};
    o.removeEnv = test::SoundServer::RemovedEnv();
    o.cwd = dir.Path();
    o.outPath = dir / "log.txt";
    ASSERT_TRUE(app.Start(o));
    test::ExitInfo exit = app.Wait(60);
    ASSERT_TRUE(exit.exited);
    std::string log = test::ReadFile(dir / "log.txt");
    ASSERT_EQ(exit.code, 0) << log;
    // This is how the program prints that ALSA was chosen; the test before this one expects 0
    // where nothing could be opened.
    EXPECT_NE(log.find("backend 3\n"), std::string::npos) << log;
    EXPECT_NE(log.find("played 1"), std::string::npos) << log;

    std::string raw = test::ReadFile(dir / "out.raw");
    // The raw file has no header, so its size in bytes / 2 is the number of 16-bit samples.
    std::vector<int16_t> x(raw.size() / 2);
    std::memcpy(x.data(), raw.data(), x.size() * 2);
    // The program was told to play 4801 frames, and its sound must be this same pattern for the
    // comparison to hold.
    std::vector<int16_t> s = Pattern16(4801, 2);
    // Silence may come before and after the sound, as the device writes whole cycles; the sound
    // itself must be complete and unchanged in between.
    size_t start = FirstSound(x, 2) * 2;
    ASSERT_GE(x.size(), start + s.size());
    EXPECT_TRUE(std::equal(s.begin(), s.end(), x.begin() + static_cast<long>(start)));
    EXPECT_EQ(test::EndOfSound(x, 2) * 2, start + s.size());
}

} // namespace
