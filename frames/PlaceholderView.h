#pragma once
// PLACEHOLDER view of the monitor frame: the DICOMDIR information bar is built beside the frame
// and takes this place until it lands. It is an empty child of the right name that the layout
// places and shows like the real view.

#include <QWidget>

#include <string>

class CPlaceholderView : public QWidget {
public:
    // `name` becomes the object name ("dicomdir_info_view").
    CPlaceholderView(const std::string& name, QWidget* parent);
};
