#pragma once
// PLACEHOLDER views of the monitor frame: the study list, the report and order panes, the
// monitor-selection view, the DICOMDIR information bar and the search toolbar are built beside
// the frame and take these places until they land. Each is an empty child of the right name
// that the layout places and shows like the real view; the search toolbar's stand-in has the
// patient-name field, so that typing into the top bar behaves as it will.

#include <QWidget>

#include <string>

class QLineEdit;

class CPlaceholderView : public QWidget {
public:
    // `name` becomes the object name ("study_view", "report_view", ...).
    CPlaceholderView(const std::string& name, QWidget* parent);
};

class CPlaceholderSearchToolBar : public CPlaceholderView {
public:
    explicit CPlaceholderSearchToolBar(QWidget* parent);
    QLineEdit* NameEdit() const { return m_pNameEdit; }

private:
    QLineEdit* m_pNameEdit = nullptr;
};
