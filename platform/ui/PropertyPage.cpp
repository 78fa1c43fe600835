/*
 * Gives a page its default behaviour: controls built from the template, filled on first
 * activation, and checked through DoDataExchange when the page is left. Derived pages override the
 * virtual methods, and UpdateData runs the same exchange in either direction.
 */
#include "platform/ui/PropertyPage.h"

#include "platform/ui/DataExchange.h"
#include "platform/ui/PropertySheet.h"

#include <utility>

namespace platform::ui {

PropertyPage::PropertyPage(DialogTemplate dialogTemplate, DialogBuildOptions options)
    : template_(std::move(dialogTemplate))
{
    // Reads the member, because the parameter has already been moved from.
    BuildDialogFromTemplate(*this, template_, options);
}

PropertyPage::~PropertyPage() = default;

void PropertyPage::SetModified(bool modified)
{
    modified_ = modified;
    // The sheet is set by AddPage; until then only the flag changes.
    if (sheet_ != nullptr)
        sheet_->UpdateApplyButton();
}

bool PropertyPage::UpdateData(bool saveAndValidate)
{
    DataExchange exchange(*this, saveAndValidate);
    DoDataExchange(exchange);
    return !exchange.Failed();
}

bool PropertyPage::OnSetActive()
{
    if (!initialized_) {
        // Set before the call, so that an activation from within OnInitDialog does not fill the
        // page again.
        initialized_ = true;
        OnInitDialog();
    }
    return true;
}

bool PropertyPage::OnKillActive()
{
    return UpdateData(true);
}

bool PropertyPage::OnApply()
{
    return true;
}

void PropertyPage::OnReset()
{}

bool PropertyPage::OnInitDialog()
{
    UpdateData(false);
    return true;
}

void PropertyPage::DoDataExchange(DataExchange&)
{}

}  // namespace platform::ui
