#pragma once
// The DICOM toolkit's file stream trio (producer, stream, factory) with a key: with an
// empty key they read a file exactly as the toolkit's own file stream does; with a key every
// read is deciphered, block by block, as the enciphered cache files of a medium require
// (every whole 8-byte block from offset 0 enciphered, a short tail plain). Values that the
// parser leaves on disk are loaded later through the factory, which carries the key.

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcistrma.h"
#include "dcmtk/dcmdata/dcistrmf.h"
#include "dcmtk/ofstd/ofcond.h"
#include "dcmtk/ofstd/offile.h"

#include <memory>
#include <string>

class BlowfishCipher;

class VostDcmFileProducer : public DcmProducer {
public:
    // key: null or empty for a clear file. Opens the file and moves to the offset; a failure
    // becomes the status.
    VostDcmFileProducer(const char* fileName, const char* key, offile_off_t offset = 0);
    ~VostDcmFileProducer() override;
    VostDcmFileProducer(const VostDcmFileProducer&) = delete;
    VostDcmFileProducer& operator=(const VostDcmFileProducer&) = delete;

    OFBool good() const override;
    OFCondition status() const override;
    OFBool eos() override;
    offile_off_t avail() override;
    offile_off_t read(void* buf, offile_off_t buflen) override;
    offile_off_t skip(offile_off_t skiplen) override;
    void putback(offile_off_t num) override;

private:
    // The toolkit's error of a failed file operation, with the C library's text.
    void SetFileError();
    offile_off_t ReadDeciphered(void* buf, offile_off_t buflen);

    OFFile file_;
    OFCondition status_;
    offile_off_t size_ = 0;
    std::string key_;
    // Keyed once for the whole stream (the key schedule is far dearer than a small read).
    std::unique_ptr<BlowfishCipher> cipher_;
};

class VostDcmInputFileStream : public DcmInputStream {
public:
    VostDcmInputFileStream(const char* fileName, const char* key, offile_off_t offset = 0);
    ~VostDcmInputFileStream() override;
    VostDcmInputFileStream(const VostDcmInputFileStream&) = delete;
    VostDcmInputFileStream& operator=(const VostDcmInputFileStream&) = delete;

    // A factory for the current position (with the key), or null once a compression filter
    // is installed (the toolkit then reads every value at once). The caller owns it.
    DcmInputStreamFactory* newFactory() const override;

private:
    VostDcmFileProducer producer_;
    std::string fileName_;
    std::string key_;
    offile_off_t startOffset_;
};

// Derived from the toolkit's file stream factory, so that it answers to the toolkit's type
// query (ident, file name, offset) as a file factory truly does; streams are made with
// the key.
class VostDcmInputFileStreamFactory : public DcmInputFileStreamFactory {
public:
    VostDcmInputFileStreamFactory(const char* fileName, const char* key, offile_off_t offset);
    VostDcmInputFileStreamFactory(const VostDcmInputFileStreamFactory& other);
    ~VostDcmInputFileStreamFactory() override;
    VostDcmInputFileStreamFactory& operator=(const VostDcmInputFileStreamFactory&) = delete;

    DcmInputStream* create() const override;
    DcmInputStreamFactory* clone() const override;

private:
    std::string key_;
};
