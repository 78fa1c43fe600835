#pragma once
// A dialog whose message text varies in length: at start (and whenever a derived dialog changed
// the text and asks again) the dialog grows or shrinks to the height the text needs, and the
// controls listed below the text move by the same amount. Progress dialogs and the password
// dialog are built on it.

#include "platform/ui/Dialog.h"

#include <vector>

class CResizableDlg : public platform::ui::Dialog {
public:
    // `textId`: the control whose text decides the height; `moveIds`: the controls below it.
    CResizableDlg(platform::DialogTemplate layout, int textId, std::vector<int> moveIds, QWidget* parent = nullptr,
                  platform::DialogBuildOptions options = {});

    // Fits the dialog to the text now; a missing text control changes nothing, missing listed
    // controls are skipped.
    void AdjustHeight();
    // What the text needs beyond the text control's present height (negative when less; 0
    // without a text control).
    int GetExtraHeight() const;

protected:
    bool OnInitDialog() override;

private:
    int m_nTextId;
    std::vector<int> m_moveIds;
};
