// The firmware update through the main window, against the simulator core on a fake port in
// virtual time (a module on USB answering at once, whose port vanishes while it restarts):
// the file check and the question, the requests the update sends and the progress it shows,
// the module's refusals, the stops that keep the button usable, a file that changes under the
// transfer, the warning about an older image, and the port loss at the end.
#include "firmware_rig.h"

#include "session/session_fixture.h"
#include "support/fifo_guard.h"
#include "widgets/design_fonts.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

using namespace ztl;
using namespace ztl::test;

Q_DECLARE_METATYPE(ztl::test::ImageRecipe)

namespace {

const QString kNotAnImage = QStringLiteral("Данный файл не является файлом обновления.");
const QString kNoReply = QStringLiteral("Обновление ПО прервано: модуль не ответил.");
const QString kNotAccepted = QStringLiteral("Обновление ПО прервано: ответ модуля не принят.");
const QString kFileChanged = QStringLiteral("Обновление ПО прервано: файл обновления изменился.");
const QString kPortWarning = QStringLiteral("COM порт недоступен.\nВыберите доступный COM порт.");
const QString kCompleted = QStringLiteral("Завершение обновления ПО. \nПерезагрузка модуля ЗТЛ.");

QStringList updateLines(const QSignalSpy &lines)
{
    QStringList texts;
    for (const auto &args : lines) {
        const QString text = args.at(0).value<MonitorLine>().text.trimmed();
        if (text.startsWith("Обновление ПО"))
            texts << text;
    }
    return texts;
}

int countKind(const QList<UpdateFrame> &frames, UpdateFrame::Kind kind)
{
    int n = 0;
    for (const auto &f : frames)
        n += f.kind == kind ? 1 : 0;
    return n;
}

// A module of another make on a line of its own: it takes every chunk whole and acknowledges a
// block's commit or empty-block command with the frame the test gives; the verification and
// the finish succeed; the restart is not answered.
struct OtherMakeModule {
    FakeSerialPort &port;
    QByteArray blockAcknowledgement;

    OtherMakeModule(FakeSerialPort &p, QByteArray ack) : port(p), blockAcknowledgement(ack)
    {
        port.setResponder([this](const QByteArray &frame) { answer(frame); });
    }

    void answer(const QByteArray &frame)
    {
        const UpdateFrame f = readUpdateFrame(frame);
        QByteArray reply;
        switch (f.kind) {
        case UpdateFrame::Chunk:
            reply = ztlReply(3, std::uint16_t(f.offset), QByteArray(1, char(f.data.size())));
            break;
        case UpdateFrame::Commit:
        case UpdateFrame::Empty:
            reply = blockAcknowledgement;
            break;
        case UpdateFrame::Verify:
            reply = ztlReply(2, 0, QByteArray::fromHex("0601"));
            break;
        case UpdateFrame::Finish:
            reply = ztlReply(2, 0, QByteArray::fromHex("0700"));
            break;
        default:
            return;
        }
        port.deliverAfter(port.wireTimeMs(frame.size()) + 2, reply);
    }
};

} // namespace

class TestFirmwareUpdate : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        installDesignFonts();
        qRegisterMetaType<ztl::MonitorLine>();
    }

    void fileCheck_data();
    void fileCheck();
    void imageThatIsNoFile_data();
    void imageThatIsNoFile();
    void requestsOfAWholeUpdate_data();
    void requestsOfAWholeUpdate();
    void emptyBlocksUpToTheLast();
    void moduleRefuses_data();
    void moduleRefuses();
    void blockAcknowledgementForms_data();
    void blockAcknowledgementForms();
    void modbusButtonDoesNothing();
    void stopsKeepTheButtonUsable_data();
    void stopsKeepTheButtonUsable();
    void pollingOnEndsTheTransfer();
    void portDialogDuringTransfer_data();
    void portDialogDuringTransfer();
    void fileChangesDuringTransfer_data();
    void fileChangesDuringTransfer();
    void fileChangesWhileTheQuestionIsOpen();
    void closedPortStartsNothing_data();
    void closedPortStartsNothing();
    void identifiedModuleIsCompared_data();
    void identifiedModuleIsCompared();
    void portLossAtTheEnd_data();
    void portLossAtTheEnd();
};

// The file is checked after the views were reset and the diagnostics tab brought to the
// front; a rejected file is refused with one message and leaves the button enabled; an image
// is announced with its version and No sends nothing.
void TestFirmwareUpdate::fileCheck_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("question");

    const QByteArray good = makeImage({});
    QByteArray badCrc = good;
    badCrc[70000] = char(badCrc[70000] ^ 0x10);
    ImageRecipe boot;
    boot.signature = "LoadZTL";
    QTest::newRow("131071 bytes") << good.left(kImageSize - 1) << kNotAnImage << false;
    QTest::newRow("131073 bytes") << good + QByteArray(1, '\0') << kNotAnImage << false;
    QTest::newRow("wrong CRC") << badCrc << kNotAnImage << false;
    QTest::newRow("bootloader's signature") << makeImage(boot) << kNotAnImage << false;
    QTest::newRow("image v 2.5") << good << "Новая версия ПО v 2.5. Обновить? Вы уверены?" << true;
}

