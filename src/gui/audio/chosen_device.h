#pragma once

#include <QAudioDevice>
#include <QList>
#include <QString>

// The device the settings name in a list of the system's devices: by its
// description first, else by its position (the stored id); null when neither
// fits, for the caller to decide what stands in.
inline QAudioDevice chosenDevice(const QList<QAudioDevice> &devices, const QString &name, const QString &id)
{
    if (!name.isEmpty())
    {
        for (const QAudioDevice &device : devices)
            if (device.description() == name)
                return device;
    }
    bool isNumber = false;
    const int position = id.trimmed().toInt(&isNumber);
    if (isNumber && position >= 0 && position < devices.size())
        return devices.at(position);
    return {};
}
