#pragma once

#include <optional>
#include <string>

// Points HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME and XDG_RUNTIME_DIR at fresh
// temporary folders for as long as it lives, so a test never reads or writes the real user's
// files. The previous values come back and the folders are removed when it goes. Every test
// main holds one for the whole run; a test that needs empty folders of its own makes another.
class TempUserFolders
{
public:
    TempUserFolders();
    ~TempUserFolders();
    TempUserFolders(const TempUserFolders &) = delete;
    TempUserFolders &operator=(const TempUserFolders &) = delete;

    std::string root;
    std::string home; // HOME (exists)
    std::string config; // XDG_CONFIG_HOME (exists)
    std::string data; // XDG_DATA_HOME (not made: programs make it on first use)
    std::string runtime; // XDG_RUNTIME_DIR (exists, 0700)
    std::string cache; // XDG_CACHE_HOME (not made)

private:
    std::optional<std::string> savedHome;
    std::optional<std::string> savedCache;
    std::optional<std::string> savedConfig;
    std::optional<std::string> savedData;
    std::optional<std::string> savedRuntime;
};
