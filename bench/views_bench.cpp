// Times the device views of the main window on the offscreen platform: building them for a
// module (the TS table and the TU rows included) and applying one TS update in which one channel
// changed. Two modules: two ТУ-32 boards (64 TU rows) and two ТС-18 boards (36 TS channels).
// Each figure is the median of several runs; "with events" adds the event processing that
// follows (layout and the repaint of the tab in front).
//
// It fails (exit 1) when the views were not built for a module, so that it never goes on
// printing figures of nothing.
//
// Usage: QT_QPA_PLATFORM=offscreen views_bench [runs]      default: 21 runs
#include "support/fake_clock.h"
#include "support/fake_port_directory.h"
#include "support/fake_serial_port.h"
#include "support/fake_user_dialogs.h"
#include "widgets/design_fonts.h"
#include "widgets/form_controller.h"
#include "widgets/tform1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace ztl;

namespace {

// A ZTL-USB read reply: ':' N address(2) op data checksum '.' CR LF.
QByteArray ztlReply(std::uint16_t address, const QByteArray &data)
{
    QByteArray f;
    f.append(char(0x3A));
    f.append(char(data.size()));
    f.append(char(address >> 8));
    f.append(char(address & 0xFF));
    f.append(char(0));
    f.append(data);
    std::uint8_t sum = 0;
    for (qsizetype i = 1; i < f.size(); ++i)
        sum = static_cast<std::uint8_t>(sum + std::uint8_t(f[i]));
    f.append(char(std::uint8_t(0x100 - sum)));
    f.append(".\r\n");
    return f;
}

struct Window {
    QTemporaryDir dir;
    FakePortDirectory directory;
    FakeUserDialogs dialogs;
    FakeClock clock;
    FakeSerialPort port;
    TForm1 form;
    FormController *controller = nullptr;

    Window()
    {
        directory.addPort(1);
        QFile f(dir.filePath("comport.ini"));
        if (f.open(QIODevice::WriteOnly))
            f.write(QString("[Порт]\nCOM=1\nСкорость=115200\nПаритет=0\nСтоп бит=1\n"
                            "Протокол=0\nАдрес ЗТЛ=1\n")
                        .toUtf8());
        f.close();
        controller =
            new FormController(form, port, directory, dialogs, clock, dir.filePath("comport.ini"));
        controller->start();
        form.show();
    }
    ~Window() { delete controller; }

    void dispatch(const QByteArray &reply, RequestKind kind)
    {
        DeviceRequest r;
        r.kind = kind;
        controller->session().dispatch().dispatchResponse(
            {reinterpret_cast<const std::uint8_t *>(reply.constData()), std::size_t(reply.size())},
            r);
    }
    void buildViews(std::uint8_t board1, std::uint8_t board2)
    {
        QByteArray diag(6, '\0');
        diag[1] = char(1);
        diag[2] = char(board1);
        diag[3] = char(board2);
        // The diagnostics record's own address: a reply from another one is not taken.
        dispatch(ztlReply(0x0200, diag), RequestKind::ReadDiagnostics);
    }
};

void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

QByteArray tsRecords(int channels, int changed, int second)
{
    QByteArray all;
    for (int i = 0; i < channels; ++i) {
        QByteArray r(15, '\0');
        r[2] = char(i == changed ? 1 : 0);
        r[3] = char(i);
        r[6] = char(5);  // day
        r[7] = char(2);  // month
        r[8] = char(25); // year
        r[10] = char(10);
        r[12] = char(i == changed ? second % 60 : 0);
        r[13] = char(i == changed ? second / 60 : 0);
        all += r;
    }
    return all;
}

// False when the views were not built: the module's channel counts are not the boards'.
bool benchBuild(const char *name, std::uint8_t board1, std::uint8_t board2, unsigned tsCount,
                unsigned tuCount, int runs)
{
    Window w;
    QWidget *tab = board1 == 0 ? w.form.TabDOModul : w.form.TabDIModul;
    std::vector<double> build, withEvents;
    for (int i = 0; i < runs; ++i) {
        w.controller->session().releaseModule();
        settle();
        QElapsedTimer t;
        t.start();
        w.buildViews(board1, board2);
        const double built = double(t.nsecsElapsed()) / 1e6;
        w.form.PageStateDataZTL->setCurrentWidget(tab);
        settle();
        build.push_back(built);
        withEvents.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    const auto &counts = w.controller->session().records().counts;
    if (counts.tsCount != tsCount || counts.tuCount != tuCount) {
        std::printf("%-34s the views were not built (TS %u TU %u, not %u and %u)\n", name,
                    counts.tsCount, counts.tuCount, tsCount, tuCount);
        return false;
    }
    std::printf("%-34s TS %2u TU %2u  build views: %8.2f ms   with events: %8.2f ms\n", name,
                counts.tsCount, counts.tuCount, median(build), median(withEvents));
    return true;
}

bool benchTsUpdate(int runs)
{
    Window w;
    w.buildViews(1, 1);
    w.form.PageStateDataZTL->setCurrentWidget(w.form.TabDIModul);
    settle();
    const int channels = int(w.controller->session().records().counts.tsCount);
    if (channels == 0) {
        std::printf("two ТС-18 boards: the views were not built\n");
        return false;
    }
    std::vector<double> apply, withEvents;
    for (int i = 0; i < runs; ++i) {
        const QByteArray records = tsRecords(channels, i % channels, i + 1);
        // All chunks but the last go in untimed; the last one completes the read.
        qsizetype at = 0;
        for (; at + 45 < records.size(); at += 45)
            w.dispatch(ztlReply(std::uint16_t(0x0400 + at), records.mid(at, 45)),
                       RequestKind::ReadTsStates);
        QElapsedTimer t;
        t.start();
        w.dispatch(ztlReply(std::uint16_t(0x0400 + at), records.mid(at)),
                   RequestKind::ReadTsStates);
        const double applied = double(t.nsecsElapsed()) / 1e6;
        settle();
        apply.push_back(applied);
        withEvents.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::printf("%-34s TS %2d        one TS update: %6.3f ms   with repaint: %8.2f ms\n",
                "two ТС-18 boards (codes 1 and 1)", channels, median(apply), median(withEvents));
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    installDesignFonts();
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    std::printf("views_bench: platform %s, median of %d runs\n",
                qPrintable(QGuiApplication::platformName()), runs);
    bool built = benchBuild("two ТУ-32 boards (codes 0 and 0)", 0, 0, 0, 64, runs);
    built = benchBuild("two ТС-18 boards (codes 1 and 1)", 1, 1, 36, 0, runs) && built;
    built = benchTsUpdate(runs) && built;
    std::printf("target: building the views for 64 TU + 36 TS within 50 ms\n");
    return built ? 0 : 1;
}
