#include "imaging/JpegHeader.h"

#include <cstring>

namespace {

constexpr std::uint8_t kSOI = 0xD8;
constexpr std::uint8_t kSOS = 0xDA;
constexpr std::uint8_t kAPP0 = 0xE0;
constexpr std::uint8_t kAPP14 = 0xEE;
constexpr std::size_t kJFIFDataLength = 14;   // what the library examines of APP0
constexpr std::size_t kAdobeDataLength = 12;  // and of APP14
constexpr int kMaxComponentsInScan = 4;

// A cursor that never moves past the end.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t length) : data_(data), length_(length) {}

    bool Byte(std::uint8_t& value)
    {
        if (pos_ >= length_)
            return false;
        value = data_[pos_++];
        return true;
    }
    bool Word(std::uint16_t& value)
    {
        std::uint8_t high = 0;
        std::uint8_t low = 0;
        if (!Byte(high) || !Byte(low))
            return false;
        value = static_cast<std::uint16_t>((high << 8) | low);
        return true;
    }
    bool Skip(std::size_t count)
    {
        if (count > length_ - pos_)
            return false;
        pos_ += count;
        return true;
    }
    const std::uint8_t* Here() const { return data_ + pos_; }
    std::size_t Left() const { return length_ - pos_; }

private:
    const std::uint8_t* data_;
    std::size_t length_;
    std::size_t pos_ = 0;
};

// The next marker code: bytes before the 0xFF are skipped (the library warns and goes on),
// so are fill bytes 0xFF, and a stuffed 0xFF 0x00 is no marker.
bool NextMarker(Reader& in, std::uint8_t& marker)
{
    for (;;) {
        std::uint8_t c = 0;
        if (!in.Byte(c))
            return false;
        while (c != 0xFF) {
            if (!in.Byte(c))
                return false;
        }
        do {
            if (!in.Byte(c))
                return false;
        } while (c == 0xFF);
        if (c != 0) {
            marker = c;
            return true;
        }
    }
}

// The contents of a marker segment after its length, which counts itself.
bool SegmentLength(Reader& in, std::size_t& contents)
{
    std::uint16_t length = 0;
    if (!in.Word(length) || length < 2)
        return false;
    contents = length - 2u;
    return contents <= in.Left();
}

bool ReadFrame(Reader& in, JpegHeader& header)
{
    std::size_t length = 0;
    if (!SegmentLength(in, length) || length < 6)
        return false;
    std::uint8_t precision = 0;
    std::uint8_t count = 0;
    if (!in.Byte(precision) || !in.Word(header.height) || !in.Word(header.width) || !in.Byte(count))
        return false;
    if (header.height == 0 || header.width == 0 || count == 0 || length - 6 != std::size_t{count} * 3)
        return false;
    header.precision = precision;
    header.components.resize(count);
    for (JpegComponent& component : header.components) {
        std::uint8_t sampling = 0;
        if (!in.Byte(component.id) || !in.Byte(sampling) || !in.Byte(component.quantTable))
            return false;
        component.horizontalSampling = static_cast<std::uint8_t>(sampling >> 4);
        component.verticalSampling = static_cast<std::uint8_t>(sampling & 0x0F);
    }
    return true;
}

bool ReadScan(Reader& in)
{
    std::size_t length = 0;
    std::uint8_t count = 0;
    if (!SegmentLength(in, length) || !in.Byte(count))
        return false;
    if (count < 1 || count > kMaxComponentsInScan || length != std::size_t{count} * 2 + 4)
        return false;
    return in.Skip(length - 1);
}

// APP0 (JFIF) and APP14 (Adobe) are examined, every other segment skipped.
bool ReadApplication(Reader& in, std::uint8_t marker, JpegHeader& header)
{
    std::size_t length = 0;
    if (!SegmentLength(in, length))
        return false;
    const std::uint8_t* data = in.Here();
    if (marker == kAPP0 && length >= kJFIFDataLength && std::memcmp(data, "JFIF\0", 5) == 0)
        header.sawJFIF = true;
    if (marker == kAPP14 && length >= kAdobeDataLength && std::memcmp(data, "Adobe", 5) == 0) {
        header.sawAdobe = true;
        header.adobeTransform = data[11];
    }
    return in.Skip(length);
}

bool SkipSegment(Reader& in)
{
    std::size_t length = 0;
    return SegmentLength(in, length) && in.Skip(length);
}

