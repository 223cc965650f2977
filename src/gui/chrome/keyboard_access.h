#pragma once

#include <QAccessible>
#include <QObject>
#include <QString>
#include <functional>

class QWidget;

// Whether an input event an event filter sees may act. A filter sees the
// events of a disabled widget too (its window disabled under a message or the
// wizard), which Qt itself then drops: a key or click that reached the window
// before the box took the focus must not dial, hang up or change the page.
bool takesInput(const QObject *watched);

// A picture or label that acts on a mouse click, made usable without a mouse:
// Tab reaches it (a click does not take the focus, so the mouse works as
// before), Enter, Return or Space press it, the arrow keys move to the next
// or previous one of its row, and screen readers see a button (or a page
// tab) with a name and a description that can be pressed.
class Pressable final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Pressable)

public:
    // press does what a click on the widget does.
    static Pressable *make(QWidget *widget, QAccessible::Role role, const QString &name, const QString &description,
                           std::function<void()> press);

    // The widget's Pressable, if it was made one.
    static Pressable *of(const QObject *widget);

    QAccessible::Role role() const { return m_role; }
    void press() const { m_press(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Pressable(QWidget *widget, QAccessible::Role role, std::function<void()> press);
    void focusNeighbour(int step) const;

    QWidget *m_widget;
    QAccessible::Role m_role;
    std::function<void()> m_press;
};
