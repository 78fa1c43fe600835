/*
 * Feeds the DICOM toolkit's parser from a file and deciphers the bytes on the way when a key is
 * given. The file position is the producer's place in the data; reads at odd positions are widened
 * to whole cipher blocks and then cut back. A failure is stored in the status, after which
 * reading, skipping and putting back do nothing. The stream owns its producer, and its factory
 * remembers name, key and absolute offset, so a value left on disk can be read later through a new
 * stream.
 */
#include "imaging/VostDcmFileProducer.h"

#include "foundation/BlowfishCipher.h"
#include "foundation/EncipheredFile.h"

#include "dcmtk/dcmdata/dcerror.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr unsigned short kFileErrorCode = 18;
// Blowfish works on 64-bit blocks, and the alignment arithmetic below rests on this size.
constexpr offile_off_t kBlock = 8;

}  // namespace

VostDcmFileProducer::VostDcmFileProducer(const char* fileName, const char* key, offile_off_t offset)
    : status_(EC_Normal), key_(key != nullptr ? key : "")
{
    // Without a key cipher_ stays null, which is what read() tests to choose the plain path.
    if (!key_.empty()) {
        cipher_ = std::make_unique<BlowfishCipher>();
        cipher_->SetKey(key_);
    }
    if (fileName == nullptr || !file_.fopen(fileName, "rb")) {
        SetFileError();
        return;
    }
    // The size is measured before the move to the start offset, since this seek leaves the
    // position at the end. It is taken once, so eos() and avail() do not see later growth of the
    // file.
    if (file_.fseek(0, SEEK_END) != 0) {
        SetFileError();
        return;
    }
    size_ = file_.ftell();
    if (file_.fseek(offset, SEEK_SET) != 0)
        SetFileError();
}

VostDcmFileProducer::~VostDcmFileProducer() = default;

void VostDcmFileProducer::SetFileError()
{
    OFString text;
    // A null file name is refused before an open is tried, so there may be no C library error to
    // describe.
    if (file_.getLastError() != 0)
        file_.getLastErrorString(text);
    else
        text = "(unknown error code)";
    status_ = makeOFCondition(OFM_dcmdata, kFileErrorCode, OF_error, text.c_str());
}

OFBool VostDcmFileProducer::good() const
{
    return status_.good();
}

OFCondition VostDcmFileProducer::status() const
{
    return status_;
}

OFBool VostDcmFileProducer::eos()
{
    // The C end-of-file flag is set when a read runs past the end; comparing with the size reports
    // the end as soon as the last byte is consumed.
    return !file_.open() || file_.eof() || file_.ftell() == size_;
}

offile_off_t VostDcmFileProducer::avail()
{
    return file_.open() ? size_ - file_.ftell() : 0;
}

offile_off_t VostDcmFileProducer::read(void* buf, offile_off_t buflen)
{
    if (status_.bad() || !file_.open() || buf == nullptr || buflen <= 0)
        return 0;
    if (!cipher_)
        return static_cast<offile_off_t>(file_.fread(buf, 1, static_cast<size_t>(buflen)));
    return ReadDeciphered(buf, buflen);
}

