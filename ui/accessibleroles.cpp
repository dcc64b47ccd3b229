/*
 * Installs an accessibility factory that gives four painted widget classes a fitting role and
 * returns null for other class names, leaving those to Qt's further lookup.
 */
#include "ui/accessibleroles.h"

#include <QAccessibleWidget>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace {

// Compared with the class names Qt passes in, so renaming one of these classes without changing
// its entry silently loses the role.
constexpr std::pair<QStringView, QAccessible::Role> PaintedRoles[] = {
    {u"TImage", QAccessible::Graphic},
    {u"TRzLEDDisplay", QAccessible::StaticText},
    {u"TPanel", QAccessible::Pane},
    {u"TChart", QAccessible::Chart},
};

// Qt asks with the class name of the widget, then of each base class in turn.
QAccessibleInterface *paintedWidgetInterface(const QString &className, QObject *object)
{
    const auto *found = std::find_if(std::begin(PaintedRoles), std::end(PaintedRoles),
                                     [&](const auto &entry) { return entry.first == className; });
    // The cast below is valid only for widgets.
    if (found == std::end(PaintedRoles) || !object->isWidgetType())
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget *>(object), found->second);
}

} // namespace

void registerAccessibleRoles()
{
    // A static initialiser runs once, so repeated calls install the factory only once.
    static const bool registered = [] {
        QAccessible::installFactory(paintedWidgetInterface);
        return true;
    }();
    (void)registered;
}
