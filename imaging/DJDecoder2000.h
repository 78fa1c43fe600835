#pragma once
// JPEG 2000 decoders for the DICOM toolkit's codec list. The toolkit's JPEG module has
// none; these plug into its JPEG decoder framework and decode one frame at a time (the way
// the viewer reads pixel data) with OpenJPEG. The toolkit's whole-image decode, inherited
// unchanged, finds no JPEG markers in a JPEG 2000 stream and fails.

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmjpeg/djcodecd.h"
#include "dcmtk/dcmjpeg/djdecabs.h"

#include "imaging/J2KCodeStream.h"

#include <cstdint>
#include <vector>

class DJCodecParameter;

// JPEG 2000 Image Compression (lossless or lossy).
class DJDecoder2000 : public DJCodecDecoder {
public:
    DJDecoder2000() = default;
    ~DJDecoder2000() override = default;

    OFCondition decodeFrame(const DcmRepresentationParameter* fromParam, DcmPixelSequence* fromPixSeq,
                            const DcmCodecParameter* cp, DcmItem* dataset, Uint32 frameNo, Uint32& startFragment,
                            void* buffer, Uint32 bufSize, OFString& decompressedColorModel) const override;
    E_TransferSyntax supportedTransferSyntax() const override;
    OFBool isLosslessProcess() const override;

private:
    DJDecoder* createDecoderInstance(const DcmRepresentationParameter* toRepParam, const DJCodecParameter* cp,
                                     Uint8 bitsPerSample, OFBool isYBR) const override;
};

// JPEG 2000 Image Compression (lossless only).
class DJDecoder2000Lossless : public DJDecoder2000 {
public:
    E_TransferSyntax supportedTransferSyntax() const override;
    OFBool isLosslessProcess() const override;
};

// Decodes one frame: fragments are fed one by one; a fragment without the end-of-codestream
// marker is kept and the next one asked for, so a frame split over fragments is decoded once
// it is whole. A frame in one fragment is decoded from the fragment's bytes without a copy.
class DJDecompressIJG2000 : public DJDecoder {
public:
    // The codec parameter is not consulted: OpenJPEG undoes the stream's own colour transform.
    DJDecompressIJG2000(const DJCodecParameter& cp, bool isYBR, unsigned bytesPerSample);
    ~DJDecompressIJG2000() override = default;

    // The frame the decoded stream must match (columns, rows, samples); without it any
    // geometry that fits the output is written.
    void SetFrameLayout(std::uint32_t columns, std::uint32_t rows, std::uint32_t samples, bool signedSamples);
    // OpenJPEG threads for this decode.
    void SetThreads(int threads) { threads_ = threads; }

    OFCondition init() override;
    OFCondition decode(Uint8* compressedFrameBuffer, Uint32 compressedFrameBufferSize, Uint8* uncompressedFrameBuffer,
                       Uint32 uncompressedFrameBufferSize, OFBool isSigned) override;
    Uint16 bytesPerSample() const override { return 1; }
    EP_Interpretation getDecompressedColorModel() const override { return colorModel_; }

private:
    EP_Interpretation colorModel_ = EPI_Unknown;
    std::vector<std::uint8_t> accumulated_;
    J2KCodeStream::FrameLayout layout_;
    int threads_;
};
