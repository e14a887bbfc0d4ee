// SPDX-License-Identifier: MIT
// Where the answer store lives: $VERIFICARE_CIF_HOME when set, else the user's data folder
// ($XDG_DATA_HOME/verificare-cif, ~/.local/share/verificare-cif; %LOCALAPPDATA%\verificare-cif
// on Windows).
#pragma once

#include <filesystem>
#include <optional>

namespace anaf {

inline constexpr const char* STORE_FILE_NAME = "istoric.sqlite3";

// Nothing when no variable says where the user's home is.
std::optional<std::filesystem::path> data_folder();

// Makes `folder` (and its parents) when missing, the last one readable by its owner only.
// Throws StoreError when it cannot.
void make_private_folder(const std::filesystem::path& folder);

// Creates `file` empty, readable and writable by its owner only, unless it exists.
// Throws StoreError when it cannot.
void make_private_file(const std::filesystem::path& file);

}  // namespace anaf
