#include "core/audio/cue_output.h"

#include <QMap>
#include <QMetaObject>
#include <list>
#include <pulse/pulseaudio.h>
#include <utility>

#include "core/audio/mixer.h"

namespace
{

    // The server's buffer for one stream holds the whole of a usual cue, so a
    // cue is handed over in one piece; a longer one follows as the server asks.
    constexpr qint64 wholeCueMaxUs = 2'000'000;

    class LoopLock
    {
    public:
        explicit LoopLock(pa_threaded_mainloop *loop)
            : m_loop(loop)
        {
            pa_threaded_mainloop_lock(m_loop);
        }
        ~LoopLock() { pa_threaded_mainloop_unlock(m_loop); }
        Q_DISABLE_COPY_MOVE(LoopLock)

    private:
        pa_threaded_mainloop *m_loop;
    };

    // An answer still awaited is no longer wanted: its callback will not run.
    void cancelOperation(pa_operation *&operation)
    {
        if (!operation)
            return;
        pa_operation_cancel(operation);
        pa_operation_unref(operation);
        operation = nullptr;
    }

} // namespace

// Once the loop's thread runs, everything here but the destructor runs either
// on that thread (the callbacks, which libpulse calls with the loop's lock
// held) or on the owner's thread with that lock taken.
struct CueOutput::Pulse
{
    struct Stream
    {
        Pulse *pulse = nullptr;
        quint64 cue = 0;
        // The choice the settings make, and the sinks the server lists for
        // it; the stream is made once the sink is known.
        QString deviceName;
        QString deviceId;
        pa_operation *lookup = nullptr;
        QMap<quint32, SoundDevice> sinks;
        pa_sample_spec spec{};
        pa_stream *stream = nullptr;
        QByteArray sink;
        QByteArray samples;
        qsizetype written = 0;
        pa_operation *drain = nullptr;
        bool ready = false;
        // Cut, failed or ended: it only waits for the server to let it go.
        bool done = false;
    };

    explicit Pulse(CueOutput *owner)
        : owner(owner)
    {
    }
    ~Pulse();
    Q_DISABLE_COPY_MOVE(Pulse)

    bool startLoop();
    pa_context *usableContext();
    bool lookUpSink(Stream &s);
    bool openStream(Stream &s);
    bool connectStream(Stream &s);
    void feed(Stream &s);
    // Stops a stream. True when nothing of the server refers to it any more
    // and the caller is to forget it now; otherwise its state callback does.
    bool finish(Stream &s);
    void forget(Stream *s);
    void postFinished(quint64 cue);
    void postFailed(quint64 cue, const QString &reason);

    static void onContextState(pa_context *context, void *data);
    static void onSinkInfo(pa_context *context, const pa_sink_info *info, int eol, void *data);
    static void onStreamState(pa_stream *stream, void *data);
    static void onWritable(pa_stream *stream, size_t bytes, void *data);
    static void onDrained(pa_stream *stream, int success, void *data);

    CueOutput *const owner;
    pa_threaded_mainloop *loop = nullptr;
    pa_context *context = nullptr;
    // The cue that plays, and the cut ones the server still holds.
    std::list<std::unique_ptr<Stream>> streams;
    Stream *current = nullptr;
};

CueOutput::Pulse::~Pulse()
{
    if (!loop)
        return;
    {
        LoopLock lock(loop);
        for (const auto &s : streams)
        {
            cancelOperation(s->lookup);
            if (!s->stream)
                continue;
            pa_stream_set_state_callback(s->stream, nullptr, nullptr);
            pa_stream_set_write_callback(s->stream, nullptr, nullptr);
            cancelOperation(s->drain);
        }
        if (context)
        {
            pa_context_set_state_callback(context, nullptr, nullptr);
            // The server drops this program's streams with the connection.
            pa_context_disconnect(context);
        }
    }
    pa_threaded_mainloop_stop(loop);
    for (const auto &s : streams)
    {
        if (s->stream)
            pa_stream_unref(s->stream);
    }
    streams.clear();
    if (context)
        pa_context_unref(context);
    pa_threaded_mainloop_free(loop);
}

