#pragma once

#include <juce_core/juce_core.h>

namespace nebulor::text
{
// Strict UTF-8 up to the first zero byte, where the parser stops reading. The
// framework's own check accepts lead bytes where continuation bytes belong, and
// its parser then steps over the terminator and reads past the text.
inline bool isWellFormedUtf8 (const juce::uint8* text, int size)
{
    for (int i = 0; i < size;)
    {
        const auto lead = text[i];

        if (lead == 0)
            return true;

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        // The allowed range of the first continuation byte excludes overlong
        // forms, surrogates and code points above U+10FFFF.
        int extra = 0;
        juce::uint8 low = 0x80, high = 0xbf;

        if (lead >= 0xc2 && lead <= 0xdf)       extra = 1;
        else if (lead == 0xe0)                  { extra = 2; low = 0xa0; }
        else if (lead == 0xed)                  { extra = 2; high = 0x9f; }
        else if (lead >= 0xe1 && lead <= 0xef)  extra = 2;
        else if (lead == 0xf0)                  { extra = 3; low = 0x90; }
        else if (lead == 0xf4)                  { extra = 3; high = 0x8f; }
        else if (lead >= 0xf1 && lead <= 0xf3)  extra = 3;
        else                                    return false;

        if (i + extra >= size)
            return false;

        for (int k = 1; k <= extra; ++k)
        {
            const auto next = text[i + k];

            if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xbf))
                return false;
        }

        i += extra + 1;
    }

    return true;
}
} // namespace nebulor::text
