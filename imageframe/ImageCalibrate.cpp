/*
 * Turns the real length of a drawn line into millimetres per pixel and stores that in the image.
 * m_dValue is kept in millimetres while the edit shows it in m_nUnit: ShowValue writes the text
 * and OnChangeValue reads it back. Two flags link them: m_bWriting marks text set by the dialog,
 * m_bTyped remembers that the user changed it. The image is not touched before OnOK, which divides
 * the length by the line's length in pixels.
 */
#include "imageframe/ImageCalibrate.h"

#include "imaging/AImage.h"
#include "imaging/MarkHolder.h"
#include "platform/Notice.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

#include <cmath>
#include <cstdio>

using platform::DialogControl;
using platform::DialogControlKind;
using platform::IDC_STATIC;

namespace {

constexpr double kMillimetresPerInch = 25.4;

// The number at the start of the text, as "%lf" reads it.
bool CalibrateReadNumber(const std::string& text, double& value)
{
    // Text after the number is ignored, so "12.5 mm" reads as 12.5. The finite test is needed
    // because "%lf" also accepts "inf" and "nan".
    return !text.empty() && std::sscanf(text.c_str(), "%lf", &value) == 1 && std::isfinite(value);
}

double CalibrateToMillimetres(double value, int unit)
{
    // 2.5 centimetres become 25 and 2 inches 50.8; with another unit the value is taken as
    // millimetres already.
    if (unit == CMarkHolder::kCentimetres)
        return value * 10;
    if (unit == CMarkHolder::kInches)
        return value * kMillimetresPerInch;
    return value;
}

}  // namespace

platform::DialogTemplate CImageCalibrate::Layout()
{
    platform::DialogTemplate layout;
    layout.id = IDD;
    layout.width = 200;
    layout.height = 110;
    layout.caption = "Distance calibration";
    layout.fontFace = "MS Sans Serif";
    layout.Add(IDC_MEASUREMENT, DialogControlKind::RadioButton, 7, 7, 186, 10, "for Image measurement",
               platform::ControlStyle::GroupStart);
    layout.Add(IDC_TRUE_SIZE, DialogControlKind::RadioButton, 7, 20, 186, 10, "for Monitor in 'true size' mode");
    layout.Add(IDC_STATIC, DialogControlKind::Label, 7, 40, 80, 9, "Set value:");
    layout.Add(IDC_VALUE, DialogControlKind::Edit, 95, 38, 98, 13);
    layout.Add(IDC_STATIC, DialogControlKind::Label, 7, 58, 80, 9, "Measurement units:");
    // The order of the items is fixed by the unit numbers: OnSelectUnits takes the index plus 1 as
    // the unit, and OnInitDialog goes the other way.
    layout.Add(IDC_UNITS, DialogControlKind::ComboBox, 95, 56, 98, 60, "", platform::ControlStyle::DropDownList)
        .items = {"millimeters", "centimeters", "inches"};
    layout.Add(platform::IDOK, DialogControlKind::Button, 86, 89, 50, 14, "OK", platform::ControlStyle::DefaultButton);
    layout.Add(platform::IDCANCEL, DialogControlKind::Button, 143, 89, 50, 14, "Cancel");
    return layout;
}

// A line known only in pixels starts with length 0 and millimetres as a provisional unit, and
// m_bNoUnit then holds OK back until a unit is chosen. The extents are taken without sign, so the
// direction of drawing does not matter.
CImageCalibrate::CImageCalibrate(double valueMm, int unit, int dx, int dy, AImage* image, bool allowTrueSize,
                                 QWidget* parent)
    : platform::ui::Dialog(Layout(), parent), m_dValue(unit == CMarkHolder::kPixels ? 0 : valueMm),
      m_nUnit(unit == CMarkHolder::kPixels ? CMarkHolder::kMillimetres : unit),
      m_nTarget(image != nullptr && image->spacingSource == 0 ? 0 : 1), m_nDx(std::abs(dx)), m_nDy(std::abs(dy)),
      m_pImage(image), m_bAllowTrueSize(allowTrueSize), m_bNoUnit(unit == CMarkHolder::kPixels)
{}

bool CImageCalibrate::OnInitDialog()
{
    platform::ui::Dialog::OnInitDialog();
    auto* trueSize = platform::GetDlgItemAs<QRadioButton>(*this, IDC_TRUE_SIZE);
    auto* measurement = platform::GetDlgItemAs<QRadioButton>(*this, IDC_MEASUREMENT);
    auto* units = platform::GetDlgItemAs<QComboBox>(*this, IDC_UNITS);
    auto* edit = platform::GetDlgItemAs<QLineEdit>(*this, IDC_VALUE);
    if (trueSize == nullptr || measurement == nullptr || units == nullptr || edit == nullptr)
        return true;
    (m_nTarget == 0 ? trueSize : measurement)->setChecked(true);
    trueSize->setEnabled(m_bAllowTrueSize);
    // Index -1 leaves the list without a choice, so the user has to pick a unit.
    units->setCurrentIndex(m_bNoUnit ? -1 : m_nUnit - 1);
    QObject::connect(edit, &QLineEdit::textChanged, this, [this] { OnChangeValue(); });
    // The activated signal comes from a user's choice only, not from setCurrentIndex.
    QObject::connect(units, &QComboBox::activated, this, [this] { OnSelectUnits(); });
    ShowValue(m_dValue);
    // The box may have held the text already (no change notice): its state is taken once more.
    m_bWriting = true;
    OnChangeValue();
    m_bWriting = false;
    edit->setFocus();
    // False, as in MFC, because the focus has been set here.
    return false;
}

