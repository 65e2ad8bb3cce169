// Writes the small media files that the stand-in service delivers as prediction
// results: a PNG and a WebP picture, a WAV sound and an MP4 clip (Motion JPEG frames
// in an ISO base media file). Every byte is made here; nothing is downloaded.
//
//   larkspan-make-media <folder>
//
// The files in tests/fixtures/media were made with it.

#include <QBuffer>
#include <QColor>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QList>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Draws a disc, a third of the height in radius, on a colour gradient; shift changes only the
// disc's hue, by 37 degrees a step (1 gives 37, 5 gives 185). The gradient must stay within 0 to
// 255: at x = 63 red is 229, but from x = 72 it would pass 255, so pictures can be at most 72 wide
// and 98 high.
QImage Picture(int width, int height, int shift) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int dx = x - width / 2;
            const int dy = y - height / 2;
            const bool disc = dx * dx + dy * dy < (height / 3) * (height / 3);
            const QColor c = disc ? QColor::fromHsv((shift * 37) % 360, 200, 240)
                                  : QColor(40 + 3 * x, 60 + 2 * y, 140);
            image.setPixelColor(x, y, c);
        }
    }
    return image;
}

// Returns the encoded file, or an empty array if the encoder fails. Callers rely on that: Mp4
// gives up on an empty frame and Write refuses empty bytes. A quality of -1 leaves the choice to
// the format's writer.
QByteArray Encode(const QImage& image, const char* format, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    if (!writer.write(image)) {
        std::fprintf(stderr, "cannot encode %s: %s\n", format, qPrintable(writer.errorString()));
        return QByteArray();
    }
    return bytes;
}

// Appends in big-endian order, as MP4 boxes need it: 0x0100 becomes the bytes 01 00. The WAV
// header needs the opposite order and uses LeU16 and LeU32.
void U16(QByteArray& out, quint16 v) {
    char b[2];
    qToBigEndian(v, b);
    out.append(b, 2);
}

void U32(QByteArray& out, quint32 v) {
    char b[4];
    qToBigEndian(v, b);
    out.append(b, 4);
}

