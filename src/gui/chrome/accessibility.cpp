#include "gui/chrome/accessibility.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLineEdit>

namespace
{
    // A plain widget (a window, a page) whose children are those shown: Qt
    // lists hidden ones too, and the cells of a hidden list still say they
    // are visible.
    class ContainerInterface final : public QAccessibleWidget
    {
    public:
        explicit ContainerInterface(QWidget *widget)
            : QAccessibleWidget(widget)
        {
        }

        int childCount() const override { return int(shownChildren().size()); }

        QAccessibleInterface *child(int index) const override
        {
            const QList<QAccessibleInterface *> children = shownChildren();
            return index >= 0 && index < children.size() ? children.at(index) : nullptr;
        }

        int indexOfChild(const QAccessibleInterface *child) const override
        {
            return int(shownChildren().indexOf(const_cast<QAccessibleInterface *>(child)));
        }

    private:
        QList<QAccessibleInterface *> shownChildren() const
        {
            QList<QAccessibleInterface *> shown;
            for (int i = 0; i < QAccessibleWidget::childCount(); ++i)
            {
                QAccessibleInterface *child = QAccessibleWidget::child(i);
                const auto *widget = child ? qobject_cast<const QWidget *>(child->object()) : nullptr;
                if (child && !(widget && widget->isHidden()))
                    shown << child;
            }
            return shown;
        }
    };

    // A combo box named by its accessible name or its buddy label, its item
    // as the value; otherwise what Qt's own does.
    class ComboBoxInterface final : public QAccessibleWidget
    {
    public:
        explicit ComboBoxInterface(QComboBox *box)
            : QAccessibleWidget(box, QAccessible::ComboBox)
        {
        }

        QString text(QAccessible::Text kind) const override
        {
            const QString value = box()->isEditable() ? box()->lineEdit()->text() : box()->currentText();
            if (kind == QAccessible::Value)
                return value;
            const QString text = QAccessibleWidget::text(kind);
            return kind == QAccessible::Name && text.isEmpty() ? value : text;
        }

        QAccessible::State state() const override
        {
            QAccessible::State state = QAccessibleWidget::state();
            state.expandable = true;
            state.expanded = box()->view()->isVisible();
            state.editable = box()->isEditable();
            return state;
        }

        // The drop-down list, and the text field of an editable one.
        int childCount() const override { return box()->isEditable() ? 2 : 1; }

        QAccessibleInterface *child(int index) const override
        {
            if (index == 0)
                return QAccessible::queryAccessibleInterface(box()->view());
            if (index == 1 && box()->isEditable())
                return QAccessible::queryAccessibleInterface(box()->lineEdit());
            return nullptr;
        }

        int indexOfChild(const QAccessibleInterface *child) const override
        {
            const QObject *object = child ? child->object() : nullptr;
            if (object && object == box()->view())
                return 0;
            if (object && box()->isEditable() && object == box()->lineEdit())
                return 1;
            return -1;
        }

        QAccessibleInterface *focusChild() const override
        {
            // An editable box passes its focus on to its text field.
            return box()->isEditable() ? child(1) : QAccessibleWidget::focusChild();
        }

        QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }

        void doAction(const QString &action) override
        {
            if (action != showMenuAction() && action != pressAction())
                return;
            if (box()->view()->isVisible())
                box()->hidePopup();
            else
                box()->showPopup();
        }

        QStringList keyBindingsForAction(const QString &) const override { return {}; }

    private:
        QComboBox *box() const { return static_cast<QComboBox *>(widget()); }
    };

    // Asked before Qt's own factory, once for each class from the object's own up.
    QAccessibleInterface *factory(const QString &className, QObject *object)
    {
        if (className == QLatin1String("QComboBox"))
            return new ComboBoxInterface(static_cast<QComboBox *>(object));
        // Reached only for widgets no more specific interface took.
        if (className == QLatin1String("QWidget"))
            return new ContainerInterface(static_cast<QWidget *>(object));
        return nullptr;
    }
}

void Accessibility::install()
{
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
}