bool CueOutput::Pulse::startLoop()
{
    if (loop)
        return true;
    loop = pa_threaded_mainloop_new();
    if (!loop)
        return false;
    pa_threaded_mainloop_set_name(loop, CueOutput::threadName);
    if (pa_threaded_mainloop_start(loop) < 0)
    {
        pa_threaded_mainloop_free(loop);
        loop = nullptr;
        return false;
    }
    return true;
}

pa_context *CueOutput::Pulse::usableContext()
{
    if (context)
    {
        if (PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
            return context;
        // The server went away; its streams have all been let go.
        pa_context_unref(context);
        context = nullptr;
    }
    pa_proplist *properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Kalimbara");
    context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop), "Kalimbara", properties);
    pa_proplist_free(properties);
    if (!context)
        return nullptr;
    pa_context_set_state_callback(context, &Pulse::onContextState, this);
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
    {
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_unref(context);
        context = nullptr;
    }
    return context;
}

bool CueOutput::Pulse::lookUpSink(Stream &s)
{
    s.lookup = pa_context_get_sink_info_list(context, &Pulse::onSinkInfo, &s);
    return s.lookup != nullptr;
}

bool CueOutput::Pulse::openStream(Stream &s)
{
    pa_proplist *properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_MEDIA_NAME, "Kalimbara cue");
    s.stream = pa_stream_new_with_proplist(context, "Kalimbara cue", &s.spec, nullptr, properties);
    pa_proplist_free(properties);
    if (!s.stream)
        return false;
    pa_stream_set_state_callback(s.stream, &Pulse::onStreamState, &s);
    pa_stream_set_write_callback(s.stream, &Pulse::onWritable, &s);
    if (connectStream(s))
        return true;
    pa_stream_set_state_callback(s.stream, nullptr, nullptr);
    pa_stream_set_write_callback(s.stream, nullptr, nullptr);
    pa_stream_unref(s.stream);
    s.stream = nullptr;
    return false;
}

bool CueOutput::Pulse::connectStream(Stream &s)
{
    const pa_sample_spec *spec = pa_stream_get_sample_spec(s.stream);
    const size_t frame = pa_frame_size(spec);
    size_t target = qMin(size_t(s.samples.size()), pa_usec_to_bytes(wholeCueMaxUs, spec));
    target -= target % frame;
    pa_buffer_attr attributes;
    attributes.maxlength = uint32_t(-1);
    attributes.tlength = uint32_t(target);
    attributes.prebuf = uint32_t(-1);
    // The server's default asks for more every 20 ms of play, each a wake-up
    // here for a cue that is already all with it; a third of the buffer still
    // leaves a long cue two thirds to play while the next piece comes.
    const size_t request = target / 3 - (target / 3) % frame;
    attributes.minreq = request > 0 ? uint32_t(request) : uint32_t(-1);
    attributes.fragsize = uint32_t(-1);
    const char *device = s.sink.isEmpty() ? nullptr : s.sink.constData();
    return pa_stream_connect_playback(s.stream, device, &attributes, PA_STREAM_NOFLAGS, nullptr, nullptr) == 0;
}

void CueOutput::Pulse::feed(Stream &s)
{
    if (s.done || s.drain)
        return;
    while (s.written < s.samples.size())
    {
        const size_t room = pa_stream_writable_size(s.stream);
        if (room == size_t(-1))
        {
            postFailed(s.cue, CueOutput::playFailedText());
            finish(s);
            return;
        }
        if (room == 0)
            return; // the server asks for more when it has room
        const size_t piece = qMin(room, size_t(s.samples.size() - s.written));
        if (pa_stream_write(s.stream, s.samples.constData() + s.written, piece, nullptr, 0, PA_SEEK_RELATIVE) < 0)
        {
            postFailed(s.cue, CueOutput::playFailedText());
            finish(s);
            return;
        }
        s.written += qsizetype(piece);
    }
    // All of it is with the server: the drain's answer comes when it has been
    // played out, and starts a cue shorter than the server's start threshold.
    s.drain = pa_stream_drain(s.stream, &Pulse::onDrained, &s);
    if (!s.drain)
    {
        postFailed(s.cue, CueOutput::playFailedText());
        finish(s);
    }
}