offile_off_t VostDcmFileProducer::ReadDeciphered(void* buf, offile_off_t buflen)
{
    const offile_off_t position = file_.ftell();
    if (position < 0) {
        SetFileError();
        return 0;
    }
    // Aligned requests are read straight into the caller's buffer and deciphered in place, without
    // a scratch copy.
    if (position % kBlock == 0 && buflen % kBlock == 0) {
        const size_t n = file_.fread(buf, 1, static_cast<size_t>(buflen));
        // Whole blocks alone are deciphered: of 21 bytes read at the end of a file, 16 are
        // deciphered and the last 5 are handed out as they are.
        if (!CUtilities::DecryptBuffer(buf, n / kBlock * kBlock, *cipher_)) {
            status_ = makeOFCondition(OFM_dcmdata, kFileErrorCode, OF_error, "Decryption error");
            return 0;
        }
        return static_cast<offile_off_t>(n);
    }

    // Read the run of whole blocks that covers the request, decipher it and hand out the
    // requested part; the file position ends just after the request.
    const offile_off_t lead = position % kBlock;
    // For position 13 and a request of 10 bytes, lead is 5, start is 8 and the total of 15 is
    // rounded up to 16, so bytes 8 to 23 are read to deliver 13 to 22.
    const offile_off_t start = position - lead;
    offile_off_t total = lead + buflen;
    if (total % kBlock != 0)
        total += kBlock - total % kBlock;
    std::vector<unsigned char> scratch(static_cast<size_t>(total));
    if (file_.fseek(start, SEEK_SET) != 0) {
        SetFileError();
        return 0;
    }
    const offile_off_t n = static_cast<offile_off_t>(file_.fread(scratch.data(), 1, scratch.size()));
    // Rounding up can read past the request, in that example to 24 instead of 23, and the next
    // read must continue at 23. If the file ended within the request, the position is already
    // right.
    if (start + n > position + buflen && file_.fseek(position + buflen, SEEK_SET) != 0) {
        SetFileError();
        return 0;
    }
    if (n <= 0)
        return 0;
    if (!CUtilities::DecryptBuffer(scratch.data(), static_cast<size_t>(n / kBlock * kBlock), *cipher_)) {
        status_ = makeOFCondition(OFM_dcmdata, kFileErrorCode, OF_error, "Decryption error");
        return 0;
    }
    // A short file can end inside the request or even before it: n = 11 with lead 5 leaves 6
    // bytes, and n below lead gives 0 rather than a negative length.
    const offile_off_t result = std::clamp<offile_off_t>(n - lead, 0, buflen);
    std::memcpy(buf, scratch.data() + lead, static_cast<size_t>(result));
    return result;
}

offile_off_t VostDcmFileProducer::skip(offile_off_t skiplen)
{
    if (status_.bad() || !file_.open() || skiplen == 0)
        return 0;
    // Seeking past the end succeeds in C, so the skip is limited here, and the caller learns from
    // the result how far it went.
    const offile_off_t result = std::min(skiplen, size_ - file_.ftell());
    if (file_.fseek(result, SEEK_CUR) != 0)
        SetFileError();
    return result;
}

void VostDcmFileProducer::putback(offile_off_t num)
{
    if (status_.bad() || !file_.open() || num == 0)
        return;
    // The limit is the start of the file, not the offset the stream was opened at. Exceeding it
    // makes the status bad, so later reads return 0.
    if (num > file_.ftell()) {
        status_ = EC_PutbackFailed;
        return;
    }
    if (file_.fseek(-num, SEEK_CUR) != 0)
        SetFileError();
}

// The base class is constructed before the member producer_, so its constructor receives the
// address of an object not yet built and must do no more than keep it.
VostDcmInputFileStream::VostDcmInputFileStream(const char* fileName, const char* key, offile_off_t offset)
    : DcmInputStream(&producer_), producer_(fileName, key, offset), fileName_(fileName != nullptr ? fileName : ""),
      key_(key != nullptr ? key : ""), startOffset_(offset)
{}

VostDcmInputFileStream::~VostDcmInputFileStream() = default;

DcmInputStreamFactory* VostDcmInputFileStream::newFactory() const
{
    // Behind a filter, positions count decompressed bytes and could not serve as file offsets.
    if (currentProducer() != &producer_)
        return nullptr;
    // tell() counts from where this stream started.
    return new VostDcmInputFileStreamFactory(fileName_.c_str(), key_.c_str(), startOffset_ + tell());
}

VostDcmInputFileStreamFactory::VostDcmInputFileStreamFactory(const char* fileName, const char* key, offile_off_t offset)
    : DcmInputFileStreamFactory(OFFilename(fileName != nullptr ? fileName : ""), offset),
      key_(key != nullptr ? key : "")
{}

VostDcmInputFileStreamFactory::VostDcmInputFileStreamFactory(const VostDcmInputFileStreamFactory& other) = default;

VostDcmInputFileStreamFactory::~VostDcmInputFileStreamFactory() = default;

DcmInputStream* VostDcmInputFileStreamFactory::create() const
{
    // The new stream opens the file again and keys its own cipher, so it shares no position with
    // the stream the factory came from. The caller owns it.
    return new VostDcmInputFileStream(getFilename().getCharPointer(), key_.c_str(), getOffset());
}

DcmInputStreamFactory* VostDcmInputFileStreamFactory::clone() const
{
    return new VostDcmInputFileStreamFactory(*this);
}
