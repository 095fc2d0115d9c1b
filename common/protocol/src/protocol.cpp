/*
 * Builds and reads the text frames of the protocol. A frame is a two-digit hex command code, four
 * hex digits giving the data length in bytes, the hex-encoded data, and a "|" terminator.
 * ReceiveBuffer collects raw text and hands back one frame body at a time, split on "|".
 * DecodeMessage turns a frame body into a code and data. SendData writes a frame in the ANSI code
 * page, and only on a connected socket.
 */
#include "protocol/protocol.h"

#include "platform/codepage.h"
#include "platform/error.h"
#include "textkit/clsstring.h"

#include <QTcpSocket>

using textkit::clsString;

namespace protocol {

namespace {

QString UpperHex(quint32 value)
{
    return QString::number(value, 16).toUpper();
}

} // namespace

QString PrepareDataToSend(qint16 code, QStringView data)
{
    const QString dataHex = clsString::CStr2Hex(data);
    // Counted as sent: a letter written with a combining mark is one
    // character in the code page.
    const QString dataLength = UpperHex(static_cast<quint32>(dataHex.size() / 2)).rightJustified(4, QLatin1Char('0'));
    const QString commandCode = clsString::ZeroPad(UpperHex(static_cast<quint16>(code)), 2);
    return commandCode + dataLength + dataHex + QLatin1Char('|');
}

std::optional<Message> DecodeMessage(QStringView message)
{
    if (message.size() < 6)
        return std::nullopt;
    Message decoded;
    decoded.code = clsString::CHex2Lng(message.first(2));
    const qint32 length = clsString::CHex2Lng(message.mid(2, 4));
    // The data is everything after the six header digits; the length field only decides whether
    // any data is decoded, not how much.
    if (message.size() > 6 && length != 0)
        decoded.data = clsString::CHex2Str(message.mid(6));
    return decoded;
}

void ReceiveBuffer::Append(QStringView text)
{
    // The consumed prefix is dropped here rather than after each frame, so the offset is only
    // reset while no frame text is being read.
    m_text.remove(0, m_start);
    m_start = 0;
    m_text.append(text);
}

std::optional<QString> ReceiveBuffer::NextMessage()
{
    // For "01|02", the first call returns "01" and moves the offset to 3. The next call returns
    // nothing until a later Append brings the closing "|".
    const qsizetype end = m_text.indexOf(QLatin1Char('|'), m_start);
    if (end < 0)
        return std::nullopt;
    QString message = m_text.mid(m_start, end - m_start);
    m_start = end + 1;
    if (m_start == m_text.size()) {
        m_text.clear();
        m_start = 0;
    }
    return message;
}

void SendData(QTcpSocket &socket, QStringView frame)
{
    if (socket.state() != QAbstractSocket::ConnectedState)
        throw platform::Error(ErrWrongConnectionState,
                              QStringLiteral("Wrong protocol or connection state for the requested transaction or request"));
    // write returns -1 on failure, which is raised with the socket's own error text.
    if (socket.write(platform::codepage::toAnsi(frame)) < 0)
        throw platform::Error(ErrWrongConnectionState, socket.errorString());
}

} // namespace protocol
