#pragma once

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <QElapsedTimer>
#include <QThread>
#include <functional>

#include "test_support.h"

// Answers the program's message boxes as a user would: notes each text and
// presses the button of the next scripted answer ("Yes" or "No"; "Yes" when
// the script has run out).
class MessageAnswerer final : public QObject
{
public:
    explicit MessageAnswerer(QStringList answers = {})
        : m_answers(std::move(answers))
    {
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, &MessageAnswerer::poll);
        m_timer.start();
    }

    QStringList texts;
    // Called with each box as it is found, before it is answered.
    std::function<void(QWidget *box)> seen;

private:
    void poll()
    {
        for (QWidget *window : QApplication::topLevelWidgets())
        {
            // Marked on the box itself: a box deleted after its answer and the
            // next one can share an address, so remembered pointers would skip it.
            if (window->objectName() != u"frmMessageBox" || !window->isVisible() || window->property(answeredMark).isValid())
                continue;
            window->setProperty(answeredMark, true);
            if (auto *label = window->findChild<QLabel *>(QStringLiteral("lblMessage")))
                texts << label->text();
            if (seen)
                seen(window);
            const QString answer = m_answers.isEmpty() ? QStringLiteral("Yes") : m_answers.takeFirst();
            auto *button = window->findChild<QPushButton *>(answer == u"No" ? QStringLiteral("cmdNo")
                                                                            : QStringLiteral("cmdYes"));
            if (button)
                QTimer::singleShot(0, button, &QPushButton::click);
        }
    }

    static constexpr const char *answeredMark = "answeredByTest";

    QStringList m_answers;
    QTimer m_timer;
};

