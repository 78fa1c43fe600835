/*
 * Runs a row of toggle buttons in which even positions are monitors and odd positions the links
 * between them, so n monitors give 2n - 1 buttons. SetFrames comes first, then InitButtons, which
 * makes the row from the frame source; UpdateButtonStates then loads the stored flags, as
 * InitButtons does not. Clicks reach OnCommand by id, change the states in ButtonClicked or
 * SelectAll and end in StoreSelection, which writes the monitor flags and marks the profile as
 * changed. Link states are not stored but derived from the two neighbours.
 */
#include "browser/MonitorSelectionFormView.h"

#include "browser/BrowserPictures.h"
#include "config/DataFromINI.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "platform/ui/Font.h"

#include <QPushButton>

#include <exception>

CMonitorSelectionFormView::CMonitorSelectionFormView(QWidget* parent)
    : QWidget(parent), m_pAll(new QPushButton(QStringLiteral("All"), this))
{
    platform::ui::FontDescription description;
    description.face = "MS Sans Serif";
    description.height = -8;
    description.weight = 600;
    m_Font = platform::ui::MakeFont(description);
    m_pAll->setObjectName(QString::number(IDC_ALL));
    connect(m_pAll, &QPushButton::clicked, this, [this] { OnCommand(IDC_ALL); });
}

CMonitorSelectionFormView::~CMonitorSelectionFormView() = default;

// Makes no buttons itself. InitButtons compares the frames with ownFrame, and the index picks this
// view's flags in the store, so both have to be set before the row is made and its states loaded.
void CMonitorSelectionFormView::SetFrames(FrameLink* ownFrame, int ownFrameIndex, MonitorFrameSource frames)
{
    m_pOwnFrame = ownFrame;
    m_nFrameIndex = ownFrameIndex;
    m_Frames = std::move(frames);
}

int CMonitorSelectionFormView::IconFor(const MonitorFrameEntry& entry)
{
    if (entry.dicomDirMode)
        return entry.mediumAsSource ? browserpictures::IDI_DISC_SOURCE : browserpictures::IDI_DISC;
    return browserpictures::IDI_MONITOR;
}

CIconTextButton* CMonitorSelectionFormView::Button(int index) const
{
    return index >= 0 && index < ButtonCount() ? m_Buttons[static_cast<std::size_t>(index)].get() : nullptr;
}

bool CMonitorSelectionFormView::InitButtons()
{
    try {
        // The old row goes first, so a failure further down leaves a partial or empty row, not the
        // previous one.
        m_Buttons.clear();
        const std::vector<MonitorFrameEntry> frames = m_Frames ? m_Frames() : std::vector<MonitorFrameEntry>();
        for (std::size_t k = 0; k < frames.size(); ++k) {
            auto button = std::make_unique<CIconTextButton>(this);
            button->m_pMonitorFrame = frames[k].frame;
            button->m_bOwnMonitor = frames[k].frame != nullptr && frames[k].frame == m_pOwnFrame;
            button->m_pFont = &m_Font;
            // Ids follow positions: three frames give the monitors 101, 103 and 105 and the links
            // 102 and 104. OnCommand subtracts 101 to get the index back, so ids and the order of
            // push_back must stay in step.
            button->Create(StrFormat("%0d", static_cast<int>(k) + 1), IconFor(frames[k]), QRect(),
                           kFirstButtonId + 2 * static_cast<int>(k));
            m_Buttons.push_back(std::move(button));
            if (k + 1 < frames.size()) {
                auto link = std::make_unique<CIconTextButton>(this);
                link->m_pFont = &m_Font;
                link->Create(std::string(), 0, QRect(), kFirstButtonId + 2 * static_cast<int>(k) + 1);
                m_Buttons.push_back(std::move(link));
            }
        }
        for (int i = 0; i < ButtonCount(); ++i)
            connect(Button(i), &QPushButton::clicked, this, [this, i] { OnCommand(kFirstButtonId + i); });
        m_pAll->setFont(m_Font);
        LayoutButtons();
        return true;
    } catch (const std::exception& e) {
        LogWrite(LOG_ERROR, true, __FILE__, __LINE__, "Exception in CMonitorSelectionFormView::InitButtons(): %s",
                 e.what());
        return false;
    }
}

