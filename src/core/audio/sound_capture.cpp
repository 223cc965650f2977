/*
 * Records from a PulseAudio source on libpulse's own loop thread and hands the samples to the
 * owner's thread. start() builds loop, context and record stream in that order and keeps the Pulse
 * only when the stream is ready. From then on onReadable() gathers bytes in Pulse::heard and
 * queues a heard() signal, and take() empties that buffer and rearms the signal. stop() moves the
 * untaken bytes into m_kept before the Pulse, and with it the thread, is torn down.
 */
#include "core/audio/sound_capture.h"

#include <QMetaObject>
#include <functional>
#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>
#include <utility>

namespace
{
    // What the server hands on at a time: the file grows as the test goes,
    // and a stop loses at most this much.
    constexpr pa_usec_t fragmentUs = 50'000;
}

// Once the loop's thread runs, everything here but the destructor runs either
// on that thread (the callbacks, which libpulse calls with the loop's lock
// held) or on the owner's thread with that lock taken.
struct SoundCapture::Pulse
{
    explicit Pulse(SoundCapture *owner)
        : owner(owner)
    {
    }
    ~Pulse();
    Q_DISABLE_COPY_MOVE(Pulse)

    // With the lock taken and a context made: until done() holds or waitMs
    // have gone by.
    bool waitFor(const std::function<bool()> &done, int waitMs);

    static void onContextState(pa_context *context, void *data);
    static void onStreamState(pa_stream *stream, void *data);
    static void onReadable(pa_stream *stream, size_t bytes, void *data);
    static void onDeadline(pa_mainloop_api *api, pa_time_event *event, const struct timeval *when, void *data);

    SoundCapture *const owner;
    pa_threaded_mainloop *loop = nullptr;
    pa_context *context = nullptr;
    pa_stream *stream = nullptr;
    QByteArray heard;
    bool told = false; // a heard() is on its way
    bool deadlinePassed = false;
};

// Callbacks are cut off and the connection closed under the lock, which is released before the
// stop: that joins the loop's thread and would hang with the lock held. The references are dropped
// after the join. A failed start() ends here too, so stream and context may still be null.
SoundCapture::Pulse::~Pulse()
{
    if (!loop)
        return;
    pa_threaded_mainloop_lock(loop);
    if (stream)
    {
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
    }
    if (context)
    {
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
    }
    pa_threaded_mainloop_unlock(loop);
    pa_threaded_mainloop_stop(loop);
    if (stream)
        pa_stream_unref(stream);
    if (context)
        pa_context_unref(context);
    pa_threaded_mainloop_free(loop);
}

// pa_threaded_mainloop_wait() gives up the lock while it sleeps, which lets the callbacks run, and
// holds it again when it returns. A signal only means that something changed, so done() is asked
// again each time, and once more at the end for a condition met right at the deadline.
bool SoundCapture::Pulse::waitFor(const std::function<bool()> &done, int waitMs)
{
    pa_mainloop_api *api = pa_threaded_mainloop_get_api(loop);
    deadlinePassed = false;
    pa_time_event *deadline = pa_context_rttime_new(
        context, pa_rtclock_now() + pa_usec_t(qMax(waitMs, 0)) * PA_USEC_PER_MSEC, &Pulse::onDeadline, this);
    // Without the timer nothing would end the wait for a silent server, so the answer is what
    // holds right now.
    if (!deadline)
        return done();
    while (!done() && !deadlinePassed)
        pa_threaded_mainloop_wait(loop);
    api->time_free(deadline);
    return done();
}

void SoundCapture::Pulse::onContextState(pa_context *, void *data)
{
    pa_threaded_mainloop_signal(static_cast<Pulse *>(data)->loop, 0);
}

void SoundCapture::Pulse::onStreamState(pa_stream *, void *data)
{
    pa_threaded_mainloop_signal(static_cast<Pulse *>(data)->loop, 0);
}

void SoundCapture::Pulse::onDeadline(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *data)
{
    auto *pulse = static_cast<Pulse *>(data);
    pulse->deadlinePassed = true;
    pa_threaded_mainloop_signal(pulse->loop, 0);
}

void SoundCapture::Pulse::onReadable(pa_stream *stream, size_t, void *data)
{
    auto *pulse = static_cast<Pulse *>(data);
    const void *samples = nullptr;
    size_t bytes = 0;
    // An empty buffer gives bytes == 0 and ends the loop without a drop. A hole gives null samples
    // with bytes > 0 and must be dropped like data, or the next peek would return it again.
    while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &samples, &bytes) == 0 && bytes > 0)
    {
        // A hole in what the server has is silence in the recording.
        if (samples)
            pulse->heard.append(static_cast<const char *>(samples), qsizetype(bytes));
        else
            pulse->heard.append(qsizetype(bytes), '\0');
        pa_stream_drop(stream);
    }
    // told stays true until take() clears it, so fragments arriving in between join the buffer
    // without another queued call.
    if (pulse->heard.isEmpty() || std::exchange(pulse->told, true))
        return;
    // Said only while it records: a stop keeps what came before for take().
    SoundCapture *target = pulse->owner;
    // The lambda holds the owner and not this Pulse, which may be gone by the time it runs; Qt
    // discards the call if the owner is gone.
    QMetaObject::invokeMethod(
        target,
        [target] {
            if (target->isRecording())
                emit target->heard();
        },
        Qt::QueuedConnection);
}

