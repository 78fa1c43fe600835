#pragma once
// Stand-in until the application shell lands: the screen's bits per pixel, which the shell
// reads once at start-up, and the application's grey palette it builds then. Drawing code
// reads both.

#include <QList>
#include <QRgb>

extern int gDeviceScreenBits;

// The application's palette (the grey palette); empty until the shell fills it.
QList<QRgb>& ApplicationPalette();