void CMonitorSelectionFormView::LayoutButtons()
{
    const int n = ButtonCount();
    if (n == 0)
        return;
    const int w = width();
    const int h = height();
    // The width is shared out in units of d, three per monitor and one per link, with 3 pixels of
    // a share kept as the gap. Three monitors make n = 5 and 11 units: at w = 327, d is 330 / 11 =
    // 30, monitors are 87 wide, links 27 and the row 327.
    const int d = (w + 3) / (4 * (n / 2) + 3);
    const int rowWidth = 4 * d * (n - 1) / 2 + 3 * d - 3;
    const int x0 = (w - rowWidth) / 2 + 1;
    int buttonHeight = h - h / 3;
    // With two monitors their one link already selects or clears both, so "All" is hidden and the
    // buttons take its room: from y = 2 a height of h + 3 - 5 ends at the lower edge.
    if (n == 3) {
        m_pAll->hide();
        buttonHeight = h + 3;
    } else {
        m_pAll->setGeometry(x0, h - h / 3, rowWidth, h / 3);
        m_pAll->show();
    }
    int x = x0;
    for (int i = 0; i < n; ++i) {
        const int full = i % 2 == 0 ? 3 * d : d;
        // In a very narrow view d is 0 and the gap would make the width negative, hence the lower
        // bound.
        Button(i)->setGeometry(x, 2, std::max(0, full - 3), std::max(0, buttonHeight - 5));
        x += full;
    }
}

bool CMonitorSelectionFormView::OnCommand(int id)
{
    if (id == IDC_ALL) {
        SelectAll();
        return true;
    }
    if (id >= kFirstButtonId && id < kFirstButtonId + ButtonCount()) {
        ButtonClicked(id - kFirstButtonId);
        return true;
    }
    return false;
}

// The order matters: the clicked button toggles first, a link then passes its new state to its
// neighbours, and the links are recomputed last. With three monitors and the third selected, a
// click on the link at 1 turns on 0 and 2, and the last pass also turns on the link at 3, since 2
// and 4 are now both on.
void CMonitorSelectionFormView::ButtonClicked(int index)
{
    CIconTextButton* clicked = Button(index);
    if (clicked == nullptr)
        return;
    clicked->Toggle();
    // A link selects or clears both monitors it joins.
    if (index % 2 == 1)
        for (const int neighbour : {index - 1, index + 1})
            if (CIconTextButton* b = Button(neighbour); b != nullptr && b->m_bSelected != clicked->m_bSelected)
                b->Toggle();
    // A link is selected exactly when both its monitors are.
    for (int i = 1; i < ButtonCount(); i += 2) {
        const bool both = Button(i - 1)->m_bSelected && Button(i + 1) != nullptr && Button(i + 1)->m_bSelected;
        if (Button(i)->m_bSelected != both)
            Button(i)->Toggle();
    }
    StoreSelection();
}

void CMonitorSelectionFormView::SelectAll()
{
    bool all = true;
    for (const auto& button : m_Buttons)
        all = all && button->m_bSelected;
    // `all` is also the state to flip. With on, off, off it is false and the two that are off are
    // toggled; with a full row it is true and the whole row is cleared.
    for (const auto& button : m_Buttons)
        if (button->m_bSelected == all)
            button->Toggle();
    StoreSelection();
}

void CMonitorSelectionFormView::StoreSelection()
{
    if (gDataFromINI == nullptr)
        return;
    // Steps over the links: five buttons write the flags of monitors 0, 1 and 2.
    for (int k = 0; 2 * k < ButtonCount(); ++k)
        SetMonitorSelectedAt<kMonitorLimit>(gDataFromINI->MonitorSelection, m_nFrameIndex, k,
                                            Button(2 * k)->m_bSelected);
    gDataFromINI->ProfileChanged = true;
}

void CMonitorSelectionFormView::UpdateButtonStates()
{
    if (gDataFromINI == nullptr)
        return;
    const auto selected = [this](int k) {
        return MonitorSelectedAt<kMonitorLimit>(gDataFromINI->MonitorSelection, m_nFrameIndex, k);
    };
    for (int i = 0; i < ButtonCount(); ++i) {
        const int k = i / 2;
        // The link at i joins monitors i / 2 and i / 2 + 1, so i = 3 looks at monitors 1 and 2.
        // The state is assigned without storing it, so loading does not mark the profile as
        // changed.
        Button(i)->m_bSelected = i % 2 == 0 ? selected(k) : selected(k) && selected(k + 1);
        Button(i)->repaint();
    }
}

void CMonitorSelectionFormView::UpdateButtonIcons()
{
    try {
        const std::vector<MonitorFrameEntry> frames = m_Frames ? m_Frames() : std::vector<MonitorFrameEntry>();
        for (const auto& button : m_Buttons) {
            if (button->m_pMonitorFrame == nullptr)
                continue;
            // A button whose frame has left the list keeps its last icon; the row itself follows a
            // changed list through InitButtons.
            for (const MonitorFrameEntry& entry : frames)
                if (entry.frame == button->m_pMonitorFrame)
                    button->SetIconId(IconFor(entry));
        }
    } catch (const std::exception& e) {
        LogWrite(LOG_ERROR, true, __FILE__, __LINE__, "Exception in CMonitorSelectionFormView::UpdateButtonIcons(): %s",
                 e.what());
    }
}

void CMonitorSelectionFormView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    LayoutButtons();
}
