/*
 * Stress tests for the WAVE reader and the player. 1500 files are damaged from a fixed seed, and
 * each must either fail to open with exactly one known box, or open with its data inside the file
 * and play to a closed device within 5 s, showing at most one known box. Two further cases cover a
 * 64 MiB data chunk, held mostly as a sparse hole, and rates from 1 Hz to 0xFFFFFFFF.
 */
#include "wavefixture.h"

#include <QFile>
#include <random>

namespace {

const WaveFields kMono16;

using Robustness = SoundTest;

// What OpenWaveFile and PlayWave may say about a damaged file.
bool IsDesignedBox(const QString &text)
{
    // The texts of a failed open, given as literals. A refused format instead starts with the
    // language text for a sound that cannot be played, followed by ": ".
    static const QStringList openBoxes = {QStringLiteral("Not a wave file"), QStringLiteral("Couldn't get format chunk"),
                                          QStringLiteral("Error reading format"),
                                          QStringLiteral("Couldn't get data chunk")};
    // A format ALSA will not take.
    return openBoxes.contains(text) || text.startsWith(common::LanguageText(QStringLiteral("sound_cannot_be_played_on_device")) + QStringLiteral(": "));
}

// A valid file with a chunk before and after the format, then damaged by a
// few random byte changes, a random 32-bit size or a cut.
QByteArray Damaged(std::mt19937 &random, const QByteArray &original)
{
    // The damage is one of three kinds, each equally likely.
    QByteArray file = original;
    std::uniform_int_distribution<int> kind(0, 2);
    switch (kind(random)) {
    case 0:
        // 1 to 8 random positions each get a random byte. A position may be hit twice.
        for (int i = std::uniform_int_distribution<int>(1, 8)(random); i > 0; --i)
            file[std::uniform_int_distribution<int>(0, int(file.size()) - 1)(random)] = char(random() & 0xFF);
        break;
    case 1: {
        // A random little-endian 32-bit value overwrites 4 bytes at any offset. It may land on a
        // chunk size.
        const int at = std::uniform_int_distribution<int>(0, int(file.size()) - 4)(random);
        const QByteArray value = Le32(quint32(random()));
        file.replace(at, 4, value);
        break;
    }
    default:
        // A cut anywhere from 0 bytes, which leaves an empty file, up to the whole file, which
        // leaves it unchanged.
        file.truncate(std::uniform_int_distribution<int>(0, int(file.size()))(random));
    }
    return file;
}

TEST_F(Robustness, DamagedFilesNeverCrashOrHang)
{
    const QByteArray original = Riff("WAVE", Chunk("LIST", "info!") + Chunk("fmt ", FormatBody(kMono16))
                                                 + Chunk("fact", Le32(900)) + Chunk("data", Samples(1801)));
    // A fixed seed makes each round repeatable; the trace prints the damaged file in hex.
    std::mt19937 random(20);
    for (int round = 0; round < 1500; ++round) {
        const QByteArray file = Damaged(random, original);
        SCOPED_TRACE(testing::Message() << "round " << round << ": " << file.toHex().toStdString());
        m_recorder.boxes.clear();
        OpenWave(file);
        const mdlSound::SoundState &s = mdlSound::State();
        if (!s.fileOpen) {
            ASSERT_EQ(Boxes().size(), 1);
            ASSERT_TRUE(IsDesignedBox(Boxes()[0])) << Boxes()[0].toStdString();
            continue;
        }
        ASSERT_TRUE(Boxes().isEmpty());
        // However the sizes were damaged, the data range the reader accepts must lie inside the
        // file.
        ASSERT_LE(s.dataOffset + s.dataSize, file.size());
        mdlSound::PlayIncomingSound();
        ASSERT_TRUE(WaitUntilWaveDeviceClosed(5000));
        ASSERT_LE(Boxes().size(), 1);
        for (const QString &box : Boxes())
            ASSERT_TRUE(IsDesignedBox(box)) << box.toStdString();
    }
}

TEST_F(Robustness, OversizedFilesPlayToTheEnd)
{
    // 64 MB of data, mostly a hole in the file system.
    const qint64 dataBytes = qint64(64) << 20;
    // The fmt chunk carries a 400-byte extension, so its body is 418 bytes. The data header
    // follows at offset 438, and the data starts at 446.
    const QString path = WriteFile(QStringLiteral("long.wav"),
                                   Riff("WAVE", Chunk("fmt ", FormatBody(kMono16) + Le16(400) + QByteArray(400, 'z')))
                                       .left(12 + 8 + 418)
                                       + "data" + Le32(quint32(dataBytes)));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Growing the file adds 64 MiB of zero bytes after the data header, and leaves a hole where
    // the file system allows one.
    ASSERT_TRUE(file.resize(file.size() + dataBytes));
    file.close();
    // The RIFF size above is that of the format alone: give it the whole file.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.seek(4);
    // The RIFF size counts everything after its own 8-byte header.
    file.write(Le32(quint32(file.size() - 8)));
    file.close();

    mdlSound::OpenWaveFile(path);
    ASSERT_TRUE(mdlSound::State().fileOpen) << Boxes().join(QLatin1Char('|')).toStdString();
    // The whole 67,108,864-byte size must come through, not a shortened one.
    EXPECT_EQ(mdlSound::State().dataSize, quint64(dataBytes));
    ASSERT_TRUE(mdlSound::PlayWave());
    ASSERT_TRUE(WaitUntilWaveDeviceClosed(60000));
    EXPECT_TRUE(Boxes().isEmpty());
}

TEST_F(Robustness, AbsurdRatesAreRefusedByTheDeviceOrPlayed)
{
    // For 0x7FFFFFFF and 0xFFFFFFFF, the byte rate that FormatBody writes, rate × 2, wraps in 32
    // bits.
    for (const quint32 rate : {1u, 3u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(rate);
        OpenWave(Wave({1, 1, rate, 2, 16}, Samples(2000)));
        ASSERT_TRUE(mdlSound::State().fileOpen);
        const QByteArray logBefore = ReadErrorLog();
        if (mdlSound::PlayWave()) {
            ASSERT_TRUE(WaitUntilWaveDeviceClosed(5000));
        } else {
            // A refused play must at least leave a log entry.
            EXPECT_GT(ReadErrorLog().size(), logBefore.size());
        }
    }
    // Each kind of refusal shows its box once.
    for (const QString &box : Boxes()) {
        EXPECT_TRUE(IsDesignedBox(box)) << box.toStdString();
        EXPECT_EQ(Boxes().count(box), 1) << box.toStdString();
    }
}

} // namespace
