#pragma once

// The stored names of the settings, as the settings file keeps them. Every
// read and write of a setting goes through these: no name is written twice.
namespace SettingName
{
    // The groups the settings are written under: the sound devices' own, and
    // the other for everything else.
    inline constexpr auto group = "REGISTER_SETTINGS";
    inline constexpr auto soundGroup = "SOUND_SETTINGS";

    inline constexpr auto debug = "DEBUG";
    inline constexpr auto mode = "MODE";
    inline constexpr auto connectTimeout = "CONNECT_TIMEOUT";
    inline constexpr auto receiveTimeout = "RECEIVE_TIMEOUT";
    inline constexpr auto timeZone = "TIME_ZONE";
    inline constexpr auto speakerLevel = "SPK_LEVEL";
    inline constexpr auto microphoneLevel = "MIC_LEVEL";
    inline constexpr auto audioWizard = "AUDIO_WIZARD";
    inline constexpr auto audioPlaybackName = "AUDIO_PLAYBACK_NAME";
    inline constexpr auto audioPlaybackId = "AUDIO_PLAYBACK_ID";
    inline constexpr auto audioRecordingName = "AUDIO_RECORDING_NAME";
    inline constexpr auto audioRecordingId = "AUDIO_RECORDING_ID";
    inline constexpr auto userId = "USER_ID";
    inline constexpr auto password = "PASSWORD";
    inline constexpr auto remember = "REMEMBER";
    inline constexpr auto provisionUrls = "PROVISIONURLS";
    inline constexpr auto authUrls = "AUTHURLS";
}
