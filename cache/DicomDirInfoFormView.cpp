/*
 * Shows the size of a folder as megabytes and as shares of a CD and a DVD, and posts button clicks
 * to the owner window. The constructor builds the controls at fixed places and ends with
 * OnInitialUpdate, which records those places. UpdateSize then refreshes texts and colours, while
 * ShowButtons moves the texts relative to the recorded places.
 */
#include "cache/DicomDirInfoFormView.h"

#include <QLabel>
#include <QPalette>
#include <QPushButton>

#include <cstdio>

namespace {

std::string InfoViewFormat(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

void SetInfoViewColour(QLabel* label, bool red)
{
    // Starting from the parent's palette drops an earlier red, so a label returns to the normal
    // colour once the size fits again.
    QPalette palette = label->parentWidget()->palette();
    if (red)
        palette.setColor(QPalette::WindowText, QColor(255, 0, 0));
    label->setPalette(palette);
}

}  // namespace

CDicomDirInfoFormView::CDicomDirInfoFormView(platform::WindowHandle owner, QWidget* parent)
    : QWidget(parent), m_owner(owner)
{
    m_remove = new QPushButton(QStringLiteral("Remove"), this);
    m_clearAll = new QPushButton(QStringLiteral("Clear All"), this);
    m_sizeText = new QLabel(QStringLiteral("0.0 MB"), this);
    m_cdText = new QLabel(QStringLiteral("0% CD"), this);
    m_dvdText = new QLabel(QStringLiteral("0% DVD"), this);
    m_remove->setGeometry(6, 4, 70, 22);
    m_clearAll->setGeometry(82, 4, 70, 22);
    m_sizeText->setGeometry(164, 4, 90, 22);
    m_cdText->setGeometry(256, 4, 90, 22);
    m_dvdText->setGeometry(348, 4, 100, 22);
    // The control IDs double as object names, which is how Control finds a widget by its number.
    m_remove->setObjectName(QString::number(IDC_REMOVE));
    m_clearAll->setObjectName(QString::number(IDC_CLEAR_ALL));
    m_sizeText->setObjectName(QString::number(IDC_SIZE));
    m_cdText->setObjectName(QString::number(IDC_CD));
    m_dvdText->setObjectName(QString::number(IDC_DVD));
    setMinimumSize(460, 30);
    QObject::connect(m_remove, &QPushButton::clicked, this, [this] { PostCommand(ID_REMOVE, ID_REMOVE_READ_ONLY); });
    QObject::connect(m_clearAll, &QPushButton::clicked, this,
                     [this] { PostCommand(ID_CLEAR_ALL, ID_CLEAR_ALL_READ_ONLY); });
    OnInitialUpdate();
}

QWidget* CDicomDirInfoFormView::Control(int id) const
{
    return findChild<QWidget*>(QString::number(id));
}

// Must run while the texts stand in the normal layout: the rectangles saved here are the base for
// each later shift.
void CDicomDirInfoFormView::OnInitialUpdate()
{
    QFont semibold = font();
    semibold.setWeight(QFont::DemiBold);
    for (QLabel* label : {m_sizeText, m_cdText, m_dvdText})
        label->setFont(semibold);
    m_sizeRect = m_sizeText->geometry();
    m_cdRect = m_cdText->geometry();
    m_dvdRect = m_dvdText->geometry();
    ApplyColours();
}

std::string CDicomDirInfoFormView::SizeText(std::uint64_t size)
{
    // 1572864 bytes give "1.5 MB".
    return InfoViewFormat("%.1lf MB", static_cast<double>(size) / 1048576.0);
}

std::string CDicomDirInfoFormView::CdText(std::uint64_t size)
{
    return InfoViewFormat("%.1lf%% CD", static_cast<double>(size) * 100.0 / static_cast<double>(kCdBytes));
}

std::string CDicomDirInfoFormView::DvdText(std::uint64_t size)
{
    return InfoViewFormat("%.1lf%% DVD", static_cast<double>(size) * 100.0 / static_cast<double>(kDvdBytes));
}

void CDicomDirInfoFormView::UpdateSize(std::uint64_t size)
{
    m_size = size;
    m_sizeText->setText(QString::fromStdString(SizeText(size)));
    m_cdText->setText(QString::fromStdString(CdText(size)));
    m_dvdText->setText(QString::fromStdString(DvdText(size)));
    ApplyColours();
}

// The limits are inclusive: a folder of exactly 736100352 bytes fills a CD to 100.0% and is not
// yet drawn red.
void CDicomDirInfoFormView::ApplyColours()
{
    SetInfoViewColour(m_cdText, m_size > kCdBytes);
    SetInfoViewColour(m_dvdText, m_size > kDvdBytes);
}

void CDicomDirInfoFormView::ShowButtons(bool readOnlyLayout)
{
    m_bReadOnlyLayout = readOnlyLayout;
    m_remove->setVisible(!readOnlyLayout);
    m_clearAll->setVisible(!readOnlyLayout);
    // The size text moves to x = 10: with its left edge at 164 the shift is 154, which puts the CD
    // text at 102 and the DVD text at 194. Shifting the saved rectangles keeps repeated calls from
    // adding up.
    const int shift = readOnlyLayout ? m_sizeRect.left() - 10 : 0;
    m_sizeText->setGeometry(m_sizeRect.translated(-shift, 0));
    m_cdText->setGeometry(m_cdRect.translated(-shift, 0));
    m_dvdText->setGeometry(m_dvdRect.translated(-shift, 0));
}

void CDicomDirInfoFormView::PostCommand(int normal, int readOnly) const
{
    platform::PostMessage(m_owner, kCommandMessage,
                          static_cast<platform::WPARAM>(m_bReadOnlyLayout ? readOnly : normal));
}
