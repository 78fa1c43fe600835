#pragma once
// A property sheet: tabs of property pages over OK, Cancel and Apply, run like a dialog (DoModal,
// the script hook). OK checks the active page and applies every page that was shown; a page that
// refuses keeps the sheet open on it. Apply does the same without closing and is enabled while
// some page is modified.

#include "platform/ui/Dialog.h"

#include <memory>
#include <string>

class QPushButton;
class QTabWidget;

namespace platform::ui {

class PropertyPage;

inline constexpr int ID_APPLY_NOW = 0x3021;

class PropertySheet : public Dialog {
public:
    // `id` plays the template id for the script hook.
    PropertySheet(int id, const std::string& caption, QWidget* parent = nullptr);
    ~PropertySheet() override;

    // The sheet takes the page (Qt's parent of it from here on).
    PropertyPage& AddPage(std::unique_ptr<PropertyPage> page);
    int PageCount() const;
    PropertyPage* Page(int index) const;
    int ActiveIndex() const;
    // Leaves the active page (which may refuse) and shows page `index`; false when it stayed.
    bool SetActivePage(int index);

    // Applies the shown pages; false when one refused (it becomes the active page).
    bool Apply();

    void UpdateApplyButton();

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnCommand(int id) override;

private:
    void TabChanged(int index);

    QTabWidget* tabs_ = nullptr;
    QPushButton* apply_ = nullptr;
    int active_ = -1;
};

}  // namespace platform::ui