bool CueOutput::Pulse::finish(Stream &s)
{
    s.done = true;
    s.samples = QByteArray();
    if (current == &s)
        current = nullptr;
    if (!s.stream)
    {
        // Still waiting for the connection or for its sink: nothing of it is
        // on the server yet.
        cancelOperation(s.lookup);
        return true;
    }
    cancelOperation(s.drain);
    pa_stream_set_write_callback(s.stream, nullptr, nullptr);
    switch (pa_stream_get_state(s.stream))
    {
    case PA_STREAM_READY:
        // Removed from the server at once; the state callback forgets it. Should
        // the connection be failing instead, that callback hears of it too.
        pa_stream_disconnect(s.stream);
        return false;
    case PA_STREAM_UNCONNECTED:
    case PA_STREAM_CREATING:
        // It cannot be removed before the server has made it.
        return false;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
        break;
    }
    return true;
}

void CueOutput::Pulse::forget(Stream *s)
{
    if (current == s)
        current = nullptr;
    cancelOperation(s->lookup);
    cancelOperation(s->drain);
    if (s->stream)
    {
        pa_stream_set_state_callback(s->stream, nullptr, nullptr);
        pa_stream_set_write_callback(s->stream, nullptr, nullptr);
        pa_stream_unref(s->stream);
    }
    streams.remove_if([s](const std::unique_ptr<Stream> &each) { return each.get() == s; });
}

void CueOutput::Pulse::postFinished(quint64 cue)
{
    CueOutput *target = owner;
    QMetaObject::invokeMethod(
        target, [target, cue] { target->reportFinished(cue); }, Qt::QueuedConnection);
}

void CueOutput::Pulse::postFailed(quint64 cue, const QString &reason)
{
    CueOutput *target = owner;
    QMetaObject::invokeMethod(
        target, [target, cue, reason] { target->reportFailed(cue, reason); }, Qt::QueuedConnection);
}

void CueOutput::Pulse::onContextState(pa_context *context, void *data)
{
    auto *pulse = static_cast<Pulse *>(data);
    const pa_context_state_t state = pa_context_get_state(context);
    if (state != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state))
        return;
    for (auto it = pulse->streams.begin(); it != pulse->streams.end();)
    {
        Stream *s = (it++)->get();
        // A failed connection fails each stream it made right after this,
        // through their own state callbacks; the cues it had not made yet
        // fail here.
        if (s->stream || (s->lookup && state == PA_CONTEXT_READY))
            continue;
        if (state == PA_CONTEXT_READY && !s->done && pulse->lookUpSink(*s))
            continue;
        if (!s->done)
            pulse->postFailed(s->cue, CueOutput::openFailedText());
        pulse->forget(s);
    }
}

void CueOutput::Pulse::onSinkInfo(pa_context *, const pa_sink_info *info, int eol, void *data)
{
    auto *s = static_cast<Stream *>(data);
    if (eol == 0)
    {
        if (info)
            s->sinks.insert(info->index,
                            {QByteArray(info->name), QString::fromUtf8(info->description ? info->description : "")});
        return;
    }
    Pulse *pulse = s->pulse;
    pa_operation_unref(std::exchange(s->lookup, nullptr));
    const QList<SoundDevice> sinks = std::exchange(s->sinks, {}).values();
    if (s->done)
    {
        pulse->forget(s);
        return;
    }
    QString failure;
    if (eol < 0)
        failure = CueOutput::openFailedText();
    else if (sinks.isEmpty())
        failure = CueOutput::noDeviceText();
    if (failure.isEmpty())
    {
        // Devices come and go on a desktop; a stale choice should not silence
        // the cues while a default speaker exists.
        const int position = chosenDevicePosition(sinks, s->deviceName, s->deviceId);
        s->sink = position >= 0 ? sinks[position].name : QByteArray();
        if (!pulse->openStream(*s))
            failure = CueOutput::openFailedText();
    }
    if (failure.isEmpty())
        return;
    pulse->postFailed(s->cue, failure);
    pulse->forget(s);
}

