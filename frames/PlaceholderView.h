#pragma once
// PLACEHOLDER views of the monitor frame: the study list and the DICOMDIR information bar are
// built beside the frame and take these places until they land. Each is an empty child of the
// right name that the layout places and shows like the real view.

#include <QWidget>

#include <string>

class CPlaceholderView : public QWidget {
public:
    // `name` becomes the object name ("study_view", "dicomdir_info_view").
    CPlaceholderView(const std::string& name, QWidget* parent);
};
