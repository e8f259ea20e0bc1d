// A configuration file end to end: the real window and Qt serial backend against ztl-sim as a
// process on its pty. A file is loaded, written to the module and read back.
#include "config/config_file.h"
#include "support/config_bytes.h"
#include "support/link_window.h"
#include "support/sim_process.h"
#include "widgets/design_fonts.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace ztl;
using namespace ztl::test;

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
        SimProcess sim(dir);
        QVERIFY(sim.start({"--protocol", protocol, "--board1", "1", "--board2", "2", "--restart-ms",
                           "300", "--verbose"}));
        const QString &simOutput = sim.output();

        LinkWindow window;
        window.make(sim.link(), ztl ? ProtocolKind::ZtlUsb : ProtocolKind::ModbusRtu);
        FakeUserDialogs &dialogs = window.dialogs;
        std::unique_ptr<TForm1> &form = window.form;
        ModuleSession &s = window.session();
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
        QVERIFY(sim.stop());
    }
};

QTEST_MAIN(TestConfigFileSimExe)
#include "tst_config_file_sim_exe.moc"
