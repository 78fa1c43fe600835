#pragma once
// Dialogs described as templates: a caption, a size, a font and a list of controls, each with
// its id, kind, rectangle in dialog units, text and style. One helper places the Qt widgets of a
// template on a widget and finds them again by id, so that the code of a dialog speaks in
// control ids.
//
// Dialog units. A template that names a font uses fixed base units for that font and point size
// (8 pt: 6 x 13 pixels at 96 dpi), scaled by the program's dpi, and the dialog gets the free
// font that stands in for the named one at that size: the layout is the same on every machine
// whatever fonts it has. A template that names no font measures the widget's own font instead
// (a horizontal unit is a quarter of its average letter width, a vertical unit an eighth of its
// line height).
//
// A single-line label whose text would be clipped in the substitute font is widened to its text
// (nothing else moves); word-wrapped labels and multi-line edits keep their rectangles.

#include <QColor>
#include <QRect>
#include <QSize>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QButtonGroup;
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
    Slider,         // QSlider, horizontal unless ControlStyle::Vertical
    ComboBox,       // QComboBox with an edit field (readOnly or DropDownList: a drop-down list without one)
    ProgressBar,    // QProgressBar
    UpDown,         // QSpinBox without an edit field of its own (the arrows beside a buddy edit)
    RadioButton,    // QRadioButton; each run of radio buttons is one QButtonGroup (see GetRadioGroup)
    ListBox,        // QListWidget of the control's items
    TreeView,       // QTreeView (the caller gives it a model)
    DatePicker,     // QDateEdit with a calendar pop-up
    Picture,        // QLabel showing the bitmap of the control's resource id
    Custom,         // made by the build's factory (DialogBuildOptions::factory)
};

// Style flags of a control, combined with |.
namespace ControlStyle {
inline constexpr unsigned MultiLine = 1u << 0;           // label: word-wrapped; edit: several lines
inline constexpr unsigned Password = 1u << 1;            // edit: shows no characters
inline constexpr unsigned Number = 1u << 2;              // edit: takes digits only
inline constexpr unsigned DefaultButton = 1u << 3;       // button: pressed by Enter
inline constexpr unsigned GroupStart = 1u << 4;          // radio button: begins a new group
inline constexpr unsigned Sorted = 1u << 5;              // combo box, list box: items kept sorted
inline constexpr unsigned DropDownList = 1u << 6;        // combo box: no edit field
inline constexpr unsigned Disabled = 1u << 7;            // starts disabled
inline constexpr unsigned AlignCenter = 1u << 8;         // text centred
inline constexpr unsigned AlignRight = 1u << 9;          // text right-aligned
inline constexpr unsigned MultipleSelection = 1u << 10;  // list box: several rows selectable
inline constexpr unsigned Vertical = 1u << 11;           // slider, progress bar: vertical
}  // namespace ControlStyle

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
    unsigned style = 0;                       // ControlStyle flags
    std::vector<std::string> items{};         // combo box and list box entries of the template
    std::optional<QColor> textColor{};        // else the palette's
    std::optional<QColor> backgroundColor{};  // else the palette's
    int resource = 0;                         // Picture: the bitmap's resource id
    std::string className{};                  // Custom: what the factory makes
};

struct DialogTemplate {
    int id = 0;
    int width = 0;
    int height = 0;
    std::vector<DialogControl> controls;
    std::string caption{};
    std::string fontFace{};  // empty: the widget's own font sets the dialog units
    int pointSize = 8;

    // Appends a control in the resource form's order of fields and returns it for the rest.
    DialogControl& Add(int controlId, DialogControlKind kind, int x, int y, int width, int height,
                       std::string text = {}, unsigned style = 0)
    {
        DialogControl& control = controls.emplace_back();
        control.id = controlId;
        control.kind = kind;
        control.x = x;
        control.y = y;
        control.width = width;
        control.height = height;
        control.text = std::move(text);
        control.style = style;
        return control;
    }
};

// Makes the widget of a Custom control as a child of `dialog`; null places nothing.
using DialogControlFactory = std::function<QWidget*(QWidget& dialog, const DialogControl& control)>;

struct DialogBuildOptions {
    int dpi = 0;  // the program's dpi; 0 for ProgramDpi (platform/ui/Monitors.h)
    DialogControlFactory factory;
};

// The base units (pixels of 4 horizontal and 8 vertical dialog units) of a template font at 96 dpi.
QSize DialogBaseUnits(const std::string& fontFace, int pointSize);

// A rectangle in dialog units, in pixels: of the base units at 96 dpi scaled to `dpi`. Each edge
// is converted on its own, rounded to the nearest pixel, as the dialog manager maps rectangles.
QRect DialogUnitsToPixels(QSize baseUnits, int dpi, const QRect& units);

// A rectangle in dialog units of the font, in pixels (templates that name no font).
QRect DialogUnitsToPixels(const QFontMetrics& metrics, const QRect& units);

// Places the template's controls on `dialog` in the template's order, sets the template's caption
// and font, and gives the widget the template's size as its minimum and current size. Every
// control gets an accessible name (AccessibleNameFor). Returns false (and places nothing) for a
// template without controls, with an id used twice, or with a Custom control and no factory.
bool BuildDialogFromTemplate(QWidget& dialog, const DialogTemplate& dialogTemplate,
                             const DialogBuildOptions& options = {});

// The control of that id placed by BuildDialogFromTemplate, or null.
QWidget* GetDlgItem(const QWidget& dialog, int id);
template <class T>
T* GetDlgItemAs(const QWidget& dialog, int id)
{
    return dynamic_cast<T*>(GetDlgItem(dialog, id));
}

// Gives a widget that the caller placed itself an id that GetDlgItem finds.
void SetControlId(QWidget& widget, int id);

// The button group of the radio button `id` (its position in the run is its group id), or null.
QButtonGroup* GetRadioGroup(const QWidget& dialog, int id);

// Changes a control's text and background colour at run time (nullopt keeps the palette's).
// False when the dialog has no control of that id.
bool SetControlColors(const QWidget& dialog, int id, std::optional<QColor> text, std::optional<QColor> background);

// The height in pixels that `text` needs, word-wrapped at the width of the control's contents,
// in the control's font. The second form measures the control's own text.
int FitHeightToText(const QWidget& control, const std::string& text);
int FitHeightToText(const QWidget& control);

}  // namespace platform
