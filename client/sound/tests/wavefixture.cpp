/*
 * Builds RIFF/WAVE files byte by byte, in little-endian order, and provides the SoundTest fixture.
 * The fixture gives each test a temporary folder, its own error log, English texts and a window
 * passed to InitSound, with ALSA's default PCM on the null plugin until a test picks another
 * device. TearDown stops any play before closing the file, then destroys the window. Captured
 * reads back the file that the capture device appends to.
 */
#include "wavefixture.h"

#include "alsaconfig.h"

#include <QCoreApplication>
#include <QFile>

QByteArray Le16(quint16 value)
{
    // Low byte first: 0x1234 gives 0x34, 0x12.
    return QByteArray(1, char(value & 0xFF)) + char(value >> 8);
}

QByteArray Le32(quint32 value)
{
    // Low half first, so 0x00010002 gives 02 00 01 00.
    return Le16(quint16(value & 0xFFFF)) + Le16(quint16(value >> 16));
}

QByteArray ChunkSized(const char *id, quint32 size, const QByteArray &contents)
{
    QByteArray chunk = QByteArray(id, 4) + Le32(size) + contents;
    // An odd-sized body gets a zero pad byte that the size field does not count. A 1001-byte body
    // writes a size of 1001 and takes 1010 bytes in all.
    if (contents.size() % 2)
        chunk += '\0';
    return chunk;
}

QByteArray Chunk(const char *id, const QByteArray &contents)
{
    return ChunkSized(id, quint32(contents.size()), contents);
}

QByteArray Riff(const char *form, const QByteArray &chunks)
{
    // The RIFF size counts the 4-byte form tag plus the chunks.
    return QByteArray("RIFF") + Le32(quint32(4 + chunks.size())) + QByteArray(form, 4) + chunks;
}

QByteArray FormatBody(const WaveFields &fields)
{
    // The byte rate is rate × block align: 22,050 × 2 = 44,100 for the default fields.
    return Le16(fields.tag) + Le16(fields.channels) + Le32(fields.rate) + Le32(fields.rate * fields.blockAlign)
        + Le16(fields.blockAlign) + Le16(fields.bits);
}

QByteArray ExtensibleBody(const WaveFields &fields, quint16 subFormat)
{
    WaveFields outer = fields;
    outer.tag = 0xFFFE;
    const QByteArray guidTail("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    // The 22 extension bytes are: valid bits (2), a channel mask of 0 (4), the sub-format tag (2)
    // and the 14 bytes of guidTail.
    return FormatBody(outer) + Le16(22) + Le16(fields.bits) + Le32(0) + Le16(subFormat) + guidTail;
}

QByteArray Wave(const WaveFields &fields, const QByteArray &data)
{
    return Riff("WAVE", Chunk("fmt ", FormatBody(fields)) + Chunk("data", data));
}

QByteArray Samples(int bytes)
{
    QByteArray data(bytes, '\0');
    for (int i = 0; i < bytes; ++i)
        data[i] = char((i * 7 + i / 251) & 0xFF);
    return data;
}

void SoundTest::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    UseOwnErrorLog();
    common::languageFolder = QStringLiteral(SOUND_LANG_DIR);
    common::languageCode = QStringLiteral("en");
    common::ReadUnicodeLang();
    m_window = std::make_unique<QWidget>();
    mdlSound::InitSound(m_window.get());
    // Tests that choose no device still get one that opens.
    UseNullDevice();
}

void SoundTest::TearDown()
{
    // Stopped first, so that closing the file never happens under a running play.
    if (mdlSound::IsWaveDeviceOpen())
        mdlSound::StopWave();
    mdlSound::CloseWaveFile();
    m_window.reset();
}

QString SoundTest::FileNotPlayable()
{
    // The text of EINVAL, which the header gives as AlsaFormat's result for a format it refuses.
    return common::LanguageText(QStringLiteral("sound_cannot_be_played_on_device")) + QStringLiteral(": Invalid argument");
}

QStringList SoundTest::Boxes() const
{
    QStringList texts;
    for (const common::Box &box : m_recorder.boxes)
        texts << box.text;
    return texts;
}

QStringList SoundTest::Titles() const
{
    QStringList titles;
    for (const common::Box &box : m_recorder.boxes)
        titles << box.title;
    return titles;
}

QString SoundTest::WriteFile(const QString &name, const QByteArray &bytes) const
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
    return path;
}

QString SoundTest::OpenWave(const QByteArray &bytes)
{
    const QString path = WriteFile(QStringLiteral("sound.wav"), bytes);
    mdlSound::OpenWaveFile(path);
    return path;
}

void SoundTest::UseAlsaConfig(const QByteArray &text)
{
    if (!::UseAlsaConfig(m_dir.filePath(QStringLiteral("alsa.conf")), text))
        ADD_FAILURE() << "cannot write the ALSA configuration";
}

void SoundTest::UseNullDevice()
{
    UseAlsaConfig("pcm.default { type null }\n");
}

void SoundTest::UseCaptureDevice()
{
    UseAlsaConfig(CaptureDeviceConfig(m_dir.filePath(QStringLiteral("capture.raw"))));
}

void SoundTest::UsePacedDevice()
{
    UseAlsaConfig(PacedDeviceConfig(PACED_PCM_MODULE));
}

QByteArray SoundTest::Captured() const
{
    QFile file(m_dir.filePath(QStringLiteral("capture.raw")));
    // A missing capture file reads as empty, as when nothing was played.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void SoundTest::RunQueuedNotices()
{
    // Only posted meta-call events run; timers and socket notifiers do not. So the work a play has
    // queued runs, but the device's own wakes do not.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}
