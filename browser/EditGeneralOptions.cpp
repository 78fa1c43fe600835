/*
 * Shows general settings on a property page and writes them back to the shared gDataFromINI
 * object. OnInitDialog copies the settings into the controls, and OnApply copies them back after
 * checking the one free-text field, the download warning size. That size and its check box share a
 * single setting, in which a negative number means that the warning is off.
 */
#include "browser/EditGeneralOptions.h"

#include "browser/OptionPageControls.h"
#include "config/DataFromINI.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "platform/Notice.h"

#include <QAbstractButton>
#include <QLineEdit>

#include <charconv>
#include <climits>
#include <cmath>
#include <exception>

using platform::DialogControlKind;

platform::DialogTemplate EditGeneralOptions::Layout()
{
    platform::DialogTemplate t;
    t.id = IDD;
    t.width = 260;
    t.height = 180;
    t.caption = "General";
    t.fontFace = "MS Sans Serif";
    t.Add(IDC_HAVENT_SEEN, DialogControlKind::CheckBox, 7, 7, 246, 10, "Show \"Some series haven't seen\" warning");
    t.Add(IDC_WARN_LARGE, DialogControlKind::CheckBox, 7, 23, 170, 10, "Warn about downloading for images more than");
    t.Add(IDC_WARN_SIZE, DialogControlKind::Edit, 19, 36, 40, 13);
    t.Add(platform::IDC_STATIC, DialogControlKind::Label, 63, 38, 80, 9, "MB total size");
    t.Add(IDC_AUTO_LINK, DialogControlKind::CheckBox, 7, 55, 246, 10, "Apply Auto Link when study is opened");
    t.Add(IDC_AUTO_CLOSE, DialogControlKind::CheckBox, 7, 69, 246, 10, "Auto close studies");
    t.Add(IDC_AUTO_HIDE, DialogControlKind::CheckBox, 7, 83, 246, 10, "Auto-hide Study List");
    t.Add(platform::IDC_STATIC, DialogControlKind::Label, 7, 101, 90, 9, "Default Mag Glass value:");
    optionpages::AddNumberBox(t, IDC_MAG_VALUE, IDC_MAG_SPIN, 100, 99, 24);
    t.Add(IDC_ADVANCED_SCROLL, DialogControlKind::CheckBox, 7, 119, 246, 10,
          "Advanced image scrolling for multiframe series");
    t.Add(IDC_SEQUENTIAL_NUMBERS, DialogControlKind::CheckBox, 7, 133, 246, 10, "Sequential series numbering");
    t.Add(IDC_US_FIRST, DialogControlKind::CheckBox, 7, 147, 246, 10, "Show ultrasound static images first");
    return t;
}

// The base constructor gets the layout first, so Item can already find the controls here. The
// magnifier box is not in this list because OnInitDialog gives it its own callback for marking the
// page modified.
EditGeneralOptions::EditGeneralOptions() : platform::ui::PropertyPage(Layout())
{
    optionpages::MarkModifiedOnClick(*this, {IDC_HAVENT_SEEN, IDC_WARN_LARGE, IDC_AUTO_LINK, IDC_AUTO_CLOSE});
    // toggled also fires when code changes the tick, but not when setChecked leaves it as it was,
    // which is why OnInitDialog sets the size box's enabled state itself.
    if (auto* warn = qobject_cast<QAbstractButton*>(Item(IDC_WARN_LARGE)))
        QObject::connect(warn, &QAbstractButton::toggled, this, [this](bool on) {
            if (QWidget* box = Item(IDC_WARN_SIZE))
                box->setEnabled(on);
        });
}

// Has three outcomes: nullopt when the text isn't a number, 0 when it is a number but not a usable
// size, otherwise the size. OnApply uses the difference to choose its message. "12" gives 12 and
// "1e2" gives 100; "2.5" and "-3" give 0; "12 MB" gives nullopt.
std::optional<int> EditGeneralOptions::ParseWarningSize(const std::string& text)
{
    const std::string trimmed = Trim(text);
    double value = 0;
    const char* end = trimmed.data() + trimmed.size();
    const auto [stop, error] = std::from_chars(trimmed.data(), end, value);
    // The whole text must be consumed, so trailing characters count as invalid. An out-of-range
    // number such as "1e999" passes this test, because it is well formed, and becomes 0 below.
    if (trimmed.empty() || error == std::errc::invalid_argument || stop != end)
        return std::nullopt;
    // The upper bound has to be checked before the cast, since converting a double that doesn't
    // fit into an int is undefined behaviour. from_chars also accepts "inf" and "nan", which
    // isfinite turns away.
    if (error != std::errc() || !std::isfinite(value) || value <= 0 || value != std::floor(value) ||
        value > static_cast<double>(INT_MAX))
        return 0;
    return static_cast<int>(value);
}

