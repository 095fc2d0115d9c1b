/*
 * Keeps queue files of SMS records, each record a single comma-separated line stored in the ANSI
 * code page as a ".dat" file in a folder. A new file is written and synced under a hidden ".tmp"
 * name, then renamed to its final name with a rename that never replaces, so a reader that lists
 * ".dat" names sees only whole files. AsideQueueFile owns the hidden path and unlinks it unless
 * PlaceQueueFile has renamed it. Name collisions are met by asking the name generator again.
 * Moving a file and setting it aside use the same no-replace rename.
 */
#include "store/queuefiles.h"

#include "platform/codepage.h"
#include "platform/convert.h"
#include "platform/error.h"
#include "textkit/clsstring.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Error numbers for the failures that have no platform constant; raiseFileError chooses between
// these and the platform's own.
constexpr int ErrDeviceIO = 57;
constexpr int ErrInputPastEnd = 62;
constexpr int ErrPermissionDenied = 70;

// Stands in for line breaks inside a record, so a record always stays a single line.
const QString LineBreak = QStringLiteral("|");

// Maps errno to an error number: ENOENT and ENOTDIR give path not found, EEXIST gives already
// exists, EACCES, EPERM and EROFS give permission denied, and anything else gives ErrDeviceIO. The
// message joins `what`, the path and the system's text for the errno.
[[noreturn]] void raiseFileError(int error, const QString &what, const QString &path)
{
    int number = ErrDeviceIO;
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        number = platform::ErrPathNotFound;
        break;
    case EEXIST:
        number = platform::ErrFileAlreadyExists;
        break;
    case EACCES:
    case EPERM:
    case EROFS:
        number = ErrPermissionDenied;
        break;
    default:
        break;
    }
    throw platform::Error(number, QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(error))));
}

QByteArray nativePath(const QString &folder, const QString &name)
{
    return QFile::encodeName(QDir(folder).filePath(name));
}

// lstat does not follow links, so a dangling symlink still counts as a taken name; any lstat
// failure counts as free.
bool nameTaken(const QString &folder, const QString &name)
{
    struct stat st {};
    return ::lstat(nativePath(folder, name).constData(), &st) == 0;
}

// rename() without replacing an existing file. Where the file system cannot
// rename that way, a hard link does the same (it fails on an existing name).
// Returns 0 or the errno of the failure.
int renameNoReplace(const QByteArray &from, const QByteArray &to)
{
    // With RENAME_NOREPLACE an existing target fails with EEXIST. EINVAL or ENOSYS mean the flag
    // itself is refused, so the link fallback runs; every other errno is returned as it stands.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    if (::link(from.constData(), to.constData()) != 0)
        return errno;
    ::unlink(from.constData());
    return 0;
}

// A new, empty file under a name that no queue reader takes: it begins with
// "." and ends in ".tmp". Returns the open descriptor.
int createTemporaryFile(const QString &folder, QByteArray &path)
{
    // The counter is shared by every call in the process, and the pid keeps two processes apart.
    // O_EXCL fails on a name that already exists, so the loop moves on to the next count: pid 4321
    // tries ".4321-1.tmp", then ".4321-2.tmp".
    static unsigned counter = 0;
    for (;;) {
        const QString name = QStringLiteral(".%1-%2.tmp").arg(::getpid()).arg(++counter);
        path = nativePath(folder, name);
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST)
            raiseFileError(errno, QStringLiteral("Cannot create a file in"), folder);
    }
}

// write may take fewer bytes than asked, so the loop advances until all are written and retries on
// EINTR. Errors name the folder, not the hidden file.
void writeAll(int fd, const QByteArray &content, const QString &folder)
{
    const char *data = content.constData();
    qsizetype left = content.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            raiseFileError(errno, QStringLiteral("Cannot write a file in"), folder);
        data += n;
        left -= n;
    }
}

// Takes names ending in ".dat" in any letter case: "A.DAT" passes, ".4321-1.tmp" and "x.dat.bad"
// do not.
bool isQueueFileName(const char *name, size_t length)
{
    return length >= 4 && name[length - 4] == '.' && std::tolower(static_cast<unsigned char>(name[length - 3])) == 'd'
        && std::tolower(static_cast<unsigned char>(name[length - 2])) == 'a'
        && std::tolower(static_cast<unsigned char>(name[length - 1])) == 't';
}

// Where d_type is DT_UNKNOWN or DT_LNK, fstatat with no flags follows links, so a link to a
// regular file counts; a dangling link fails stat and is left out.
bool isRegularFile(int dirFd, const dirent &entry)
{
    if (entry.d_type == DT_REG)
        return true;
    if (entry.d_type != DT_UNKNOWN && entry.d_type != DT_LNK)
        return false;
    struct stat st {};
    return ::fstatat(dirFd, entry.d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
}

} // namespace

