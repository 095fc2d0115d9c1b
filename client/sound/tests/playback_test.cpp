/*
 * Gtest cases that drive the sound module's public calls (OpenWaveFile, PlayWave,
 * PlayIncomingSound, SeekWave, StopWave, GetWavePosition) and check what reached ALSA's default
 * PCM, which the SoundTest fixture points at a capture file, at a paced output or at a hardware
 * card. Each check reads the capture file, the module's State(), the recorded boxes or the error
 * log. RunQueuedNotices pushes through only the notices a play has queued, while
 * WaitUntilWaveDeviceClosed lets the whole play run to its end. Failures are expected in a box
 * once per run and in the log at every play.
 */
#include "wavefixture.h"

#include <QFile>
#include <QTest>
#include <utility>

namespace {

const WaveFields kMono16; // 22,050 Hz: buffers of 4410 bytes
// A tenth of a second of kMono16: 22,050 frames × 2 bytes ÷ 10 = 4410 bytes.
constexpr int kBuffer = 4410;

using Playback = SoundTest;

// The LIST chunk after the data must not be played, and the last partial buffer must be. No box
// may be shown.
TEST_F(Playback, PlaysExactlyTheDataChunkOnce)
{
    UseCaptureDevice();
    // 7 × 4410 + 1234 = 32,104 bytes: seven full buffers and a last one of 1234 bytes, or 617
    // frames.
    const QByteArray data = Samples(7 * kBuffer + 1234);
    OpenWave(Riff("WAVE", Chunk("fmt ", FormatBody(kMono16)) + Chunk("data", data) + Chunk("LIST", "tail")));
    ASSERT_TRUE(mdlSound::PlayWave());
    EXPECT_TRUE(mdlSound::IsWaveDeviceOpen());
    ASSERT_TRUE(WaitUntilWaveDeviceClosed());
    EXPECT_FALSE(mdlSound::State().playing);
    EXPECT_EQ(Captured(), data);
    EXPECT_TRUE(Boxes().isEmpty());
}

// The 300 bytes are 150 frames, well inside the first buffer of 4410 bytes.
TEST_F(Playback, AFileShorterThanOneBufferPlaysOnceAndTheDeviceCloses)
{
    UseCaptureDevice();
    const QByteArray data = Samples(300);
    OpenWave(Wave(kMono16, data));
    ASSERT_TRUE(mdlSound::PlayWave());
    RunQueuedNotices(); // the first reads it all; the other four find playing clear
    EXPECT_FALSE(mdlSound::State().playing);
    ASSERT_TRUE(WaitUntilWaveDeviceClosed());
    EXPECT_EQ(Captured(), data);
}

// Both plays append to the same capture file. Holding the data twice shows that the second play
// starts again from the start of the data, not from where the first one ended.
TEST_F(Playback, TwoMessagesOneAfterTheOtherPlayTheSoundTwice)
{
    UseCaptureDevice();
    const QByteArray data = Samples(3 * kBuffer + 10);
    OpenWave(Wave(kMono16, data));
    mdlSound::PlayIncomingSound();
    ASSERT_TRUE(WaitUntilWaveDeviceClosed());
    mdlSound::PlayIncomingSound();
    ASSERT_TRUE(WaitUntilWaveDeviceClosed());
    EXPECT_EQ(Captured(), data + data);
}

// The second message comes while the device is still open. The capture is then a prefix of the
// first play followed by one whole second play.
TEST_F(Playback, AMessageDuringPlaybackStartsTheSoundAgain)
{
    UseCaptureDevice();
    const QByteArray data = Samples(20 * kBuffer);
    OpenWave(Wave(kMono16, data));
    mdlSound::PlayIncomingSound();
    RunQueuedNotices();
    ASSERT_TRUE(mdlSound::IsWaveDeviceOpen());
    mdlSound::PlayIncomingSound();
    ASSERT_TRUE(WaitUntilWaveDeviceClosed());
    const QByteArray captured = Captured();
    // If the first play had delivered 5 buffers (22,050 bytes) before the restart, the capture
    // holds 22,050 + 88,200 bytes and the prefix is 22,050.
    const qsizetype prefix = captured.size() - data.size();
    ASSERT_GT(prefix, 0);
    EXPECT_LT(prefix, data.size());
    EXPECT_EQ(captured.left(prefix), data.left(prefix));
    EXPECT_EQ(captured.mid(prefix), data);
}

// No event loop runs between the three calls, so the first two plays are restarted before any
// buffer reaches the device. The queued notices they leave must not feed buffers into the third
// play, so the capture holds the data exactly once.
TEST_F(Playback, MessagesBackToBackPlayNoBufferTwice)
{
    UseCaptureDevice();
    const QByteArray data = Samples(8 * kBuffer);
    OpenWave(Wave(kMono16, data));
    // The first play's five queued notices are still waiting when it stops.
    mdlSound::PlayIncomingSound();
    mdlSound::PlayIncomingSound();
    mdlSound::PlayIncomingSound();
    ASSERT_TRUE(WaitUntilWaveDeviceClosed());
    EXPECT_EQ(Captured(), data);
}

TEST_F(Playback, StopWaveKeepsThePlaceThatWasPlaying)
{
    UseCaptureDevice();
    const QByteArray data = Samples(12 * kBuffer);
    OpenWave(Wave(kMono16, data));
    ASSERT_TRUE(mdlSound::PlayWave());
    RunQueuedNotices();
    // The position is in frames; one kMono16 frame is 2 bytes.
    const qint64 frame = mdlSound::GetWavePosition();
    EXPECT_GT(frame, 0);
    mdlSound::StopWave();
    EXPECT_FALSE(mdlSound::IsWaveDeviceOpen());
    EXPECT_FALSE(mdlSound::State().playing);
    // What the device had taken was played; the rest follows on the next play.
    EXPECT_EQ(Captured().size(), frame * 2);
    ASSERT_TRUE(mdlSound::PlayWave());
    // startPosition is in bytes. The resumed play starts exactly where the device had stopped, so
    // the two captures together make up the data.
    EXPECT_EQ(mdlSound::State().startPosition, frame * 2);
    ASSERT_TRUE(WaitUntilWaveDeviceClosed());
    EXPECT_EQ(Captured(), data);
}

// 2 × 4410 bytes are 4410 frames. Seeks inside the data play from that frame; one past the end, a
// negative frame and 2^40 all fall back to the start.
TEST_F(Playback, SeekWaveChoosesWhereThePlayStarts)
{
    const QByteArray data = Samples(2 * kBuffer);
    const qint64 frames = data.size() / 2;
    const struct {
        qint64 seekTo;
        qint64 playsFrom;
    } cases[] = {{0, 0}, {1001, 1001}, {frames - 1, frames - 1}, {frames, 0}, {-1, 0}, {qint64(1) << 40, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.seekTo);
        UseCaptureDevice();
        // The file plugin appends, so each case starts from an empty capture.
        QFile::remove(m_dir.filePath(QStringLiteral("capture.raw")));
        OpenWave(Wave(kMono16, data)); // at the start of the data
        mdlSound::SeekWave(c.seekTo);
        ASSERT_TRUE(mdlSound::PlayWave());
        ASSERT_TRUE(WaitUntilWaveDeviceClosed());
        // playsFrom is in frames; × 2 turns it into a byte offset.
        EXPECT_EQ(Captured(), data.mid(c.playsFrom * 2));
    }
}

// A PC without speakers: the failure names the device in the user's words
// with ALSA's reason after it, is logged at every message and shown once.
TEST_F(Playback, ADeviceThatCannotBeOpenedIsShownOnceAndLoggedAtEveryMessage)
{
    // The default PCM is put on hardware card 7, which this test expects cannot be opened.
    UseAlsaConfig("pcm.default { type hw card 7 }\n");
    OpenWave(Wave(kMono16, Samples(1000)));
    for (int message = 0; message < 3; ++message)
        mdlSound::PlayIncomingSound();
    ASSERT_EQ(Boxes().size(), 1);
    const QString opening = S(u"No sound output device could be opened: ");
    EXPECT_TRUE(Boxes()[0].startsWith(opening)) << Boxes()[0].toStdString();
    EXPECT_GT(Boxes()[0].size(), opening.size());
    EXPECT_EQ(Titles()[0], QStringLiteral("TalvinorSMSClient"));
    // The box's text appears three times in the log, once for each message.
    EXPECT_EQ(QString::fromUtf8(ReadErrorLog()).count(Boxes()[0]), 3);
    EXPECT_FALSE(mdlSound::IsWaveDeviceOpen());
    EXPECT_FALSE(mdlSound::State().playing);

    // A new run shows it once again.
    mdlSound::InitSound(m_window.get());
    OpenWave(Wave(kMono16, Samples(1000)));
    mdlSound::PlayIncomingSound();
    EXPECT_EQ(Boxes().size(), 2);
}

// A format with 0 channels already fails at open with its own box. The plays that follow then show
// FileNotPlayable in a box once and log it at each play.
TEST_F(Playback, AFileThatFailedAtStartShowsThePlayFailureOnce)
{
    OpenWave(Wave({1, 0, 22050, 2, 16}, Samples(100)));
    ASSERT_EQ(Boxes(), QStringList{QStringLiteral("Error reading format")});
    mdlSound::PlayIncomingSound();
    mdlSound::PlayIncomingSound();
    EXPECT_EQ(Boxes(), (QStringList{QStringLiteral("Error reading format"), FileNotPlayable()}));
    EXPECT_EQ(QString::fromUtf8(ReadErrorLog()).count(FileNotPlayable()), 2);
}

TEST_F(Playback, AFailedOpenLeavesNothingOfTheFileBefore)
{
    const struct {
        const char *name;
        QString path;
        const char *box;
    } cases[] = {
        {"missing", m_dir.filePath(QStringLiteral("missing.wav")), "Error opening input file, rc = 2"},
        {"not a wave file", WriteFile(QStringLiteral("avi.wav"), Riff("AVI ", Chunk("data", Samples(100)))),
         "Not a wave file"},
        {"no data chunk", WriteFile(QStringLiteral("nodata.wav"), Riff("WAVE", Chunk("fmt ", FormatBody(kMono16)))),
         "Couldn't get data chunk"},
    };
    // The FileNotPlayable box shows once per run and all cases share one run, so only the first
    // case expects it.
    bool firstFailure = true;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        UseCaptureDevice();
        QFile::remove(m_dir.filePath(QStringLiteral("capture.raw")));
        OpenWave(Wave(kMono16, Samples(1000)));
        ASSERT_TRUE(mdlSound::State().fileOpen);
        // Only the boxes of the failed open and of the play that follows are compared.
        m_recorder.boxes.clear();
        mdlSound::OpenWaveFile(c.path);
        // As after a failed start: the play reports that the device cannot
        // take the sound (in a box the first time), instead of playing
        // nothing on the earlier format.
        const qsizetype logged = QString::fromUtf8(ReadErrorLog()).count(FileNotPlayable());
        mdlSound::PlayIncomingSound();
        QStringList expected{QString::fromLatin1(c.box)};
        if (std::exchange(firstFailure, false))
            expected << FileNotPlayable();
        EXPECT_EQ(Boxes(), expected);
        EXPECT_EQ(QString::fromUtf8(ReadErrorLog()).count(FileNotPlayable()), logged + 1);
        EXPECT_FALSE(mdlSound::IsWaveDeviceOpen());
        // No capture file means nothing of the earlier, playable file reached the device.
        EXPECT_FALSE(QFile::exists(m_dir.filePath(QStringLiteral("capture.raw"))));
    }
}

