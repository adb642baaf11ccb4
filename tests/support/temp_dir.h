// temp_dir.h - a fresh directory of its own for a test, under the system's
// temporary directory (/tmp, or %TEMP% on Windows), so that tests can run in
// parallel; and its removal with everything in it.
#pragma once
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>

// The new directory's path, "" when none can be made.  A name another
// process took first is never shared: creating an existing directory fails.
inline std::string make_temp_dir(const std::string& prefix)
{
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) return "";
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    for (int attempt = 0; attempt < 100; attempt++) {
        std::filesystem::path dir =
            base / (prefix + "." + std::to_string(stamp) + "." + std::to_string(attempt));
        if (std::filesystem::create_directory(dir, error)) return dir.string();
    }
    return "";
}

// Removes `path` and everything under it; true when all is gone.  It stops
// at the first entry that cannot be removed (on Windows, a file that is
// still mapped), where remove_all of MinGW's library tries again for ever.
inline bool remove_temp_dir(const std::filesystem::path& path)
{
    namespace fs = std::filesystem;
    std::error_code error;
    if (fs::symlink_status(path, error).type() == fs::file_type::directory) {
        for (fs::directory_iterator entry(path, error), end; !error && entry != end;
             entry.increment(error))
            if (!remove_temp_dir(entry->path())) return false;
        if (error) return false;
    }
    return fs::remove(path, error);
}

// A fresh directory that is the working directory while this lives, for
// tests whose code writes to the current directory (recordings,
// screenshots): the previous one back and the directory removed at the end.
// `path` is empty when none could be made (the working directory is then
// left as it is).
struct TempWorkingDir {
    std::filesystem::path path, previous;
    explicit TempWorkingDir(const std::string& prefix)
        : path(make_temp_dir(prefix)), previous(std::filesystem::current_path())
    {
        if (!path.empty()) std::filesystem::current_path(path);
    }
    ~TempWorkingDir()
    {
        std::filesystem::current_path(previous);
        if (!path.empty()) remove_temp_dir(path);
    }
    TempWorkingDir(const TempWorkingDir&) = delete;
    TempWorkingDir& operator=(const TempWorkingDir&) = delete;
};
