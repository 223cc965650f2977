/*
 * Reads and sets speaker and microphone volumes on the PulseAudio server, lists its devices, and
 * converts between slider levels, mixer values and server volumes. A connection has no thread: a
 * request's callback fills a record on the caller's stack while await runs the loop, until the
 * answer, an error or the deadline. SoundMixer sits on top, keeping the settings and the server in
 * step through one open handle. A control must be looked up on that handle before its volume can
 * be set or read. The functions that pick a device from a list work on plain data and need no
 * server.
 */
#include "core/audio/mixer.h"

#include <QDeadlineTimer>
#include <QMap>
#include <algorithm>
#include <functional>
#include <type_traits>
#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/volume.h>

#include "core/settings/settings.h"

// The conversions below scale by pulseVolumeNorm, so the build stops if it ever differs from the
// library's own 100 % volume.
static_assert(pulseVolumeNorm == PA_VOLUME_NORM);

namespace
{
    // Integer rounding, so no floating point mode can move an exact half.
    qint64 roundHalfEven(qint64 numerator, qint64 denominator)
    {
        // Division truncates toward zero, so a negative remainder is moved up to make this a floor
        // division; the denominator must be positive. For -7 / 2, quotient -3 and remainder -1
        // become -4 and 1.
        qint64 quotient = numerator / denominator;
        qint64 remainder = numerator % denominator;
        if (remainder < 0)
        {
            remainder += denominator;
            --quotient;
        }
        // An exact half goes to the even neighbour: 5 / 2 stays at 2, 7 / 2 goes from 3 to 4, and
        // -7 / 2 stays at -4.
        if (2 * remainder > denominator || (2 * remainder == denominator && (quotient & 1)))
            ++quotient;
        return quotient;
    }

    // What one introspection call answered about a sink or a source.
    struct DeviceAnswer
    {
        // Set by the closing call of the answer; this is the flag await watches.
        bool finished = false;
        // Stays false when the server ends its answer without a device, so finished alone does not
        // mean success.
        bool found = false;
        quint32 index = 0;
        QString name;
        quint32 channels = 0;
        quint32 volume = 0;
    };

    // libpulse calls this once per entry with eol at 0, then once more with eol positive at the
    // end or negative on an error, when info must not be read. Both endings only stop the wait;
    // the caller tells them from success by found.
    template <typename Info>
    void onDeviceInfo(pa_context *, const Info *info, int eol, void *data)
    {
        auto *answer = static_cast<DeviceAnswer *>(data);
        if (eol != 0)
        {
            answer->finished = true;
            return;
        }
        if (!info || answer->found)
            return;
        answer->found = true;
        answer->index = info->index;
        // The info record is valid only during this callback, so everything kept from it is
        // copied.
        answer->name = QString::fromUtf8(info->name);
        answer->channels = info->volume.channels;
        // Channels can differ, and the loudest one stands for the device: 30000 and 40000 give
        // 40000.
        answer->volume = pa_cvolume_max(&info->volume);
    }

    struct SuccessAnswer
    {
        bool finished = false;
        bool success = false;
    };

    // One call carries the whole answer: finished says the server replied, success whether it
    // accepted the request.
    void onSuccess(pa_context *, int success, void *data)
    {
        auto *answer = static_cast<SuccessAnswer *>(data);
        answer->finished = true;
        answer->success = success != 0;
    }

    // Every sink or source an introspection list call answered, by index.
    struct DeviceListAnswer
    {
        bool finished = false;
        // Keyed by the server's index, so values() comes out in ascending index order whatever
        // order the entries arrive in.
        QMap<quint32, SoundDevice> devices;
    };

    template <typename Info> void onDeviceListInfo(pa_context *, const Info *info, int eol, void *data)
    {
        auto *answer = static_cast<DeviceListAnswer *>(data);
        if (eol != 0)
        {
            answer->finished = true;
            return;
        }
        // Only a source record has monitor_of_sink, so the test must be compiled out for sinks. A
        // monitor source records what a sink plays and is no microphone, so it is left off the
        // list.
        if constexpr (std::is_same_v<Info, pa_source_info>)
        {
            if (info->monitor_of_sink != PA_INVALID_INDEX)
                return;
        }
        answer->devices.insert(info->index,
                               {QByteArray(info->name), QString::fromUtf8(info->description ? info->description : "")});
    }

    // setVolume and readVolume treat whatever is not a speaker as a source, so this check must
    // come first to keep other component types out.
    bool isDeviceComponent(quint32 componentType)
    {
        return componentType == componentTypeSpeakers || componentType == componentTypeMicrophone;
    }
}