void TestFirmwareUpdate::fileCheck()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, message);
    QFETCH(bool, question);

    FirmwareWindow rig;
    TForm1 &w = rig.form();
    const QString path = rig.writeImage(file);
    QVERIFY(w.UpdateFWBtn->isEnabled());
    const int sent = int(rig.port().sentFrames().size());
    rig.clickUpdate(path, {DialogAnswer::No});

    QCOMPARE(rig.dialogs().fileRequests.size(), std::size_t(1));
    QCOMPARE(rig.dialogs().fileRequests[0].filter, QString("бинарный (*.bin)"));
    QCOMPARE(rig.messageTexts(), QStringList{message});
    const MessageBoxRequest &box = rig.dialogs().messages[0];
    if (question) {
        QCOMPARE(box.title, QString("Обновление ПО"));
        QCOMPARE(box.icon, DialogIcon::Warning);
        QCOMPARE(box.buttons, DialogButtons::YesNo);
        QCOMPARE(box.defaultButton, DialogAnswer::No);
        QVERIFY(box.onTop);
    } else {
        QCOMPARE(box.icon, DialogIcon::Error);
        QCOMPARE(box.buttons, DialogButtons::Ok);
    }
    QVERIFY(w.PageStateDataZTL->isVisible());
    QCOMPARE(w.PageStateDataZTL->currentWidget(), w.TabStateModul);
    QVERIFY(w.isTabShown(w.TabStateModul));
    QVERIFY(w.UpdateFWBtn->isEnabled());
    rig.port().advance(3000);
    QCOMPARE(int(rig.port().sentFrames().size()), sent);
    QCOMPARE(rig.session().cycle().requestQueue().count(), std::size_t(0));
}

// A named pipe chosen as the image is refused with its reason, without waiting for a writer
// (the window would freeze): nothing is sent and the button stays usable.
void TestFirmwareUpdate::imageThatIsNoFile_data()
{
    QTest::addColumn<bool>("link");
    QTest::newRow("a named pipe") << false;
    QTest::newRow("a link to a named pipe") << true;
}

void TestFirmwareUpdate::imageThatIsNoFile()
{
    QFETCH(bool, link);
    FirmwareWindow rig;
    FifoGuard pipe(rig.imagePath("pipe.bin"));
    QVERIFY(pipe.created());
    const QString path = link ? rig.imagePath() : pipe.path();
    if (link)
        QVERIFY(QFile::link(pipe.path(), path));
    const std::size_t sent = rig.port().sentFrames().size();
    rig.clickUpdate(path);
    QVERIFY(!pipe.readerWasBlocked());
    QCOMPARE(rig.messageTexts(),
             QStringList{"«" + path + "» не является обычным файлом: это именованный канал."});
    QCOMPARE(rig.dialogs().messages[0].icon, DialogIcon::Error);
    QVERIFY(rig.form().UpdateFWBtn->isEnabled());
    rig.port().advance(3000);
    QCOMPARE(rig.port().sentFrames().size(), sent);
}

// A whole update: every request in its order, the Idle ahead of a block, the bar and its
// label at each block, the button disabled while it runs, the monitor's two lines, and a
// module that verified, finished and restarted with the image's identity.
void TestFirmwareUpdate::requestsOfAWholeUpdate_data()
{
    QTest::addColumn<ImageRecipe>("recipe");
    ImageRecipe oneByte; // block 0 holds the info block, block 1 one byte, block 63 the CRC
    oneByte.oneByteBlocks = {1};
    QTest::newRow("empty blocks and a block of one byte") << oneByte;
    ImageRecipe full;
    full.dataBlocks.clear();
    for (int n = 0; n < kBlocks; ++n)
        full.dataBlocks << n;
    QTest::newRow("every block with data") << full;
}

