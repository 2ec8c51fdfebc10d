// The shared test support under the names the end-to-end tests knew it by.
// Only dravik_upload_test.cpp still includes this; it goes once that file
// includes the support headers itself.
#pragma once

#include "test_support/child_process.h"
#include "test_support/temporary_folder.h"

namespace e2e = test_support;
