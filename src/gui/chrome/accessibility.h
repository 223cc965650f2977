#pragma once

// What screen readers see of the windows where Qt's own interfaces fall short.
namespace Accessibility
{
    // Installs, once, the interfaces for combo boxes named by their caption
    // (Qt names one by the item it shows on Linux) and for plain containers,
    // which leave their hidden children out of the tree (a hidden page's
    // controls are not read out). Called before the first window is made:
    // with a screen reader on, Qt makes a widget's interface when the widget
    // is made and keeps it.
    void install();
}
