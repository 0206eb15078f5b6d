#include "base/appsettings.h"
#include "base/logmessagehandler.h"
#include "i2c/heaterschedule.h"
#include "base/clock.h"
#include "sensors/sensor.h"
#include "sim/simds18b20.h"
#include "sim/simds28e17.h"
#include "sim/simmax31850.h"
#include "sim/simpt100emulator.h"
#include "sim/simsht3x.h"
#include "support/tablesupport.h"
#include "support/windowrig.h"
#include "table/recorder.h"
#include "table/tableman.h"

#include "gui/chartwindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QListWidget>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>
#include <QtTest>
#include <clocale>

using TableSupport::fileLines;

namespace {

// What a request asks, in one line.
QString described(const DialogRequest &r)
{
    QStringList parts{QString::number(r.kind), r.title, r.text};
    if (r.kind == DialogRequest::Message)
        parts << QString::number(r.icon) << QString::number(r.buttons);
    else if (r.kind == DialogRequest::InputInt)
        parts << QString("%1 %2..%3/%4").arg(r.intValue).arg(r.intMin).arg(r.intMax).arg(r.intStep);
    else
        parts << r.textValue << r.whatsThis;
    return parts.join('|');
}

QStringList askedSoFar(const WindowRig &rig)
{
    QStringList list;
    for (const DialogRequest &r : rig.dialogs.history())
        list << described(r);
    return list;
}

QString question(const char *title, const char *text, int icon = QMessageBox::Question,
                 QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No)
{
    return described(DialogRequest::message(QMessageBox::Icon(icon), title, text, buttons));
}

// The last line of the one file whose name contains `part`.
QString lastLineOf(const QString &folder, const QString &part)
{
    const QStringList names = QDir(folder).entryList({"*" + part + "*"}, QDir::Files);
    return names.size() == 1 ? fileLines(folder + '/' + names.first()).last() : "no single file " + part;
}

// The first byte sent after each selection of `rom` from log entry `from` on.
QByteArray commandsTo(SimFixture &f, int from, const QByteArray &rom)
{
    const QVector<TrafficEntry> &log = f.backend().traffic();
    QByteArray commands;
    bool selected = false;
    for (int i = from; i < log.size(); ++i) {
        if (log[i].call == QLatin1String("TMRom"))
            selected = log[i].rom == SimFixture::romId(rom);
        else if (selected && log[i].call == QLatin1String("TMTouchByte")) {
            commands.append(char(log[i].args.value(0)));
            selected = false;
        }
    }
    return commands;
}

} // namespace