void TestFirmwareUpdate::requestsOfAWholeUpdate()
{
    QFETCH(ImageRecipe, recipe);
    FirmwareWindow rig;
    rig.sim.setUsbRestart(false); // the port stays; this test is about the transfer
    TForm1 &w = rig.form();
    ModuleSession &s = rig.session();
    const QByteArray image = makeImage(recipe);
    const QString path = rig.writeImage(image);
    QSignalSpy progress(&s.firmware(), &FirmwareUpdate::progressChanged);
    QSignalSpy lines(&s.monitor(), &MessageMonitor::lineAppended);
    QList<int> labelled; // block counts at which the label said "Обновление 50 %"
    connect(&s.firmware(), &FirmwareUpdate::progressChanged, &s, [&](std::uint32_t blocksDone) {
        const int position = firmwareProgressPosition(blocksDone);
        if (w.TextProgressLoadFW->text() == "Обновление 50 %" && position == 50)
            labelled << s.firmware().firmwareBlockIndex();
    });

    const int from = int(rig.port().sentFrames().size());
    const DeviceIdentity before = s.records().identity;
    // The PC's clock goes on 10 ms at each block's progress.
    connect(&s.firmware(), &FirmwareUpdate::progressChanged, &s,
            [&] { rig.f.clock.advanceMs(10); });
    rig.clickUpdate(path);
    QVERIFY(!w.UpdateFWBtn->isEnabled());
    QCOMPARE(w.ProgressLoadFW->value(), 0);
    QCOMPARE(w.TextProgressLoadFW->text(), QString("Обновление 0 %"));
    // Block 0: an Idle, then its 36 chunks.
    const RequestQueue &q = s.cycle().requestQueue();
    QCOMPARE(q.count(), std::size_t(37));
    QCOMPARE(q.at(0).kind, RequestKind::Idle);
    for (std::size_t i = 1; i < 37; ++i)
        QCOMPARE(q.at(i).kind, RequestKind::WriteFirmwareBlock);

    QVERIFY(rig.runUntil([&] { return s.firmware().restartAfterUpdate() && q.isEmpty(); }));
    QCOMPARE(sentUpdateFrames(rig.port(), from), expectedUpdateFrames(image));
    QVERIFY(w.UpdateFWBtn->isEnabled());
    QCOMPARE(rig.dialogs().messages.size(), std::size_t(1)); // the question only

    // The bar: 0, then floor(100 t / 64) after each block t.
    QCOMPARE(progress.size(), 65);
    for (int t = 0; t <= 64; ++t)
        QCOMPARE(firmwareProgressPosition(progress[t].at(0).toUInt()), t * 100 / 64);
    QCOMPARE(labelled, QList<int>{32});
    QCOMPARE(w.ProgressLoadFW->value(), 100);
    QCOMPARE(w.TextProgressLoadFW->text(), QString("Обновление 100 %"));
    QVERIFY2(w.ProgressLoadFW->toolTip().startsWith("Индикатор загрузки ПО\nБлоков: 64 из 64\n"),
             qPrintable(w.ProgressLoadFW->toolTip()));

    const QStringList monitorLines = updateLines(lines);
    QCOMPARE(monitorLines.size(), 2);
    QCOMPARE(monitorLines[0],
             QString("Обновление ПО: файл fw.bin, образ v 2.5 — загрузка начата."));
    QVERIFY2(monitorLines[1].startsWith("Обновление ПО: образ принят модулем, модуль "
                                        "перезапускается. Блоков передано: 64 из 64, время "),
             qPrintable(monitorLines[1]));

    // The update as numbers: every block, verified and taken, the module's version before and
    // the image's.
    const FirmwareTransfer done = s.firmware().lastTransfer();
    QCOMPARE(done.blocksDone, 64u);
    QCOMPARE(done.blockCount, 64u);
    QVERIFY(done.verified && done.taken);
    QCOMPARE(done.image.versionMajor(), 2);
    QCOMPARE(done.image.versionMinor(), 5);
    QVERIFY(done.module == before);
    QCOMPARE(done.elapsedMs, qint64(65 * 10)); // blocks 0 to 64 reported
    rig.f.clock.advanceMs(5000); // the time of an update that has ended stays as it was
    QCOMPARE(s.firmware().lastTransfer().elapsedMs, qint64(65 * 10));

    // The module took the image and runs it after its restart.
    QCOMPARE(rig.sim.module().restartCount(), 1);
    const SimModule::Identity &id = rig.sim.module().identity();
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(id.data()), 32), image.mid(0x100, 32));
}

// Blocks 0 to 62 all 0xFF (an image that cannot pass the check, whose info block would be in
// block 0, sent as it is): 63 empty-block commands, then the 36 chunks of block 63.
void TestFirmwareUpdate::emptyBlocksUpToTheLast()
{
    FirmwareWindow rig;
    rig.sim.setUsbRestart(false);
    ImageRecipe recipe;
    recipe.dataBlocks = {63};
    recipe.infoBlock = false;
    const QByteArray image = makeImage(recipe);
    QCOMPARE(image.left(63 * kBlockSize).count('\xFF'), 63 * kBlockSize);
    const QString path = rig.writeImage(image);
    ModuleSession &s = rig.session();

    s.firmware().startTransfer(path, image);
    QVERIFY(rig.runUntil([&] { return s.firmware().restartAfterUpdate(); }));
    const QList<UpdateFrame> frames = sentUpdateFrames(rig.port());
    QCOMPARE(frames, expectedUpdateFrames(image));
    QCOMPARE(countKind(frames, UpdateFrame::Empty), 63);
    QCOMPARE(countKind(frames, UpdateFrame::Chunk), 36);
    QCOMPARE(frames[63 + 35].offset, 2030);
    QCOMPARE(frames[63 + 35].data.size(), 18);
    QCOMPARE(frames[63 + 36].kind, UpdateFrame::Commit);
    QCOMPARE(frames[63 + 36].block, 63);
}

