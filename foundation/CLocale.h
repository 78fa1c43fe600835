#pragma once
// The "C" locale for number reading and writing. The Qt application switches the process
// to the user's locale at start, which would turn decimal points into commas in the texts
// we store and send; number conversions therefore run in the "C" locale explicitly.

#include <locale.h>

// The process-wide "C" locale object (created on first use, never freed).
locale_t CLocaleHandle();

// Switches the calling thread to the "C" locale for its lifetime.
class ScopedCLocale {
public:
    ScopedCLocale() : previous_(uselocale(CLocaleHandle())) {}
    ~ScopedCLocale() { uselocale(previous_); }
    ScopedCLocale(const ScopedCLocale&) = delete;
    ScopedCLocale& operator=(const ScopedCLocale&) = delete;

private:
    locale_t previous_;
};