qint32 mixerValueFromLevel(qint32 level)
{
    // Widened to 64 bits before multiplying, so the product cannot overflow. Level 0 gives 0 and
    // level 100 gives mixerFullScale.
    return qint32(roundHalfEven(qint64(level) * mixerFullScale, 100));
}

qint32 levelFromMixerValue(qint32 value)
{
    return qint32(roundHalfEven(qint64(value) * 100, mixerFullScale));
}

quint32 pulseVolumeFromMixerValue(qint32 value)
{
    // Values outside the mixer's range are pulled to its ends, so the result never exceeds the
    // server's 100 %.
    const qint64 clamped = std::clamp<qint64>(value, 0, mixerFullScale);
    return quint32(roundHalfEven(clamped * pulseVolumeNorm, mixerFullScale));
}

qint32 mixerValueFromPulseVolume(quint32 volume)
{
    // The server allows volumes above 100 %, which the mixer scale cannot show: 98304, or 150 %,
    // reads as mixerFullScale.
    return qint32(std::min<qint64>(roundHalfEven(qint64(volume) * mixerFullScale, pulseVolumeNorm), mixerFullScale));
}

// Owns the loop and the context of one server connection. Callbacks run on the caller's thread,
// from within runUntil, so the answer records need no lock.
struct MixerHandle::Connection
{
    Connection() = default;
    Q_DISABLE_COPY_MOVE(Connection)

