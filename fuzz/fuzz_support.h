#pragma once

// What every fuzz target shares: the input as bytes or text, and a check that turns a
// broken property into a crash that libFuzzer reports (and keeps the input of).

#include "platform/text_decoding.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace larkspan::fuzz {

inline QByteArray Bytes(const uint8_t* data, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

inline QByteArray Bytes(const std::string& text) {
    return QByteArray(text.data(), qsizetype(text.size()));
}

// Text as the program gets it from the network or a file: UTF-8, leading U+FEFF kept.
inline QString Text(const std::string& bytes) {
    return Utf8Content(bytes.data(), qsizetype(bytes.size()));
}

inline void Check(bool holds, const char* property) {
    if (holds)
        return;
    std::fprintf(stderr, "property broken: %s\n", property);
    std::abort();
}

} // namespace larkspan::fuzz
