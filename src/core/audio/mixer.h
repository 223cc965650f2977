#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

struct Settings;

// The speaker and microphone levels live in the sound server's volumes
// (libpulse): the speaker is a sink, the microphone a source.

// The mixer's constants, with the values the system mixer interface gave them.
inline constexpr quint32 componentTypeSpeakers = 4;          // destination line "speakers"
inline constexpr quint32 componentTypeMicrophone = 0x1003;   // source line "microphone"
inline constexpr quint32 controlTypeVolume = 0x50030001;     // volume fader, unsigned
inline constexpr qint32 mixerFullScale = 65535;              // mixer value of level 100
inline constexpr quint32 pulseVolumeNorm = 0x10000;          // PA_VOLUME_NORM, the server's 100 %

// Level arithmetic, pure so it is testable without a server.
// Mixer value of a level: level × 65535 / 100, an exact half to the even
// integer (0 → 0, 10 → 6554, 30 → 19660, 50 → 32768, 100 → 65535).
qint32 mixerValueFromLevel(qint32 level);
// The level a mixer value shows, nearest integer.
qint32 levelFromMixerValue(qint32 value);
// 65535 is the server's PA_VOLUME_NORM; nearest integer both ways, so a mixer
// value survives the round trip. Server volumes above 100 % read as full scale.
quint32 pulseVolumeFromMixerValue(qint32 value);
qint32 mixerValueFromPulseVolume(quint32 volume);

// The devices a mixer stands for, by their names on the server; an empty name
// is the server's default device.
struct MixerDevice
{
    QString speaker; // sink name
    QString microphone; // source name
};

// The description of a volume control, filled by GetVolumeControl. While it
// is all zero (no lookup has succeeded yet), no set reaches the server with it.
struct MixerControl
{
    quint32 dwControlID = 0; // the device's index on the server
    quint32 dwControlType = 0;
    quint32 componentType = 0;
    QString szName; // the device's name on the server
    quint32 channels = 0;
};

// An open mixer: one connection to the sound server. Every call waits for its
// answer at most the handle's wait, so a server that is gone or stuck fails
// the call instead of blocking the user interface.
class MixerHandle final
{
public:
    struct Connection;

    MixerHandle(std::unique_ptr<Connection> connection, MixerDevice device);
    ~MixerHandle();
    Q_DISABLE_COPY_MOVE(MixerHandle)

    const MixerDevice &device() const { return m_device; }

    // The server's answers, each a result code (0 on success); volumes in the
    // server's scale.
    qint32 lookUp(quint32 componentType, MixerControl &control);
    qint32 setVolume(const MixerControl &control, quint32 volume);
    qint32 readVolume(const MixerControl &control, quint32 &volume);

private:
    std::unique_ptr<Connection> m_connection;
    MixerDevice m_device;
};
using HMIXER = std::unique_ptr<MixerHandle>;

inline constexpr int defaultMixerWaitMs = 2000;

// Connects to the sound server and checks that the speaker device is there.
// Returns 0 on success and puts the new handle into hMixer (a previous one is
// closed); otherwise the server's error code, and hMixer keeps what it held.
qint32 openMixer(HMIXER &hMixer, const MixerDevice &device = {}, int waitMs = defaultMixerWaitMs);

// The trimmed text of a result code of openMixer or SetVolumeControl.
QString mixerErrorText(qint32 result);

// Looks up the volume control of the speakers (componentTypeSpeakers) or the
// microphone (componentTypeMicrophone) line of the mixer's device. False when
// there is no such line or control; the record is then left as it was.
bool GetVolumeControl(MixerHandle *hMixer, quint32 componentType, quint32 controlType, MixerControl &control);

// Sets a value from 0 to 65535 on every channel of the control's device. True
// when the server accepted it; a value out of range is not sent. The result
// code (0 on success) goes to *result when given.
bool SetVolumeControl(MixerHandle *hMixer, const MixerControl &control, qint32 value, qint32 *result = nullptr);

// The control's current value, 0 to 65535 (the loudest channel).
bool getVolumeControlValue(MixerHandle *hMixer, const MixerControl &control, qint32 &value);

// The failure texts of a mixer that cannot be opened.
inline constexpr int mixerErrorNumber = 4020;
QString mixerFailureMessage();
QString mixerFailureLogLine(const QString &errorText);

// The mixer state kept for the whole run. The levels are the program's
// SpkLevel and MicLevel, read by the settings load before the start.
class SoundMixer final
{
public:
    enum Slider
    {
        speakerSlider = 0,
        microphoneSlider = 1
    };

    struct Startup
    {
        bool ok = false;
        QString logLine; // on failure: the 4020 line for the log
    };

    explicit SoundMixer(Settings &settings, int waitMs = defaultMixerWaitMs);
    Q_DISABLE_COPY_MOVE(SoundMixer)

    // The start-up of the main window's load: opens mixer device 0 (the
    // server's default speaker and microphone), looks up both controls and
    // applies SpkLevel and MicLevel, so the saved levels hold at every start.
    // The sliders are the window's to set.
    Startup startMixer();

    // Opens the chosen devices and looks up both controls again (the wizard's
    // device page). On failure everything stays as it was.
    bool openMixerDevice(const MixerDevice &device);

    // The mixer half of a slider change: the level takes the position (held to
    // the slider's 0..100) and goes to the server. Whether the server took it is
    // returned, though the program does not look at it.
    bool sliderChanged(int index, int position);

    // The level the server holds now for a slider, when it can be read.
    std::optional<qint32> readLevel(int index);

    HMIXER hMixer;
    MixerControl SpeakerVolume;
    MixerControl MicVolume;
    qint32 lastMixerResult = 0;

private:
    Settings &m_settings;
    int m_waitMs;
};

// A level slider moved (on the main window or in the wizard): the mixer's
// half when the mixer is open, else only the level the program keeps.
void levelSliderMoved(SoundMixer *mixer, Settings &settings, int index, int position);

// A speaker (sink) or microphone (source) of the sound server: its name there
// and the description the wizard lists and the settings keep.
struct SoundDevice
{
    QByteArray name;
    QString description;
};

// The server's speakers and microphones, each in the server's order (by
// index); a speaker's monitor is no microphone and is left out.
struct SoundDevices
{
    QList<SoundDevice> outputs;
    QList<SoundDevice> inputs;
};

// Asked over a connection of its own, closed before it returns, that waits at
// most waitMs: nothing stays connected or running. Empty lists when no server
// answers.
SoundDevices listSoundDevices(int waitMs = defaultMixerWaitMs);

// The position of the device the settings name among devices: by its
// description first, else by its stored position (the settings' id); -1 when
// neither fits, for the caller to decide what stands in.
int chosenDevicePosition(const QList<SoundDevice> &devices, const QString &name, const QString &id);

// The wizard's device lists: names in the system's order (a position is the
// device's index) and the selected position, -1 in an empty list.
struct DeviceList
{
    QStringList names;
    int selected = -1;
};

struct DeviceLists
{
    DeviceList recording;
    DeviceList playback;
};

// A device name as the system gives it, up to its first NUL.
QString deviceName(const QString &systemName);

// The position of the first name equal to savedName; 0 when there is none.
int selectSavedDevice(const QStringList &names, const QString &savedName);

// Both lists with the saved devices selected. Without any input device and
// with checkNoInput set, nothing: the wizard's no-sound-card path.
std::optional<DeviceLists> fillDeviceLists(const QStringList &inputNames, const QStringList &outputNames,
                                           const Settings &settings, bool checkNoInput = true);
