#pragma once

#include "serial/foundport.h"
#include "ui/tcombobox.h"

#include <QList>

#include <memory>

class SerialPortSource;

// The port box: its own items first, then the serial adapters plugged in, found afresh each
// time the list opens so that one plugged in after start shows without a restart. An adapter's
// item shows its name and description; picking it puts only its path into the box.
class PortSelector : public TComboBox
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PortSelector)

public:
    PortSelector(std::unique_ptr<SerialPortSource> source, QWidget *parent = nullptr);
    ~PortSelector() override;

    void showPopup() override;

private:
    void showAdapters(const QList<FoundPort> &found);

    std::unique_ptr<SerialPortSource> m_source;
    // The adapters' items, the last of the list.
    QList<FoundPort> m_found;
};
