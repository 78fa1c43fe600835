#pragma once
// The "Render Error" box of the image cells. A failing cell logs its error at once; the box is
// raised from the event loop once the command or paint that drew has returned (and so has left
// the screen lock), once however many cells failed, so that no box ever waits inside the lock.

#include <string>

class AImagearea;

namespace CellRenderErrors {

// Remembers the system text for the box (the first one of the current command wins) and asks the
// event loop to raise it.
void Report(const std::string& systemText);
// Raises the box when one is pending and forgets it; true when a box was raised.
bool ShowPending();
bool IsPending();

}  // namespace CellRenderErrors

// What the cell's drawing asks of the view tree above it (display/AImageareaWindow.cpp).
namespace CellTree {

// The window's scout-line link record says that the matching image is out of reach.
bool IsLinkedImageOutOfReach(const AImagearea& cell);
// The screen lays out again (a cell whose image area has no size).
void ResetScreenLayout(AImagearea& cell);
// The frame's annotation fonts take the window's annotation font size.
void SetAnnotationFontSize(AImagearea& cell);

}  // namespace CellTree
