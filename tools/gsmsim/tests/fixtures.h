#pragma once

#include <QByteArray>
#include <QString>

// A DELIVER PDU with a 7-octet service-centre address, so 30 octets follow it.
inline const QString DeliverPdu = QStringLiteral("07911326040000F0040B911346610089F60000208062917314080CC8F71D14969741F977FD07");

// "hellohello" to +123456789: 22 octets after the empty service-centre field.
inline const QByteArray SubmitPdu = QByteArrayLiteral("0011000991214365" "87F90000AA0AE8329BFD4697D9EC37");