QString QueueFolder(const QString &programFolder, const char *folder)
{
    return QDir(programFolder).filePath(QString::fromLatin1(folder));
}

// Splits at the first three commas only, so the last field keeps any further commas: "A, 5 ,d,x,y"
// gives "A", "5", "d" and "x,y" after trimming. A line with fewer than three commas gives an empty
// record.
SmsRecord ReadSmsRecord(QStringView line)
{
    const qsizetype first = line.indexOf(QLatin1Char(','));
    const qsizetype second = first < 0 ? -1 : line.indexOf(QLatin1Char(','), first + 1);
    const qsizetype third = second < 0 ? -1 : line.indexOf(QLatin1Char(','), second + 1);
    if (third < 0)
        return {};
    using platform::TrimBlanks;
    return SmsRecord{TrimBlanks(line.first(first)), TrimBlanks(line.sliced(first + 1, second - first - 1)),
                     TrimBlanks(line.sliced(second + 1, third - second - 1)), TrimBlanks(line.sliced(third + 1))};
}

namespace {

// The parameters are copies, so replace changes only this call's values. "\r\n" is replaced before
// the lone '\r' and '\n', so "a\r\nb" becomes "a|b" and not "a||b".
QString lineOf(QString whose, QString number, QString messageDate, const QString &message)
{
    // A reader splits at the first three commas; one in an earlier field
    // (a sender's name such as "Bank,Inc") would shift the rest.
    const QChar comma = QLatin1Char(',');
    const QChar blank = QLatin1Char(' ');
    QString line = whose.replace(comma, blank) + comma + number.replace(comma, blank) + comma
        + messageDate.replace(comma, blank) + comma + message;
    line.replace(QStringLiteral("\r\n"), LineBreak);
    line.replace(QLatin1Char('\r'), LineBreak);
    line.replace(QLatin1Char('\n'), LineBreak);
    return line;
}

} // namespace

QString SmsRecordLine(const SmsRecord &record)
{
    return lineOf(record.Whose, record.Number, record.MessageDate, record.Message);
}

QString SmsRecordLine(const clsSMSsvc &record)
{
    return lineOf(record.Whose(), record.Number(), record.MessageDate(), record.Message());
}

// Each setter keeps at most the Max* number of characters; shorter values are kept as they are.
void clsSMSsvc::setNumber(const QString &value) { m_number = value.left(MaxNumber); }
void clsSMSsvc::setMessage(const QString &value) { m_message = value.left(MaxMessage); }
void clsSMSsvc::setMessageDate(const QString &value) { m_messageDate = value.left(MaxMessageDate); }
void clsSMSsvc::setWhose(const QString &value) { m_whose = value.left(MaxWhose); }

void clsSMS::setUserListModAc(const QString &value) { m_userListModAc = value.left(MaxUserListModAc); }
void clsSMS::setUserListPass(const QString &value) { m_userListPass = value.left(MaxUserListPass); }
void clsSMS::setUserListName(const QString &value) { m_userListName = value.left(MaxUserListName); }
void clsSMS::setUserListUsername(const QString &value) { m_userListUsername = value.left(MaxUserListUsername); }
void clsSMS::setFfname(const QString &value) { m_ffname = value.left(MaxFfname); }

void clsSMS::Clear()
{
    setMessageDate(QString());
}

void FillRecord(clsSMSsvc &record, const SmsRecord &fields)
{
    record.setNumber(fields.Number);
    record.setMessage(fields.Message);
    record.setMessageDate(fields.MessageDate);
    record.setWhose(fields.Whose);
}

clsSMSsvc NewSMS()
{
    return clsSMSsvc();
}

clsSMS NewSMStcp()
{
    return clsSMS();
}

// Twelve digits with a two-digit year; sorting the names by bytes orders them by time within one
// century.
QString FileStamp(const QDateTime &when)
{
    return when.toString(QStringLiteral("yyMMddHHmmss"));
}

// generateDouble lies in [0, 1), so the byte is 0 to 255. It is padded to two upper-case digits:
// 0.05 gives 12, which becomes "0C".
QString RandomHexBytes(QRandomGenerator &random, int count)
{
    QString digits;
    for (int i = 0; i < count; ++i) {
        const int byte = static_cast<int>(random.generateDouble() * 256);
        digits += textkit::clsString::ZeroPad(QString::number(byte, 16).toUpper(), 2);
    }
    return digits;
}

QString UnsentFileName(const QString &stamp, const QString &hexDigits)
{
    return stamp + hexDigits + QStringLiteral(".dat");
}

