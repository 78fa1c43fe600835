#pragma once
// The user's profile "Favorites.ini": what the user chose while working. CVostViewIni reads
// it into the settings object after every log-in and rewrites it whole when a profile setting
// changed (UserProfile.cpp); these are the rules the reader and writer share.

#include <ctime>
#include <functional>
#include <string>

namespace userprofile {

// The compression modes of [COMPRESSION] Quality and the setting pair each one sets.
struct CompressionModeInfo {
    const char* word;         // "fast", "good", "high", "lossless", "dicom"
    int imageTransferFormat;  // 0 the DICOM file as stored, 1 lossless, 2 lossy
    int lossyQuality;         // 0 high, 1 good, 2 fast
};
inline constexpr int kCompressionModeCount = 5;
// The mode of a word (any letter case), -1 for any other text.
int CompressionModeOfWord(const std::string& word);
// The record of a mode; a mode outside 0..4 gives that of mode 1.
const CompressionModeInfo& CompressionModeRecord(int mode);

// The dock bars of a toolbar position and their profile words.
inline constexpr int kDockTop = 59419;
inline constexpr int kDockLeft = 59420;
inline constexpr int kDockRight = 59421;
inline constexpr int kDockBottom = 59422;
// "RIGHT", "BOTTOM", "LEFT" (any letter case) give their bar, any other text the top.
int DockBarOfWord(const std::string& word);
const char* WordOfDockBar(int dockBar);

// The time whose local date names the daily backup copy of the profile. Without a clock the
// profile's own last-write time serves; tests put in a clock of their own, an empty function
// takes it out again.
using BackupClock = std::function<std::time_t()>;
void SetBackupClock(BackupClock clock);

// "YYYY-MM-DD-Favorites.ini" for the local date of `when`.
std::string BackupFileName(std::time_t when, const std::string& profileFileName);

}  // namespace userprofile
