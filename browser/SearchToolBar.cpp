/*
 * Builds the quick-search bar, turns its four texts into a query and reports user actions to the
 * frame. Init takes the rectangles from Places, makes the controls and stores the frame handle
 * that Enter, the buttons and painting use afterwards, so it has to run before the bar is of use.
 * Enter is posted, while button commands are sent and return once the frame has handled them. The
 * query code is static and works on plain strings, so the frame can call it without a bar.
 */
#include "browser/SearchToolBar.h"

#include "browser/BrowserMessages.h"
#include "browser/BrowserPictures.h"
#include "config/AppState.h"
#include "foundation/Log.h"
#include "foundation/PersonName.h"
#include "net/StudyPrefetch.h"
#include "platform/ui/EnterKeyEdit.h"
#include "platform/ui/Monitors.h"

#include <QCheckBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include <cmath>
#include <exception>

namespace {

constexpr platform::UINT kToolBarCommandMessage = 0x0111;  // WM_COMMAND

// One place of the bar: its width on one row and on two, before scaling, and which factor
// scales it besides s.
struct ToolBarPlace {
    int oneRow;
    int twoRows;
    char factor;  // 's' alone, 'a' s × a, 'b' s × b
};

// Entries 0 to 7 alternate label and field, so field i sits at 2 * i + 1. Places and Init both
// rely on these positions; a reordered table needs both changed with it.
constexpr ToolBarPlace kToolBarPlaces[CSearchToolBar::kPlaces] = {
    {95, 95, 's'}, {150, 200, 'b'}, {70, 95, 's'}, {135, 200, 'b'}, {45, 45, 's'},   {60, 100, 'a'},
    {40, 45, 's'}, {100, 100, 'a'}, {70, 70, 's'}, {100, 100, 's'}, {147, 170, 's'}, {170, 170, 's'},
};

// One row: the controls follow each other with this gap, on a bar this high.
constexpr int kToolBarGap = 6;
constexpr int kToolBarRowTop = 2;
constexpr int kToolBarControlHeight = 22;
// 2 + 22 + 2 = 26 pixels. Heights stay the same at every dpi; the scale factors touch widths
// alone.
constexpr int kToolBarOneRowHeight = kToolBarRowTop + kToolBarControlHeight + 2;

struct ToolBarField {
    int editId;
    int labelId;
    const char* label;
};

// In the bar's order: name, ID, initial plus ID, accession number.
constexpr ToolBarField kToolBarFields[4] = {
    {CSearchToolBar::IDC_PATIENT_NAME, CSearchToolBar::IDC_PATIENT_NAME_LABEL, "Patient Name: "},
    {CSearchToolBar::IDC_PATIENT_ID, CSearchToolBar::IDC_PATIENT_ID_LABEL, "Patient ID: "},
    {CSearchToolBar::IDC_INT_ID, CSearchToolBar::IDC_INT_ID_LABEL, "Int+ID: "},
    {CSearchToolBar::IDC_ACCESSION, CSearchToolBar::IDC_ACCESSION_LABEL, "ACC#: "},
};

std::string ToolBarText(const QString& text)
{
    return text.toStdString();
}

}  // namespace

// The number behind the name is handed out at run time, so it is fetched on the first call and
// kept from then on.
platform::UINT RWM_SEARCH_MSG()
{
    static const platform::UINT id = platform::RegisterMessage("RWM_SEARCH_MSG");
    return id;
}

CSearchToolBar::CSearchToolBar(QWidget* parent) : QWidget(parent)
{
    setAccessibleName(QStringLiteral("Search"));
    setAutoFillBackground(false);
}

CSearchToolBar::~CSearchToolBar() = default;

QuickSearchQuery CSearchToolBar::QueryFromFields(const std::string& patientName, const std::string& patientId,
                                                 const std::string& initialAndId, const std::string& accession)
{
    QuickSearchQuery result;
    GlobaQueryParameters& query = result.query;
    // The test is on the converted name, not the typed one, so a text that yields no query leaves
    // the name criterion unset.
    const std::string name = MakePersonNameQuery(patientName);
    if (!name.empty())
        query.PatientNameLike = name;
    if (!patientId.empty())
        query.PatientIDLike = patientId;
    if (!accession.empty()) {
        query.StudyAccessionNumberLike = accession;
        result.accessionSearch = true;
        result.accession = accession;
    }
    // The short form wins over the three other fields; the accession preference stays up.
    if (!initialAndId.empty()) {
        // "J123" becomes the name "J*" with the ID "*123". A lone "J" is fine too: substr(1) of
        // one character is empty, so the ID is "*".
        query.PatientNameLike = initialAndId.substr(0, 1) + "*";
        query.PatientIDLike = "*" + initialAndId.substr(1);
        query.StudyAccessionNumberLike.clear();
    }
    // Reached with no criterion at all, for instance four empty fields: the query then asks for
    // every name, held down by the result limit below.
    if (query.PatientNameLike.empty() && query.PatientIDLike.empty() && query.StudyAccessionNumberLike.empty())
        query.PatientNameLike = "*";
    query.MaximumResults = "100";
    return result;
}

