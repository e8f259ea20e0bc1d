// A configuration file end to end: the real window and Qt serial backend against ztl-sim as a
// process on its pty. A file is loaded, written to the module and read back.
#include "config/config_file.h"
#include "seams/clock.h"
#include "exchange/exchange_pty.h"
#include "exchange/qt_serial_port.h"
#include "link/settings_file.h"
#include "link/system_port_directory.h"
#include "support/fake_user_dialogs.h"
#include "widgets/design_fonts.h"
#include "widgets/form_controller.h"
#include "widgets/tform1.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace ztl;

namespace {

QByteArray bytesOf(const DeviceConfig &c)
{
    return QByteArray(reinterpret_cast<const char *>(c.bytes.data()), 128);
}

} // namespace

class TestConfigFileSimExe : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { installDesignFonts(); }

    void loadWriteReadBack_data()
    {
        QTest::addColumn<QString>("protocol");
        QTest::newRow("ZTL-USB") << "ztl";
        QTest::newRow("Modbus-RTU") << "modbus";
    }
    void loadWriteReadBack()
    {
        QFETCH(QString, protocol);
        const bool ztl = protocol == "ztl";
        QTemporaryDir dir;

        // ztl-sim on a pty whose path the settings file gives as COM1.
        const QString link = dir.filePath("ztl-port");
        QProcess sim;
        QString simOutput;
        connect(&sim, &QProcess::readyReadStandardOutput, &sim,
                [&] { simOutput += QString::fromUtf8(sim.readAllStandardOutput()); });
        sim.start(QStringLiteral(ZTL_SIM_PATH),
                  {"--link", link, "--protocol", protocol, "--board1", "1", "--board2", "2",
                   "--restart-ms", "300", "--verbose"});
        QVERIFY(sim.waitForStarted(5000));
        QVERIFY(runEventLoop(10000, [&] { return simOutput.contains("listening on"); }));

        const QString settingsPath = dir.filePath("comport.ini");
        {
            SettingsFile file(settingsPath);
            PortSettings settings;
            settings.ComNumber = 1;
            settings.Baud = 115200;
            settings.Protocol = ztl ? ProtocolKind::ZtlUsb : ProtocolKind::ModbusRtu;
            settings.ModuleAddress = 1;
            QVERIFY(file.writePortSettings(settings));
            QVERIFY(file.writeDeviceTable({{1, link}}));
        }
        FakeUserDialogs dialogs;
        SystemClock clock;
        SystemPortDirectory directory{SettingsFile(settingsPath)};
        auto form = std::make_unique<TForm1>();
        auto *controller = new FormController(*form, std::make_unique<QtSerialPort>(&directory),
                                              directory, dialogs, clock, settingsPath);
        controller->start();
        ModuleSession &s = controller->session();
        QVERIFY(s.portOpen());
        QSignalSpy configs(&s.device(), &DeviceData::configurationArrived);

        form->ConnectBtn->click();
        QVERIFY2(runEventLoop(15000, [&] { return s.records().viewsBuilt != 0; }),
                 qPrintable(simOutput.right(2000)));
        if (!ztl)
            form->ReadConfigBtn->click();
        QVERIFY(runEventLoop(10000, [&] { return configs.count() >= 1; }));

        // The file: the module's block with other values and other unnamed bytes.
        DeviceConfig wanted = s.records().config;
        wanted.setNetAddress(wanted.netAddress() == 42 ? 43 : 42);
        wanted.setTuDuration(3500);
        wanted.setParity(2);
        wanted.setTsStartAddress(0x0200);
        for (std::size_t i = 24; i < 128; ++i)
            wanted.bytes[i] = static_cast<std::uint8_t>(0xA5 ^ i);
        const QString path = dir.filePath("replacement.json");
        QCOMPARE(writeConfigFile(path, ConfigFile{wanted, {}}), QString());

        dialogs.queueFile(path);
        form->LoadConfigFileBtn->click();
        QVERIFY(dialogs.messages.empty());
        QVERIFY(!simOutput.contains("configuration written"));

        dialogs.queueAnswer(DialogAnswer::Yes);
        form->WriteConfigBtn->click();
        QCOMPARE(dialogs.messages.size(), std::size_t(1));
        QVERIFY(dialogs.messages[0].details.contains("Байты 24–127"));
        QVERIFY2(runEventLoop(10000, [&] { return simOutput.contains("configuration written"); }),
                 qPrintable(simOutput.right(2000)));
        if (ztl) // the restart that follows the write; the module answers again after it
            QVERIFY(runEventLoop(10000, [&] { return simOutput.contains("RestartDevice"); }));

        // Read back; a read sent while the module restarts goes unanswered and is asked again.
        runEventLoop(500);
        bool readBack = false;
        for (int attempt = 0; attempt < 5 && !readBack; ++attempt) {
            const int before = int(configs.count());
            form->ReadConfigBtn->click();
            readBack = runEventLoop(3000, [&] { return configs.count() > before; });
        }
        QVERIFY2(readBack, qPrintable(simOutput.right(2000)));
        QCOMPARE(bytesOf(s.records().config).toHex(), bytesOf(wanted).toHex());

        form->close();
        form.reset();
        sim.terminate();
        QVERIFY(sim.waitForFinished(5000));
    }
};

QTEST_MAIN(TestConfigFileSimExe)
#include "tst_config_file_sim_exe.moc"