bool IsFrameMarker(std::uint8_t marker)
{
    // SOF0-SOF15 without DHT (C4), JPG (C8) and DAC (CC).
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

}  // namespace

bool JpegHeader::IsLossless() const
{
    return frameMarker == 0xC3 || frameMarker == 0xC7 || frameMarker == 0xCB || frameMarker == 0xCF;
}

JpegColorSpace JpegHeader::StreamColorSpace() const
{
    switch (components.size()) {
    case 1: return JpegColorSpace::Grayscale;
    case 3:
        if (sawJFIF)
            return JpegColorSpace::YCbCr;
        if (sawAdobe)
            return adobeTransform == 0 ? JpegColorSpace::RGB : JpegColorSpace::YCbCr;
        if (components[0].id == 1 && components[1].id == 2 && components[2].id == 3)
            return JpegColorSpace::YCbCr;
        if (components[0].id == 'R' && components[1].id == 'G' && components[2].id == 'B')
            return JpegColorSpace::RGB;
        return JpegColorSpace::YCbCr;
    case 4: return sawAdobe && adobeTransform == 2 ? JpegColorSpace::YCCK : JpegColorSpace::CMYK;
    default: return JpegColorSpace::Unknown;
    }
}

JpegColorSpace JpegHeader::OutputColorSpace() const
{
    switch (StreamColorSpace()) {
    case JpegColorSpace::YCbCr: return JpegColorSpace::RGB;
    case JpegColorSpace::YCCK: return JpegColorSpace::CMYK;
    default: return StreamColorSpace();
    }
}

bool ReadJpegHeader(const std::uint8_t* data, std::size_t length, JpegHeader& header)
{
    header = JpegHeader();
    if (data == nullptr || length < 2 || data[0] != 0xFF || data[1] != kSOI)
        return false;
    Reader in(data + 2, length - 2);
    bool sawFrame = false;
    for (;;) {
        std::uint8_t marker = 0;
        if (!NextMarker(in, marker))
            return false;
        if (IsFrameMarker(marker)) {
            if (sawFrame)
                return false;
            header.frameMarker = marker;
            if (!ReadFrame(in, header))
                return false;
            sawFrame = true;
        } else if (marker == kSOS) {
            return sawFrame && ReadScan(in);
        } else if (marker >= kAPP0 && marker <= 0xEF) {
            if (!ReadApplication(in, marker, header))
                return false;
        } else if (marker == 0xC4 || marker == 0xCC || marker == 0xDB || marker == 0xDD || marker == 0xFE ||
                   marker == 0xDC) {
            // DHT, DAC, DQT, DRI, COM, DNL
            if (!SkipSegment(in))
                return false;
        } else if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            // RSTn and TEM carry no segment
        } else {
            // A second SOI, EOI before any scan, JPG, JPGn (JPEG-LS's SOF55 and LSE among them)
            // or a code no header holds.
            return false;
        }
    }
}

bool ToolkitPrecisionScanStalls(const std::uint8_t* data, std::size_t length)
{
    // The decoder's own steps: a frame header ends the walk, a segment is stepped over by its
    // length, RSTn, SOI and EOI by two bytes, a fill byte (FF FF) by one, a reserved marker
    // (FF 03 to FF BF) by two; TEM is not stepped over, anything else ends the walk.
    if (data == nullptr || length <= 4)
        return false;
    std::size_t offset = 0;
    while (offset + 4 < length) {
        const std::uint8_t first = data[offset];
        const std::uint8_t second = data[offset + 1];
        if (first != 0xFF)
            return false;
        if (second == 0x01)
            return true;
        if (second < 0xC0) {
            if (second < 0x03)
                return false;
            offset += 2;
            continue;
        }
        const bool frameHeader = second <= 0xCF && second != 0xC4 && second != 0xC8 && second != 0xCC;
        if (frameHeader)
            return false;
        if (second >= 0xD0 && second <= 0xD9)  // RSTn, SOI, EOI
            offset += 2;
        else if (second == 0xFF)
            offset += 1;
        else  // DHT, JPG, DAC, SOS, DQT, DNL, DRI, DHP, EXP, APPn, JPGn, COM
            offset += static_cast<std::size_t>((data[offset + 2] << 8) | data[offset + 3]) + 2;
    }
    return false;
}
