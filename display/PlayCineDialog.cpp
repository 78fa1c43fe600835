/*
 * Builds two Qt dialogs from control tables: the player's modeless window, and the settings box
 * that edits one window's frame range and play mode. In the first, widget signals go straight to
 * the player's On... handlers, and the player's state comes back through ApplyState, ApplyStatus
 * and the small setters. Those setters must not look like user input, or the player would react to
 * its own updates. The settings box works on its own copy of the range, counted from 1, and writes
 * to the window only in Apply.
 */
#include "display/PlayCineDialog.h"

#include "display/AWindow.h"
#include "platform/DialogTemplate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>

#include <cstdlib>

using platform::DialogControl;
using platform::DialogControlKind;
using platform::DialogTemplate;
using platform::GetDlgItem;
using platform::GetDlgItemAs;
using platform::IDC_STATIC;

namespace cinepictures {

// An id without a case gives a fully transparent 16 by 16 icon, so a button keeps its text and
// shows no picture.
QIcon Icon(int id)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    switch (id) {
    case 281:  // stop: a square
        painter.setBrush(QColor(40, 40, 40));
        painter.drawRect(3, 3, 10, 10);
        break;
    case 282: {  // play: a triangle pointing right
        painter.setBrush(QColor(0, 128, 0));
        QPainterPath path;
        path.moveTo(4, 2);
        path.lineTo(13, 8);
        path.lineTo(4, 14);
        path.closeSubpath();
        painter.drawPath(path);
        break;
    }
    case 283:  // pause: two bars
        painter.setBrush(QColor(40, 40, 120));
        painter.drawRect(3, 3, 4, 10);
        painter.drawRect(9, 3, 4, 10);
        break;
    default: break;
    }
    return QIcon(pixmap);
}

// Antialiasing stays off on purpose: blended edge pixels would be a mix of red and black, would
// fail the exact comparison with pure red below, and would stay behind as a reddish fringe.
QPixmap WarningBitmap()
{
    // Drawn on red, then red becomes the transparent colour, as the image list does with it.
    QImage picture(25, 23, QImage::Format_ARGB32);
    picture.fill(QColor(255, 0, 0));
    QPainter painter(&picture);
    QPainterPath triangle;
    triangle.moveTo(12.5, 1);
    triangle.lineTo(24, 22);
    triangle.lineTo(1, 22);
    triangle.closeSubpath();
    painter.setPen(QColor(0, 0, 0));
    painter.setBrush(QColor(255, 220, 0));
    painter.drawPath(triangle);
    painter.fillRect(11, 7, 3, 9, QColor(0, 0, 0));
    painter.fillRect(11, 18, 3, 2, QColor(0, 0, 0));
    // Painting has to be finished before the pixels are read and changed directly.
    painter.end();
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (picture.pixel(x, y) == qRgb(255, 0, 0))
                picture.setPixel(x, y, qRgba(0, 0, 0, 0));
    return QPixmap::fromImage(picture);
}

}  // namespace cinepictures

namespace {

using namespace cinedlg;

// The ids and kinds here must agree with the lookups in the constructor and the setters, which ask
// for a widget class by id and skip whatever they do not find. The captions share IDC_STATIC and
// so cannot be addressed one by one; the empty labels get their text from ApplyStatus.
DialogTemplate PlayCineTemplate()
{
    DialogTemplate t;
    t.id = kDialogId;
    t.width = 226;
    t.height = 118;
    t.controls = {
        {IDC_PLAY, DialogControlKind::CheckBox, 7, 7, 44, 14, "Play"},
        {IDC_PAUSE, DialogControlKind::CheckBox, 54, 7, 44, 14, "Pause"},
        {IDC_STOP, DialogControlKind::Button, 101, 7, 44, 14, "Stop"},
        {IDC_SETTINGS, DialogControlKind::Button, 169, 7, 50, 14, "Settings"},
        {IDC_RATE_SLIDER, DialogControlKind::Slider, 7, 28, 140, 14, ""},
        {IDC_RATE_COMBO, DialogControlKind::ComboBox, 152, 28, 67, 14, ""},
        {IDC_STATIC, DialogControlKind::Label, 7, 48, 24, 8, "Start:"},
        {IDC_START_FRAME, DialogControlKind::Label, 32, 48, 24, 8, ""},
        {IDC_STATIC, DialogControlKind::Label, 60, 48, 20, 8, "End:"},
        {IDC_END_FRAME, DialogControlKind::Label, 81, 48, 24, 8, ""},
        {IDC_MODE, DialogControlKind::Label, 110, 48, 109, 8, ""},
        {IDC_RATE_TEXT, DialogControlKind::Label, 7, 60, 212, 8, ""},
        {IDC_BUFFERING, DialogControlKind::Label, 40, 76, 60, 8, "Buffering...", true},
        {IDC_PROGRESS, DialogControlKind::ProgressBar, 104, 75, 115, 10, "", true},
        {IDC_PAUSE_ALL, DialogControlKind::CheckBox, 7, 97, 60, 14, "Pause All"},
        {IDC_STOP_ALL, DialogControlKind::Button, 70, 97, 50, 14, "Stop All"},
    };
    return t;
}

}  // namespace

