#pragma once

// Helpers of the view tests: a real main window on a fake port whose replies the test makes,
// or on the simulator core in virtual time; TS records and ZTL-USB reply frames written here
// byte by byte.

#include "exchange/reply_text.h"
#include "session/session_fixture.h"
#include "support/form_fixture.h"
#include "support/sim_serial_port.h"
#include "support/widget_probes.h"

#include <QImage>
#include <QPainter>

#include <optional>
#include <vector>

namespace ztl::test {

inline DeviceRequest requestOf(RequestKind kind)
{
    DeviceRequest r;
    r.kind = kind;
    return r;
}

// One TS record of 15 bytes: flags at 2, buffer counter at 3, the stamp (day, month, year,
// day of week, hour, minute, second, millisecond low, high) at 6.
struct TsStamp {
    int day = 1, month = 1, year = 25, hour = 0, minute = 0, second = 0, millisecond = 0;
};

inline QByteArray tsRecord(std::uint8_t flags, std::uint8_t buffer, const TsStamp &t)
{
    QByteArray r(15, '\0');
    r[2] = char(flags);
    r[3] = char(buffer);
    r[6] = char(t.day);
    r[7] = char(t.month);
    r[8] = char(t.year);
    r[9] = char(3);
    r[10] = char(t.hour);
    r[11] = char(t.minute);
    r[12] = char(t.second);
    r[13] = char(t.millisecond & 0xFF);
    r[14] = char(t.millisecond >> 8);
    return r;
}

// The main window on a fake port that the test answers itself, through the session's
// dispatch, as the exchange cycle would. The port is COM1 and open; polling is off, so the
// queue holds only what the test's clicks put there.
struct CraftedForm {
    FormFixture f;

    explicit CraftedForm(int protocol = 0)
    {
        f.useComOne(protocol);
        f.make();
    }
    ModuleSession &session() { return f.controller->session(); }
    TForm1 &form() { return *f.form; }

    // The reply answers the request of that kind queued last (what the test just asked for),
    // or a bare one when none is queued.
    QString dispatch(const QByteArray &reply, RequestKind kind)
    {
        DeviceRequest answered = requestOf(kind);
        const RequestQueue &queue = session().cycle().requestQueue();
        for (std::size_t i = 0; i < queue.count(); ++i)
            if (queue.at(i).kind == kind)
                answered = queue.at(i);
        return resultText(session().dispatch().dispatchResponse(bytesOf(reply), answered));
    }
    // The first diagnostics reply of a connection: builds the views for these boards, with
    // the TU scheme the block holds.
    void connectModule(std::uint8_t board1, std::uint8_t board2, std::uint8_t scheme = 0)
    {
        session().device().records().config.setTuScheme(scheme);
        QByteArray diag(6, '\0');
        diag[1] = char(0x01);
        diag[2] = char(board1);
        diag[3] = char(board2);
        dispatch(ztlReply(0, 0x0200, diag), RequestKind::ReadDiagnostics);
    }
    // A complete TS read in chunks of 45 bytes at 0x0400 onwards.
    void deliverTs(const QByteArray &records)
    {
        for (qsizetype at = 0; at < records.size(); at += 45)
            dispatch(ztlReply(0, std::uint16_t(0x0400 + at), records.mid(at, 45)),
                     RequestKind::ReadTsStates);
    }
};

// The main window on the simulator core in virtual time (COM1, the simulator's protocol).
struct SimForm {
    SimSerialPort sim;
    FormFixture f;

    explicit SimForm(const SimSettings &settings) : sim(settings)
    {
        f.useComOne(settings.protocol == ProtocolKind::ModbusRtu ? 1 : 0);
        f.make(&sim.port());
    }
    ModuleSession &session() { return f.controller->session(); }
    TForm1 &form() { return *f.form; }
    // Runs the exchange until it stops by itself (polling off) or the cap is reached.
    void runUntilIdle(int cap = 20000)
    {
        for (int i = 0; i < cap && sim.port().advanceToNextEvent(); ++i) {
        }
    }
};

// Draws one cell of a grid as it paints it, into an image of the cell's size.
inline QImage drawnCell(const StringGrid &grid, int column, int row, bool selected = false)
{
    const QRect rect = grid.cellRect(column, row);
    QImage image(rect.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    grid.drawCell(painter, column, row, QRect(QPoint(0, 0), rect.size()), selected);
    painter.end();
    return image;
}

} // namespace ztl::test
