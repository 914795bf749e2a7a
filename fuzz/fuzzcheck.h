#pragma once

#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

// A property that must hold for every input: report and abort, so that
// libFuzzer keeps the input and the replay test fails.
#define FUZZ_CHECK(condition)                                                                                          \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);                         \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (false)

// The input read as UTF-16 text, split at U+0000: typed fields, any
// character including unpaired surrogates.
inline QStringList FuzzFields(const unsigned char *data, size_t size)
{
    // A plain copy: no byte-order mark handling, no replacement of surrogates.
    const QString text(reinterpret_cast<const QChar *>(data), qsizetype(size / 2));
    return text.split(QChar(0));
}
