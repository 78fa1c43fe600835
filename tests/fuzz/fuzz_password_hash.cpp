// The stored password of a disc's log-in file, any bytes: the check never reads past the text,
// and a text that is no well-formed digest form is refused for every password but the one
// whose scrambled form it is.

#include "foundation/CredentialCipher.h"
#include "foundation/PasswordHash.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/FuzzTarget.h"

#include <cstddef>
#include <cstdint>
#include <string>

VQ_FUZZ_TARGET(password_hash)
{
    const std::string stored(reinterpret_cast<const char*>(data), size);
    const bool digestForm = stored.rfind("VQP1$", 0) == 0;
    const bool accepted = CUtilities::VerifyPasswordHash("pw", stored);
    if (!digestForm) {
        std::string scrambled = "pw";
        CUtilities::ScrambleString(scrambled);
        VQ_FUZZ_CHECK(accepted == (stored == scrambled));
    }
    return 0;
}