QString IncomingFileName(const QString &stamp)
{
    return QStringLiteral("inc_") + stamp + QStringLiteral(".dat");
}

// Unsent content ends in CRLF and incoming content has no line end; the readers stop at the line
// end either way.
QByteArray UnsentFileContent(const QString &line)
{
    return platform::codepage::toAnsi(line) + "\r\n";
}

QByteArray IncomingFileContent(const QString &line)
{
    return platform::codepage::toAnsi(line);
}

QStringList ListQueueFiles(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    DIR *dir = ::opendir(path.constData());
    if (!dir)
        raiseFileError(errno, QStringLiteral("Cannot list"), folder);
    const auto closeDir = qScopeGuard([dir] { ::closedir(dir); });
    std::vector<QByteArray> names;
    // errno is reset before each readdir so that a null return can be told apart: end of directory
    // leaves errno at 0, while a read error sets it.
    errno = 0;
    while (const dirent *entry = ::readdir(dir)) {
        const size_t length = std::strlen(entry->d_name);
        if (isQueueFileName(entry->d_name, length) && isRegularFile(::dirfd(dir), *entry))
            names.emplace_back(entry->d_name, static_cast<qsizetype>(length));
        errno = 0;
    }
    if (errno != 0)
        raiseFileError(errno, QStringLiteral("Cannot list"), folder);
    // Sorted as encoded bytes before decoding, so the order follows the names on disk.
    std::sort(names.begin(), names.end());
    QStringList list;
    list.reserve(static_cast<qsizetype>(names.size()));
    for (const QByteArray &name : names)
        list.append(QFile::decodeName(name));
    return list;
}

namespace {

// The file's bytes up to the first one that `isLineEnd` takes, or all of
// them when there is none; ReadFirstLine tells the rest.
QByteArray readLeadingLine(const QString &path, qsizetype maxLength, bool (*isLineEnd)(char))
{
    // Reads 4096-byte chunks and searches only the newly appended bytes for a line end. A negative
    // maxLength means no limit. With maxLength 10, "0123456789\n" returns ten bytes, but
    // "0123456789AB\n" throws. A file that begins with a line end returns empty bytes without an
    // error. A file with no line end returns all its bytes, and an empty file throws.
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        raiseFileError(errno, QStringLiteral("Cannot open"), path);
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    QByteArray bytes;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            raiseFileError(errno, QStringLiteral("Cannot read"), path);
        if (n == 0)
            break;
        const qsizetype start = bytes.size();
        bytes.append(chunk, n);
        const qsizetype end = std::find_if(bytes.cbegin() + start, bytes.cend(), isLineEnd) - bytes.cbegin();
        if (end < bytes.size() && (maxLength < 0 || end <= maxLength)) {
            bytes.truncate(end);
            return bytes;
        }
        if (maxLength >= 0 && bytes.size() > maxLength)
            throw platform::Error(ErrInputPastEnd,
                                  QStringLiteral("%1 does not begin with a line of at most %2 characters").arg(path).arg(maxLength));
    }
    if (bytes.isEmpty())
        throw platform::Error(ErrInputPastEnd, QStringLiteral("Input past end of file: %1 is empty").arg(path));
    return bytes;
}

} // namespace

QString ReadFirstLine(const QString &path, qsizetype maxLength)
{
    return platform::codepage::fromAnsi(readLeadingLine(path, maxLength, [](char c) { return c == '\r' || c == '\n'; }));
}

QString ReadQueueLine(const QString &path)
{
    // Stops only at LF. Trailing CRs are chopped and inner ones become "|", as lineOf writes them:
    // "a\rb\r\n" reads as "a|b".
    QByteArray line = readLeadingLine(path, -1, [](char c) { return c == '\n'; });
    while (line.endsWith('\r'))
        line.chop(1);
    line.replace('\r', '|');
    return platform::codepage::fromAnsi(line);
}

// The other object's path is emptied, so its destructor does not unlink the file this object now
// owns.
AsideQueueFile::AsideQueueFile(AsideQueueFile &&other) noexcept
    : m_folder(std::move(other.m_folder)), m_path(std::exchange(other.m_path, QByteArray()))
{
}

AsideQueueFile &AsideQueueFile::operator=(AsideQueueFile &&other) noexcept
{
    if (this != &other) {
        // Discard first, so the file this object held is removed rather than left behind.
        Discard();
        m_folder = std::move(other.m_folder);
        m_path = std::exchange(other.m_path, QByteArray());
    }
    return *this;
}

AsideQueueFile::~AsideQueueFile()
{
    Discard();
}

