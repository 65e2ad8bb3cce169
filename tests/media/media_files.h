#pragma once

// Small media files for the tests, made in memory.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>

namespace larkspan::test {

// A mono 8-bit WAV file at 8000 samples a second with a square tone, `ms` long.
inline QByteArray ToneWav(int ms) {
    const quint32 rate = 8000;
    const quint32 samples = rate * static_cast<quint32>(ms) / 1000;
    QByteArray data(static_cast<qsizetype>(samples), '\0');
    for (quint32 i = 0; i < samples; ++i)
        data[i] = static_cast<char>((i / 10) % 2 ? 0xC0 : 0x40);

    QByteArray wav;
    const auto add32 = [&wav](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        wav.append(b, 4);
    };
    const auto add16 = [&wav](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        wav.append(b, 2);
    };
    wav.append("RIFF");
    add32(36 + samples);
    wav.append("WAVEfmt ");
    add32(16);
    add16(1);    // PCM
    add16(1);    // mono
    add32(rate); // samples a second
    add32(rate); // bytes a second
    add16(1);    // block size
    add16(8);    // bits a sample
    wav.append("data");
    add32(samples);
    wav.append(data);
    return wav;
}

inline bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace larkspan::test