void CueOutput::Pulse::onStreamState(pa_stream *stream, void *data)
{
    auto *s = static_cast<Stream *>(data);
    Pulse *pulse = s->pulse;
    switch (pa_stream_get_state(stream))
    {
    case PA_STREAM_READY:
        if (s->done)
        {
            pa_stream_disconnect(stream);
            return;
        }
        s->ready = true;
        pulse->feed(*s);
        return;
    case PA_STREAM_FAILED:
        if (!s->done)
            pulse->postFailed(s->cue, s->ready ? CueOutput::goneText() : CueOutput::openFailedText());
        pulse->forget(s);
        return;
    case PA_STREAM_TERMINATED:
        pulse->forget(s);
        return;
    case PA_STREAM_UNCONNECTED:
    case PA_STREAM_CREATING:
        return;
    }
}

void CueOutput::Pulse::onWritable(pa_stream *, size_t, void *data)
{
    auto *s = static_cast<Stream *>(data);
    if (s->ready)
        s->pulse->feed(*s);
}

void CueOutput::Pulse::onDrained(pa_stream *, int success, void *data)
{
    auto *s = static_cast<Stream *>(data);
    pa_operation_unref(s->drain);
    s->drain = nullptr;
    if (s->done)
        return;
    if (success)
        s->pulse->postFinished(s->cue);
    else
        s->pulse->postFailed(s->cue, CueOutput::playFailedText());
    s->pulse->finish(*s);
}

CueOutput::CueOutput(QObject *parent)
    : QObject(parent)
    , m_pulse(std::make_unique<Pulse>(this))
{
}

CueOutput::~CueOutput()
{
    // Stops the server's thread before anything it could reach goes away.
    m_pulse.reset();
}

QString CueOutput::openFailedText()
{
    return QStringLiteral("The playback device could not be opened");
}

QString CueOutput::playFailedText()
{
    return QStringLiteral("The playback device failed while playing");
}

QString CueOutput::goneText()
{
    return QStringLiteral("The playback device is no longer available");
}

QString CueOutput::noDeviceText()
{
    return QStringLiteral("There is no playback device");
}

quint64 CueOutput::play(const QString &deviceName, const QString &deviceId, const Format &format,
                        const QByteArray &samples, QString *error)
{
    stop();
    error->clear();
    pa_sample_spec spec;
    spec.format = format.bitsPerSample == 8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE;
    spec.rate = uint32_t(qMax(format.sampleRate, 0));
    spec.channels = uint8_t(qBound(0, format.channels, 255));
    if ((format.bitsPerSample != 8 && format.bitsPerSample != 16) || !pa_sample_spec_valid(&spec) || samples.isEmpty()
        || samples.size() % qsizetype(pa_frame_size(&spec)) != 0)
    {
        *error = openFailedText();
        return 0;
    }
    if (!m_pulse->startLoop())
    {
        *error = openFailedText();
        return 0;
    }

    LoopLock lock(m_pulse->loop);
    pa_context *context = m_pulse->usableContext();
    if (!context)
    {
        *error = openFailedText();
        return 0;
    }
    auto s = std::make_unique<Pulse::Stream>();
    s->pulse = m_pulse.get();
    s->cue = ++m_lastCue;
    s->deviceName = deviceName;
    s->deviceId = deviceId;
    s->spec = spec;
    s->samples = samples;
    // On a connection still being made, the context's callback looks it up.
    if (pa_context_get_state(context) == PA_CONTEXT_READY && !m_pulse->lookUpSink(*s))
    {
        *error = openFailedText();
        return 0;
    }
    m_pulse->current = s.get();
    m_pulse->streams.push_back(std::move(s));
    m_current = m_lastCue;
    return m_current;
}

void CueOutput::stop()
{
    m_current = 0;
    if (!m_pulse->loop)
        return;
    LoopLock lock(m_pulse->loop);
    if (Pulse::Stream *s = m_pulse->current)
    {
        if (m_pulse->finish(*s))
            m_pulse->forget(s);
    }
}

void CueOutput::reportFinished(quint64 cue)
{
    if (cue == 0 || cue != m_current)
        return;
    m_current = 0;
    emit finished(cue);
}

void CueOutput::reportFailed(quint64 cue, const QString &reason)
{
    if (cue == 0 || cue != m_current)
        return;
    m_current = 0;
    emit failed(cue, reason);
}
