#pragma once

#include "history/historycsvwriter.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QRadioButton;

// Asks how to write the CSV: the whole data or the selection, the separator style, the BOM.
class HistoryCsvDialog : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HistoryCsvDialog)

public:
    HistoryCsvDialog(bool hasSelection, bool selectionFirst, QWidget *parent = nullptr);

    HistoryCsvWriter::Options options() const;
    bool selectionOnly() const;

private:
    QRadioButton *m_whole = nullptr;
    QRadioButton *m_selection = nullptr;
    QComboBox *m_style = nullptr;
    QCheckBox *m_bom = nullptr;
};