    ~Connection()
    {
        // The context uses the loop's API, so it has to go before the loop. Either may be null
        // when connecting stopped halfway.
        if (context)
        {
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        if (loop)
            pa_mainloop_free(loop);
    }

    // Called once something has already failed, so it never returns PA_OK: a context without an
    // error of its own gives PA_ERR_UNKNOWN, and the failure cannot pass for success.
    qint32 contextError() const
    {
        const int error = context ? pa_context_errno(context) : PA_ERR_INTERNAL;
        return error != PA_OK ? error : PA_ERR_UNKNOWN;
    }

    // Serves the connection until done() holds; an error code when it breaks
    // or the wait runs out first.
    qint32 runUntil(const std::function<bool()> &done)
    {
        // One deadline covers the whole wait, so unrelated events that wake the loop cannot
        // prolong it.
        const QDeadlineTimer deadline(waitMs);
        while (!done())
        {
            // On a failed or closed connection the awaited answer would never come, so this ends
            // the wait at once instead of at the deadline.
            if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
                return contextError();
            const qint64 leftMs = deadline.remainingTime();
            if (leftMs == 0)
                return PA_ERR_TIMEOUT;
            // The timeout is in microseconds, so 250 ms left becomes 250000. The loop is turned in
            // its three separate steps because pa_mainloop_iterate takes no timeout.
            if (pa_mainloop_prepare(loop, int(leftMs * 1000)) < 0 || pa_mainloop_poll(loop) < 0
                || pa_mainloop_dispatch(loop) < 0)
                return PA_ERR_INTERNAL;
        }
        return PA_OK;
    }

    // An operation cut short is cancelled, so its callback never meets the
    // answer record after it is gone.
    qint32 await(pa_operation *operation, const bool &finished)
    {
        // libpulse returns no operation when the request could not be made; the context holds the
        // reason.
        if (!operation)
            return contextError();
        // The flag is captured by reference, so the callback's write to the caller's record is
        // seen at the next test.
        const qint32 result = runUntil([&finished] { return finished; });
        if (result != PA_OK)
            pa_operation_cancel(operation);
        // await takes over the caller's reference to the operation on success and failure alike.
        pa_operation_unref(operation);
        return result;
    }

    pa_mainloop *loop = nullptr;
    pa_context *context = nullptr;
    // Applies to each wait, not to a whole call: listSoundDevices waits up to three times, for the
    // connection, the sinks and the sources.
    int waitMs = defaultMixerWaitMs;
};

MixerHandle::MixerHandle(std::unique_ptr<Connection> connection, MixerDevice device)
    : m_connection(std::move(connection))
    , m_device(std::move(device))
{
}

// Defined here because the unique_ptr can only delete Connection where its definition is known.
MixerHandle::~MixerHandle() = default;

// Finds the chosen device, or the server's default if the name is empty, and fills control only on
// success. The control holds the device's index, so it does not follow a later change of default
// until it is looked up again.
qint32 MixerHandle::lookUp(quint32 componentType, MixerControl &control)
{
    DeviceAnswer answer;
    pa_operation *operation = nullptr;
    if (componentType == componentTypeSpeakers)
    {
        // The server itself resolves this special name to its current default sink.
        const QByteArray name = m_device.speaker.isEmpty() ? QByteArrayLiteral("@DEFAULT_SINK@") : m_device.speaker.toUtf8();
        operation = pa_context_get_sink_info_by_name(m_connection->context, name.constData(),
                                                     onDeviceInfo<pa_sink_info>, &answer);
    }
    else if (componentType == componentTypeMicrophone)
    {
        const QByteArray name =
            m_device.microphone.isEmpty() ? QByteArrayLiteral("@DEFAULT_SOURCE@") : m_device.microphone.toUtf8();
        operation = pa_context_get_source_info_by_name(m_connection->context, name.constData(),
                                                       onDeviceInfo<pa_source_info>, &answer);
    }
    else
        return PA_ERR_NOENTITY;

    const qint32 result = m_connection->await(operation, answer.finished);
    if (result != PA_OK)
        return result;
    if (!answer.found)
        return m_connection->contextError();
    control.dwControlID = answer.index;
    control.dwControlType = controlTypeVolume;
    control.componentType = componentType;
    control.szName = answer.name;
    control.channels = answer.channels;
    return PA_OK;
}

qint32 MixerHandle::setVolume(const MixerControl &control, quint32 volume)
{
    // pa_cvolume has room for PA_CHANNELS_MAX channels, so the count is checked before it is
    // filled.
    if (control.dwControlType != controlTypeVolume || !isDeviceComponent(control.componentType)
        || control.channels == 0 || control.channels > PA_CHANNELS_MAX || !PA_VOLUME_IS_VALID(volume))
        return PA_ERR_INVALID;
    // The same value on every channel of the device.
    pa_cvolume volumes;
    pa_cvolume_set(&volumes, control.channels, volume);
    SuccessAnswer answer;
    pa_operation *operation =
        control.componentType == componentTypeSpeakers
            ? pa_context_set_sink_volume_by_index(m_connection->context, control.dwControlID, &volumes, onSuccess,
                                                  &answer)
            : pa_context_set_source_volume_by_index(m_connection->context, control.dwControlID, &volumes, onSuccess,
                                                    &answer);
    const qint32 result = m_connection->await(operation, answer.finished);
    if (result != PA_OK)
        return result;
    // The wait can succeed although the server refused the change; the context then has the
    // reason.
    return answer.success ? PA_OK : m_connection->contextError();
}

// Asks the server each time, so changes made by other programs show up. volume is written only on
// success.
qint32 MixerHandle::readVolume(const MixerControl &control, quint32 &volume)
{
    if (control.dwControlType != controlTypeVolume || !isDeviceComponent(control.componentType))
        return PA_ERR_INVALID;
    DeviceAnswer answer;
    pa_operation *operation =
        control.componentType == componentTypeSpeakers
            ? pa_context_get_sink_info_by_index(m_connection->context, control.dwControlID,
                                                onDeviceInfo<pa_sink_info>, &answer)
            : pa_context_get_source_info_by_index(m_connection->context, control.dwControlID,
                                                  onDeviceInfo<pa_source_info>, &answer);
    const qint32 result = m_connection->await(operation, answer.finished);
    if (result != PA_OK)
        return result;
    if (!answer.found)
        return m_connection->contextError();
    volume = answer.volume;
    return PA_OK;
}

namespace
{
    // A connection to the server, ready; nothing with the error code.
    std::unique_ptr<MixerHandle::Connection> connectToServer(int waitMs, qint32 *result)
    {
        auto connection = std::make_unique<MixerHandle::Connection>();
        connection->waitMs = waitMs;
        *result = PA_ERR_INTERNAL;
        connection->loop = pa_mainloop_new();
        if (!connection->loop)
            return nullptr;
        connection->context = pa_context_new(pa_mainloop_get_api(connection->loop), "Kalimbara");
        if (!connection->context)
            return nullptr;
        // Never start a server of our own: no server is the 4020 case.
        if (pa_context_connect(connection->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        {
            *result = connection->contextError();
            return nullptr;
        }
        // Connecting only begins with the call above; the handshake goes on while the loop runs,
        // so readiness has to be waited for.
        pa_context *context = connection->context;
        *result = connection->runUntil([context] { return pa_context_get_state(context) == PA_CONTEXT_READY; });
        if (*result != PA_OK)
            return nullptr;
        return connection;
    }
}

// hMixer is replaced only after the speaker has been found, so a failed open leaves the caller's
// earlier handle working.
qint32 openMixer(HMIXER &hMixer, const MixerDevice &device, int waitMs)
{
    qint32 result = PA_OK;
    std::unique_ptr<MixerHandle::Connection> connection = connectToServer(waitMs, &result);
    if (!connection)
        return result;

    auto handle = std::make_unique<MixerHandle>(std::move(connection), device);
    // Like a mixer device number out of range, a speaker that is not there
    // cannot be opened.
    MixerControl speaker;
    result = handle->lookUp(componentTypeSpeakers, speaker);
    if (result != PA_OK)
        return result;
    // This also closes the connection of the handle that was there before.
    hMixer = std::move(handle);
    return PA_OK;
}

// Any failure gives two empty lists: neither is filled until both answers are in.
SoundDevices listSoundDevices(int waitMs)
{
    SoundDevices devices;
    qint32 result = PA_OK;
    const std::unique_ptr<MixerHandle::Connection> connection = connectToServer(waitMs, &result);
    if (!connection)
        return devices;
    DeviceListAnswer sinks;
    if (connection->await(pa_context_get_sink_info_list(connection->context, onDeviceListInfo<pa_sink_info>, &sinks),
                          sinks.finished)
        != PA_OK)
        return devices;
    DeviceListAnswer sources;
    if (connection->await(pa_context_get_source_info_list(connection->context, onDeviceListInfo<pa_source_info>, &sources),
                          sources.finished)
        != PA_OK)
        return devices;
    devices.outputs = sinks.devices.values();
    devices.inputs = sources.devices.values();
    return devices;
}

// The description goes first, and the first of several equal ones wins; the position in id counts
// only when no description matches. With three devices, id " 2 " gives 2, while "3", "-1" and
// "abc" give -1.
int chosenDevicePosition(const QList<SoundDevice> &devices, const QString &name, const QString &id)
{
    if (!name.isEmpty())
    {
        const auto found = std::find_if(devices.cbegin(), devices.cend(),
                                        [&name](const SoundDevice &device) { return device.description == name; });
        if (found != devices.cend())
            return int(found - devices.cbegin());
    }
    bool isNumber = false;
    const int position = id.trimmed().toInt(&isNumber);
    // toInt returns 0 for text that is no number, so without the flag such an id would choose the
    // first device.
    if (isNumber && position >= 0 && position < devices.size())
        return position;
    return -1;
}

QString mixerErrorText(qint32 result)
{
    const char *text = pa_strerror(result);
    return text ? QString::fromUtf8(text).trimmed() : QStringLiteral("Unknown error %1").arg(result);
}

bool GetVolumeControl(MixerHandle *hMixer, quint32 componentType, quint32 controlType, MixerControl &control)
{
    if (!hMixer || controlType != controlTypeVolume)
        return false;
    // Filled into a copy, so a failure leaves the caller's record untouched.
    MixerControl found;
    if (hMixer->lookUp(componentType, found) != PA_OK)
        return false;
    control = found;
    return true;
}

// A value out of range is refused rather than clamped, and nothing is sent. result may be null;
// otherwise it gets a code in every case, PA_ERR_INVALID also for a missing handle.
bool SetVolumeControl(MixerHandle *hMixer, const MixerControl &control, qint32 value, qint32 *result)
{
    qint32 code = PA_ERR_INVALID;
    if (hMixer && value >= 0 && value <= mixerFullScale)
        code = hMixer->setVolume(control, pulseVolumeFromMixerValue(value));
    if (result)
        *result = code;
    return code == PA_OK;
}

bool getVolumeControlValue(MixerHandle *hMixer, const MixerControl &control, qint32 &value)
{
    quint32 volume = 0;
    if (!hMixer || hMixer->readVolume(control, volume) != PA_OK)
        return false;
    value = mixerValueFromPulseVolume(volume);
    return true;
}

QString mixerFailureMessage()
{
    return QStringLiteral("Unable to find speakers or microphone (%1)").arg(mixerErrorNumber);
}

QString mixerFailureLogLine(const QString &errorText)
{
    return mixerFailureMessage() + QStringLiteral(", ") + errorText.trimmed();
}

// Keeps a reference to the settings, which must outlive this object.
SoundMixer::SoundMixer(Settings &settings, int waitMs)
    : m_settings(settings)
    , m_waitMs(waitMs)
{
}

SoundMixer::Startup SoundMixer::startMixer()
{
    lastMixerResult = openMixer(hMixer, {}, m_waitMs);
    if (lastMixerResult != PA_OK)
        return {false, mixerFailureLogLine(mixerErrorText(lastMixerResult))};
    // The outcome of both lookups is ignored, so a missing microphone does not make the start
    // fail.
    GetVolumeControl(hMixer.get(), componentTypeSpeakers, controlTypeVolume, SpeakerVolume);
    GetVolumeControl(hMixer.get(), componentTypeMicrophone, controlTypeVolume, MicVolume);
    // The saved levels are put on the devices only now, as the controls must be known first. Each
    // call overwrites lastMixerResult, which ends up with the microphone's outcome.
    sliderChanged(speakerSlider, m_settings.SpkLevel);
    sliderChanged(microphoneSlider, m_settings.MicLevel);
    return {true, {}};
}

// Unlike startMixer, this does not apply the saved levels: the new device keeps its volume until a
// slider moves. If opening fails, the earlier handle and controls stay in use.
bool SoundMixer::openMixerDevice(const MixerDevice &device)
{
    lastMixerResult = openMixer(hMixer, device, m_waitMs);
    if (lastMixerResult != PA_OK)
        return false;
    GetVolumeControl(hMixer.get(), componentTypeSpeakers, controlTypeVolume, SpeakerVolume);
    GetVolumeControl(hMixer.get(), componentTypeMicrophone, controlTypeVolume, MicVolume);
    return true;
}

bool SoundMixer::sliderChanged(int index, int position)
{
    // A hand-edited setting out of range lands where the slider would hold it.
    const auto level = qint16(std::clamp(position, 0, 100));
    if (index == microphoneSlider)
    {
        // Saved before the server is asked, so the user's choice is kept even if the server cannot
        // be reached. A position of 130 is stored as 100.
        m_settings.MicLevel = level;
        return SetVolumeControl(hMixer.get(), MicVolume, mixerValueFromLevel(level), &lastMixerResult);
    }
    if (index == speakerSlider)
    {
        m_settings.SpkLevel = level;
        return SetVolumeControl(hMixer.get(), SpeakerVolume, mixerValueFromLevel(level), &lastMixerResult);
    }
    return false;
}

// Gives the level the server reports, not the saved one, and nothing for an unknown index or a
// failed read.
std::optional<qint32> SoundMixer::readLevel(int index)
{
    const MixerControl *control =
        index == speakerSlider ? &SpeakerVolume : index == microphoneSlider ? &MicVolume : nullptr;
    qint32 value = 0;
    if (!control || !getVolumeControlValue(hMixer.get(), *control, value))
        return std::nullopt;
    return levelFromMixerValue(value);
}

// Without a mixer the position is only saved, unclamped; startMixer later limits it and puts it on
// the device.
void levelSliderMoved(SoundMixer *mixer, Settings &settings, int index, int position)
{
    if (mixer)
        mixer->sliderChanged(index, position);
    else if (index == SoundMixer::speakerSlider)
        settings.SpkLevel = qint16(position);
    else if (index == SoundMixer::microphoneSlider)
        settings.MicLevel = qint16(position);
}

// Keeps the part before the first null character, or the whole name if there is none.
QString deviceName(const QString &systemName)
{
    const qsizetype end = systemName.indexOf(QChar(u'\0'));
    return end < 0 ? systemName : systemName.left(end);
}

// An unknown saved name falls back to the first device; -1 means there is nothing to select.
int selectSavedDevice(const QStringList &names, const QString &savedName)
{
    if (names.isEmpty())
        return -1;
    const qsizetype position = names.indexOf(savedName);
    return position < 0 ? 0 : int(position);
}

// Returns nothing only when the check is asked for and there are no inputs. An empty output list
// is no failure and just gets selection -1.
std::optional<DeviceLists> fillDeviceLists(const QStringList &inputNames, const QStringList &outputNames,
                                           const Settings &settings, bool checkNoInput)
{
    if (checkNoInput && inputNames.isEmpty())
        return std::nullopt;
    auto fill = [](const QStringList &systemNames, const QString &savedName) {
        DeviceList list;
        for (const QString &name : systemNames)
            list.names.append(deviceName(name));
        // The saved name is compared with the shortened names, the same ones the list holds.
        list.selected = selectSavedDevice(list.names, savedName);
        return list;
    };
    return DeviceLists{fill(inputNames, settings.AudioRecordingName), fill(outputNames, settings.AudioPlaybackName)};
}