QuickSearchQuery CSearchToolBar::GetQueryParameters() const
{
    return QueryFromFields(FieldText(IDC_PATIENT_NAME), FieldText(IDC_PATIENT_ID), FieldText(IDC_INT_ID),
                           FieldText(IDC_ACCESSION));
}

// Examples: 96 dpi and less give 1.0, 120 dpi gives 1.25 unreduced, and 144 dpi gives 1.5 × 0.85 =
// 1.275.
double CSearchToolBar::ScaleFor(int dpi)
{
    double s = dpi / 96.0;
    if (s > 1.25)
        s *= 0.85;
    return s <= 1.0 ? 1.0 : s;
}

std::array<QRect, CSearchToolBar::kPlaces> CSearchToolBar::Places(bool twoRows, int dpi)
{
    const double s = ScaleFor(dpi);
    // a and b already contain s and are multiplied by s again below. At 144 dpi the factors are
    // 1.275 for 's', about 1.105 for 'a' and about 0.764 for 'b', so the one-row name label grows
    // from 95 to 121 while its field shrinks from 150 to 115.
    const double a = s <= 1.0 ? 1.0 : s * 0.68;
    const double b = s <= 1.0 ? 1.0 : s * 0.47;
    std::array<int, kPlaces> widths{};
    for (int i = 0; i < kPlaces; ++i) {
        const ToolBarPlace& place = kToolBarPlaces[i];
        const double factor = place.factor == 'a' ? s * a : place.factor == 'b' ? s * b : s;
        widths[static_cast<std::size_t>(i)] =
            static_cast<int>(std::lround((twoRows ? place.twoRows : place.oneRow) * factor));
    }

    std::array<QRect, kPlaces> places{};
    if (!twoRows) {
        int x = 1;  // the bar's first, one pixel wide gap
        for (int i = 0; i < kPlaces; ++i) {
            // At 96 dpi the first label starts at 1 + 6 = 7 and the name field at 7 + 95 + 6 =
            // 108.
            x += kToolBarGap;
            places[static_cast<std::size_t>(i)] =
                QRect(x, kToolBarRowTop, widths[static_cast<std::size_t>(i)], kToolBarControlHeight);
            x += widths[static_cast<std::size_t>(i)];
        }
        return places;
    }

    // Two rows: the point moves right by each width plus 5; the rows are 25 apart, and the check
    // box sits 27 below the first row, the indicator after it 3 lower still.
    constexpr int kLeft = 7;
    constexpr int kTop = 7;
    int x = kLeft;
    int y = kTop;
    // Each call moves x past the control it placed, so a new row or column has to set x and y
    // itself before the next call.
    const auto put = [&](int index) {
        places[static_cast<std::size_t>(index)] =
            QRect(x, y, widths[static_cast<std::size_t>(index)], kToolBarControlHeight);
        x += widths[static_cast<std::size_t>(index)] + 5;
    };
    put(0);
    put(1);
    x = kLeft;
    y = kTop + 25;
    put(2);
    put(3);
    y = kTop;
    // Upper and lower pairs have the same two-row widths and factors, so both rows end at the same
    // x: 7 + 95 + 5 + 200 + 5 = 312 at 96 dpi. Changing one pair in the table alone would make the
    // columns overlap or gape.
    const int secondColumn = x;
    put(4);
    put(5);
    x = secondColumn;
    y = kTop + 25;
    put(6);
    put(7);
    y = kTop;
    const int buttons = x;
    put(8);
    put(9);
    x = buttons;
    y = kTop + 27;
    put(10);
    y += 3;
    put(11);
    return places;
}