// The dialog window: Esc destroys it (through the player), as closing it does.
class PlayCineCtrl::Dlg::Widget_ : public QDialog {
public:
    explicit Widget_(PlayCineCtrl& player) : QDialog(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint), player_(player) {}

protected:
    // Destruction waits for the next turn of the event loop, because DestroyDialog called here
    // would delete this widget while its own method is still running. The lambda holds the
    // player's address, not this, since the widget may already be gone when it runs; the player
    // must still exist then.
    void reject() override
    {
        hide();
        PlayCineCtrl* player = &player_;
        QTimer::singleShot(0, [player] { player->DestroyDialog(); });
    }

private:
    PlayCineCtrl& player_;
};

// Every lookup is tested, so a control left out of the template just stays unwired. The
// connections use the dialog as context and end with it, which matters because the lambdas capture
// this.
PlayCineCtrl::Dlg::Dlg(PlayCineCtrl& player) : player_(player), dialog_(std::make_unique<Widget_>(player))
{
    QDialog& d = *dialog_;
    d.setWindowTitle(QStringLiteral("Play Cine"));
    platform::BuildDialogFromTemplate(d, PlayCineTemplate());
    if (auto* play = GetDlgItemAs<QCheckBox>(d, IDC_PLAY)) {
        play->setIcon(cinepictures::Icon(282));
        // The check boxes use clicked, not toggled: setChecked from ApplyState does not emit
        // clicked, so showing a state never triggers a command.
        QObject::connect(play, &QCheckBox::clicked, &d, [this] { player_.OnPlay(); });
    }
    if (auto* pause = GetDlgItemAs<QCheckBox>(d, IDC_PAUSE)) {
        pause->setIcon(cinepictures::Icon(283));
        QObject::connect(pause, &QCheckBox::clicked, &d, [this] { player_.OnPause(); });
    }
    if (auto* stop = GetDlgItemAs<QPushButton>(d, IDC_STOP)) {
        stop->setIcon(cinepictures::Icon(281));
        QObject::connect(stop, &QPushButton::clicked, &d, [this] { player_.OnStop(); });
    }
    if (auto* pauseAll = GetDlgItemAs<QCheckBox>(d, IDC_PAUSE_ALL))
        QObject::connect(pauseAll, &QCheckBox::clicked, &d, [this] { player_.OnPauseAll(); });
    if (auto* stopAll = GetDlgItemAs<QPushButton>(d, IDC_STOP_ALL))
        QObject::connect(stopAll, &QPushButton::clicked, &d, [this] { player_.OnStopAll(); });
    if (auto* settings = GetDlgItemAs<QPushButton>(d, IDC_SETTINGS))
        QObject::connect(settings, &QPushButton::clicked, &d, [this] { player_.OnSettings(); });
    if (auto* slider = GetDlgItemAs<QSlider>(d, IDC_RATE_SLIDER)) {
        // The range is set before valueChanged is connected. Raising the minimum to 10 moves a
        // slider that stands at 0 and emits the signal, which would otherwise call OnHScroll from
        // inside this constructor.
        slider->setRange(10, 1000);
        slider->setTickInterval(1);
        slider->setSingleStep(1);
        slider->setPageStep(100);
        QObject::connect(slider, &QSlider::valueChanged, &d, [this] { player_.OnHScroll(); });
    }
    if (auto* combo = GetDlgItemAs<QComboBox>(d, IDC_RATE_COMBO)) {
        // activated comes only from a choice by the user, not from filling the list or setting the
        // text in code.
        QObject::connect(combo, &QComboBox::activated, &d, [this] { player_.OnSelchangeFrameRatePreset(); });
        // Only an editable combo box has a line edit. editingFinished fires on Enter as well as on
        // loss of focus, so both ways take over a typed rate.
        if (QLineEdit* edit = combo->lineEdit())
            QObject::connect(edit, &QLineEdit::editingFinished, &d, [this] { player_.OnKillfocusFrameRatePreset(); });
    }
    // The warning picture: 30 pixels left of and 7 above the "Buffering..." label.
    warning_ = new QLabel(&d);
    warning_->setPixmap(cinepictures::WarningBitmap());
    warning_->resize(25, 23);
    if (QWidget* buffering = GetDlgItem(d, IDC_BUFFERING))
        warning_->move(buffering->x() - 30, buffering->y() - 7);
    warning_->hide();
    // The timer belongs to the dialog and goes with it. It starts here rather than in ShowDialog,
    // so it also ticks while the dialog is hidden.
    refresh_ = new QTimer(&d);
    QObject::connect(refresh_, &QTimer::timeout, &d, [this] { player_.UpdateControls(); });
    refresh_->start(kRefreshPeriodMs);
}