void LeU16(QByteArray& out, quint16 v) {
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

void LeU32(QByteArray& out, quint32 v) {
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

// Wraps a payload in an MP4 box. The size in front counts itself and the type, hence the 8: an
// empty payload gives a box of size 8. Exactly four characters of the type are copied, so it must
// have at least four.
QByteArray Box(const char* type, const QByteArray& payload) {
    QByteArray out;
    U32(out, static_cast<quint32>(payload.size() + 8));
    out.append(type, 4);
    out += payload;
    return out;
}

// A box whose payload starts with one more word: the version in the top byte and the flags in the
// lower 24 bits. Version 0 with flags 3 gives 00 00 00 03, and the box is 12 bytes longer than its
// payload.
QByteArray FullBox(const char* type, quint8 version, quint32 flags, const QByteArray& payload) {
    QByteArray head;
    U32(head, (quint32(version) << 24) | (flags & 0xffffff));
    return Box(type, head + payload);
}

QByteArray Matrix() {
    QByteArray m;
    for (quint32 v : {0x00010000u, 0u, 0u, 0u, 0x00010000u, 0u, 0u, 0u, 0x40000000u}) {
        U32(m, v);
    }
    return m;
}

// 8-bit mono PCM at 8 kHz, ten seconds long (long enough to be still playing when
// the next result arrives): a soft tone that rises and falls once a second.
QByteArray Wav() {
    const int rate = 8000;
    const int samples = rate * 10;
    QByteArray data;
    data.reserve(samples);
    double phase = 0;
    for (int i = 0; i < samples; ++i) {
        const double t = double(i) / rate;
        const double frequency = 330 + 110 * std::sin(2 * M_PI * t);
        // The phase is summed up sample by sample because the frequency moves between 220 and 440
        // Hz. Computing it as frequency times t would make the wave jump whenever the frequency
        // changes.
        phase += 2 * M_PI * frequency / rate;
        // Fades in over the first quarter second and out over the last, so the sound starts and
        // ends without a click: at t = 0.125 the factor is 0.5, and from 0.25 to 9.75 it is 1.
        const double fade = std::min({1.0, t * 4, (10 - t) * 4});
        const double v = 0.3 * fade * std::sin(phase);
        // 8-bit WAV samples are unsigned with silence at 128. The loudest value, 0.3, moves a
        // sample by 38, so the range is 90 to 166 and cannot overflow a byte.
        data.append(static_cast<char>(static_cast<quint8>(128 + std::lround(v * 127))));
    }
    QByteArray out = "RIFF";
    // The size of all that follows this field: 4 bytes for "WAVE", 24 for the format chunk and 8
    // for the data chunk's header make 36. With 80000 samples the field holds 80036.
    LeU32(out, static_cast<quint32>(36 + data.size()));
    out += "WAVEfmt ";
    LeU32(out, 16);
    LeU16(out, 1); // PCM
    LeU16(out, 1); // mono
    LeU32(out, rate);
    LeU32(out, rate); // bytes per second
    LeU16(out, 1);    // bytes per frame
    LeU16(out, 8);    // bits per sample
    out += "data";
    LeU32(out, static_cast<quint32>(data.size()));
    return out + data;
}

// Builds the clip as ftyp, moov and mdat: one video track whose frames, each a complete JPEG
// picture, lie in a single chunk. It returns an empty array if a frame cannot be encoded.
QByteArray Mp4() {
    const int width = 64;
    const int height = 48;
    const int fps = 8;
    const int frames = 8;
    QList<QByteArray> samples;
    for (int i = 0; i < frames; ++i) {
        samples.append(Encode(Picture(width, height, i), "jpeg", 70));
        if (samples.last().isEmpty()) {
            return QByteArray();
        }
    }

    QByteArray ftypPayload = "isom";
    U32(ftypPayload, 0x200);
    ftypPayload += "isomiso2mp41";
    const QByteArray ftyp = Box("ftyp", ftypPayload);

    QByteArray mvhd;
    U32(mvhd, 0);                   // creation
    U32(mvhd, 0);                   // modification
    U32(mvhd, 1000);                // time scale
    // In units of the time scale above: 1000 * 8 / 8 = 1000, one second. Multiplying first keeps
    // the whole-number division from rounding early.
    U32(mvhd, 1000 * frames / fps); // duration
    U32(mvhd, 0x00010000);          // rate
    U16(mvhd, 0x0100);              // volume
    mvhd += QByteArray(10, '\0');
    mvhd += Matrix();
    mvhd += QByteArray(24, '\0');
    U32(mvhd, 2); // next track id

    QByteArray tkhd;
    U32(tkhd, 0);
    U32(tkhd, 0);
    U32(tkhd, 1); // track id
    U32(tkhd, 0);
    U32(tkhd, 1000 * frames / fps);
    tkhd += QByteArray(8, '\0');
    U16(tkhd, 0); // layer
    U16(tkhd, 0); // alternate group
    U16(tkhd, 0); // volume
    U16(tkhd, 0);
    tkhd += Matrix();
    U32(tkhd, quint32(width) << 16);
    U32(tkhd, quint32(height) << 16);

    QByteArray mdhd;
    U32(mdhd, 0);
    U32(mdhd, 0);
    // The track's own time scale is the frame rate, so a frame lasts one tick. 8 frames in 8 ticks
    // a second are the same one second that mvhd and tkhd give in thousandths.
    U32(mdhd, fps);
    U32(mdhd, frames);
    U16(mdhd, 0x55c4); // "und"
    U16(mdhd, 0);

    QByteArray hdlr;
    U32(hdlr, 0);
    hdlr += "vide";
    hdlr += QByteArray(12, '\0');
    // The length 13 takes in the terminating zero after the 12 letters, which this name field
    // needs.
    hdlr += QByteArray("VideoHandler", 13);

    QByteArray vmhd;
    U16(vmhd, 0);
    vmhd += QByteArray(6, '\0');

    QByteArray dref;
    U32(dref, 1);
    // Flag 1 says that the media data is in this same file, so no address follows and the payload
    // stays empty.
    dref += FullBox("url ", 0, 1, QByteArray());

    QByteArray entry;
    entry += QByteArray(6, '\0');
    U16(entry, 1); // data reference index
    entry += QByteArray(16, '\0');
    U16(entry, width);
    U16(entry, height);
    U32(entry, 0x00480000);
    U32(entry, 0x00480000);
    U32(entry, 0);
    U16(entry, 1); // frame count
    QByteArray name(32, '\0');
    const QByteArray compressor = "Photo - JPEG";
    // A field of fixed size, 32 bytes: the first holds the length, 12, and the text follows. The
    // replacement is as long as what it replaces, so the zeros behind it stay and the size does
    // not change.
    name[0] = char(compressor.size());
    name.replace(1, compressor.size(), compressor);
    entry += name;
    U16(entry, 0x18);
    U16(entry, 0xffff);
    QByteArray stsd;
    U32(stsd, 1);
    stsd += Box("jpeg", entry);

    QByteArray stts;
    U32(stts, 1);
    U32(stts, frames);
    U32(stts, 1);

    // One rule for the whole track: starting with chunk 1, a chunk holds all the frames and uses
    // sample description 1. It must agree with the single offset in stco.
    QByteArray stsc;
    U32(stsc, 1);
    U32(stsc, 1);
    U32(stsc, frames);
    U32(stsc, 1);

    QByteArray stsz;
    // 0 means that the frames differ in size and a list of sizes follows. The loop below adds each
    // size and its bytes together, which keeps the list in the order of the data.
    U32(stsz, 0);
    U32(stsz, frames);
    QByteArray mdatPayload;
    for (const QByteArray& s : samples) {
        U32(stsz, static_cast<quint32>(s.size()));
        mdatPayload += s;
    }

    // Nests the finished payloads from the inside out. Only stco depends on the argument, so the
    // two calls differ in that one number.
    auto buildMoov = [&](quint32 chunkOffset) {
        QByteArray stco;
        U32(stco, 1);
        U32(stco, chunkOffset);
        const QByteArray stbl =
            Box("stbl", FullBox("stsd", 0, 0, stsd) + FullBox("stts", 0, 0, stts) +
                            FullBox("stsc", 0, 0, stsc) + FullBox("stsz", 0, 0, stsz) +
                            FullBox("stco", 0, 0, stco));
        const QByteArray minf = Box("minf", FullBox("vmhd", 0, 1, vmhd) +
                                                Box("dinf", FullBox("dref", 0, 0, dref)) + stbl);
        const QByteArray mdia =
            Box("mdia", FullBox("mdhd", 0, 0, mdhd) + FullBox("hdlr", 0, 0, hdlr) + minf);
        const QByteArray trak = Box("trak", FullBox("tkhd", 0, 3, tkhd) + mdia);
        return Box("moov", FullBox("mvhd", 0, 0, mvhd) + trak);
    };
    // The chunk offset does not change the size of "moov", so measure it first.
    const QByteArray probe = buildMoov(0);
    // Where the first frame starts, counted from the start of the file: ftyp is 28 bytes, then
    // comes moov, then the 8 bytes of mdat's own header.
    const auto offset = static_cast<quint32>(ftyp.size() + probe.size() + 8);
    return ftyp + buildMoov(offset) + Box("mdat", mdatPayload);
}

// Empty bytes mean that encoding failed. They are tested before the file is opened, because
// opening would cut an existing file to nothing.
bool Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (bytes.isEmpty() || !f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: larkspan-make-media <folder>\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    bool ok = Write(dir + "/sample.png", Encode(Picture(64, 64, 1), "png", -1));
    // Write stands before "&& ok" so that it runs even after an earlier failure: the other files
    // are still made, and the exit code tells that one is missing.
    ok = Write(dir + "/sample.webp", Encode(Picture(64, 64, 5), "webp", 80)) && ok;
    ok = Write(dir + "/sample.wav", Wav()) && ok;
    ok = Write(dir + "/sample.mp4", Mp4()) && ok;
    return ok ? 0 : 1;
}