// One case: a name for the trace, the body of the fmt chunk, and whether PlayWave is expected to
// succeed.
struct SampleFormat {
    const char *name;
    QByteArray format;
    bool plays;
};

TEST_F(Playback, PlaysTheSampleFormatsALSAKnows)
{
    // Every case runs at 8000 Hz. FormatBody derives the byte rate from the rate and the block
    // align.
    const auto fields = [](quint16 tag, quint16 channels, quint16 blockAlign, quint16 bits) {
        return WaveFields{tag, channels, 8000, blockAlign, bits};
    };
    const SampleFormat cases[] = {
        {"8-bit PCM", FormatBody(fields(1, 1, 1, 8)), true},
        {"16-bit PCM stereo", FormatBody(fields(1, 2, 4, 16)), true},
        {"24-bit PCM", FormatBody(fields(1, 2, 6, 24)), true},
        {"32-bit PCM", FormatBody(fields(1, 1, 4, 32)), true},
        {"32-bit float", FormatBody(fields(3, 1, 4, 32)), true},
        {"64-bit float", FormatBody(fields(3, 2, 16, 64)), true},
        {"A-law", FormatBody(fields(6, 1, 1, 8)), true},
        {"mu-law", FormatBody(fields(7, 1, 1, 8)), true},
        {"extensible PCM", ExtensibleBody(fields(1, 2, 8, 32), 1), true},
        {"extensible float", ExtensibleBody(fields(1, 1, 4, 32), 3), true},
        {"MPEG layer 3", FormatBody(fields(0x55, 1, 1, 0)), false},
        {"IMA ADPCM", FormatBody(fields(0x11, 1, 256, 4)), false},
        {"extensible MPEG", ExtensibleBody(fields(1, 1, 1, 8), 0x55), false},
        {"extensible without its GUID", FormatBody(fields(0xFFFE, 1, 2, 16)) + Le16(0), false},
        {"5-byte PCM samples", FormatBody(fields(1, 1, 5, 40)), false},
        {"block align not whole samples", FormatBody(fields(1, 2, 3, 16)), false},
    };
    bool firstRefusal = true;
    for (const SampleFormat &c : cases) {
        SCOPED_TRACE(c.name);
        m_recorder.boxes.clear();
        const qsizetype logged = QString::fromUtf8(ReadErrorLog()).count(FileNotPlayable());
        UseCaptureDevice();
        QFile::remove(m_dir.filePath(QStringLiteral("capture.raw")));
        // 1920 bytes is a whole number of frames for each playable block align here: 1, 4, 6, 8
        // and 16. So the capture must equal the data exactly.
        const QByteArray data = Samples(1920);
        OpenWave(Riff("WAVE", Chunk("fmt ", c.format) + Chunk("data", data)));
        ASSERT_TRUE(mdlSound::State().fileOpen);
        EXPECT_EQ(mdlSound::PlayWave(), c.plays);
        if (c.plays) {
            ASSERT_TRUE(WaitUntilWaveDeviceClosed());
            EXPECT_EQ(Captured(), data);
            EXPECT_TRUE(Boxes().isEmpty());
        } else {
            // Refused, in a box the first time and in the log every time.
            EXPECT_EQ(Boxes(), std::exchange(firstRefusal, false) ? QStringList{FileNotPlayable()} : QStringList());
            EXPECT_EQ(QString::fromUtf8(ReadErrorLog()).count(FileNotPlayable()), logged + 1);
            EXPECT_FALSE(mdlSound::IsWaveDeviceOpen());
        }
    }
}