PlayCineCtrl::Dlg::~Dlg() = default;

QWidget* PlayCineCtrl::Dlg::Control(int id) const
{
    return GetDlgItem(*dialog_, id);
}

// Takes half the current size off the global cursor position: with the cursor at x = 1000 and a
// width of 400, the left edge lands at 800. Screen coordinates fit because the dialog has no
// parent.
void PlayCineCtrl::Dlg::CentreOnCursor()
{
    const QPoint cursor = QCursor::pos();
    dialog_->move(cursor.x() - dialog_->width() / 2, cursor.y() - dialog_->height() / 2);
}

void PlayCineCtrl::Dlg::ShowDialog()
{
    dialog_->show();
}

void PlayCineCtrl::Dlg::ClearPresets()
{
    if (auto* combo = GetDlgItemAs<QComboBox>(*dialog_, IDC_RATE_COMBO)) {
        const QSignalBlocker blocker(combo);
        combo->clear();
    }
}

// Replaces the list but keeps the rate in the edit field. The text has to be saved first, because
// clear() empties it and the first added item would then become the current one.
void PlayCineCtrl::Dlg::SetPresets(const std::vector<std::string>& texts)
{
    auto* combo = GetDlgItemAs<QComboBox>(*dialog_, IDC_RATE_COMBO);
    if (combo == nullptr)
        return;
    const QSignalBlocker blocker(combo);
    const QString text = combo->currentText();
    combo->clear();
    for (const std::string& item : texts)
        combo->addItem(QString::fromStdString(item));
    combo->setEditText(text);
}

std::string PlayCineCtrl::Dlg::SelectedPresetText() const
{
    const auto* combo = GetDlgItemAs<QComboBox>(*dialog_, IDC_RATE_COMBO);
    return combo != nullptr ? combo->currentText().toStdString() : std::string();
}

// Changes only the edit field; the selected list entry and the list itself stay as they are.
void PlayCineCtrl::Dlg::SetRateText(const std::string& text)
{
    if (auto* combo = GetDlgItemAs<QComboBox>(*dialog_, IDC_RATE_COMBO)) {
        const QSignalBlocker blocker(combo);
        combo->setEditText(QString::fromStdString(text));
    }
}

// In an editable combo box currentText is the edit field's content, and picking an entry copies it
// there, so one read serves both a chosen preset and a typed rate.
std::string PlayCineCtrl::Dlg::RateText() const
{
    return SelectedPresetText();
}

// Without the blocker, valueChanged would reach OnHScroll and the player would take its own update
// for a move by the user. The slider limits the value to its range, so 5 becomes 10.
void PlayCineCtrl::Dlg::SetSliderPosition(int position)
{
    if (auto* slider = GetDlgItemAs<QSlider>(*dialog_, IDC_RATE_SLIDER)) {
        const QSignalBlocker blocker(slider);
        slider->setValue(position);
    }
}

