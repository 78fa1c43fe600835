#include "platform/DialogTemplate.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTableView>
#include <QVariant>
#include <QWidget>

#include <set>

namespace platform {
namespace {

// The property that carries a placed control's id.
constexpr const char* kControlIdProperty = "vqDialogControlId";

QWidget* MakeControl(QWidget& dialog, const DialogControl& control)
{
    const QString text = QString::fromStdString(control.text);
    switch (control.kind) {
    case DialogControlKind::Label: return new QLabel(text, &dialog);
    case DialogControlKind::Button: return new QPushButton(text, &dialog);
    case DialogControlKind::GroupBox: return new QGroupBox(text, &dialog);
    case DialogControlKind::Edit: {
        auto* edit = new QLineEdit(text, &dialog);
        edit->setReadOnly(control.readOnly);
        return edit;
    }
    case DialogControlKind::MultiLineEdit: {
        auto* edit = new QPlainTextEdit(text, &dialog);
        edit->setReadOnly(control.readOnly);
        return edit;
    }
    case DialogControlKind::ListView: {
        auto* list = new QTableView(&dialog);
        list->verticalHeader()->hide();
        return list;
    }
    case DialogControlKind::CheckBox: return new QCheckBox(text, &dialog);
    case DialogControlKind::Slider: return new QSlider(Qt::Horizontal, &dialog);
    case DialogControlKind::ComboBox: {
        auto* combo = new QComboBox(&dialog);
        combo->setEditable(!control.readOnly);
        return combo;
    }
    case DialogControlKind::ProgressBar: return new QProgressBar(&dialog);
    case DialogControlKind::UpDown: {
        // Only the arrows are used: the value is a position the owner reads as steps.
        auto* spin = new QSpinBox(&dialog);
        spin->setRange(-1000000, 1000000);
        spin->setValue(0);
        spin->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
        return spin;
    }
    }
    return nullptr;
}

}  // namespace

QRect DialogUnitsToPixels(const QFontMetrics& metrics, const QRect& units)
{
    const int letters =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    const int baseX = (letters / 26 + 1) / 2;
    const int baseY = metrics.height();
    return QRect(units.x() * baseX / 4, units.y() * baseY / 8, units.width() * baseX / 4, units.height() * baseY / 8);
}

bool BuildDialogFromTemplate(QWidget& dialog, const DialogTemplate& dialogTemplate)
{
    if (dialogTemplate.controls.empty())
        return false;
    std::set<int> ids;
    for (const DialogControl& control : dialogTemplate.controls)
        if (control.id != IDC_STATIC && !ids.insert(control.id).second)
            return false;

    const QFontMetrics metrics(dialog.font());
    const QSize size = DialogUnitsToPixels(metrics, QRect(0, 0, dialogTemplate.width, dialogTemplate.height)).size();
    dialog.setMinimumSize(size);
    dialog.resize(size);
    for (const DialogControl& control : dialogTemplate.controls) {
        QWidget* widget = MakeControl(dialog, control);
        if (widget == nullptr)
            continue;
        widget->setProperty(kControlIdProperty, control.id);
        widget->setGeometry(DialogUnitsToPixels(metrics, QRect(control.x, control.y, control.width, control.height)));
        if (control.kind == DialogControlKind::GroupBox)
            widget->lower();
        if (control.hidden)
            widget->hide();
    }
    return true;
}

QWidget* GetDlgItem(const QWidget& dialog, int id)
{
    if (id == IDC_STATIC)
        return nullptr;
    for (QObject* child : dialog.children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget == nullptr)
            continue;
        const QVariant value = widget->property(kControlIdProperty);
        if (value.isValid() && value.toInt() == id)
            return widget;
    }
    return nullptr;
}

}  // namespace platform