TEST_F(Playback, AShortFilePlaysWhatItHoldsAndEnds)
{
    const QByteArray data = Samples(5 * kBuffer + 1001); // ends inside a frame
    // 5 × 4410 + 1000 = 23,050 bytes, whole 2-byte frames. It is used for the streamed case, whose
    // 0xFFFFFFFF data size exceeds what the file holds.
    const QByteArray even = Samples(5 * kBuffer + 1000);
    const struct {
        const char *name;
        QByteArray file;
        QByteArray plays;
    } cases[] = {
        {"cut off", Wave(kMono16, data).left(44 + 3 * kBuffer + 7), data.left(3 * kBuffer + 6)},
        {"streamed", Riff("WAVE", Chunk("fmt ", FormatBody(kMono16)) + ChunkSized("data", 0xFFFFFFFF, even)), even},
        {"odd-sized data", Wave(kMono16, data), data.left(data.size() - 1)},
    };
    bool firstFailure = true;
    // Cut off: the file ends 7 bytes into the fourth buffer. The 44 bytes are the RIFF, fmt and
    // data headers, so 13,237 data bytes remain and 13,236 of them, whole frames, are played.
    // Odd-sized: the 23,051 data bytes are followed by Chunk's pad byte, which must not complete
    // the last frame.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        UseCaptureDevice();
        QFile::remove(m_dir.filePath(QStringLiteral("capture.raw")));
        OpenWave(c.file);
        ASSERT_TRUE(mdlSound::PlayWave());
        ASSERT_TRUE(WaitUntilWaveDeviceClosed());
        EXPECT_EQ(Captured(), c.plays);
    }
}

