#pragma once
// CEditFilterOptions: "Patient filter", which local/remote states the patient list shows. OK
// rebuilds the flags from the four boxes alone (the image-count bit of the default goes).

#include "platform/ui/Dialog.h"

class CEditFilterOptions : public platform::ui::Dialog {
public:
    static constexpr int IDD = 311;
    static constexpr int kRemote = 1200;  // bit 0x01
    static constexpr int kLocal = 1197;   // bit 0x02
    static constexpr int kViewed = 1198;  // bit 0x04
    static constexpr int kDone = 1199;    // bit 0x08, shown but locked

    explicit CEditFilterOptions(QWidget* parent = nullptr);

    int m_filterFlags = 0x10F;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
};
