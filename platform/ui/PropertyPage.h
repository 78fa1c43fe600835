#pragma once
// One page of a property sheet, built from a template whose caption is the tab's title. A page
// fills its controls the first time it is shown, checks them when the user leaves it, and saves
// them on Apply; Apply may refuse, which keeps the sheet open on that page. A page that the user
// changed calls SetModified, which enables the sheet's Apply button.

#include "platform/DialogTemplate.h"

#include <QWidget>

namespace platform::ui {

class DataExchange;
class PropertySheet;

class PropertyPage : public QWidget {
public:
    explicit PropertyPage(DialogTemplate dialogTemplate, DialogBuildOptions options = {});
    ~PropertyPage() override;

    int TemplateId() const { return template_.id; }
    QString Title() const { return QString::fromStdString(template_.caption); }
    QWidget* Item(int id) const { return GetDlgItem(*this, id); }

    void SetModified(bool modified = true);
    bool IsModified() const { return modified_; }
    // Whether the page has been shown (and so filled) once.
    bool IsInitialized() const { return initialized_; }

    bool UpdateData(bool saveAndValidate = true);

    // The sheet's calls. OnSetActive fills the page the first time; OnKillActive checks it (false
    // keeps the user on it); OnApply saves it (false refuses: the sheet stays open); OnReset is
    // Cancel's.
    virtual bool OnSetActive();
    virtual bool OnKillActive();
    virtual bool OnApply();
    virtual void OnReset();

protected:
    virtual bool OnInitDialog();
    virtual void DoDataExchange(DataExchange& exchange);

private:
    friend class PropertySheet;

    DialogTemplate template_;
    PropertySheet* sheet_ = nullptr;
    bool modified_ = false;
    bool initialized_ = false;
};

}  // namespace platform::ui