// The module refuses: the verification finds the image damaged (a chunk lost on the line), or
// the update cannot be finished. Each ends with its message and an enabled button.
void TestFirmwareUpdate::moduleRefuses_data()
{
    QTest::addColumn<bool>("loseAChunk");
    QTest::addColumn<bool>("finishFails");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("lastKind");
    QTest::newRow("verification refused")
        << true << false << "Ошибка контрольной суммы." << int(UpdateFrame::Verify);
    QTest::newRow("finish refused")
        << false << true << "Ошибка обновления ПО." << int(UpdateFrame::Finish);
}

void TestFirmwareUpdate::moduleRefuses()
{
    QFETCH(bool, loseAChunk);
    QFETCH(bool, finishFails);
    QFETCH(QString, message);
    QFETCH(int, lastKind);

    SimSettings settings;
    settings.finishFails = finishFails;
    FirmwareWindow rig(settings);
    bool lost = false;
    if (loseAChunk)
        rig.sim.setRequestLoss([&](const QByteArray &frame) {
            const UpdateFrame f = readUpdateFrame(frame);
            if (lost || f.kind != UpdateFrame::Chunk || f.offset != 58)
                return false;
            return lost = true;
        });
    ModuleSession &s = rig.session();
    rig.clickUpdate(rig.writeImage(makeImage({})));
    QVERIFY(rig.runUntil([&] { return rig.dialogs().messages.size() == 2; }));
    rig.port().advance(3000);

    QCOMPARE(rig.messageTexts().last(), message);
    QCOMPARE(rig.dialogs().messages.back().icon, DialogIcon::Error);
    QCOMPARE(rig.dialogs().messages.back().buttons, DialogButtons::Ok);
    QVERIFY(rig.form().UpdateFWBtn->isEnabled());
    QVERIFY(!s.firmware().restartAfterUpdate());
    QVERIFY(s.cycle().requestQueue().isEmpty());
    QCOMPARE(int(sentUpdateFrames(rig.port()).last().kind), lastKind);
    // Verified only when the module found the CRC right; taken never.
    const FirmwareTransfer done = s.firmware().lastTransfer();
    QCOMPARE(done.verified, !loseAChunk);
    QVERIFY(!done.taken);
    QCOMPARE(done.blocksDone, 64u);
    QCOMPARE(rig.sim.module().restartCount(), 0);
}

// A command reply (with or without data) or a bare acknowledgement at the command address
// carries the update on: there is nothing in it to use.
void TestFirmwareUpdate::blockAcknowledgementForms_data()
{
    QTest::addColumn<QByteArray>("ack");
    QTest::newRow("acknowledgement without data") << ztlReply(1, 0, {});
    QTest::newRow("command reply without data") << ztlReply(2, 0, {});
    QTest::newRow("command reply with a result byte") << ztlReply(2, 0, QByteArray(1, '\0'));
}

void TestFirmwareUpdate::blockAcknowledgementForms()
{
    QFETCH(QByteArray, ack);
    FormFixture f;
    f.useComOne(0);
    f.make();
    f.form->show();
    OtherMakeModule module(*f.port, ack);
    ImageRecipe recipe;
    recipe.dataBlocks = {0, 2};
    const QByteArray image = makeImage(recipe);
    const QString path = f.dir.filePath("fw.bin");
    QVERIFY(writeFileBytes(path, image));
    ModuleSession &s = f.controller->session();

    f.dialogs.queueFile(path);
    f.dialogs.queueAnswer(DialogAnswer::Yes);
    QTest::mouseClick(f.form->UpdateFWBtn, Qt::LeftButton);
    for (int i = 0; i < 100000 && !s.cycle().requestQueue().isEmpty(); ++i)
        f.port->advance(50);

    QVERIFY(s.firmware().restartAfterUpdate());
    QCOMPARE(sentUpdateFrames(*f.port), expectedUpdateFrames(image));
    QCOMPARE(f.dialogs.messages.size(), std::size_t(1)); // the question only
    QVERIFY(f.form->UpdateFWBtn->isEnabled());
    QCOMPARE(f.form->ProgressLoadFW->value(), 100);
}

void TestFirmwareUpdate::modbusButtonDoesNothing()
{
    SimSettings settings;
    settings.protocol = ProtocolKind::ModbusRtu;
    FirmwareWindow rig(settings);
    // The buttons of what exists only over ZTL-USB look unavailable and say why.
    const QString onlyZtl("Только для протокола ZTL-USB");
    QVERIFY(!rig.form().UpdateFWBtn->isEnabled());
    QCOMPARE(rig.form().UpdateFWBtn->toolTip(), onlyZtl);
    QVERIFY(!rig.form().ReadRetroBtn->isEnabled());
    QCOMPARE(rig.form().ReadRetroBtn->toolTip(), onlyZtl);

    const std::size_t sent = rig.port().sentFrames().size();
    rig.clickUpdate(rig.writeImage(makeImage({})));
    rig.session().updateFirmware(rig.imagePath("fw.bin")); // the operation itself does nothing either
    QVERIFY(rig.dialogs().fileRequests.empty());
    QVERIFY(rig.dialogs().messages.empty());
    QVERIFY(!rig.form().PageStateDataZTL->isVisible());
    rig.port().advance(2000);
    QCOMPARE(rig.port().sentFrames().size(), sent);

    FirmwareWindow ztl;
    QVERIFY(ztl.form().UpdateFWBtn->isEnabled());
    QVERIFY(ztl.form().UpdateFWBtn->toolTip().isEmpty());
    QVERIFY(ztl.form().ReadRetroBtn->isEnabled());
}

