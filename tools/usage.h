// usage.h - the command line every tool and benchmark shares: "--help"
// prints the usage on standard output and exits 0; an unknown option, or
// arguments that do not fit, print it on standard error and exit 2.
#pragma once
#include <cstdio>
#include <cstring>

// Prints the usage for arguments that do not fit; the status to exit with.
inline int usage_error(const char* usage)
{
    std::fputs(usage, stderr);
    return 2;
}

// -1 when argv holds neither "--help" nor an option missing from `known` (a
// null-terminated list, or null for none): the tool goes on.  Otherwise the
// usage is printed where it belongs and the result is the status to exit
// with.  An option is a word that starts with "--", or with "-" and a letter
// (so "-1.5" is a number).
inline int check_options(int argc, char** argv, const char* usage,
                         const char* const* known = nullptr)
{
    for (int i = 1; i < argc; i++) {
        const char* word = argv[i];
        if (std::strcmp(word, "--help") == 0) {
            std::fputs(usage, stdout);
            return 0;
        }
        if (word[0] != '-') continue;
        const bool letter =
            (word[1] >= 'a' && word[1] <= 'z') || (word[1] >= 'A' && word[1] <= 'Z');
        if (word[1] != '-' && !letter) continue;
        bool found = false;
        for (const char* const* k = known; k && *k && !found; k++)
            found = std::strcmp(*k, word) == 0;
        if (!found) return usage_error(usage);
    }
    return -1;
}
