#pragma once
// AFunction: layout and pixel-row routines of the image views and lists: fitting tiles into
// an area, doubling and averaging rows for magnified display, the application's grey palette,
// caption texts and a caption fitted into a cell. Views make short-lived instances around a
// call; nothing keeps state between calls.

#include <QList>
#include <QRgb>

#include <cstdint>
#include <string>

class QColor;
class QPainter;

class AFunction {
public:
    AFunction() = default;
    virtual ~AFunction() = default;
    AFunction(const AFunction&) = delete;
    AFunction& operator=(const AFunction&) = delete;

    // Rows (or columns) of square cells when the columns (or rows) are given; 0 when a cell
    // would be narrower than 2 pixels, else at least 1.
    int GridRowsForCells(int columns, int width, int height) const;
    int GridColumnsForCells(int rows, int width, int height) const;
    // The grid for `count` tiles whose smallest cell side is largest; false (0 x 0) for no
    // tiles or an area below 2 x 2.
    bool FitGrid(int count, int width, int height, int& columns, int& rows) const;
    bool GetCellSize(int columns, int rows, int width, int height, int& cellWidth, int& cellHeight) const;
    // The top-left corner of tile `index`, tiles numbered row by row.
    bool GetCellOrigin(int index, int columns, int rows, int width, int height, int& x, int& y) const;

    // Rows of 1 byte per pixel (bitsPerPixel up to 23), 3 bytes (24) or 4 bytes (32, the
    // fourth written 0); with `grey` a 24- or 32-bit pixel carries its value in the first byte.
    // Other depths leave the target alone. Both return 1.
    int DoubleLinePixels(const std::uint8_t* source, std::uint8_t* target, int grey, int count, int bitsPerPixel) const;
    int AverageLines(const std::uint8_t* first, const std::uint8_t* second, std::uint8_t* target, int grey, int count,
                     int bitsPerPixel) const;

    // The 256 colours of the grey palette: greys 0..18 in steps of 2 at 10..19, the index
    // itself at 20..235, greys 236..254 in steps of 2 at 236..245, and the system's static
    // colours at both ends.
    static QList<QRgb> GrayPaletteColours();
    bool CreateGrayPalette(QList<QRgb>& palette) const;

    // Control characters become blanks, the ends are trimmed; the new length.
    int CleanLabelText(std::string& text) const;
    // Equal after cleaning, ignoring case; false when either is empty.
    bool SameLabelText(const std::string& first, const std::string& second) const;
    // Draws the text at the cell's top-left corner in a bold Arial sized to the cell height
    // (at least 6 points), shortened to the cell width; false when nothing was drawn.
    bool FitLabelFont(const std::string& text, const QColor& colour, int left, int top, int right, int bottom,
                      QPainter& painter) const;

private:
    int openFlag_ = 0;
};