// A reply that would carry the transfer on is lost (or comes damaged): the update stops with a
// message and an enabled button, nothing more is sent for it, and a second update then runs to
// the end. A lost reply to any other chunk needs nothing.
void TestFirmwareUpdate::stopsKeepTheButtonUsable_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message"); // empty: the first update completes

    QTest::newRow("last chunk of block 0")
        << "drop,kinds=WriteFirmwareBlock,every=36,times=1" << kNoReply;
    QTest::newRow("commit") << "drop,kinds=CommitFirmwareBlock,every=2,times=1" << kNoReply;
    QTest::newRow("empty block") << "drop,kinds=EmptyFirmwareBlock,every=5,times=1" << kNoReply;
    QTest::newRow("verification") << "drop,kinds=VerifyFirmware,times=1" << kNoReply;
    // The module did finish (and would run the image after a restart), its answer was lost:
    // the outcome is unknown, and the message says what to do.
    QTest::newRow("finish")
        << "drop,kinds=FinishFirmwareUpdate,times=1"
        << "Модуль не ответил на завершение обновления ПО. Принял ли он новое ПО, неизвестно: "
           "образ мог быть принят и заработает после перезапуска модуля.\nПодключитесь к модулю "
           "заново и проверьте версию ПО; если она прежняя, обновите ПО ещё раз.";
    QTest::newRow("commit damaged") << "corrupt,kinds=CommitFirmwareBlock,times=1" << kNotAccepted;
    QTest::newRow("a middle chunk: nothing needed")
        << "drop,kinds=WriteFirmwareBlock,every=20,times=1" << QString();
}

void TestFirmwareUpdate::stopsKeepTheButtonUsable()
{
    QFETCH(QString, fault);
    QFETCH(QString, message);

    FirmwareWindow rig;
    rig.sim.setUsbRestart(false);
    QString error;
    const auto rule = SimFaultRule::parse(fault, &error);
    QVERIFY2(rule, qPrintable(error));
    rig.sim.module().faults().addRule(*rule);
    ModuleSession &s = rig.session();
    TForm1 &w = rig.form();
    QSignalSpy lines(&s.monitor(), &MessageMonitor::lineAppended);
    ImageRecipe recipe;
    recipe.dataBlocks = {0, 1, 2};
    const QString path = rig.writeImage(makeImage(recipe));

    rig.clickUpdate(path);
    if (message.isEmpty()) {
        QVERIFY(rig.runUntil([&] { return s.firmware().restartAfterUpdate(); }));
        QCOMPARE(rig.dialogs().messages.size(), std::size_t(1));
        return;
    }
    QVERIFY(rig.runUntil([&] { return w.UpdateFWBtn->isEnabled(); }));
    QCOMPARE(rig.messageTexts().last(), message);
    QCOMPARE(rig.dialogs().messages.back().icon, DialogIcon::Error);
    QCOMPARE(rig.dialogs().messages.size(), std::size_t(2));
    QVERIFY(s.cycle().requestQueue().isEmpty());
    const std::size_t sent = rig.port().sentFrames().size();
    rig.port().advance(5000);
    QCOMPARE(rig.port().sentFrames().size(), sent);
    QVERIFY(!s.firmware().restartAfterUpdate());
    const QStringList ended = updateLines(lines);
    QCOMPARE(ended.size(), 2);
    const bool finishLost = fault.contains("FinishFirmwareUpdate");
    QCOMPARE(s.firmware().outcomeUnknown(), finishLost);
    QCOMPARE(rig.sim.module().updateFinished(), finishLost);
    QVERIFY2(ended[1].startsWith(finishLost ? "Обновление ПО: исход неизвестен: "
                                            : "Обновление ПО: прервано: "),
             qPrintable(ended[1]));

    // Again, from the start: this time every reply comes.
    const int from = int(rig.port().sentFrames().size());
    rig.clickUpdate(path);
    QVERIFY(!w.UpdateFWBtn->isEnabled());
    QVERIFY(rig.runUntil([&] { return s.firmware().restartAfterUpdate(); }));
    QCOMPARE(sentUpdateFrames(rig.port(), from), expectedUpdateFrames(makeImage(recipe)));
    QVERIFY(w.UpdateFWBtn->isEnabled());
    QCOMPARE(rig.dialogs().messages.size(), std::size_t(3)); // and the second question
    QCOMPARE(rig.sim.module().restartCount(), 1);
}

