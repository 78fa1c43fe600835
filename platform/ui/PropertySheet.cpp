/*
 * Runs a set of pages as one dialog, moving between tabs only when the page being left agrees. Tab
 * clicks arrive in TabChanged and go through SetActivePage, which the opening of the dialog and a
 * refused Apply use too. active_ is the sheet's own record of the page in front; it can differ
 * from the tab widget's index while a change is being decided, so signals are blocked wherever the
 * code moves the tab itself.
 */
#include "platform/ui/PropertySheet.h"

#include "platform/Notice.h"
#include "platform/ui/AccessibleName.h"
#include "platform/ui/PropertyPage.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

namespace platform::ui {

PropertySheet::PropertySheet(int id, const std::string& caption, QWidget* parent)
    : Dialog(DialogTemplate{id, 0, 0, {}, caption}, parent)
{
    auto* layout = new QVBoxLayout(this);
    tabs_ = new QTabWidget(this);
    layout->addWidget(tabs_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    const auto addButton = [this, buttons](int buttonId, const char* text) {
        auto* button = new QPushButton(QString::fromLatin1(text), this);
        // Otherwise a focused button would become the default one in a dialog, and Enter would
        // press it instead of OK.
        button->setAutoDefault(false);
        SetControlId(*button, buttonId);
        SetAccessibleName(*button, text, {}, buttonId);
        connect(button, &QPushButton::clicked, this, [this, buttonId] { PressButton(buttonId); });
        buttons->addWidget(button);
        return button;
    };
    addButton(IDOK, "OK")->setDefault(true);
    addButton(IDCANCEL, "Cancel");
    apply_ = addButton(ID_APPLY_NOW, "&Apply");
    apply_->setEnabled(false);
    layout->addLayout(buttons);
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) { TabChanged(index); });
}

PropertySheet::~PropertySheet() = default;

PropertyPage& PropertySheet::AddPage(std::unique_ptr<PropertyPage> page)
{
    PropertyPage& added = *page;
    added.sheet_ = this;
    // The first tab added becomes current and would signal it, activating and filling the page
    // before the dialog opens.
    const QSignalBlocker blocker(tabs_);
    // From here the tab widget owns the page; the reference returned stays valid for as long as
    // the widget keeps it.
    tabs_->addTab(page.release(), added.Title());
    return added;
}

int PropertySheet::PageCount() const
{
    return tabs_->count();
}

PropertyPage* PropertySheet::Page(int index) const
{
    return dynamic_cast<PropertyPage*>(tabs_->widget(index));
}

int PropertySheet::ActiveIndex() const
{
    return active_;
}

bool PropertySheet::SetActivePage(int index)
{
    if (index < 0 || index >= PageCount())
        return false;
    if (index != active_) {
        // Before the first activation active_ is -1, for which Page gives null, so no page is
        // asked to leave.
        if (PropertyPage* current = Page(active_); current != nullptr && !current->OnKillActive())
            return false;
        active_ = index;
        // Without the blocker this would come back through TabChanged. After a user's click the
        // index is already set and the call changes nothing.
        const QSignalBlocker blocker(tabs_);
        tabs_->setCurrentIndex(index);
    }
    // Also reached when the page was active already; OnSetActive then runs again without an
    // OnKillActive before it.
    Page(index)->OnSetActive();
    return true;
}

void PropertySheet::TabChanged(int index)
{
    // The user picked a tab: the page being left may refuse, and the tab then goes back.
    const int previous = active_;
    // The tab widget has already switched here, while active_ still names the old page.
    if (!SetActivePage(index)) {
        const QSignalBlocker blocker(tabs_);
        tabs_->setCurrentIndex(previous);
    }
}

bool PropertySheet::Apply()
{
    // Only the page in front needs the check now; the other shown pages passed theirs when they
    // were left.
    if (PropertyPage* current = Page(active_); current != nullptr && !current->OnKillActive())
        return false;
    for (int i = 0; i < PageCount(); ++i) {
        PropertyPage* page = Page(i);
        // A page that was never shown has unfilled controls, and applying it would save those over
        // the real values.
        if (!page->IsInitialized())
            continue;
        // Pages are applied in tab order with no rollback: if page 2 refuses, pages 0 and 1 stay
        // saved and are no longer marked modified.
        if (!page->OnApply()) {
            SetActivePage(i);
            return false;
        }
        page->SetModified(false);
    }
    UpdateApplyButton();
    return true;
}

void PropertySheet::UpdateApplyButton()
{
    bool modified = false;
    for (int i = 0; i < PageCount(); ++i)
        modified = modified || Page(i)->IsModified();
    apply_->setEnabled(modified);
}

bool PropertySheet::OnInitDialog()
{
    // A sheet without pages keeps active_ at -1.
    if (PageCount() > 0)
        SetActivePage(0);
    return true;
}

void PropertySheet::OnOK()
{
    if (Apply())
        EndDialog(IDOK);
}

void PropertySheet::OnCancel()
{
    for (int i = 0; i < PageCount(); ++i) {
        // A page that was never shown has nothing to take back.
        if (Page(i)->IsInitialized())
            Page(i)->OnReset();
    }
    EndDialog(IDCANCEL);
}

void PropertySheet::OnCommand(int id)
{
    if (id == ID_APPLY_NOW)
        Apply();
}

}  // namespace platform::ui
