/*
 * Gives a plain widget keyboard and screen reader access through a child Pressable that filters
 * its events. make() installs the accessibility factory, attaches the Pressable and sets the name
 * and focus policy. After that, keys arrive in eventFilter and a screen reader's press in
 * PressableInterface::doAction, and both end in the same callback. The Pressable is found again
 * among the widget's direct children, which is also how the arrow keys recognise a row's members.
 */
#include "gui/chrome/keyboard_access.h"

#include <QAccessibleWidget>
#include <QFrame>
#include <QKeyEvent>
#include <QWidget>
#include <algorithm>
#include <iterator>

namespace
{
    // What a screen reader sees of a pressable widget: its role and a press action.
    class PressableInterface final : public QAccessibleWidget
    {
    public:
        PressableInterface(QWidget *widget, const Pressable &pressable)
            : QAccessibleWidget(widget, pressable.role())
            , m_pressable(pressable)
        {
        }

        QStringList actionNames() const override { return QAccessibleWidget::actionNames() << pressAction(); }

        void doAction(const QString &action) override
        {
            if (action == pressAction())
                m_pressable.press();
            else
                QAccessibleWidget::doAction(action);
        }

    private:
        // Refers to the widget's child and does not own it, so it holds only as long as that child
        // lives.
        const Pressable &m_pressable;
    };

    QAccessibleInterface *pressableFactory(const QString &, QObject *object)
    {
        auto *widget = qobject_cast<QWidget *>(object);
        if (!widget)
            return nullptr;
        // A null answer passes the object on to the other factories, so a widget without a
        // Pressable keeps its usual interface.
        const Pressable *pressable = Pressable::of(widget);
        return pressable ? new PressableInterface(widget, *pressable) : nullptr;
    }

    void installFactoryOnce()
    {
        // Qt asks the factories installed last first, before its own.
        static const bool installed = [] {
            QAccessible::installFactory(pressableFactory);
            return true;
        }();
        Q_UNUSED(installed);
    }

    // A label shows the keyboard focus as a thin frame; a click never gives it one.
    void showFocus(QWidget *widget, bool focused)
    {
        // A widget that is no QFrame, such as CaptionPicture, just gets the repaint and draws its
        // own outline.
        if (auto *frame = qobject_cast<QFrame *>(widget))
            frame->setFrameStyle(focused ? QFrame::Box | QFrame::Plain : QFrame::NoFrame);
        widget->update();
    }
}

bool takesInput(const QObject *watched)
{
    const auto *widget = qobject_cast<const QWidget *>(watched);
    // An object that is not a widget has no enabled state, so it passes.
    return !widget || widget->isEnabled();
}

Pressable::Pressable(QWidget *widget, QAccessible::Role role, std::function<void()> press)
    : QObject(widget)
    , m_widget(widget)
    , m_role(role)
    , m_press(std::move(press))
{
}

Pressable *Pressable::make(QWidget *widget, QAccessible::Role role, const QString &name, const QString &description,
                           std::function<void()> press)
{
    installFactoryOnce();
    // The widget owns it as its child. It must exist before the interface is next asked for,
    // because the factory looks it up through of().
    auto *pressable = new Pressable(widget, role, std::move(press));
    // With a screen reader on, Qt made the widget's interface (a plain label)
    // when the widget was made, and would keep it: drop it, so the next query
    // makes this one's.
    QAccessibleInterface *made = QAccessible::queryAccessibleInterface(widget);
    if (made && !dynamic_cast<PressableInterface *>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    widget->setAccessibleName(name);
    widget->setAccessibleDescription(description);
    widget->setFocusPolicy(Qt::TabFocus);
    widget->installEventFilter(pressable);
    return pressable;
}

Pressable *Pressable::of(const QObject *widget)
{
    // Direct children only, so that a container does not answer with the Pressable of a widget
    // inside it.
    return widget ? widget->findChild<Pressable *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

// The row is the visible siblings of the same role, in the order of the parent's child list and
// not by their place on the screen.
void Pressable::focusNeighbour(int step) const
{
    QWidget *parent = m_widget->parentWidget();
    if (!parent)
        return;
    QList<QWidget *> row;
    for (QWidget *sibling : parent->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
    {
        const Pressable *other = of(sibling);
        if (other && other->m_role == m_role && sibling->isVisible())
            row << sibling;
    }
    const qsizetype at = row.indexOf(m_widget);
    if (at < 0 || row.size() < 2)
        return;
    // Adding the size keeps the index from going negative: in a row of 4, step -1 from 0 gives (0
    // - 1 + 4) % 4 = 3, so the ends wrap round. The Tab reason makes the neighbour show its focus
    // frame.
    row.at((at + step + row.size()) % row.size())->setFocus(Qt::TabFocusReason);
}

bool Pressable::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_widget)
        return false;
    switch (event->type())
    {
    case QEvent::FocusIn:
    {
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        showFocus(m_widget, reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason);
        return false;
    }
    case QEvent::FocusOut:
        showFocus(m_widget, false);
        return false;
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
    {
        auto *key = static_cast<QKeyEvent *>(event);
        // The number pad's Enter carries KeypadModifier, so that one is let through; with Shift,
        // Ctrl or Alt the key is left to others.
        if ((key->modifiers() & ~Qt::KeypadModifier) || !takesInput(watched))
            return false;
        if (event->type() == QEvent::ShortcutOverride)
        {
            // The keys that press or move are this widget's, not a window
            // shortcut's (the page's default button takes Enter otherwise).
            static constexpr int own[] = {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space, Qt::Key_Left,
                                          Qt::Key_Up,     Qt::Key_Right, Qt::Key_Down};
            if (std::find(std::begin(own), std::end(own), key->key()) == std::end(own))
                return false;
            // Accepting the override makes Qt send the key on as an ordinary KeyPress, which comes
            // back to this filter and acts there.
            key->accept();
            return true;
        }
        switch (key->key())
        {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            // A held key presses once; its repeats are swallowed without acting.
            if (!key->isAutoRepeat())
                m_press();
            return true;
        case Qt::Key_Left:
        case Qt::Key_Up:
            focusNeighbour(-1);
            return true;
        case Qt::Key_Right:
        case Qt::Key_Down:
            focusNeighbour(1);
            return true;
        default:
            return false;
        }
    }
    default:
        return false;
    }
}
