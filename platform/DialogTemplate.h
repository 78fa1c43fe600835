#pragma once
// Dialogs described as templates: a size and a list of controls, each with its id, kind,
// rectangle in dialog units and text. One helper places the Qt widgets of a template on a
// widget and finds them again by id, so that the code of a dialog speaks in control ids.
//
// Dialog units follow the dialog's font: a horizontal unit is a quarter of the font's average
// letter width, a vertical unit an eighth of its line height. A template names no font; the
// widget's own font (the platform's default dialog font unless the caller set another) is used.

#include <QRect>

#include <string>
#include <vector>

class QFontMetrics;
class QWidget;

namespace platform {

// Static texts and group boxes that nobody looks up carry this id.
inline constexpr int IDC_STATIC = -1;

enum class DialogControlKind {
    Label,          // QLabel
    Button,         // QPushButton
    GroupBox,       // QGroupBox (drawn behind the controls placed in it)
    Edit,           // QLineEdit
    MultiLineEdit,  // QPlainTextEdit
    ListView,       // QTableView (report view: the caller gives it a model)
    CheckBox,       // QCheckBox
    Slider,         // QSlider, horizontal
    ComboBox,       // QComboBox with an edit field (readOnly: a drop-down list without one)
    ProgressBar,    // QProgressBar
    UpDown,         // QSpinBox without an edit field of its own (the arrows beside a buddy edit)
};

struct DialogControl {
    int id = IDC_STATIC;
    DialogControlKind kind = DialogControlKind::Label;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    std::string text;
    bool hidden = false;
    bool readOnly = false;
};

struct DialogTemplate {
    int id = 0;
    int width = 0;
    int height = 0;
    std::vector<DialogControl> controls;
};

// A rectangle in dialog units of the font, in pixels.
QRect DialogUnitsToPixels(const QFontMetrics& metrics, const QRect& units);

// Places the template's controls on `dialog` in the template's order and gives the widget the
// template's size as its minimum and current size. Returns false (and places nothing) for a
// template without controls or with an id used twice.
bool BuildDialogFromTemplate(QWidget& dialog, const DialogTemplate& dialogTemplate);

// The control of that id placed by BuildDialogFromTemplate, or null.
QWidget* GetDlgItem(const QWidget& dialog, int id);
template <class T>
T* GetDlgItemAs(const QWidget& dialog, int id)
{
    return dynamic_cast<T*>(GetDlgItem(dialog, id));
}

}  // namespace platform
