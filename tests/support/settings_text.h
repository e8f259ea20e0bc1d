#pragma once

// The settings file as the program writes it, restated here rather than taken from the code
// under test.

#include <QByteArray>
#include <QString>

namespace ztl::test {

// Section "Порт": six keys in their designed order.
inline QByteArray portSection(int com, int baud, int parity, int stopBits, int protocol,
                              int address)
{
    return QString("[Порт]\nCOM=%1\nСкорость=%2\nПаритет=%3\nСтоп бит=%4\nПротокол=%5\n"
                   "Адрес ЗТЛ=%6\n")
        .arg(com)
        .arg(baud)
        .arg(parity)
        .arg(stopBits)
        .arg(protocol)
        .arg(address)
        .toUtf8();
}

} // namespace ztl::test