// The window goes either after an orderly stop and close, or while playing. Either way the device
// must close, playing must clear, and the capture must stop growing before the data is all out.
TEST_F(Playback, UnloadDuringPlaybackLeavesNoNotice)
{
    const QByteArray data = Samples(40 * kBuffer);
    for (const bool designedUnload : {true, false}) {
        SCOPED_TRACE(designedUnload ? "stop and close, then the window goes" : "the window goes while playing");
        UseCaptureDevice();
        QFile::remove(m_dir.filePath(QStringLiteral("capture.raw")));
        // The round before destroyed the window, so each round builds a new one and hands it to
        // InitSound.
        m_window = std::make_unique<QWidget>();
        mdlSound::InitSound(m_window.get());
        OpenWave(Wave(kMono16, data));
        mdlSound::PlayIncomingSound();
        RunQueuedNotices();
        ASSERT_TRUE(mdlSound::IsWaveDeviceOpen());
        if (designedUnload) {
            mdlSound::StopWave();
            mdlSound::CloseWaveFile();
        }
        m_window.reset();
        EXPECT_FALSE(mdlSound::IsWaveDeviceOpen());
        EXPECT_FALSE(mdlSound::State().playing);
        const QByteArray captured = Captured();
        // Any notice or timer left behind would keep adding to the capture during these 50 ms.
        QTest::qWait(50);
        EXPECT_EQ(Captured(), captured);
        EXPECT_LT(captured.size(), data.size());
    }
}

} // namespace

