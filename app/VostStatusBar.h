#pragma once
// CVostStatusBar: the bar along the bottom of every monitor frame. From left to right it shows
// the frame's server, the counts of the lists or the readings of the image area, the download
// progress and a small picture that swings while downloads run. The frame writes the values
// below; the bar only reads them when it paints, five times a second, into one image.

#include "platform/ui/BufferedWidget.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>

#include <string>
#include <vector>

class QPainter;

class CVostStatusBar : public platform::BufferedWidget {
    Q_OBJECT
public:
    static constexpr int kTimerId = 20000;
    static constexpr int kRefreshMilliseconds = 200;
    static constexpr int kStatusTextWidth = 150;  // the status text is cut to this many pixels
    static constexpr int kFirstPicture = 143;     // the six pictures 143 to 148
    static constexpr int kDefaultHeight = 20;

    explicit CVostStatusBar(QWidget* parent = nullptr);
    ~CVostStatusBar() override;

    // The counts text "Patients: %d   Studies: %d".
    void SetPatientsStudiesText(int patients, int studies);
    // Busy while either transfer runs.
    void SetDownloadActive(bool active);
    void SetUploadActive(bool active);
    void SetDownloadFailing(bool failing) { m_bDownloadFailing = failing; }
    void SetUploadFailing(bool failing) { m_bUploadFailing = failing; }
    bool IsDownloadActive() const { return m_bDownloadActive; }
    bool IsUploadActive() const { return m_bUploadActive; }
    bool IsDownloadFailing() const { return m_bDownloadFailing; }
    bool IsUploadFailing() const { return m_bUploadFailing; }

    // One painting of the whole bar into `painter` for a bar of `size`, with its effects on the
    // stored values (the status text shortened, the picture advanced, the readings flag cleared).
    void Paint(QPainter& painter, const QSize& size);
    // Where the last painting put the progress bar and the picture (empty when not drawn).
    QRect LastProgressRect() const { return m_LastProgressRect; }
    QRect LastPictureRect() const { return m_LastPictureRect; }
    int LastPictureId() const { return m_nLastPictureId; }
    // The progress texts of the last painting.
    const std::string& LastProgressText() const { return m_strLastProgressText; }
    const std::string& LastFailureText() const { return m_strLastFailureText; }

    // One of the six pictures (any other id gives the first).
    static QImage Picture(int id);
    // The bar's text font and the progress bar's font.
    const QFont& TextFont() const { return m_TextFont; }
    const QFont& ProgressFont() const { return m_ProgressFont; }

    // Written by the frame, read by the painting.
    std::vector<std::string> m_SearchServerNames;
    bool m_bBusy = false;
    std::string m_strStatusText;
    int m_nMaximum = 1;
    int m_nToGo = 0;
    int m_nFailed = 0;
    std::string m_strLevelText;
    std::string m_strWidthText;
    std::string m_strPixelText;
    std::string m_strXText;
    std::string m_strYText;
    std::string m_strPatientsStudiesText;
    bool m_bReadingsUpdated = false;
    int m_nDisplayMode = 0;  // 0 lists, 1 images
    int m_nPictureCounter = 1;
    int m_nPictureOffset = 0;
    int m_nPictureStep = 0;
    int m_nTimerId = 0;
    // Kept for the frames: the progress in percent, the pixel-info flag, the messages shown
    // (cleared on a server switch) and the flag the frames check before they invalidate the bar.
    int m_nProgressPercent = 0;
    bool m_bPixelInfoShown = false;
    std::vector<std::string> m_Messages;
    bool m_bNoRepaint = false;

    QSize sizeHint() const override;

protected:
    void PaintBuffer(QPainter& painter, const QRect& dirty) override;
    void OnRefreshTimer() override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void DrawProgress(QPainter& painter, const QRect& rect, const std::string& text, const std::string& failure);

    QFont m_TextFont;
    QFont m_ProgressFont;
    bool m_bDownloadActive = false;
    bool m_bUploadActive = false;
    bool m_bDownloadFailing = false;
    bool m_bUploadFailing = false;
    QRect m_LastProgressRect;
    QRect m_LastPictureRect;
    int m_nLastPictureId = 0;
    std::string m_strLastProgressText;
    std::string m_strLastFailureText;
};