// An empty path means the file was placed, discarded or moved from; the unlink result is not
// checked.
void AsideQueueFile::Discard() noexcept
{
    if (!m_path.isEmpty())
        ::unlink(m_path.constData());
    m_path.clear();
}

AsideQueueFile WriteQueueFileAside(const QString &folder, const QByteArray &content, const QString &temporaryFolder)
{
    AsideQueueFile file;
    file.m_folder = folder;
    // When a temporaryFolder is given, the hidden file is made there and later renamed into
    // `folder`.
    const int fd = createTemporaryFile(temporaryFolder.isEmpty() ? folder : temporaryFolder, file.m_path);
    bool open = true;
    // If writing throws, the guard closes the descriptor and the destructor of `file` unlinks the
    // hidden file.
    const auto closeFile = qScopeGuard([&] {
        if (open)
            ::close(fd);
    });
    writeAll(fd, content, folder);
    // The contents reach the disk before the rename makes the name visible.
    if (::fsync(fd) != 0)
        raiseFileError(errno, QStringLiteral("Cannot write a file in"), folder);
    // Cleared before the explicit close, so the guard never closes twice and a failing close is
    // still reported.
    open = false;
    if (::close(fd) != 0)
        raiseFileError(errno, QStringLiteral("Cannot write a file in"), folder);
    return file;
}

// Calls nextName again after each EEXIST. Any other error throws and leaves the path set, so the
// owner still discards the hidden file. Clearing the path on success makes a second call throw.
QString PlaceQueueFile(AsideQueueFile &file, const std::function<QString()> &nextName)
{
    if (file.m_path.isEmpty())
        throw platform::Error(platform::ErrInvalidCall, QStringLiteral("The queue file was already placed or discarded"));
    for (;;) {
        const QString name = nextName();
        const int error = renameNoReplace(file.m_path, nativePath(file.m_folder, name));
        if (error == 0) {
            file.m_path.clear();
            return name;
        }
        if (error != EEXIST)
            raiseFileError(error, QStringLiteral("Cannot create"), QDir(file.m_folder).filePath(name));
    }
}

QString CreateQueueFile(const QString &folder, const QByteArray &content, const std::function<QString()> &nextName,
                        const QString &temporaryFolder)
{
    AsideQueueFile file = WriteQueueFileAside(folder, content, temporaryFolder);
    return PlaceQueueFile(file, nextName);
}

void MoveQueueFile(const QString &fromFolder, const QString &name, const QString &toFolder, const QString &toName)
{
    // There is no retry here: an existing target fails as already exists.
    const int error = renameNoReplace(nativePath(fromFolder, name), nativePath(toFolder, toName));
    if (error != 0)
        raiseFileError(error, QStringLiteral("Cannot move %1 to").arg(QDir(fromFolder).filePath(name)),
                       QDir(toFolder).filePath(toName));
}

// Tries "x.dat.bad", then "x.dat.bad-2", "x.dat.bad-3" and so on. These names no longer end in
// ".dat", so ListQueueFiles skips them.
QString SetAsideQueueFile(const QString &folder, const QString &name, const QString &suffix)
{
    const QString base = name + QLatin1Char('.') + suffix;
    for (int n = 1;; ++n) {
        const QString aside = n == 1 ? base : QStringLiteral("%1-%2").arg(base).arg(n);
        const int error = renameNoReplace(nativePath(folder, name), nativePath(folder, aside));
        if (error == 0)
            return aside;
        if (error != EEXIST)
            raiseFileError(error, QStringLiteral("Cannot set aside"), QDir(folder).filePath(name));
    }
}

std::function<QString()> UnsentFileNames(const QString &programFolder, QRandomGenerator &random, int randomBytes)
{
    // `random` is captured by reference, so the generator must outlive the returned function. A
    // name already present in the sent folder is skipped; clashes within the unsent folder are
    // left to the no-replace rename.
    return [sent = QueueFolder(programFolder, SentFolder), &random, randomBytes] {
        for (;;) {
            const QString name = UnsentFileName(FileStamp(QDateTime::currentDateTime()), RandomHexBytes(random, randomBytes));
            if (!nameTaken(sent, name))
                return name;
        }
    };
}

QString CreateUnsentFile(const QString &programFolder, QRandomGenerator &random, const QString &line)
{
    // Two random bytes give four hex digits, so a name is the twelve-digit stamp, four hex digits
    // and ".dat".
    return CreateQueueFile(QueueFolder(programFolder, UnsentFolder), UnsentFileContent(line), UnsentFileNames(programFolder, random, 2));
}

// The format holds no comma, so the text fits the record's third field without lineOf changing it.
QString MessageDateText(const QDateTime &when)
{
    return when.toString(QStringLiteral("yy/MM/dd HH:mm:ss"));
}