namespace {

// On an output that takes its frames at the real rate, plays end by draining
// to the last frame, and the device closes by itself.
TEST_F(Playback, OnARealTimeDeviceEachPlayDrainsAndCloses)
{
    // The paced device takes frames at the real rate, so after the queued notices the play is
    // still running.
    UsePacedDevice();
    // One partial buffer, three buffers plus 500 bytes, and six whole buffers.
    for (const int bytes : {300, 3 * kBuffer + 500, 6 * kBuffer}) {
        SCOPED_TRACE(bytes);
        OpenWave(Wave(kMono16, Samples(bytes)));
        mdlSound::PlayIncomingSound();
        RunQueuedNotices();
        EXPECT_TRUE(mdlSound::IsWaveDeviceOpen());
        // The position never runs past the file's frame count: bytes ÷ 2.
        EXPECT_LE(mdlSound::GetWavePosition(), bytes / 2);
        ASSERT_TRUE(WaitUntilWaveDeviceClosed());
        EXPECT_FALSE(mdlSound::State().playing);
        EXPECT_TRUE(Boxes().isEmpty());
    }
}

TEST_F(Playback, OnARealTimeDeviceAMessageDuringPlaybackStartsAgain)
{
    UsePacedDevice();
    const int bytes = 10 * kBuffer;
    OpenWave(Wave(kMono16, Samples(bytes)));
    mdlSound::PlayIncomingSound();
    ASSERT_TRUE(QTest::qWaitFor([] { return mdlSound::GetWavePosition() > 0; }, 10000));
    mdlSound::PlayIncomingSound();
    // A message during playback starts again from byte 0, not from the current position.
    EXPECT_EQ(mdlSound::State().startPosition, 0);
    EXPECT_TRUE(mdlSound::IsWaveDeviceOpen());
    // Just after the restart, the position counts from the new start.
    EXPECT_LT(mdlSound::GetWavePosition(), bytes / 2);
    ASSERT_TRUE(WaitUntilWaveDeviceClosed());
    EXPECT_TRUE(Boxes().isEmpty());
}

TEST_F(Playback, OnARealTimeDeviceTheWindowMayGoWhilePlaying)
{
    UsePacedDevice();
    OpenWave(Wave(kMono16, Samples(10 * kBuffer)));
    mdlSound::PlayIncomingSound();
    ASSERT_TRUE(QTest::qWaitFor([] { return mdlSound::GetWavePosition() > 0; }, 10000));
    m_window.reset();
    EXPECT_FALSE(mdlSound::IsWaveDeviceOpen());
    QTest::qWait(300); // a period or three: no notice may arrive now
    EXPECT_FALSE(mdlSound::IsWaveDeviceOpen());
    EXPECT_FALSE(mdlSound::State().playing);
}

} // namespace
