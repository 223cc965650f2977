#pragma once

#include <QPixmap>
#include <QString>

class QPainter;

// The main window's pictures, drawn in code (the icon, logo and caption
// pictures are the chrome's). Only the wait animation is a file, made by a
// build script.
namespace Artwork
{
    // Drawn where it is shown rather than kept as a picture the window's size
    // (over a megabyte for a band of colour).
    void paintBackground(QPainter &painter, QSize size);
    QPixmap tabFace(QSize size, bool selected);

    enum class Shortcut
    {
        DialPad,
        Sms,
        Contacts,
        Funds,
        AudioWizard,
    };
    QPixmap shortcutIcon(Shortcut shortcut, QSize size);
    // The microphone beside its level slider (the speaker's is the Audio
    // Wizard shortcut's picture).
    QPixmap microphoneIcon(QSize size);

    // Where "wait30.gif" is: beside the program, else the installed data folder.
    QString waitAnimationPath();
}