// The 0 for a missing slider lies outside the slider's range of 10 to 1000, so it cannot be
// mistaken for a real position.
int PlayCineCtrl::Dlg::SliderPosition() const
{
    const auto* slider = GetDlgItemAs<QSlider>(*dialog_, IDC_RATE_SLIDER);
    return slider != nullptr ? slider->value() : 0;
}

bool PlayCineCtrl::Dlg::PauseAllTicked() const
{
    const auto* box = GetDlgItemAs<QCheckBox>(*dialog_, IDC_PAUSE_ALL);
    return box != nullptr && box->isChecked();
}

void PlayCineCtrl::Dlg::ApplyState(const CineDialogState& state)
{
    QDialog& d = *dialog_;
    const auto setCheck = [&d](int id, bool checked) {
        if (auto* box = GetDlgItemAs<QCheckBox>(d, id))
            box->setChecked(checked);
    };
    const auto enable = [&d](int id, bool enabled) {
        if (QWidget* control = GetDlgItem(d, id))
            control->setEnabled(enabled);
    };
    setCheck(IDC_PLAY, state.play);
    setCheck(IDC_PAUSE, state.pause);
    for (const int id : {IDC_PLAY, IDC_PAUSE, IDC_STOP, IDC_RATE_SLIDER, IDC_RATE_COMBO})
        enable(id, state.windowEnabled);
    // Settings needs both flags, while the two "All" buttons depend on allEnabled alone and can
    // stay usable when the current window's controls are grey.
    enable(IDC_SETTINGS, state.windowEnabled && state.settingsEnabled);
    enable(IDC_PAUSE_ALL, state.allEnabled);
    enable(IDC_STOP_ALL, state.allEnabled);
    // The tick is only ever removed here, never set: it comes from the user's click, and
    // PauseAllTicked reads it back from the box itself.
    if (!state.pauseAllTicked)
        setCheck(IDC_PAUSE_ALL, false);
}

void PlayCineCtrl::Dlg::ApplyStatus(const CineStatusTexts& status)
{
    QDialog& d = *dialog_;
    const auto setText = [&d](int id, const std::string& text) {
        if (auto* label = GetDlgItemAs<QLabel>(d, id))
            label->setText(QString::fromStdString(text));
    };
    setText(IDC_START_FRAME, status.start);
    setText(IDC_END_FRAME, status.end);
    setText(IDC_MODE, status.mode);
    setText(IDC_RATE_TEXT, status.rate);
    // One label carries both messages, so its size is set along with the text each time; the
    // longer sentence would be cut off at the width of 60.
    if (auto* buffering = GetDlgItemAs<QLabel>(d, IDC_BUFFERING)) {
        if (status.tooLarge) {
            buffering->setText(QStringLiteral("Series is too large to cache it completely."));
            buffering->resize(240, 16);
        } else {
            buffering->setText(QStringLiteral("Buffering..."));
            buffering->resize(60, 16);
        }
        buffering->setVisible(status.bufferingShown);
    }
    if (auto* progress = GetDlgItemAs<QProgressBar>(d, IDC_PROGRESS)) {
        // A negative maximum is raised to 0, which also keeps the upper bound of std::clamp from
        // falling below the lower one. QProgressBar ignores values beyond its range, so 12 of 10
        // is first cut to 10 and shows a full bar.
        progress->setRange(0, std::max(status.progressMaximum, 0));
        progress->setValue(std::clamp(status.progressValue, 0, std::max(status.progressMaximum, 0)));
        progress->setVisible(status.progressShown);
    }
    // Only a difference touches the picture, which spares a repaint on each call. While the dialog
    // is hidden isVisible is false, so a wanted warning is simply set again.
    if (warning_->isVisible() != status.warningShown) {
        warning_->setVisible(status.warningShown);
        d.update();
    }
}

// ---- "Cine Settings" ----------------------------------------------------------------------------------

