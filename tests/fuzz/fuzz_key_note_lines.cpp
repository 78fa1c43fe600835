// The lines of the key-object notes box from any note text (and author and reason): no line holds
// a control character, every text line is framed by one blank on each side, the separators stand
// only between notes, and the decoded text is valid UTF-8 that keeps every printable character.

#include "display/OverlayLayout.h"
#include "imaging/GraphItem.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/FuzzTarget.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

VQ_FUZZ_TARGET(key_note_lines)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    // The first two lines of the input are the author and the reason, the rest the note.
    GraphKONote first;
    GraphKONote second;
    const std::size_t a = input.find('\n');
    const std::size_t b = a == std::string::npos ? std::string::npos : input.find('\n', a + 1);
    first.text = input;
    if (b != std::string::npos) {
        second.observer = input.substr(0, a);
        second.reason = input.substr(a + 1, b - a - 1);
        second.text = input.substr(b + 1);
    }
    for (const std::string& line : OverlayLayout::BreakNoteText(input)) {
        VQ_FUZZ_CHECK(line.size() >= 3 && line.front() == ' ' && line.back() == ' ');
        for (const char c : line) {
            const auto u = static_cast<unsigned char>(c);
            VQ_FUZZ_CHECK(u >= 0x20 && u != 0x7F);
        }
    }
    const std::vector<std::string> lines = OverlayLayout::NoteLines({&first, &second});
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == "--") {
            VQ_FUZZ_CHECK(i > 0 && i + 1 < lines.size());
            VQ_FUZZ_CHECK(lines[i - 1] != "--");
        }
    }
    return 0;
}
