#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;

namespace ztl {

// A pseudo-terminal in raw mode published under a path of the user's choice (a symbolic link
// to its /dev/pts node), so that a program can open the path as a serial port. Closing it
// removes the link and hangs the pty up, as a USB serial device does when it goes away.
class PtyLink : public QObject {
    Q_OBJECT
public:
    explicit PtyLink(const QString &linkPath, QObject *parent = nullptr);
    ~PtyLink() override;

    bool open(QString *error);
    void close();
    bool isOpen() const { return master_ >= 0; }
    QString linkPath() const { return linkPath_; }
    QString ptyPath() const { return ptyPath_; }

    void write(const QByteArray &bytes);
    // Throws away what was sent but not read by the far side (replies nobody waits for).
    void discardUnread();
    // Bits one character takes on a serial line with the settings the far side gave the pty:
    // the start bit, 8 data bits, the parity bit if any and the stop bits (10 for 8N1, 11 with
    // parity or two stop bits, 12 with both); 10 when the settings cannot be read. A pty keeps
    // the stop bits and odd parity but drops the flag of even parity, which therefore counts
    // as none.
    int bitsPerCharacter() const;
    // The speed in bits per second the far side set on the pty (a pty keeps it though it
    // carries bytes at any speed); 0 when it cannot be read or is not a standard speed.
    int lineSpeed() const;

signals:
    void received(const QByteArray &bytes);

private:
    void readAvailable();
    void flushPending();

    QString linkPath_;
    QString ptyPath_;
    int master_ = -1;
    int slave_ = -1; // kept open so the pty lives on while no client has it open
    QSocketNotifier *readNotifier_ = nullptr;
    QSocketNotifier *writeNotifier_ = nullptr;
    QByteArray pending_;
};

} // namespace ztl
