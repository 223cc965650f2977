#pragma once

#include <QFont>
#include <QList>

class QWidget;

// Makes a label's text fit its fixed width by lowering the font size, for
// desktops that substitute a wider font for the designed one.
void fitTextToWidth(QWidget *label);
// The same for labels that belong together: one font for all of them, the
// largest at which each fits (they all start from the first one's font).
void fitTextsToWidths(const QList<QWidget *> &labels);

// A font of the forms: "Tahoma" unless another family is named.
QFont formFont(double points, bool bold, bool underline = false, const char *family = "Tahoma");
