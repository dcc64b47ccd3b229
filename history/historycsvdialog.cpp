/*
 * Builds the form for a CSV export and turns its state into the writer's options. Nothing is
 * stored beside the widgets: options() and selectionOnly() read them when called. The choice
 * between whole data and selection comes back apart from the options, whose from and to stay at
 * their defaults.
 */
#include "history/historycsvdialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QRadioButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

HistoryCsvDialog::HistoryCsvDialog(bool hasSelection, bool selectionFirst, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(u"导出 CSV"_s);
    m_whole = new QRadioButton(u"全部数据"_s, this);
    m_selection = new QRadioButton(u"选区"_s, this);
    // Without a selection the whole data is chosen, even where selectionFirst asks otherwise, so
    // the disabled button does not start out checked.
    m_selection->setEnabled(hasSelection);
    (hasSelection && selectionFirst ? m_selection : m_whole)->setChecked(true);
    m_style = new QComboBox(this);
    // The order of the two items counts: options() takes index 1 as ';' with a decimal comma.
    m_style->addItem(u"逗号分隔，小数点 “.”"_s);
    m_style->addItem(u"分号分隔，小数逗号 “,”（欧洲 Excel）"_s);
    m_bom = new QCheckBox(u"写入 UTF-8 BOM（Excel 识别编码）"_s, this);
    m_bom->setChecked(true);

    auto *range = new QVBoxLayout;
    range->addWidget(m_whole);
    range->addWidget(m_selection);
    auto *form = new QFormLayout;
    form->addRow(u"范围："_s, range);
    form->addRow(u"格式："_s, m_style);
    form->addRow(QString(), m_bom);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

HistoryCsvWriter::Options HistoryCsvDialog::options() const
{
    HistoryCsvWriter::Options options;
    const bool european = m_style->currentIndex() == 1;
    options.separator = european ? ';' : ',';
    options.decimal = european ? ',' : '.';
    options.byteOrderMark = m_bom->isChecked();
    return options;
}

bool HistoryCsvDialog::selectionOnly() const
{
    return m_selection->isChecked();
}
