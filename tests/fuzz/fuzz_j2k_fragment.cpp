// JPEG 2000 fragments from outside through the frame decoder: the first byte chooses how
// the rest is split into fragments and the frame it must fit, the decoder gathers the
// fragments up to the end-of-codestream marker and decodes them with OpenJPEG. Nothing may
// be written past the frame buffer or read past a fragment.

#include "imaging/DJDecoder2000.h"
#include "imaging/J2KCodeStream.h"
#include "tests/fuzz/FuzzTarget.h"

#include "dcmtk/dcmjpeg/djcparam.h"
#include "dcmtk/dcmjpeg/djutils.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

VQ_FUZZ_TARGET(j2k_fragment)
{
    if (size < 2)
        return 0;
    const uint8_t control = data[0];
    const uint8_t* stream = data + 1;
    const size_t length = size - 1;

    // The header helpers on an exact-size copy.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[length]);
    std::memcpy(copy.get(), stream, length);
    (void)J2KCodeStream::Locate(copy.get(), length);
    (void)J2KCodeStream::ReadPrecision(copy.get(), length);

    // A frame of up to 64 x 64 x 3 words, or any geometry that fits it.
    const unsigned bytesPerSample = (control & 1) != 0 ? 2 : 1;
    const unsigned samples = (control & 2) != 0 ? 3 : 1;
    const unsigned side = 8u << ((control >> 2) & 3);
    const size_t frameSize = size_t{side} * side * samples * bytesPerSample;
    std::unique_ptr<uint8_t[]> frame(new uint8_t[frameSize]);

    DJCodecParameter parameter(ECC_lossyYCbCr, EDC_photometricInterpretation, EUC_default, EPC_default);
    DJDecompressIJG2000 decoder(parameter, (control & 16) != 0, bytesPerSample);
    if ((control & 32) == 0)
        decoder.SetFrameLayout(side, side, samples, (control & 64) != 0);
    decoder.SetThreads(1);

    // Up to four fragments of equal size, each its own exact-size buffer.
    const size_t pieces = 1 + (control >> 7) * 3;
    const size_t piece = (length + pieces - 1) / pieces;
    for (size_t offset = 0; offset < length; offset += piece) {
        const size_t n = std::min(piece, length - offset);
        std::vector<uint8_t> fragment(stream + offset, stream + offset + n);
        const OFCondition status =
            decoder.decode(fragment.data(), static_cast<Uint32>(n), frame.get(), static_cast<Uint32>(frameSize), false);
        if (status != EJ_Suspension)
            break;
    }
    return 0;
}
