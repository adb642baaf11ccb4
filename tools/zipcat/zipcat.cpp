// zipcat ARCHIVE NAME - writes the entry NAME of the Zip archive ARCHIVE, as
// this program's reader extracts it, to standard output.  Exit status 0; or 1
// with the reader's message on standard error; 2 for arguments that do not
// fit.  A way to check what the
// program will find in a data.zip.
#include <cstdio>
#include <cstdlib>

#include "fileio/archive.h"
#include "platform/os.h"
#include "tools/usage.h"

int main(int argc, char** argv)
{
    const char usage[] = "usage: zipcat ARCHIVE NAME\n";
    if (int status = check_options(argc, argv, usage); status >= 0) return status;
    if (argc != 3) return usage_error(usage);
    binary_output();
    int32_t slot = open_archive(argv[1]);
    if (slot < 0) {
        fprintf(stderr, "zipcat: \"%s\" cannot be opened as a Zip archive\n", argv[1]);
        return 1;
    }
    uint32_t size = 0;
    void* data = extract_from_archive(uint32_t(slot), argv[2], &size);
    if (!data) {
        fprintf(stderr, "%s\n", archive_error_text(uint32_t(slot)));
        return 1;
    }
    bool written = fwrite(data, 1, size, stdout) == size && fflush(stdout) == 0;
    free(data);
    if (!written) {
        fprintf(stderr, "zipcat: cannot write to standard output\n");
        return 1;
    }
    return 0;
}