// Switching polling on while an update runs ends the update: from then on only the
// identification and polling go out, and the update can be started again.
void TestFirmwareUpdate::pollingOnEndsTheTransfer()
{
    FirmwareWindow rig;
    rig.sim.setUsbRestart(false);
    ModuleSession &s = rig.session();
    TForm1 &w = rig.form();
    ImageRecipe recipe;
    recipe.dataBlocks = {0, 1, 2, 3, 4, 5};
    const QString path = rig.writeImage(makeImage(recipe));

    rig.clickUpdate(path);
    QVERIFY(rig.runUntil([&] { return s.monitor().lineCount() > 20; }));
    QVERIFY(!w.UpdateFWBtn->isEnabled());
    s.startPolling();
    QVERIFY(w.UpdateFWBtn->isEnabled());
    QVERIFY(s.monitor().line(0).text.startsWith("Обновление ПО: прервано: "));
    const int from = int(rig.port().sentFrames().size());
    rig.port().advance(3000);
    const QList<UpdateFrame> after = sentUpdateFrames(rig.port(), from);
    QCOMPARE(countKind(after, UpdateFrame::Chunk) + countKind(after, UpdateFrame::Empty) +
                 countKind(after, UpdateFrame::Commit) + countKind(after, UpdateFrame::Verify),
             0);
    QVERIFY(s.polling());
    QVERIFY(s.records().viewsBuilt != 0);
    QVERIFY(!s.firmware().restartAfterUpdate());
}

// The port dialog confirmed while an update runs: another port or the other protocol ends the
// update (its requests would go elsewhere, or could not be sent); new line settings on the same
// port leave it running.
void TestFirmwareUpdate::portDialogDuringTransfer_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("baud");
    QTest::addColumn<int>("protocol");
    QTest::addColumn<bool>("ends");
    QTest::newRow("another port") << "COM2" << "115200" << 0 << true;
    QTest::newRow("Modbus-RTU") << "COM1" << "115200" << 1 << true;
    QTest::newRow("another speed") << "COM1" << "57600" << 0 << false;
}

void TestFirmwareUpdate::portDialogDuringTransfer()
{
    QFETCH(QString, port);
    QFETCH(QString, baud);
    QFETCH(int, protocol);
    QFETCH(bool, ends);
    FirmwareWindow rig;
    rig.f.directory.addPort(2);
    ModuleSession &s = rig.session();
    TForm1 &w = rig.form();
    ImageRecipe recipe;
    recipe.dataBlocks = {0, 1, 2, 3, 4, 5};
    rig.clickUpdate(rig.writeImage(makeImage(recipe)));
    QVERIFY(rig.runUntil([&] { return s.monitor().lineCount() > 20; }));
    rig.dialogs().messages.clear();

    PortDialogValues v;
    v.portText = port;
    v.baudText = baud;
    v.parityIndex = 0;
    v.stopBitsText = "1";
    v.protocolIndex = protocol;
    QVERIFY(rig.f.controller->applyPortDialog(v));
    // usable again, unless the link now is one without firmware updates
    QCOMPARE(w.UpdateFWBtn->isEnabled(), ends && protocol == 0);
    QCOMPARE(s.firmware().transferRunning(), !ends);
    QCOMPARE(rig.messageTexts().contains("Обновление ПО прервано: изменены параметры порта."),
             ends);
    if (!ends)
        return;
    QVERIFY(s.cycle().requestQueue().isEmpty());
    const int from = int(rig.port().sentFrames().size());
    rig.port().advance(3000);
    QCOMPARE(sentUpdateFrames(rig.port(), from).size(), 0);
}

// The file is rewritten in place after three blocks (with the same size, and with its time
// put back too, so that nothing on disk tells), or removed: the module still gets the image
// that was checked and confirmed, block for block, and the update ends verified.
void TestFirmwareUpdate::fileChangesDuringTransfer_data()
{
    QTest::addColumn<int>("change"); // 0 rewritten, 1 rewritten with its time put back, 2 removed
    QTest::newRow("rewritten") << 0;
    QTest::newRow("rewritten, time put back") << 1;
    QTest::newRow("removed") << 2;
}

