#pragma once
// "Distance calibration" (layout 286): the real length of a measured line and its unit, for image
// measurement or for the monitor's true-size mode. OK turns the length into the image's pixel
// spacing for the chosen purpose; the purpose is applied with the value, on OK only.

#include "platform/ui/Dialog.h"

#include <string>

class AImage;

class CImageCalibrate : public platform::ui::Dialog {
public:
    static constexpr int IDD = 286;
    static constexpr int IDC_TRUE_SIZE = 1370;
    static constexpr int IDC_MEASUREMENT = 1371;
    static constexpr int IDC_VALUE = 1099;
    static constexpr int IDC_UNITS = 1102;
    // The smallest length, in the shown unit, that calibrates anything.
    static constexpr double kMinValue = 0.05;

    // `valueMm`: the line's present length in millimetres; `unit`: the holder's unit (0: none
    // known yet); `dx`, `dy`: the line's extent in image pixels.
    CImageCalibrate(double valueMm, int unit, int dx, int dy, AImage* image, bool allowTrueSize,
                    QWidget* parent = nullptr);

    static platform::DialogTemplate Layout();

    void ShowValue(double millimetres);
    void OnChangeValue();
    void OnSelectUnits();
    void OnImageMeasurement();
    void OnMonitorTrueSize();

    double m_dValue;  // millimetres
    int m_nUnit;
    int m_nTarget;  // 0 true size, 1 image measurement

protected:
    bool OnInitDialog() override;
    void OnCommand(int id) override;
    void OnOK() override;

private:
    double ShownLength(double rowSpacing, double columnSpacing) const;

    int m_nDx;
    int m_nDy;
    AImage* m_pImage;  // not owned
    bool m_bAllowTrueSize;
    bool m_bNoUnit;
    bool m_bTyped = false;
    bool m_bWriting = false;
};
