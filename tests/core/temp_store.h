// SPDX-License-Identifier: GPL-3.0-or-later
// Test fixtures: a temporary folder and a store opened in it.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "store/store.h"

struct TempDir {
    std::string path;
    TempDir() {
        char tmpl[] = "/tmp/jyt-test-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// Opens a fresh store for the test and closes it at the end.
struct TempStore {
    TempDir dir;
    TempStore() { jyt::store::Open(dir.path + "/store.sqlite3"); }
    ~TempStore() { jyt::store::Close(); }
};