void TestFirmwareUpdate::fileChangesDuringTransfer()
{
    QFETCH(int, change);

    FirmwareWindow rig;
    rig.sim.setUsbRestart(false); // the port stays; this test is about what is sent
    ModuleSession &s = rig.session();
    ImageRecipe first;
    first.dataBlocks = {0, 1, 2, 3, 4, 5};
    ImageRecipe second = first;
    second.major = 3;
    const QByteArray image = makeImage(first);
    QCOMPARE(makeImage(second).size(), image.size());
    const QString path = rig.writeImage(image);
    const QDateTime writtenAt = QFileInfo(path).lastModified();
    bool changed = false;
    QByteArray staged; // the module's image once the last block is in
    connect(&s.firmware(), &FirmwareUpdate::progressChanged, &s, [&] {
        const std::uint32_t done = s.firmware().firmwareBlockIndex();
        if (int(done) == kBlocks)
            staged = rig.sim.module().stagedImage();
        if (changed || done != 3)
            return;
        changed = true;
        if (change == 2) {
            QVERIFY(QFile::remove(path));
            return;
        }
        QVERIFY(writeFileBytes(path, makeImage(second))); // the same file, truncated and rewritten
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(change == 1 ? writtenAt : writtenAt.addSecs(5),
                              QFileDevice::FileModificationTime));
        f.close();
        QCOMPARE(QFileInfo(path).size(), image.size());
    });

    const int from = int(rig.port().sentFrames().size());
    rig.clickUpdate(path);
    const RequestQueue &q = s.cycle().requestQueue();
    QVERIFY(rig.runUntil([&] { return rig.form().UpdateFWBtn->isEnabled() && q.isEmpty(); }));
    QVERIFY(changed);
    QCOMPARE(rig.messageTexts().size(), qsizetype(1)); // the question only
    QVERIFY(s.firmware().restartAfterUpdate());
    QCOMPARE(sentUpdateFrames(rig.port(), from), expectedUpdateFrames(image));
    QVERIFY(staged == image);
    // Verified and finished: the module restarted into the checked image.
    QCOMPARE(rig.sim.module().restartCount(), 1);
    const SimModule::Identity &id = rig.sim.module().identity();
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(id.data()), 32), image.mid(0x100, 32));
}

// A file changed while the question about it was open is refused before anything is sent:
// the user answered for what the file was.
void TestFirmwareUpdate::fileChangesWhileTheQuestionIsOpen()
{
    FirmwareWindow rig;
    const QString path = rig.writeImage(makeImage({}));
    const QDateTime writtenAt = QFileInfo(path).lastModified();
    rig.dialogs().onMessage = [&](const MessageBoxRequest &) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(writtenAt.addSecs(5), QFileDevice::FileModificationTime));
    };
    const int from = int(rig.port().sentFrames().size());
    rig.clickUpdate(path);
    QCOMPARE(rig.messageTexts().size(), qsizetype(2));
    QCOMPARE(rig.messageTexts().last(), kFileChanged);
    QVERIFY(rig.form().UpdateFWBtn->isEnabled());
    rig.port().advance(3000);
    QCOMPARE(sentUpdateFrames(rig.port(), from).size(), 0);
}

// The port cannot be opened again (the adapter is gone, or the system refuses it): openPort
// says so, the file is not even checked and the button stays usable.
void TestFirmwareUpdate::closedPortStartsNothing_data()
{
    QTest::addColumn<bool>("adapterGone");
    QTest::addColumn<QString>("message");
    QTest::newRow("adapter gone") << true << kPortWarning;
    QTest::newRow("open refused") << false << "Отказано в доступе.";
}

void TestFirmwareUpdate::closedPortStartsNothing()
{
    QFETCH(bool, adapterGone);
    QFETCH(QString, message);
    FirmwareWindow rig;
    if (adapterGone)
        rig.f.directory.ports[1].exists = false;
    else
        rig.port().setOpenFailure(message);
    const std::size_t sent = rig.port().sentFrames().size();
    rig.clickUpdate(rig.writeImage(makeImage({})));
    QCOMPARE(rig.messageTexts(), QStringList{message});
    QVERIFY(!rig.port().isOpen());
    QVERIFY(rig.form().UpdateFWBtn->isEnabled());
    rig.port().advance(2000);
    QCOMPARE(rig.port().sentFrames().size(), sent);
}

// After the module (application 1.4, "ztl-sim" in bytes 22 to 31 of its identity) was
// identified, a second question warns about an older image; No stops before anything is sent.
// Other text in the image's info block (a build tag where the identity has "ztl-sim") raises
// no question. Starting the update switches polling off and takes the views down.
void TestFirmwareUpdate::identifiedModuleIsCompared_data()
{
    QTest::addColumn<ImageRecipe>("recipe");
    QTest::addColumn<QString>("warning"); // empty: no second question
    QTest::addColumn<bool>("yes");

    ImageRecipe newer;
    QTest::newRow("newer, same model") << newer << QString() << true;
    ImageRecipe older;
    older.major = 1;
    older.minor = 2;
    const QString olderText("Модуль работает с версией ПО v 1.4, более новой, чем v 1.2 в файле "
                            "обновления.\nВсё равно обновить?");
    QTest::newRow("older, No") << older << olderText << false;
    QTest::newRow("older, Yes") << older << olderText << true;
    ImageRecipe tagged;
    tagged.model = "b2026.11";
    QTest::newRow("a build tag in the info block") << tagged << QString() << true;
    ImageRecipe sameVersion;
    sameVersion.major = 1;
    sameVersion.minor = 4;
    QTest::newRow("the same version") << sameVersion << QString() << true;
}