// Meant to run once per bar: the controls are children of the bar, and a second run would lay a
// new set over the old one. After a failure the controls made so far remain.
bool CSearchToolBar::Init(platform::WindowHandle frame, bool twoRows)
{
    try {
        m_frame = frame;
        m_bTwoRows = twoRows;
        m_images[0] = browserpictures::Picture(browserpictures::IDB_LOCAL_SEARCH);
        m_images[1] = browserpictures::Picture(browserpictures::IDB_LOCAL_SEARCHING);

        const std::array<QRect, kPlaces> places = Places(twoRows, platform::ui::ProgramDpi());
        for (std::size_t i = 0; i < 4; ++i) {
            const ToolBarField& field = kToolBarFields[i];
            auto* label = new QLabel(QString::fromLatin1(field.label), this);
            label->setObjectName(QString::number(field.labelId));
            label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            label->setGeometry(places[2 * i]);
            m_labels[i] = label;

            // The accessible name is the label up to its colon: "Patient ID: " gives "Patient ID".
            const std::string accessible = std::string(field.label).substr(0, std::string(field.label).find(':'));
            auto* edit = new platform::EnterKeyEdit(accessible, this);
            edit->setObjectName(QString::number(field.editId));
            edit->setFrame(true);
            edit->setGeometry(places[2 * i + 1]);
            edit->SetOnEnterUp([this] { OnEnterUp(); });
            connect(edit, &QLineEdit::textChanged, this, [this, edit] { OnChangeField(edit); });
            m_fields[i] = edit;
        }
        m_pSearch = new QPushButton(QStringLiteral("Search"), this);
        m_pSearch->setGeometry(places[8]);
        connect(m_pSearch, &QPushButton::clicked, this, [this] { SendCommand(ID_SEARCH); });
        m_pLastSearch = new QPushButton(QStringLiteral("Last Search"), this);
        m_pLastSearch->setGeometry(places[9]);
        connect(m_pLastSearch, &QPushButton::clicked, this, [this] { SendCommand(ID_LAST_SEARCH); });
        m_pLocalOnly = new QCheckBox(QStringLiteral("Local Search Only"), this);
        m_pLocalOnly->setGeometry(places[10]);
        connect(m_pLocalOnly, &QCheckBox::clicked, this, [this] { SendCommand(ID_LOCAL_ONLY); });
        m_rcIndicator = places[kIndicator];

        m_nHeight = kToolBarOneRowHeight;
        if (twoRows) {
            int lowest = 0;
            // QRect::bottom() is the last pixel inside, hence the + 1. The check box is lowest
            // with 7 + 27 + 22 = 56, so the bar is 63 high; the indicator's place is left out of
            // the measure.
            for (int i = 0; i < kIndicator; ++i)
                lowest = std::max(lowest, places[static_cast<std::size_t>(i)].bottom() + 1);
            m_nHeight = lowest + 7;
        }
        setFixedHeight(m_nHeight);
        ShowLocalOnlyCheck(gIsOnline);
        return true;
    } catch (const std::exception& e) {
        LogWrite(LOG_INFORMATION, true, __FILE__, __LINE__, "\nException in int CSearchToolBar::Init(): %s", e.what());
        return false;
    }
}

void CSearchToolBar::ShowLocalOnlyCheck(bool show)
{
    if (m_pLocalOnly == nullptr)
        return;
    // setChecked does not emit clicked, so unticking the box here sends no ID_LOCAL_ONLY to the
    // frame.
    m_pLocalOnly->setChecked(false);
    m_pLocalOnly->setVisible(show);
}

void CSearchToolBar::RedrawBar()
{
    // repaint, unlike update, paints before it returns, so the frame gets the questions of
    // paintEvent during this call.
    if (isVisible())
        repaint(m_rcIndicator);
}

// Null for an unknown id, and for the known ones until Init has run; FieldText turns both into an
// empty text.
platform::EnterKeyEdit* CSearchToolBar::Field(int id) const
{
    for (std::size_t i = 0; i < 4; ++i)
        if (kToolBarFields[i].editId == id)
            return m_fields[i];
    return nullptr;
}

QLabel* CSearchToolBar::Label(int id) const
{
    for (std::size_t i = 0; i < 4; ++i)
        if (kToolBarFields[i].labelId == id)
            return m_labels[i];
    return nullptr;
}

std::string CSearchToolBar::FieldText(int id) const
{
    const platform::EnterKeyEdit* field = Field(id);
    return field != nullptr ? ToolBarText(field->text()) : std::string();
}

QSize CSearchToolBar::sizeHint() const
{
    const int right = m_rcIndicator.isNull() ? 0 : m_rcIndicator.right() + 1 + kToolBarGap;
    return {right, m_nHeight};
}

void CSearchToolBar::OnChangeField(platform::EnterKeyEdit* field)
{
    // A line break would end the value in the search's text form; a pasted one goes at once.
    const QString text = field->text();
    if (text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'))) {
        QString kept = text;
        kept.remove(QLatin1Char('\r'));
        kept.remove(QLatin1Char('\n'));
        // The nested call sets m_bModified, which is why this one returns without doing so.
        field->setText(kept);  // comes back here once more, without the breaks
        return;
    }
    m_bModified = true;
}

void CSearchToolBar::OnEnterUp()
{
    // Posted, so the edit has finished with the key before the frame begins the search.
    platform::PostMessage(m_frame, RWM_SEARCH_MSG(), 0, 0);
}

void CSearchToolBar::SendCommand(int id)
{
    platform::SendMessage(m_frame, kToolBarCommandMessage, static_cast<platform::WPARAM>(id), 0);
}

void CSearchToolBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Button));
    // The null rectangle is tested first, which keeps a bar without Init from asking a frame it
    // does not have. The mode is asked at each paint and not stored here.
    if (m_rcIndicator.isNull() || platform::SendMessage(m_frame, RWM_GET_ISSEARCHLOCALMODE(), 0, 0) == 0)
        return;
    const bool searching = platform::SendMessage(m_frame, RWM_IS_SEARCHING_NOW_MSG(), 0, 0) != 0;
    painter.drawPixmap(m_rcIndicator.left(), m_rcIndicator.top() + (m_bTwoRows ? 1 : 4), m_images[searching ? 1 : 0]);
}
