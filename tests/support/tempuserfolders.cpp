/*
 * Points the user-folder variables at new folders under one mkdtemp folder and puts them back on
 * destruction. take saves each variable's previous value, nullopt when it was unset, before
 * overwriting it; restore sets it back or unsets it.
 */
#include "tempuserfolders.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>

namespace {

std::optional<std::string> take(const char *name, const std::string &value)
{
    std::optional<std::string> previous;
    if (const char *current = std::getenv(name))
        previous = current;
    ::setenv(name, value.c_str(), 1);
    return previous;
}

void restore(const char *name, const std::optional<std::string> &previous)
{
    if (previous)
        ::setenv(name, previous->c_str(), 1);
    else
        ::unsetenv(name);
}

} // namespace

TempUserFolders::TempUserFolders()
{
    std::string pattern
        = (std::filesystem::temp_directory_path() / "kestravo-test-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, hence the writable buffer.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    root = pattern;
    home = root + "/home";
    cache = root + "/cache";
    config = root + "/config";
    data = root + "/data";
    runtime = root + "/runtime";
    ::mkdir(home.c_str(), 0700);
    ::mkdir(config.c_str(), 0700);
    ::mkdir(runtime.c_str(), 0700);
    savedHome = take("HOME", home);
    savedCache = take("XDG_CACHE_HOME", cache);
    savedConfig = take("XDG_CONFIG_HOME", config);
    savedData = take("XDG_DATA_HOME", data);
    savedRuntime = take("XDG_RUNTIME_DIR", runtime);
}

TempUserFolders::~TempUserFolders()
{
    restore("HOME", savedHome);
    restore("XDG_CACHE_HOME", savedCache);
    restore("XDG_CONFIG_HOME", savedConfig);
    restore("XDG_DATA_HOME", savedData);
    restore("XDG_RUNTIME_DIR", savedRuntime);
    // The variables come back first; a folder that cannot be removed is left without an error.
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}
