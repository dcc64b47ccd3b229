#include "ui/portselector.h"

#include "serial/serialportsource.h"

#include <QAbstractItemView>
#include <QLineEdit>

using namespace Qt::StringLiterals;

PortSelector::PortSelector(std::unique_ptr<SerialPortSource> source, QWidget *parent)
    : TComboBox(parent), m_source(std::move(source))
{
}

PortSelector::~PortSelector() = default;

void PortSelector::showPopup()
{
    if (const QList<FoundPort> found = m_source->adapters(); found != m_found)
        showAdapters(found);
    TComboBox::showPopup();
}

void PortSelector::showAdapters(const QList<FoundPort> &found)
{
    // Removing the current item would write another item's text into the box.
    const QString text = currentText();
    const int cursor = lineEdit() ? lineEdit()->cursorPosition() : 0;
    for (qsizetype i = 0; i < m_found.size(); ++i)
        removeItem(count() - 1);
    for (const FoundPort &port : found) {
        addItem(port.label(), port.path);
        setItemData(count() - 1,
                    port.path == port.device ? port.path : port.path + u"\n→ "_s + port.device,
                    Qt::ToolTipRole);
    }
    m_found = found;
    // The whole list at once, wide enough for the adapters' names: they come last, below the
    // twenty COM ports, and are far wider than the box.
    setMaxVisibleItems(count());
    view()->setMinimumWidth(view()->sizeHintForColumn(0) + 2 * view()->frameWidth());
    setText(text);
    if (lineEdit())
        lineEdit()->setCursorPosition(cursor);
}