// The window's lifetime, and the operator's commands driven
// through it with scripted dialog answers, and the settings they leave.
class TstWindowCommands : public QObject
{
    Q_OBJECT
private:
    QSettings &settings() { return appSettings(); }
    // "ROM text/sub-channel" of the rows, top to bottom.
    QStringList rows(WindowRig &rig)
    {
        auto *t = rig.child<QTableView>("tblSens");
        QStringList list;
        for (int r = 0; r < t->model()->rowCount(); ++r)
            list << t->model()->index(r, TableMan::ColRom).data().toString() + '/' + t->model()->index(r, TableMan::ColSubchannel).data().toString();
        return list;
    }
    QString checkMarks(WindowRig &rig)
    {
        QString marks;
        for (const char *name : {"action_0", "action_1", "action_2", "action_3", "action_4", "action_5"})
            marks += rig.child<QAction>(name)->isChecked() ? '1' : '0';
        return marks;
    }

private slots:
    void initTestCase()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
        WindowRig::prepareProcess();
    }

    void init()
    {
        Clock::setVirtual();
        settings().clear();
    }

    // The shell's own state after construction: the title with the version,
    // the adapter signal waiting, this run's log file, the decimal point;
    // everything it made released with it.
    void lifetime()
    {
        QCoreApplication::setApplicationVersion(ORVEX_VERSION);
        WindowRig rig;
        rig.start(false, 0);
        QCOMPARE(rig.window->instanceState(), 1);
        QCOMPARE(rig.window->windowTitle(), QString("Орвекс 25.01.27.0"));
        QCOMPARE(rig.style("frmUsbAdaptSignal"), QString("background-color: yellow"));
        // This run's log file, named after the start-up moment, beside the program.
        QVERIFY(logFile());
        QCOMPARE(logFile()->fileName(), QCoreApplication::applicationDirPath() + "/Logs/2025_01_27_14_03_05.log");
        QVERIFY(QFileInfo(QCoreApplication::applicationDirPath() + "/Logs").isDir());
        // The C library's locale must not turn the decimal point into a comma.
        QCOMPARE(QString::fromLatin1(localeconv()->decimal_point), QString("."));

        // Destroying the window releases the sensor object, the table manager
        // and the timer it made (the acquisition with them; the sanitizer
        // build checks that nothing else is left).
        const QPointer<Sensor> sensor = rig.window->sensorObject();
        const QPointer<TableMan> table = rig.window->tableManager();
        const QPointer<QTimer> timer = rig.window->applicationTimer();
        QVERIFY(sensor && table && timer);
        rig.window.reset();
        QVERIFY(sensor.isNull() && table.isNull() && timer.isNull());
    }

    // First start with empty settings: the three questions, interval 30
    // offered, the answers stored, both scan options on, the recorder's
    // defaults. No to recording asks and stores nothing more. A cancelled
    // folder dialog turns recording off and keeps the stored folder; a
    // cancelled interval dialog keeps the stored interval.
    void startUpQuestions()
    {
        const QString record = question("Задание параметров", "Включить запись в файл?");
        {
            WindowRig rig;
            rig.start(true, 0);
            QCOMPARE(askedSoFar(rig), QStringList({record, QString::number(DialogRequest::Directory) + "||||",
                                                QString::number(DialogRequest::InputInt)
                                                    + "|Задание параметров|Введите интервал записи (1..300сек):|30 1..300/1"}));
            // Stored folder and interval, the interval in use.
            QCOMPARE(QVariantList({settings().value("File/Path"), settings().value("Time/Interval"), rig.window->measurementInterval()}),
                     QVariantList({rig.folder.path(), 30, 30}));
            QCOMPARE(rig.text("lblInterval") + rig.text("lblWriteToFile") + rig.style("frmWrFile"),
                     QString("30сек.Запись включена. background-color: green"));
            QVERIFY(!rig.child("gpbFile")->isHidden());
            QCOMPARE(checkMarks(rig), QString("111111"));
            const Recorder &r = rig.window->measurementSession()->recorder();
            QCOMPARE(QStringList({r.folder(), r.nameTemplate(), r.firstSplit(), r.lastSplit()}),
                     QStringList({rig.folder.path(), Recorder::DefaultTemplate, "'", ""}));
        }
        init();
        {
            WindowRig rig;
            rig.start(false, 0);
            QCOMPARE(askedSoFar(rig), QStringList(record));
            QCOMPARE(settings().allKeys(), QStringList());
            QCOMPARE(rig.window->measurementInterval(), 0);
            QVERIFY(rig.window->measurementSession()->recorder().folder().isEmpty());
            for (const char *name : {"gpbFile", "lblTextTimeTo", "lblTimeTo", "lblInterval", "lblCurrentInterval"})
                QVERIFY2(rig.child(name)->isHidden(), name);
        }
        {
            WindowRig rig; // nothing stored and the interval cancelled: 30 all the same
            rig.start(true, -1);
            QCOMPARE(rig.window->measurementInterval(), 30);
        }
        settings().setValue("File/Path", "/stored/folder");
        settings().setValue("Time/Interval", 45);
        {
            WindowRig rig;
            rig.start(WindowRig::startUp(true, QString(), 0));
            QVERIFY(rig.dialogs.history().size() == 2 && rig.dialogs.history()[1].textValue == "/stored/folder");
            QCOMPARE(rig.text("lblWriteToFile") + rig.style("frmWrFile"), QString("Запись отключена. background-color: grey"));
            QVERIFY(rig.child("gpbFile")->isHidden());
            QCOMPARE(QVariantList({rig.window->measurementInterval(), settings().value("File/Path")}),
                     QVariantList({0, "/stored/folder"}));
        }
        WindowRig rig;
        rig.start(true, -1);
        QVERIFY(rig.dialogs.history().size() == 3 && rig.dialogs.history()[2].intValue == 45); // offered
        QCOMPARE(QVariantList({rig.window->measurementInterval(), settings().value("Time/Interval"), rig.text("lblInterval")}),
                 QVariantList({45, 45, "..."}));
    }

    // Each channel command hides or shows the rows of one sub-channel at
    // once (and with them the writing of its readings, which the table's own
    // test follows into the files); the other check marks stay. A row that
    // comes back is added at the bottom.
    void channelCommands()
    {
        WindowRig rig;
        const QByteArray tc = rig.f.add(std::make_unique<SimMax31850>(SimFixture::rom(0x3B, 7), 300.0))->rom();
        rig.f.add(std::make_unique<SimDs18b20>(SimFixture::rom(0x28, 1)));
        rig.start(true, 5);
        rig.tick();
        const QString cold = WindowRig::romText(tc) + "/1";
        QCOMPARE(rows(rig).size(), 3);

        rig.child<QAction>("action_1")->trigger();
        QVERIFY(!rows(rig).contains(cold) && rows(rig).size() == 2);
        QCOMPARE(checkMarks(rig), QString("101111"));
        rig.tickAfter(5000);
        rig.child<QAction>("action_1")->trigger();
        QCOMPARE(rows(rig).last(), cold);

        for (const char *name : {"action_2", "action_3"})
            rig.child<QAction>(name)->trigger();
        QCOMPARE(rows(rig).size(), 3);
        rig.child<QAction>("action_0")->trigger();
        QCOMPARE(rows(rig), QStringList({cold}));
        QCOMPARE(checkMarks(rig), QString("010011"));
    }

    // The scan options toggle and are stored at once, and the sensor object
    // takes them (what it reads then is the cycle's test). The heater spin
    // boxes set the durations process-wide and in every heater schedule.
    void scanOptionsAndHeater()
    {
        WindowRig rig;
        rig.start(false, 0);
        rig.child<QAction>("action_4")->trigger();
        QCOMPARE(checkMarks(rig), QString("111101"));
        QVERIFY(!rig.window->sensorObject()->scanAllChannelSetting());
        QCOMPARE(settings().value("Settings/ScanAllChannel").toString(), QString("false"));
        rig.child<QAction>("action_4")->trigger();
        QCOMPARE(settings().value("Settings/ScanAllChannel").toString(), QString("true"));

        rig.child<QAction>("action_5")->trigger();
        QCOMPARE(checkMarks(rig), QString("111110"));
        QVERIFY(!storedScanAllType(settings()));
        QVERIFY(!rig.window->sensorObject()->scanAllTypeSetting());

        rig.child<QSpinBox>("spinBoxShtPeriodHeat")->setValue(12);
        rig.child<QSpinBox>("spinBoxShtTimeHeat")->setValue(4);
        const HeaterSchedules &heaters = rig.window->sensorObject()->heaterSchedules();
        QCOMPARE(QVector<int>({heaters.pauseS(), heaters.onTimeS()}), QVector<int>({12, 4}));
    }

    // Two text dialogs in sequence (their titles: tst_operatorwhilemeasuring):
    // both confirmed, the separators change and are stored, an empty one
    // included; cancelling either changes nothing.
    void separators()
    {
        WindowRig rig;
        rig.start(false, 0);
        QStringList script; // the answers in turn; "-" cancels
        rig.dialogs.setResponder([&](const DialogRequest &) {
            const QString next = script.isEmpty() ? "-" : script.takeFirst();
            DialogAnswer a = DialogAnswer::pressed(QMessageBox::Ok, next != "-");
            a.textValue = next;
            return a;
        });
        auto run = [&](const QStringList &answers) {
            script = answers;
            rig.dialogs.clearHistory();
            rig.child<QAction>("action_11")->trigger();
            return QStringList({rig.window->measurementSession()->recorder().firstSplit(), rig.window->measurementSession()->recorder().lastSplit(),
                                settings().value("Settings/FirstSplit", "?").toString(),
                                settings().value("Settings/LastSplit", "?").toString()});
        };
        QCOMPARE(run({"\"", ""}), QStringList({"\"", "", "\"", ""}));
        // Each offers the separator in use.
        QCOMPARE(rig.dialogs.history()[0].textValue + '|' + rig.dialogs.history()[1].textValue, QString("'|"));
        QCOMPARE(run({"x", "-"}), QStringList({"\"", "", "\"", ""}));
        QCOMPARE(rig.dialogs.history().size(), 2);
        QCOMPARE(run({"-"}), QStringList({"\"", "", "\"", ""}));
        QCOMPARE(rig.dialogs.history().size(), 1);
    }

    // Sample fields take a decimal comma or point; what is not a finite
    // number turns the field red and clears the sample; the reset buttons
    // bring the placeholder back; copy average takes the shown average as
    // sample 0. Samples show in the deviation column and the data lines.
    void samples()
    {
        WindowRig rig;
        const QByteArray a = rig.f.add(std::make_unique<SimDs18b20>(SimFixture::rom(0x28, 1), 20.0))->rom();
        const QByteArray b = rig.f.add(std::make_unique<SimDs18b20>(SimFixture::rom(0x28, 2), 23.0))->rom();
        rig.f.add(std::make_unique<SimMax31850>(SimFixture::rom(0x3B, 3), 100.0, 25.0));
        rig.start(true, 5);
        rig.tick();
        auto line = [&](const QString &part) { return lastLineOf(rig.folder.path(), part); };
        auto *t = rig.child<QTableView>("tblSens");

        for (const char *text : {"20,5", "20.5"}) {
            rig.enter("lineSampleCh1", text);
            QCOMPARE(rig.style("lineSampleCh1"), QString());
            QVERIFY(!t->isColumnHidden(TableMan::ColDeviation0));
        }
        rig.enter("lineSampleCh2", "25");
        rig.tickAfter(5000);
        QVERIFY(line("T0_" + WindowRig::romText(a)).endsWith(";20,00;20,50;-0,50"));
        QVERIFY(line("T1_").endsWith(";25,00;25,00;0,00"));

        for (const char *bad : {"abc", "nan", "inf", "-inf", "1e999", ""}) {
            rig.child<QLineEdit>("lineSampleCh1")->setStyleSheet(QString());
            rig.enter("lineSampleCh1", bad);
            QCOMPARE(rig.style("lineSampleCh1"), QString("background-color: red"));
            QVERIFY2(t->isColumnHidden(TableMan::ColDeviation0), bad);
        }
        rig.tickAfter(5000);
        QVERIFY(line("T0_" + WindowRig::romText(a)).endsWith(";20,00"));

        rig.child<QAbstractButton>("btnResetSample1")->click();
        rig.child<QAbstractButton>("btnResetSample2")->click();
        QCOMPARE(rig.child<QLineEdit>("lineSampleCh1")->text() + rig.child<QLineEdit>("lineSampleCh2")->text()
                     + rig.style("lineSampleCh1"),
                 QString("Образец канал 0Образец канал 1"));
        QVERIFY(t->isColumnHidden(TableMan::ColDeviation1));
        rig.tickAfter(5000);
        QVERIFY(line("T1_").endsWith(";25,00"));

        QCOMPARE(rig.text("lblAverage"), QString("47.92")); // (20 + 23 + 100.75) / 3
        rig.child<QAbstractButton>("btnCopyAverage")->click();
        QCOMPARE(rig.child<QLineEdit>("lineSampleCh1")->text(), QString("47.92"));
        rig.tickAfter(5000);
        QVERIFY(line("T0_" + WindowRig::romText(b)).endsWith(";23,00;47,92;-24,92"));
    }

    // The "-sht" switch main() hands over reaches the SHT3x behind a bridge
    // (its heater is driven: switched off at the first read) and shows the
    // heater controls; without it the heater is never touched.
    void shtSwitchReachesTheDriver()
    {
        for (const bool sht : {false, true}) {
            WindowRig rig;
            rig.switches.shtMode = sht;
            auto *bridge = rig.f.add(std::make_unique<SimDs28e17>(SimFixture::rom(0x19, 0x5E)));
            auto *chip = static_cast<SimSht3x *>(bridge->i2c().add(std::make_unique<SimSht3x>()));
            rig.start(false, 0);
            rig.tick();
            QVERIFY(chip->measurementsStarted() > 0);
            QCOMPARE(chip->heaterCommands() > 0, sht);
            QCOMPARE(rig.child("groupBoxShtHeat")->isHidden(), !sht);
        }
    }

    // Calibrate and reset ask first; Yes requests the write, which the next
    // read of each emulator carries out (a plain converter gets nothing and
    // raises no warning, however far off it reads); No changes nothing. The
    // sub-type follows the chosen radio button; without one the operator is
    // told and nothing is written.
    void calibrationAndSubtype()
    {
        WindowRig rig;
        rig.switches.pt100Mode = true;
        auto *emulator = rig.f.add(std::make_unique<SimPt100Emulator>(SimFixture::rom(0x3B, 0x17), 36.6, 0.25f));
        const QByteArray plain = rig.f.add(std::make_unique<SimMax31850>(SimFixture::rom(0x3B, 0x4C), 358.0))->rom();
        rig.start(true, 5);
        rig.tick();
        QVERIFY(!rig.child("btnCalibrate")->isHidden());
        QMessageBox::StandardButton reply = QMessageBox::No;
        rig.dialogs.setResponder([&](const DialogRequest &) { return DialogAnswer::pressed(reply, true); });
        int from = 0;
        auto press = [&](const char *button, QMessageBox::StandardButton answer) {
            reply = answer;
            rig.dialogs.clearHistory();
            rig.child<QAbstractButton>(button)->click();
            from = rig.trafficSize();
            rig.tickAfter(5000);
            return askedSoFar(rig);
        };
        const QString calibrate = question("Подтверждение калибровки", "Запись новых калибровочных значений "
                                           "безвозвратно сотрёт старые.\nПодтверждаете запись новых значений?");
        const QString reset = question("Подтверждение сброса калибровки", "Сброс калибровочных значений в 0 "
                                       "безвозвратно сотрёт старые.\nПодтверждаете запись новых значений?");
        // Without a reference value nothing is asked or written: the
        // correction would be computed from the "no sample" marker.
        const QString refused = question("Подтверждение калибровки", "Калибровка не начата: не задано образцовое "
                                         "значение канала 0. Введите его в поле «Образец канал 0».",
                                         QMessageBox::Warning, QMessageBox::Ok);
        QCOMPARE(press("btnCalibrate", QMessageBox::Yes), QStringList(refused));
        QCOMPARE(emulator->offsetWrites(), 0);
        rig.enter("lineSampleCh1", "37");
        QCOMPARE(press("btnCalibrate", QMessageBox::No), QStringList(calibrate));
        QCOMPARE(emulator->offsetWrites(), 0);
        const double value = rig.device(emulator->rom())->channels[0].value;
        QCOMPARE(press("btnCalibrate", QMessageBox::Yes), QStringList(calibrate)); // and no warning
        QCOMPARE(emulator->offsetWrites(), 1);
        QCOMPARE(emulator->offset(), float(37.0 - (value - 0.25)));
        QVERIFY(!commandsTo(rig.f, from, plain).contains(char(0xFE)));
        QCOMPARE(press("btnResetCal", QMessageBox::No), QStringList(reset));
        QCOMPARE(emulator->offsetWrites(), 1);
        press("btnResetCal", QMessageBox::Yes);
        QCOMPARE(emulator->offsetWrites(), 2);
        QCOMPARE(emulator->offset(), 0.0f);

        rig.child<QRadioButton>("rb100P")->setChecked(true);
        QCOMPARE(press("btnSetSubtype", QMessageBox::Yes), QStringList());
        QCOMPARE(emulator->subtypeCode(), uint8_t(0x01));
        QVERIFY(!commandsTo(rig.f, from, plain).contains(char(0xFB)));
        rig.child<QRadioButton>("rbPt100")->setChecked(true);
        press("btnSetSubtype", QMessageBox::Yes);
        QCOMPARE(emulator->subtypeCode(), uint8_t(0x00));
        for (const char *name : {"rbPt100", "rb100P"}) {
            rig.child<QRadioButton>(name)->setAutoExclusive(false);
            rig.child<QRadioButton>(name)->setChecked(false);
        }
        QCOMPARE(press("btnSetSubtype", QMessageBox::Yes),
                 QStringList(question("Установка типа сенсора", "Следует выбрать один из типов сенсора",
                                      QMessageBox::Warning, QMessageBox::Yes)));
        QVERIFY(!rig.f.backend().touchedBytes(from).contains(char(0xFB)));
    }

    // The filter shows the rows whose ROM text, I2C serial number or type
    // (as recorded or as shown) holds it, in any letter case, also after the
    // next cycle, and says so; "X" clears it. The context menu shows a row's
    // file when the file exists, does nothing when it does not, and tells
    // where the folder is when no file manager could show it.
    void filterAndContextMenu()
    {
        WindowRig rig;
        rig.f.add(std::make_unique<SimDs18b20>(SimFixture::rom(0x28, 0xA1)));
        const QByteArray b = rig.f.add(std::make_unique<SimDs18b20>(SimFixture::rom(0x28, 0xB2)))->rom();
        auto *bridgeChip = rig.f.add(std::make_unique<SimDs28e17>(SimFixture::rom(0x19, 0x5E)));
        bridgeChip->i2c().add(std::make_unique<SimSht3x>());
        const QByteArray bridge = bridgeChip->rom();
        rig.start(true, 5);
        rig.tick();
        auto *t = rig.child<QTableView>("tblSens");
        auto visible = [&] {
            QStringList list;
            for (int r = 0; r < t->model()->rowCount(); ++r)
                if (!t->isRowHidden(r))
                    list << t->model()->index(r, TableMan::ColRom).data().toString();
            return list;
        };
        auto *filter = rig.child<QLineEdit>("edtFiltre");
        QVERIFY(!filter->placeholderText().isEmpty() && !filter->toolTip().isEmpty());
        QTest::keyClicks(filter, WindowRig::romText(b).right(4).toLower());
        rig.tickAfter(5000);
        QCOMPARE(visible(), QStringList({WindowRig::romText(b)}));
        const QString sht = WindowRig::romText(bridge);
        const QString serial = t->model()->index(t->model()->rowCount() - 1, TableMan::ColI2cSerial).data().toString();
        QVERIFY(!serial.isEmpty());
        for (const QString &text : {QStringLiteral(" ds18b20 "), QStringLiteral("Temperature sensor")}) {
            filter->setText(text);
            QCOMPARE(visible().size(), 2);
        }
        for (const QString &text : {QStringLiteral("humidity"), serial.left(6).toLower()}) {
            filter->setText(text);
            QVERIFY2(!visible().isEmpty() && visible().count(sht) == visible().size(), qPrintable(text));
        }
        rig.child<QAbstractButton>("btnResetFiltre")->click();
        QVERIFY(filter->text().isEmpty());
        QCOMPARE(visible().size(), 4);

        const QStringList &shown = rig.desktop.shown;
        auto showFileOfRow = [&](int row) {
            t->selectRow(row);
            emit t->customContextMenuRequested(QPoint(2, 2));
            QMenu *menu = rig.window->findChildren<QMenu *>().last();
            QVERIFY(menu->isVisible());
            for (QAction *action : menu->actions())
                if (action->text() == QString("Открыть папку в файловом менеджере"))
                    action->trigger();
            menu->close();
        };
        showFileOfRow(1);
        const QString path = rig.window->tableManager()->cellText(1, TableMan::ColFileName);
        QVERIFY(path.contains(t->model()->index(1, TableMan::ColRom).data().toString()));
        QCOMPARE(shown, QStringList({path}));
        rig.desktop.noFileManager = true;
        rig.dialogs.setResponder([](const DialogRequest &) { return DialogAnswer::pressed(QMessageBox::Ok); });
        rig.dialogs.clearHistory();
        showFileOfRow(1);
        QCOMPARE(rig.dialogs.history().size(), 1);
        QVERIFY2(rig.dialogs.history().at(0).text.endsWith(QDir::toNativeSeparators(rig.folder.path())),
                 qPrintable(rig.dialogs.history().at(0).text));
        rig.child<QAbstractButton>("btnOpenPath")->click();
        QCOMPARE(rig.desktop.opened, QStringList({rig.folder.path()}));
        QCOMPARE(rig.dialogs.history().size(), 2);
        QVERIFY(QFile::remove(path));
        showFileOfRow(1);
        QCOMPARE(shown.size(), 2);

        // The real desktop calls on a machine without xdg-open or dbus-send.
        const QByteArray path0 = qgetenv("PATH");
        qputenv("PATH", rig.folder.path().toUtf8());
        Desktop desktop;
        int failures = 0;
        desktop.openFolder(rig.folder.path(), nullptr, [&] { ++failures; });
        desktop.showInFileManager(path, nullptr, [&] { ++failures; });
        qputenv("PATH", path0);
        QCOMPARE(failures, 2);
    }

    // The commands a user looks for in the menus: a chart of the selected
    // channel and the measurement files from Charts; the user guide from
    // Help; the MQTT settings in a form whose entries are checked as at
    // start and stored (the password only as its file); the separators'
    // dialog saying what they are for.
    void menuCommands()
    {
        WindowRig rig;
        rig.f.add(std::make_unique<SimDs18b20>(SimFixture::rom(0x28, 0xA1)));
        rig.start(true, 5);
        rig.tick();
        QStringList menus;
        for (QAction *menu : rig.window->menuBar()->actions())
            menus << menu->text();
        QCOMPARE(menus, QStringList({"Файл", "Настройки", "Графики", "Справка"}));

        rig.child<QTableView>("tblSens")->selectRow(0);
        rig.child<QAction>("actionChart")->trigger();
        QCOMPARE(rig.window->chartWindows().size(), 1);
        QCOMPARE(rig.window->chartWindows().first()->legend()->count(), 1);
        QList<DialogRequest::Kind> asked;
        rig.dialogs.setResponder([&](const DialogRequest &r) {
            asked << r.kind;
            return DialogAnswer::pressed(QMessageBox::Ok);
        });
        rig.child<QAction>("actionChartFiles")->trigger();
        QCOMPARE(rig.window->chartWindows().size(), 2);
        QCOMPARE(asked, QList<DialogRequest::Kind>({DialogRequest::OpenFiles}));
        for (ChartWindow *chart : rig.window->chartWindows())
            chart->close();

        rig.child<QAction>("actionUserGuide")->trigger();
        QTextBrowser *guide = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("userGuide"))
                guide = qobject_cast<QTextBrowser *>(w);
        QVERIFY(guide && guide->isVisible());
        QVERIFY2(guide->toPlainText().startsWith(QLatin1String("User guide")), qPrintable(guide->toPlainText().left(80)));
        QVERIFY(guide->toPlainText().contains(QLatin1String("Publishing to MQTT")));
        guide->close();

        // The MQTT form: a URL holding a password is refused and nothing is
        // stored; a sound one is stored with the rest.
        QTemporaryDir keys;
        const QString passwordFile = keys.path() + "/password";
        QFile password(passwordFile);
        QVERIFY(password.open(QIODevice::WriteOnly));
        password.write("secret\n");
        password.close();
        QStringList entries;
        bool discovery = false;
        QList<DialogRequest> forms;
        rig.dialogs.setResponder([&](const DialogRequest &r) {
            DialogAnswer a = DialogAnswer::pressed(QMessageBox::Ok, true);
            if (r.kind == DialogRequest::Form) {
                forms << r;
                a.fields = r.fields;
                for (int i = 0; i < entries.size(); ++i)
                    a.fields[i].text = entries.at(i);
                a.fields.last().flag = discovery;
            }
            return ScriptedDialogs::Answer(a);
        });
        rig.dialogs.clearHistory();
        entries = QStringList{"mqtt://lab:pass@broker.lab/plant", "lab", passwordFile, "", ""};
        rig.child<QAction>("actionMqtt")->trigger();
        QCOMPARE(rig.dialogs.history().size(), 2);
        QCOMPARE(rig.dialogs.history().at(1).icon, QMessageBox::Warning);
        QVERIFY(!settings().contains("Mqtt/Url"));
        QCOMPARE(forms.at(0).fields.size(), 6);
        QVERIFY(forms.at(0).fields.last().flag); // discovery on by default
        entries = QStringList{" mqtts://broker.lab:8883/plant ", "lab", passwordFile, "", ""};
        rig.child<QAction>("actionMqtt")->trigger();
        QCOMPARE(QStringList({settings().value("Mqtt/Url").toString(), settings().value("Mqtt/Username").toString(),
                              settings().value("Mqtt/PasswordFile").toString(), settings().value("Mqtt/Discovery").toString()}),
                 QStringList({"mqtts://broker.lab:8883/plant", "lab", passwordFile, "false"}));
        QVERIFY(!settings().contains("Mqtt/CaFile"));
        for (const QString &key : settings().allKeys())
            QVERIFY2(!settings().value(key).toString().contains("secret"), qPrintable(key));
        rig.child<QAction>("actionMqtt")->trigger();
        QCOMPARE(forms.last().fields.at(0).text, QString("mqtts://broker.lab:8883/plant")); // offered again

        rig.dialogs.clearHistory();
        rig.dialogs.setResponder([](const DialogRequest &) { return DialogAnswer::pressed(QMessageBox::Ok, false); });
        rig.child<QAction>("action_11")->trigger();
        const QString first = rig.dialogs.history().value(0).text;
        QVERIFY2(first.endsWith("\n\nПо умолчанию: '") && first.contains("заголовке файла"), qPrintable(first));
    }

    // Damaged or out-of-range settings, as the settings file holds them,
    // read as their defaults and the program starts: an interval outside
    // 0..300 (0 is kept: a measurement on every tick), a fraction, a number
    // past any int, a broken variant; scan flags that are no booleans; a
    // template that is not a text, blank or too long for a file name;
    // separators with line breaks, too long or not a text; junk lines.
    void damagedSettingsReadAsDefaults()
    {
        const QByteArray tooLong = QByteArray(200, 'x') + "%SN1W%%SN1W%%SN1W%%SN1W%";
        const struct
        {
            QString key;
            QByteArray text; // after "key=" in the file; with no key, the whole file
            QString read;
        } cases[] = {
            {"Time/Interval", "301", "30"},
            {"Time/Interval", "-1", "30"},
            {"Time/Interval", "0", "0"},
            {"Time/Interval", "30.5", "30"},
            {"Time/Interval", "4294967341", "30"},
            {"Time/Interval", "@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x3xyz)", "30"},
            {"Time/Interval", "\" 45 \"", "45"},
            {"Settings/ScanAllChannel", "7", "true"},
            {"Settings/ScanAllChannel", "", "true"},
            {"Settings/ScanAllChannel", "yes", "true"},
            {"Settings/ScanAllChannel", "@Variant(\\0\\0\\0\\x1\\0)", "false"},
            {"Settings/ScanAllType", "true, false", "true"},
            {"Settings/ScanAllType", "0", "false"},
            {"Settings/ScanAllType", "FALSE", "false"},
            {"Settings/OutFileFormat", "", Recorder::DefaultTemplate},
            {"Settings/OutFileFormat", "%TS%, %SC%", Recorder::DefaultTemplate},
            {"Settings/OutFileFormat", tooLong, Recorder::DefaultTemplate},
            {"Settings/OutFileFormat", "%TS%%SC%_%SN1W%", "%TS%%SC%_%SN1W%"},
            {"Settings/FirstSplit", "a\\nb", "'"},
            {"Settings/FirstSplit", QByteArray(300, 'x'), "'"},
            {"Settings/LastSplit", "\\r", ""},
            {"Settings/LastSplit", "@ByteArray(\\\")", ""},
            {"", "\xff\xfe\x01\x1b[Settings\nScanAllType=0\n[Time]\nInterval=\n", "30"},
        };
        for (const auto &c : cases) {
            init();
            settings().sync();
            QFile file(settings().fileName());
            QDir().mkpath(QFileInfo(file).path());
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(c.key.isEmpty() ? c.text : '[' + QString(c.key).replace('/', "]\n").toUtf8() + '=' + c.text + '\n');
            file.close();
            settings().sync();
            WindowRig rig;
            rig.start(true, -1);
            const Recorder &r = rig.window->measurementSession()->recorder();
            const QString read = QVariantList({rig.window->measurementInterval(), rig.window->scanAllChannel(),
                                               rig.window->scanAllType(), r.nameTemplate(), r.firstSplit(), r.lastSplit()})
                                     .value(QStringList({"Time/Interval", "Settings/ScanAllChannel", "Settings/ScanAllType",
                                                         "Settings/OutFileFormat", "Settings/FirstSplit", "Settings/LastSplit"})
                                                .indexOf(c.key.isEmpty() ? "Time/Interval" : c.key))
                                     .toString();
            QVERIFY2(read == c.read, qPrintable(c.key + '=' + c.text.left(40) + ": " + read));
        }
    }
};

QTEST_MAIN(TstWindowCommands)
#include "tst_windowcommands.moc"
