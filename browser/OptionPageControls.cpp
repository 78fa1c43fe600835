/*
 * Places, fills and reads controls of a page by their ids; an id that is missing or belongs to
 * another kind of widget is passed over without an error. A number box is two controls:
 * AddNumberBox puts them in the layout, and SetUpNumberBox joins them once the page has its
 * widgets. From then on the spin box holds the number and the edit shows it, which is why
 * NumberBoxValue asks the spin box.
 */
#include "browser/OptionPageControls.h"

#include "platform/ui/PropertyPage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPalette>
#include <QSignalBlocker>
#include <QSpinBox>

#include <utility>

namespace optionpages {

void AddNumberBox(platform::DialogTemplate& layout, int editId, int spinId, int x, int y, int width)
{
    platform::DialogControl& box = layout.Add(editId, platform::DialogControlKind::Edit, x, y, width, 13);
    box.readOnly = true;
    layout.Add(spinId, platform::DialogControlKind::UpDown, x + width, y, 11, 13);
}

void SetUpNumberBox(platform::ui::PropertyPage& page, int editId, int spinId, int minimum, int maximum, int value,
                    std::function<void()> onChange)
{
    auto* spin = qobject_cast<QSpinBox*>(page.Item(spinId));
    auto* box = qobject_cast<QLineEdit*>(page.Item(editId));
    if (spin == nullptr || box == nullptr)
        return;
    // A read-only box next to arrows shows its number on the window colour, like an edit.
    QPalette palette = box->palette();
    palette.setColor(QPalette::Base, QApplication::palette().color(QPalette::Active, QPalette::Base));
    box->setPalette(palette);
    {
        // Blocked signals keep the set-up from reaching handlers already connected to the arrows.
        // The range goes in before the value, which is clamped to it: 15 in a range of 1 to 10
        // becomes 10, and the box then shows 10.
        const QSignalBlocker blocker(spin);
        spin->setRange(minimum, maximum);
        spin->setValue(value);
    }
    box->setText(QString::number(spin->value()));
    QObject::connect(spin, &QSpinBox::valueChanged, box, [box, change = std::move(onChange)](int number) {
        box->setText(QString::number(number));
        if (change)
            change();
    });
}

int NumberBoxValue(const platform::ui::PropertyPage& page, int spinId, int fallback)
{
    const auto* spin = qobject_cast<const QSpinBox*>(page.Item(spinId));
    return spin != nullptr ? spin->value() : fallback;
}

void MarkModifiedOnClick(platform::ui::PropertyPage& page, std::initializer_list<int> ids)
{
    // setChecked does not emit clicked, so SetChecked can fill a page without marking it modified.
    for (const int id : ids)
        if (auto* button = qobject_cast<QAbstractButton*>(page.Item(id)))
            QObject::connect(button, &QAbstractButton::clicked, &page, [&page] { page.SetModified(true); });
}

void SetChecked(const platform::ui::PropertyPage& page, int id, bool checked)
{
    if (auto* button = qobject_cast<QAbstractButton*>(page.Item(id)))
        button->setChecked(checked);
}

bool IsChecked(const platform::ui::PropertyPage& page, int id)
{
    const auto* button = qobject_cast<const QAbstractButton*>(page.Item(id));
    return button != nullptr && button->isChecked();
}

}  // namespace optionpages