void TestFirmwareUpdate::identifiedModuleIsCompared()
{
    QFETCH(ImageRecipe, recipe);
    QFETCH(QString, warning);
    QFETCH(bool, yes);

    FirmwareWindow rig;
    TForm1 &w = rig.form();
    QVERIFY(rig.connectModule());
    QVERIFY(w.ConnectBtn->isChecked());
    const std::size_t sent = rig.port().sentFrames().size();
    QList<DialogAnswer> answers{DialogAnswer::Yes};
    if (!warning.isEmpty())
        answers << (yes ? DialogAnswer::Yes : DialogAnswer::No);
    rig.clickUpdate(rig.writeImage(makeImage(recipe)), answers);

    QVERIFY(!w.ConnectBtn->isChecked());
    QVERIFY(!w.PageConfigZTL->isVisible());
    QVERIFY(w.PageStateDataZTL->isVisible());
    QCOMPARE(rig.dialogs().messages.size(), std::size_t(warning.isEmpty() ? 1 : 2));
    if (!warning.isEmpty()) {
        const MessageBoxRequest &box = rig.dialogs().messages[1];
        QCOMPARE(box.text, warning);
        QCOMPARE(box.title, QString("Обновление ПО"));
        QCOMPARE(box.icon, DialogIcon::Warning);
        QCOMPARE(box.buttons, DialogButtons::YesNo);
        QCOMPARE(box.defaultButton, DialogAnswer::No);
    }
    rig.port().advance(1000);
    QCOMPARE(rig.session().firmware().transferRunning(), yes);
    QCOMPARE(!sentUpdateFrames(rig.port(), int(sent)).isEmpty(), yes);
    QCOMPARE(w.UpdateFWBtn->isEnabled(), !yes);
}

// The module restarts at the end and its port goes: gone for more than the second the check
// waits, the update's completion; back within it, the module's restart; gone a while after it
// had answered the restart (the answer taken), the port's absence. One message each; the
// exchange stays stopped.
void TestFirmwareUpdate::portLossAtTheEnd_data()
{
    QTest::addColumn<bool>("answerRestart");
    QTest::addColumn<int>("detachMs");
    QTest::addColumn<int>("backAfterMs"); // -1: not within the check
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("icon");
    QTest::addColumn<bool>("flagAfter");

    QTest::newRow("away") << false << 0 << -1 << kCompleted << int(DialogIcon::Warning) << false;
    QTest::newRow("back within the second")
        << false << 0 << 400 << "Перезагрузка модуля ЗТЛ." << int(DialogIcon::Warning) << true;
    QTest::newRow("restart answered, away")
        << true << 300 << -1 << "COM 1 не доступен" << int(DialogIcon::Error) << true;
    // Answered, but gone before the answer could be taken: the restart is still in flight.
    QTest::newRow("restart answered, gone at once")
        << true << 0 << -1 << kCompleted << int(DialogIcon::Warning) << false;
}

void TestFirmwareUpdate::portLossAtTheEnd()
{
    QFETCH(bool, answerRestart);
    QFETCH(int, detachMs);
    QFETCH(int, backAfterMs);
    QFETCH(QString, message);
    QFETCH(int, icon);
    QFETCH(bool, flagAfter);

    SimSettings settings;
    settings.answerRestart = answerRestart;
    settings.detachMs = detachMs;
    FirmwareWindow rig(settings);
    TForm1 &w = rig.form();
    ModuleSession &s = rig.session();
    QVERIFY(rig.connectModule());
    rig.clickUpdate(rig.writeImage(makeImage({})));
    QVERIFY(rig.runUntil([&] { return !rig.port().isOpen(); }));
    QVERIFY(s.firmware().restartAfterUpdate());
    QCOMPARE(rig.dialogs().messages.size(), std::size_t(1));

    int waited = 0;
    rig.f.clock.onSleep = [&](int ms) {
        waited += ms;
        if (backAfterMs >= 0 && waited >= backAfterMs)
            rig.f.directory.ports[1].exists = true;
    };
    rig.runPortLossCheck();
    QCOMPARE(rig.messageTexts(),
             (QStringList{"Новая версия ПО v 2.5. Обновить? Вы уверены?", message}));
    QCOMPARE(int(rig.dialogs().messages.back().icon), icon);
    QCOMPARE(s.firmware().restartAfterUpdate(), flagAfter);
    QVERIFY(s.cycle().requestQueue().isEmpty());
    QVERIFY(!w.ConnectBtn->isChecked());
    QVERIFY(w.UpdateFWBtn->isEnabled());
    rig.port().advance(5000);
    QCOMPARE(rig.dialogs().messages.size(), std::size_t(2));

    // The user reconnects: the module runs the new image.
    rig.f.directory.ports[1].exists = true;
    QVERIFY(rig.connectModule());
    QVERIFY2(w.InfoFirmwarePane->text().startsWith("ApplZTL v 2.5 ztl-sim 20.03.2025"),
             qPrintable(w.InfoFirmwarePane->text()));
}

QTEST_MAIN(TestFirmwareUpdate)
#include "tst_firmware_update.moc"
