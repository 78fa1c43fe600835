#pragma once
// The window bitmap copy of the copy-to-clipboard command: one series window rendered with all
// its cells, overlays and marks into a new picture of the window's own size, through a
// temporary branch of the view tree that draws off-screen, so nothing on screen changes.

#include <QImage>

class AWindow;

// A null picture when the window has no viewer, screen or size.
QImage RenderWindowToBitmap(AWindow* window);
