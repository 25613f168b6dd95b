// Table rows show up in test listings and in ctest's test names by one of their fields
// rather than as the raw bytes of the row (which hold pointers, so they change from
// build to build). Use the macro once inside a test file's anonymous namespace, with
// the field that names a row: QUILLON_PRINT_CASES_BY(name).
#pragma once

#include <ostream>

#define QUILLON_PRINT_CASES_BY(field)                                   \
    template <typename Case>                                            \
    requires requires(const Case& row) {                                \
        row.field;                                                      \
    }                                                                   \
    [[maybe_unused]] void PrintTo(const Case& row, std::ostream* out) { \
        *out << row.field;                                              \
    }