namespace {

DialogTemplate CineSettingsTemplate()
{
    DialogTemplate t;
    t.id = CineSettingsDlg::kDialogId;
    t.width = 160;
    t.height = 86;
    t.controls = {
        {IDC_STATIC, DialogControlKind::Label, 7, 9, 50, 8, "Start frame:"},
        {CineSettingsDlg::IDC_START, DialogControlKind::Edit, 60, 7, 40, 12, ""},
        {CineSettingsDlg::IDC_START_SPIN, DialogControlKind::UpDown, 101, 7, 11, 12, ""},
        {IDC_STATIC, DialogControlKind::Label, 7, 25, 50, 8, "End frame:"},
        {CineSettingsDlg::IDC_END, DialogControlKind::Edit, 60, 23, 40, 12, ""},
        {CineSettingsDlg::IDC_END_SPIN, DialogControlKind::UpDown, 101, 23, 11, 12, ""},
        {IDC_STATIC, DialogControlKind::Label, 7, 41, 50, 8, "Play mode:"},
        {CineSettingsDlg::IDC_MODE, DialogControlKind::ComboBox, 60, 39, 93, 60, "", false, true},
        {CineSettingsDlg::IDOK, DialogControlKind::Button, 46, 65, 50, 14, "OK"},
        {CineSettingsDlg::IDCANCEL, DialogControlKind::Button, 103, 65, 50, 14, "Cancel"},
    };
    return t;
}

// Empty text, letters, a number too large for int or a missing field all leave ok false and give
// the fallback; " 12 " reads as 12.
int ReadInt(const QLineEdit* edit, int fallback)
{
    bool ok = false;
    const int value = edit != nullptr ? edit->text().trimmed().toInt(&ok) : 0;
    return ok ? value : fallback;
}

}  // namespace

CineSettingsDlg::CineSettingsDlg(AWindow* window, QWidget* parent) : QDialog(parent), window_(window)
{
    setWindowTitle(QStringLiteral("Cine Settings"));
    platform::BuildDialogFromTemplate(*this, CineSettingsTemplate());
    cells_ = window_ != nullptr ? window_->GetCellCount() : 0;
    // The window counts frames from 0 and the fields from 1: cineFirst 4 and cineLast 19 show as 5
    // and 20. Apply reverses this.
    start_ = window_ != nullptr ? window_->cineFirst + 1 : 1;
    end_ = window_ != nullptr ? window_->cineLast + 1 : 1;
    // The names are added in mode order, so the list index is the mode number itself; Mode() and
    // SetMode() rely on that.
    if (auto* mode = GetDlgItemAs<QComboBox>(*this, IDC_MODE)) {
        for (int i = 0; i < 4; ++i)
            mode->addItem(QString::fromLatin1(CineModeName(i)));
        mode->setCurrentIndex(window_ != nullptr ? std::clamp(window_->cineMode, 0, 3) : 2);
    }
    for (const int id : {IDC_START, IDC_END})
        if (QWidget* edit = GetDlgItem(*this, id))
            edit->installEventFilter(this);
    // Only the arrows of the spin box are used, so its own edit field is hidden. Its value means
    // nothing by itself; the handler takes the difference from the last one as the step, so going
    // from 7 to 8 adds 1 to the start frame.
    if (auto* spin = GetDlgItemAs<QSpinBox>(*this, IDC_START_SPIN)) {
        if (auto* own = spin->findChild<QLineEdit*>())
            own->hide();
        QObject::connect(spin, &QSpinBox::valueChanged, this, [this, spin](int value) {
            const int delta = value - startSpin_;
            startSpin_ = value;
            // Text typed but not yet taken over must count before the step is applied.
            ReadFields();
            // A refused step is undone in the spin box too, otherwise useless clicks would use up
            // its range. The blocker keeps this reset from calling the handler again.
            if (!SpinStart(delta)) {
                const QSignalBlocker blocker(spin);
                startSpin_ -= delta;
                spin->setValue(startSpin_);
            }
        });
    }
    if (auto* spin = GetDlgItemAs<QSpinBox>(*this, IDC_END_SPIN)) {
        if (auto* own = spin->findChild<QLineEdit*>())
            own->hide();
        QObject::connect(spin, &QSpinBox::valueChanged, this, [this, spin](int value) {
            const int delta = value - endSpin_;
            endSpin_ = value;
            ReadFields();
            if (!SpinEnd(delta)) {
                const QSignalBlocker blocker(spin);
                endSpin_ -= delta;
                spin->setValue(endSpin_);
            }
        });
    }
    if (auto* ok = GetDlgItemAs<QPushButton>(*this, IDOK)) {
        ok->setDefault(true);
        // Enter can press OK while a field still has the focus, so the checks made on leaving a
        // field are run here as well. With 20 cells, a start of 15 and an end of 10, the start
        // goes back to 1 and the end stays 10. accept() only closes the box; the window is
        // unchanged until Apply.
        QObject::connect(ok, &QPushButton::clicked, this, [this] {
            ReadFields();
            KillFocusStart();
            KillFocusEnd();
            accept();
        });
    }
    if (auto* cancel = GetDlgItemAs<QPushButton>(*this, IDCANCEL))
        QObject::connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    ShowFields();
}