SoundCapture::SoundCapture(QObject *parent)
    : QObject(parent)
{
}

SoundCapture::~SoundCapture()
{
    // Stops the server's thread before anything it could reach goes away.
    m_pulse.reset();
}

bool SoundCapture::start(const QByteArray &sourceName, int sampleRate, int channels, int waitMs)
{
    stop();
    pa_sample_spec spec;
    spec.format = PA_SAMPLE_S16LE;
    // Out-of-range numbers are held to values the validity check refuses: 257 channels become 255
    // and fail, where a bare cast would give 1.
    spec.rate = uint32_t(qMax(sampleRate, 0));
    spec.channels = uint8_t(qBound(0, channels, 255));
    if (!pa_sample_spec_valid(&spec))
        return false;
    auto pulse = std::make_unique<Pulse>(this);
    pulse->loop = pa_threaded_mainloop_new();
    if (!pulse->loop)
        return false;
    pa_threaded_mainloop_set_name(pulse->loop, threadName);
    if (pa_threaded_mainloop_start(pulse->loop) < 0)
    {
        // The loop's thread never ran, so the loop is freed directly and nulled, and ~Pulse()
        // returns at once.
        pa_threaded_mainloop_free(std::exchange(pulse->loop, nullptr));
        return false;
    }

    Pulse *p = pulse.get();
    pa_threaded_mainloop_lock(p->loop);
    const auto ready = [p] {
        pa_proplist *properties = pa_proplist_new();
        pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Kalimbara");
        p->context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(p->loop), "Kalimbara", properties);
        pa_proplist_free(properties);
        if (!p->context)
            return false;
        pa_context_set_state_callback(p->context, &Pulse::onContextState, p);
        return pa_context_connect(p->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
    }();
    // True on failure as well, so that a refused connection ends the wait early; the state is
    // therefore read again afterwards.
    const auto settled = [p] {
        const pa_context_state_t state = pa_context_get_state(p->context);
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    };
    bool recording = ready && p->waitFor(settled, waitMs) && pa_context_get_state(p->context) == PA_CONTEXT_READY;
    if (recording)
    {
        pa_proplist *properties = pa_proplist_new();
        pa_proplist_sets(properties, PA_PROP_MEDIA_NAME, "Kalimbara microphone test");
        p->stream = pa_stream_new_with_proplist(p->context, "Kalimbara microphone test", &spec, nullptr, properties);
        pa_proplist_free(properties);
        recording = p->stream != nullptr;
    }
    if (recording)
    {
        pa_stream_set_state_callback(p->stream, &Pulse::onStreamState, p);
        pa_stream_set_read_callback(p->stream, &Pulse::onReadable, p);
        pa_buffer_attr attributes;
        // uint32_t(-1) leaves a field to the server. For fragsize, 50 ms at 16000 Hz and one
        // channel are 800 samples of 2 bytes, so 1600 bytes.
        attributes.maxlength = uint32_t(-1);
        attributes.tlength = uint32_t(-1);
        attributes.prebuf = uint32_t(-1);
        attributes.minreq = uint32_t(-1);
        attributes.fragsize = uint32_t(pa_usec_to_bytes(fragmentUs, &spec));
        recording = pa_stream_connect_record(p->stream, sourceName.isEmpty() ? nullptr : sourceName.constData(),
                                             &attributes, PA_STREAM_ADJUST_LATENCY)
                    == 0;
    }
    if (recording)
    {
        const auto made = [p] {
            const pa_stream_state_t state = pa_stream_get_state(p->stream);
            return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
        };
        // The stream gets a fresh waitMs after the context's, so with 2000 a start() can take
        // about 4000 ms before it gives up.
        recording = p->waitFor(made, waitMs) && pa_stream_get_state(p->stream) == PA_STREAM_READY;
    }
    // Released before the return, because a failed start destroys the local Pulse there and its
    // destructor stops the thread.
    pa_threaded_mainloop_unlock(p->loop);
    if (recording)
        m_pulse = std::move(pulse);
    return recording;
}

void SoundCapture::stop()
{
    if (!m_pulse)
        return;
    // What was heard stays with this object; the connection goes.
    QByteArray heard = take();
    m_pulse.reset();
    m_kept = std::move(heard);
}

bool SoundCapture::isRecording() const
{
    return m_pulse != nullptr;
}

QByteArray SoundCapture::take()
{
    // Bytes from before the last stop() come first, so the order of hearing holds across a
    // restart.
    QByteArray heard = std::exchange(m_kept, QByteArray());
    if (!m_pulse)
        return heard;
    pa_threaded_mainloop_lock(m_pulse->loop);
    heard.append(std::exchange(m_pulse->heard, QByteArray()));
    m_pulse->told = false;
    pa_threaded_mainloop_unlock(m_pulse->loop);
    return heard;
}
