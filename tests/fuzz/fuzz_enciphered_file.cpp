// The enciphered-file reader on any file and key: the deciphered file (written out, and as the
// temporary copy other code opens by name) is the file's whole 8-byte blocks deciphered in
// memory and its tail as it was, whatever the file's size against the reader's chunks.

#include "foundation/BlowfishCipher.h"
#include "foundation/EncipheredFile.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/FuzzTarget.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

VQ_FUZZ_TARGET(enciphered_file)
{
    static const vqfuzz::TempDir dir;  // the run's own folder, removed at exit
    vqfuzz::Fields fields(data, size);
    const std::string key = fields.Next();
    const unsigned copies = 1 + fields.NextNumber(48);  // repeats reach past the reader's chunks
    const std::string piece = fields.Next();
    std::string content;
    for (unsigned i = 0; i < copies; ++i)
        content += piece;

    const std::string source = dir / "source.dat";
    const std::string target = dir / "plain.dat";
    vqfuzz::WriteFile(source, content);

    std::string expected = content;
    BlowfishCipher cipher;
    cipher.SetKey(key);
    VQ_FUZZ_CHECK(cipher.Decrypt(expected.data(), expected.size() / 8 * 8) == 0);

    VQ_FUZZ_CHECK(CUtilities::DecryptFile(source, target, key));
    VQ_FUZZ_CHECK(vqfuzz::ReadFile(target) == expected);

    const std::string copy = CUtilities::GetDecryptedTempCopy(source, key, "dcm");
    VQ_FUZZ_CHECK(!copy.empty() && vqfuzz::ReadFile(copy) == expected);
    VQ_FUZZ_CHECK(CUtilities::GetDecryptedTempCopy(source, key, "dcm") == copy);  // reused while it exists
    CUtilities::ReleaseDecryptedTempCopy(source);
    VQ_FUZZ_CHECK(!std::filesystem::exists(copy));
    return 0;
}