void CImageCalibrate::ShowValue(double millimetres)
{
    auto* edit = platform::GetDlgItemAs<QLineEdit>(*this, IDC_VALUE);
    if (edit == nullptr)
        return;
    // Zero is written as a bare "0", which OnChangeValue refuses, so OK stays disabled until a
    // length is given.
    char text[64] = "0";
    if (millimetres != 0) {
        // 127 mm shows as "12.70" in centimetres, "5.00" in inches and "127.0" in millimetres.
        if (m_nUnit == CMarkHolder::kCentimetres)
            std::snprintf(text, sizeof text, "%.2f", millimetres / 10);
        else if (m_nUnit == CMarkHolder::kInches)
            std::snprintf(text, sizeof text, "%.2f", millimetres / kMillimetresPerInch);
        else
            std::snprintf(text, sizeof text, "%.1f", millimetres);
    }
    // setText calls OnChangeValue at once when the text changes; the flag keeps that from counting
    // as typing. The rounded text still becomes the new m_dValue: 12.34 mm is shown as "12.3" and
    // kept as 12.3.
    m_bWriting = true;
    edit->setText(text);
    m_bWriting = false;
}

void CImageCalibrate::OnChangeValue()
{
    const auto* edit = platform::GetDlgItemAs<QLineEdit>(*this, IDC_VALUE);
    QWidget* ok = Item(platform::IDOK);
    if (edit == nullptr || ok == nullptr)
        return;
    double value = 0;
    // A length, never a negative one: the spacing would turn the image's measurements negative.
    if (CalibrateReadNumber(edit->text().toStdString(), value) && value > kMinValue) {
        // The limit was compared before this conversion, so it is in the shown unit: 0.05 inches
        // is already 1.27 mm.
        m_dValue = CalibrateToMillimetres(value, m_nUnit);
        ok->setEnabled(true);
        if (!m_bWriting)
            m_bTyped = true;
    } else {
        // The last good m_dValue stays while the text is unusable.
        ok->setEnabled(false);
    }
}

void CImageCalibrate::OnSelectUnits()
{
    const auto* units = platform::GetDlgItemAs<QComboBox>(*this, IDC_UNITS);
    if (units == nullptr || units->currentIndex() < 0)
        return;
    m_nUnit = units->currentIndex() + 1;
    m_bNoUnit = false;
    // A typed number keeps its digits and changes its meaning: 10 typed under millimetres stays 10
    // when centimetres are chosen, and OnOK then reads it as 100 mm. A number the user did not
    // type is converted instead.
    if (!m_bTyped)
        ShowValue(m_dValue);
}

double CImageCalibrate::ShownLength(double rowSpacing, double columnSpacing) const
{
    // With both spacings 0.5, an extent of 30 by 40 pixels gives 15 and 20 mm, so 25 mm.
    const double dx = m_nDx * columnSpacing;
    const double dy = m_nDy * rowSpacing;
    return std::sqrt(dx * dx + dy * dy);
}

void CImageCalibrate::OnImageMeasurement()
{
    // Only the choice is noted here; the text is replaced by the length under this purpose's
    // spacing, even if one was typed.
    m_nTarget = 1;
    if (m_pImage != nullptr)
        ShowValue(ShownLength(m_pImage->xspacing, m_pImage->yspacing));
}

void CImageCalibrate::OnMonitorTrueSize()
{
    m_nTarget = 0;
    if (m_pImage != nullptr)
        ShowValue(ShownLength(m_pImage->calibratedXSpacing, m_pImage->calibratedYSpacing));
}

void CImageCalibrate::OnCommand(int id)
{
    if (id == IDC_MEASUREMENT)
        OnImageMeasurement();
    else if (id == IDC_TRUE_SIZE)
        OnMonitorTrueSize();
}

void CImageCalibrate::OnOK()
{
    if (m_bNoUnit) {
        platform::MessageBox("Please enter measurement units!", "Units not specified",
                             platform::MB_OK | platform::MB_ICONERROR);
        return;
    }
    // Reads the text again in the present unit, since OnSelectUnits leaves m_dValue alone after
    // typing.
    if (m_bTyped)
        OnChangeValue();
    const auto* edit = platform::GetDlgItemAs<QLineEdit>(*this, IDC_VALUE);
    double shown = 0;
    // Unusable text keeps the dialog open, without a message.
    if (edit == nullptr || !CalibrateReadNumber(edit->text().toStdString(), shown) || shown <= kMinValue)
        return;
    // The casts come before the products, so large extents cannot overflow int.
    const double pixels = std::sqrt(static_cast<double>(m_nDx) * m_nDx + static_cast<double>(m_nDy) * m_nDy);
    // With no image or a line of no length nothing is stored, which also avoids a division by
    // zero; the dialog still ends with OK.
    if (m_pImage != nullptr && pixels > 0) {
        if (CMarkHolder* holder = m_pImage->GetCurrentMarkHolder())
            holder->lengthUnit = m_nUnit;
        // 50 mm over 300 by 400 pixels is 50 / 500 = 0.1 mm per pixel, used for both directions.
        const double spacing = m_dValue / pixels;
        if (m_nTarget == 0) {
            m_pImage->calibratedXSpacing = spacing;
            m_pImage->calibratedYSpacing = spacing;
        } else {
            m_pImage->xspacing = spacing;
            m_pImage->yspacing = spacing;
            // Calibrating for measurement replaces the file spacing too, while the true-size
            // choice leaves both of these pairs alone.
            m_pImage->fileXSpacing = spacing;
            m_pImage->fileYSpacing = spacing;
        }
        m_pImage->spacingSource = m_nTarget;
    }
    EndDialog(platform::IDOK);
}
