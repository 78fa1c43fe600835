#pragma once
// The screen's bits per pixel, which the application shell reads once at start-up, and the
// application's grey palette it builds then. Drawing code of every folder reads both; the
// shell fills them.

#include <QList>
#include <QRgb>

extern int gDeviceScreenBits;

// The application's palette (the grey palette); empty until the shell fills it.
QList<QRgb>& ApplicationPalette();