bool EditGeneralOptions::OnInitDialog()
{
    try {
        const CDataFromINI& d = *gDataFromINI;
        optionpages::SetChecked(*this, IDC_HAVENT_SEEN, d.HaventSeenSeriesWarning);
        const int size = d.LargeImagesDownloadingWarning;
        optionpages::SetChecked(*this, IDC_WARN_LARGE, size >= 0);
        if (auto* box = qobject_cast<QLineEdit*>(Item(IDC_WARN_SIZE))) {
            // With the warning off there is no size to show, so 10 is put in as a proposal that is
            // ready once the user ticks the box.
            box->setText(size >= 0 ? QString::number(size) : QStringLiteral("10"));
            box->setEnabled(size >= 0);
        }
        optionpages::SetChecked(*this, IDC_AUTO_LINK, d.ApplyAutoLink);
        optionpages::SetChecked(*this, IDC_AUTO_CLOSE, d.AutoCloseStudies);
        // Hidden in CDMode but still ticked from the setting, so OnApply reads the same value back
        // and the setting survives.
        if (QWidget* autoClose = Item(IDC_AUTO_CLOSE))
            autoClose->setVisible(!d.CDMode);
        optionpages::SetChecked(*this, IDC_AUTO_HIDE, d.AutoHideStudyList);
        // Limits the value to 1 to 8 and marks the page modified through the callback.
        optionpages::SetUpNumberBox(*this, IDC_MAG_VALUE, IDC_MAG_SPIN, 1, 8, d.DefaultMagGlassValue,
                                    [this] { SetModified(true); });
        optionpages::SetChecked(*this, IDC_ADVANCED_SCROLL, d.MultiframeAdvancedScroll);
        optionpages::SetChecked(*this, IDC_SEQUENTIAL_NUMBERS, d.SequentialSeriesNumbering);
        optionpages::SetChecked(*this, IDC_US_FIRST, d.AdvancedUSSorting);
    } catch (const std::exception& e) {
        VQ_LOG(LOG_INFORMATION, "Exception in EditGeneralOptions::OnInitDialog: %s", e.what());
    }
    return true;
}

bool EditGeneralOptions::OnApply()
{
    try {
        CDataFromINI& d = *gDataFromINI;
        // Stays -1, the "off" value, when the box is unticked; the size text is then not parsed,
        // so bad text in a disabled field can't block Apply.
        int size = -1;
        if (optionpages::IsChecked(*this, IDC_WARN_LARGE)) {
            const auto* box = qobject_cast<const QLineEdit*>(Item(IDC_WARN_SIZE));
            const std::optional<int> parsed = ParseWarningSize(box != nullptr ? box->text().toStdString() : "");
            // This check comes before the first write to d, so a refused size leaves every setting
            // as it was. The page reports failure by returning false.
            if (!parsed || *parsed == 0) {
                platform::MessageBox(parsed ? kSizeNotPositive : kInvalidSize, "Error",
                                     platform::MB_OK | platform::MB_ICONERROR);
                return false;
            }
            size = *parsed;
        }
        d.LargeImagesDownloadingWarning = size;
        d.HaventSeenSeriesWarning = optionpages::IsChecked(*this, IDC_HAVENT_SEEN);
        d.ApplyAutoLink = optionpages::IsChecked(*this, IDC_AUTO_LINK);
        d.AutoCloseStudies = optionpages::IsChecked(*this, IDC_AUTO_CLOSE);
        d.AutoHideStudyList = optionpages::IsChecked(*this, IDC_AUTO_HIDE);
        d.DefaultMagGlassValue = optionpages::NumberBoxValue(*this, IDC_MAG_SPIN, d.DefaultMagGlassValue);
        d.MultiframeAdvancedScroll = optionpages::IsChecked(*this, IDC_ADVANCED_SCROLL);
        d.SequentialSeriesNumbering = optionpages::IsChecked(*this, IDC_SEQUENTIAL_NUMBERS);
        d.AdvancedUSSorting = optionpages::IsChecked(*this, IDC_US_FIRST);
        // Set on each successful pass, whether or not a value differs from before.
        d.ProfileChanged = true;
        return platform::ui::PropertyPage::OnApply();
    } catch (const std::exception& e) {
        VQ_LOG(LOG_INFORMATION, "Exception in EditGeneralOptions::OnApply: %s", e.what());
        // Settings assigned before the exception keep their new values; nothing is rolled back.
        return false;
    }
}