int CineSettingsDlg::Mode() const
{
    const auto* mode = GetDlgItemAs<QComboBox>(*this, IDC_MODE);
    return mode != nullptr ? mode->currentIndex() : 2;
}

void CineSettingsDlg::SetMode(int mode)
{
    if (auto* combo = GetDlgItemAs<QComboBox>(*this, IDC_MODE))
        combo->setCurrentIndex(std::clamp(mode, 0, 3));
}

// A step out of range is refused, not cut to the limit, and false tells the caller to undo it.
// With start 4 and end 5, one step up is refused because the start must stay below the end.
bool CineSettingsDlg::SpinStart(int delta)
{
    const int wanted = start_ + delta;
    if (wanted < 1 || wanted > end_ - 1)
        return false;
    start_ = wanted;
    ShowFields();
    return true;
}

// Mirrors SpinStart with the cell count as the upper limit: at 20 of 20 a step up is refused, and
// so is a step down that would reach the start frame.
bool CineSettingsDlg::SpinEnd(int delta)
{
    const int wanted = end_ + delta;
    if (wanted <= start_ || wanted > cells_)
        return false;
    end_ = wanted;
    ShowFields();
    return true;
}

// A start below 1, or not below the end, falls back to 1 instead of the nearest allowed value.
void CineSettingsDlg::KillFocusStart()
{
    ReadFields();
    if (!(1 <= start_ && start_ < end_))
        start_ = 1;
    ShowFields();
}

// An end beyond the last cell, or not above the start, becomes the cell count: with 20 cells and a
// start of 5, both 35 and 3 turn into 20.
void CineSettingsDlg::KillFocusEnd()
{
    ReadFields();
    if (!(start_ < end_ && end_ <= cells_))
        end_ = cells_;
    ShowFields();
}

// Uses the numbers last read from the fields and does not read them again, so it belongs after OK,
// which has read them. 5 and 20 are stored as 4 and 19.
void CineSettingsDlg::Apply()
{
    if (window_ == nullptr)
        return;
    window_->cineFirst = start_ - 1;
    window_->cineLast = end_ - 1;
    window_->cineMode = Mode();
}

// The event is passed on after the check, because the edit field needs its own FocusOut handling.
// Switching to another program's window also takes the focus away and runs the check.
bool CineSettingsDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut) {
        if (watched == GetDlgItem(*this, IDC_START))
            KillFocusStart();
        else if (watched == GetDlgItem(*this, IDC_END))
            KillFocusEnd();
    }
    return QDialog::eventFilter(watched, event);
}

// Each field falls back to its own last number, so unreadable text in one does not disturb the
// other. Limits are not checked here; that is left to the callers.
void CineSettingsDlg::ReadFields()
{
    start_ = ReadInt(GetDlgItemAs<QLineEdit>(*this, IDC_START), start_);
    end_ = ReadInt(GetDlgItemAs<QLineEdit>(*this, IDC_END), end_);
}

// Writing both numbers back also replaces unreadable text with the value still in force.
void CineSettingsDlg::ShowFields()
{
    if (auto* edit = GetDlgItemAs<QLineEdit>(*this, IDC_START))
        edit->setText(QString::number(start_));
    if (auto* edit = GetDlgItemAs<QLineEdit>(*this, IDC_END))
        edit->setText(QString::number(end_));
}
