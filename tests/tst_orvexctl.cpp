#include "app/orvexctl.h"
#include "model/readingsink.h"
#include "onewire/adapter.h"
#include "onewire/familynames.h"
#include "sensors/sensor.h"
#include "session/outputregistry.h"
#include "sim/simbusloader.h"
#include "sim/simds18b20.h"
#include "sim/simds2480b.h"
#include "sim/simpty.h"
#include "support/simfixture.h"
#include "support/tablesupport.h"
#include "support/testprocess.h"

#include <QDir>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// orvexctl run to its end, with a clean bus environment plus `env` ("NAME=value").
struct Run : TestProcess
{
    explicit Run(const QStringList &args, const QStringList &env = {})
        : TestProcess(QStringLiteral(ORVEXCTL_BIN), env)
    {
        run(args, 30000);
    }
};

// Checks the ROM lines of a scan: bus-order text, reversed text, family
// description, two blanks apart; returns the ROMs in bus order. The indented
// lines that describe what answers behind a bridge are left out.
QStringList romLines(const QStringList &out)
{
    QStringList roms;
    const QRegularExpression format("^([0-9A-F]{16})  ([0-9A-F]{16})  (.+)$");
    for (const QString &line : out) {
        if (line.startsWith("    "))
            continue;
        const QRegularExpressionMatch m = format.match(line);
        if (!m.hasMatch())
            return {QStringLiteral("bad line: ") + line};
        QString reversed;
        for (int i = 14; i >= 0; i -= 2)
            reversed += m.captured(1).mid(i, 2);
        if (m.captured(2) != reversed || m.captured(3) != Sensor::describeFamily(m.captured(1).left(2).toInt(nullptr, 16)))
            return {QStringLiteral("bad line: ") + line};
        roms << m.captured(1);
    }
    return roms;
}

// What the run's own output does at the end of each cycle: the test's
// plan for the adapter (null: nothing).
std::function<void(int cycle)> g_atCycleEnd;

class CycleHook : public ReadingSink
{
public:
    void takeReading(const SensorDevice &, int) override {}
    void cycleEnded(const CycleSummary &) override { g_atCycleEnd(++m_cycle); }

private:
    int m_cycle = 0;
};

class CycleHookPlan : public OutputPlan
{
public:
    std::unique_ptr<ReadingSink> start(const OutputHost &, QString *) override { return std::make_unique<CycleHook>(); }
};

// Runs with the option --cycle-hook.
std::unique_ptr<OutputPlan> cycleHookPlan(QSettings &, QStringList *args, QString *)
{
    if (!args || !args->removeOne(QStringLiteral("--cycle-hook")))
        return nullptr;
    return std::make_unique<CycleHookPlan>();
}

// orvexctl's standard output and error, while it lives, go to files of the test.
struct CapturedOutput
{
    CapturedOutput()
    {
        for (int fd : {1, 2}) {
            fflush(fd == 1 ? stdout : stderr);
            saved[fd - 1] = ::dup(fd);
            QVERIFY(files[fd - 1].open());
            ::dup2(files[fd - 1].handle(), fd);
        }
    }
    ~CapturedOutput() { restore(); }
    void restore()
    {
        for (int fd : {1, 2}) {
            if (saved[fd - 1] < 0)
                continue;
            fflush(fd == 1 ? stdout : stderr);
            ::dup2(saved[fd - 1], fd);
            ::close(saved[fd - 1]);
            saved[fd - 1] = -1;
        }
    }
    // The lines written to `fd` (1 or 2).
    QStringList lines(int fd)
    {
        restore();
        QFile file(files[fd - 1].fileName());
        file.open(QIODevice::ReadOnly);
        QStringList all = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        all.removeAll(QString());
        return all;
    }
    int saved[2] = {-1, -1};
    QTemporaryFile files[2];
};

} // namespace

class TstOrvexctl : public QObject
{
    Q_OBJECT
private slots:
    // scan lists what the search finds on the demo bus, in its order, each
    // ROM both ways with its family, and after each bridge what answers
    // behind it.
    void scanDemoBus()
    {
        // What the search finds on the demo bus in this process.
        QStringList expected;
        QString status;
        {
            SimFixture f(SimBusLoader::loadDemo(nullptr));
            QCOMPARE(f.open(), 1);
            status = f.adapter.statusText();
            RomList roms;
            f.adapter.search(roms);
            for (const RomId &rom : roms)
                expected << romToText(rom, false);
            // Every chip on the demo bus has a valid ROM, the identity chip among them.
            QCOMPARE(roms.size(), f.bus().deviceCount());
            QVERIFY(!Adapter::findAdapterSerial(roms, true).isEmpty());
        }
        const Run run({"scan", "--bus=sim"});
        const QStringList out = run.out();
        QCOMPARE(run.exitCode(), 0);
        QVERIFY(run.err().isEmpty());
        QCOMPARE(out.value(0), status);
        QVERIFY(status.startsWith("Adapter found, No error; Info: OverDrive "));
        QCOMPARE(romLines(out.mid(1)), expected);

        // Each bridge is followed by its sensors: hub channel, address byte, serial, channel types.
        const int bridge = out.indexOf(QRegularExpression("^195C2E810B0000A9  .*"));
        QVERIFY(bridge > 0);
        const QStringList behind = out.mid(bridge + 1, 6);
        QCOMPARE(behind.first(), QStringLiteral("    hub channel 0  I2C address 0x88  I2C serial DEF079C51214A43  "
                                                "SHT3x temperature channel, SHT3x humidity channel"));
        QStringList hubChannels;
        for (const QString &line : behind)
            hubChannels << line.section(' ', 6, 6);
        QCOMPARE(hubChannels, QStringList({"0", "2", "3", "6", "8", "9"}));
        QCOMPARE(behind.at(4), QStringLiteral("    hub channel 8  I2C address 0xD8  I2C serial -  "
                                              "D6F OMRON pressure channel, D6F OMRON temperature channel"));
        const int single = out.indexOf(QRegularExpression("^19A73D520C0000E2  .*"));
        QVERIFY(single > 0);
        QVERIFY(out.value(single + 1).startsWith("    hub channel 0  I2C address 0x80  I2C serial C2011779480  HDC1080"));
        QVERIFY(!out.value(single + 2).startsWith("    "));
    }

    // The bus comes from the environment, and the option wins over it. An
    // adapter that does not open is one line on standard error, exit code 1.
    void busFromEnvironmentAndUnplugged()
    {
        const QString unplugged = QStringLiteral("ORVEX_BUS=sim:") + SimFixture::busFile("unplugged.json");
        const Run run({"scan"}, {unplugged});
        QCOMPARE(run.exitCode(), 1);
        QVERIFY(run.out().isEmpty());
        QCOMPARE(run.err(), QStringList("orvexctl: Error TMSetup session=1; Adapter not found"));
        QCOMPARE(Run({"scan", "--bus=sim"}, {unplugged}).exitCode(), 0);

        // A serial port that is not there is named as such, in one line.
        const QString absent = QDir::tempPath() + "/no-such-dir/ttyS77";
        const QString noPort = absent + ": no such port (is the adapter plugged in?)";
        const Run scan({"scan", "--bus=serial:" + absent});
        QCOMPARE(QString::number(scan.exitCode()) + " " + scan.err().join('|') + scan.out().join('|'),
                 "1 orvexctl: " + noPort);
        const Run read({"read", "--bus=serial:" + absent});
        QCOMPARE(QString::number(read.exitCode()) + " " + read.err().join('|') + read.out().join('|'),
                 "1 orvexctl: цикл 1: " + noPort);
    }

    // The operator's stored scan options apply: with "all types" off the
    // first recognised family of the demo bus's search is the only one read.
    // A settings file that cannot be read gives the defaults: everything is
    // read, as without settings (a damaged flag reading as on is the
    // window's test: both read it through storedScanAllType). Numbers may
    // have leading zeros.
    void readHonoursStoredScanOptions()
    {
        QTemporaryDir config;
        QVERIFY(QDir(config.path()).mkpath(QStringLiteral("Tresvant")));
        QFile ini(config.path() + QStringLiteral("/Tresvant/Орвекс.ini"));
        // The lines of a read with `settings` in the file; none when it fails.
        auto read = [&](const QByteArray &settings) {
            if (ini.open(QIODevice::WriteOnly)) {
                ini.write(settings);
                ini.close();
            }
            const Run run({"read", "--bus=sim", "--fast"}, {"XDG_CONFIG_HOME=" + config.path()});
            return run.exitCode() == 0 ? run.out() : QStringList();
        };
        const QStringList locked = read("[Settings]\nScanAllType=false\n");
        QVERIFY(!locked.isEmpty());
        for (const QString &line : locked) // the family code ends the ROM as printed
            QCOMPARE(line.section('\t', 1, 1).right(2), locked.first().section('\t', 1, 1).right(2));
        const QStringList all = Run({"read", "--bus=sim", "--fast"}, {"XDG_CONFIG_HOME=" + config.path() + "/none"}).out();
        QCOMPARE(all.size(), 56); // 42 channels of 1-Wire chips, 12 + 2 behind the bridges
        QVERIFY(locked.size() < 20);
        // The I2C channels: ROM, subchannel, hub channel, I2C serial, type, value, unit.
        for (const char *line : {R"(^1\tA900000B812E5C19\t2\t9\t2D9F 4C1E0A5B44761C07\tSDC30 humidity channel\t\d+\.\d\d\t%RH$)",
                                 R"(^1\tA900000B812E5C19\t0\t6\t58\tBMP280 pressure channel\t10\d\.\d\d\tkPa$)",
                                 R"(^1\tE200000C523DA719\t1\t0\tC2011779480\tHDC1080 humidity channel\t\d+\.\d\d\t%$)"})
            QVERIFY2(all.indexOf(QRegularExpression(line)) >= 0, line);
        QVERIFY(ini.remove() && QDir(config.path()).mkpath(QStringLiteral("Tresvant/Орвекс.ini")));
        QCOMPARE(read("").size(), all.size());

        const Run two({"read", "--bus=sim", "--fast", "--cycles", "2", "--interval", "0030"});
        QCOMPARE(two.exitCode(), 0);
        QCOMPARE(two.out().last().section('\t', 0, 0), QStringLiteral("2"));
    }

    void refusedArguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("error"); // how the first error line begins
        QTest::addColumn<bool>("oneLine");  // nothing follows it (no usage)
        QTest::newRow("no command") << QStringList() << "orvexctl: не указана команда" << false;
        QTest::newRow("unknown command") << QStringList{"probe"} << "orvexctl: неизвестная команда «probe»" << false;
        QTest::newRow("another command's option") << QStringList{"scan", "--fast"} << "orvexctl: неизвестный параметр «--fast»" << false;
        for (const char *bus : {"--bus=nonsense", "--bus=sim:", "--bus=tmex:", "--bus="})
            QTest::newRow(bus) << QStringList{"scan", bus} << QString(bus) + ":" << true;
        for (const char *option : {"--cycles", "--interval"}) {
            for (const char *value : {" 2", "2 ", "+3", "-1", "0x2", "1e1", "", "\u0663", "9999999999"})
                QTest::addRow("%s \"%s\"", option, value)
                    << QStringList{"read", "--bus=sim", "--fast", option, QString::fromUtf8(value)}
                    << QStringLiteral("orvexctl: ") + option << false;
        }
        for (const char *name : {"syntax.json", "unknowntype.json", "badrom.json", "duplicaterom.json", "badvalue.json",
                                 "absent.json"})
            QTest::newRow(name) << QStringList{"scan", "--bus=sim:" + SimFixture::busFile(name)} << SimFixture::busFile(name) + ":" << true;
        QTest::newRow("no driver library") << QStringList{"scan", "--bus=tmex:/nonexistent/libtmex.so"}
                                           << "/nonexistent/libtmex.so: " << true;
        // Publishing options, refused before any broker is reached; a password never shows.
        for (const QStringList &mqtt : {QStringList{"--mqtt"}, QStringList{"--mqtt", "http://127.0.0.1/lab"},
                                        QStringList{"--mqtt-user", "lab"}, QStringList{"--mqtt", "mqtt://lab:Sekr3t@127.0.0.1/lab"},
                                        QStringList{"--mqtt", "mqtt://127.0.0.1/a+b"},
                                        QStringList{"--mqtt", "mqtt://127.0.0.1/lab", "--mqtt-wait", "-1"}})
            QTest::newRow(qPrintable(mqtt.join(' '))) << QStringList{"read", "--bus=sim", "--fast"} + mqtt << "orvexctl: " << false;
    }

    // What orvexctl refuses stops it with exit code 2, nothing on standard
    // output and an error saying what was wrong: a command or option it does
    // not know, a bus it cannot use, a number that is not decimal digits and
    // nothing else (a blank, a sign or another notation is not read as the
    // number it resembles), a bad bus file (named, with the place), a bad
    // broker address or publishing option (never repeating a password).
    void refusedArguments()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, error);
        QFETCH(bool, oneLine);
        const Run run(args);
        QCOMPARE(run.exitCode(), 2);
        QVERIFY(run.out().isEmpty());
        QVERIFY2(run.err().value(0).startsWith(error), qPrintable(run.err().join('\n')));
        QVERIFY(!oneLine || run.err().size() == 1);
        QVERIFY(!run.err().join('\n').contains("Sekr3t"));
    }

    // Stopped in the middle of a run, orvexctl has already put out every
    // line of each finished cycle: its readings and its write errors.
    void stoppedRunKeepsFinishedCycles()
    {
        QTemporaryDir folder;
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("T0.csv"))); // a file that cannot be written
        TestProcess run(QStringLiteral(ORVEXCTL_BIN));
        run.start({"read", "--bus=sim", "--fast", "--cycles", "1000000", "--interval", "30", "--record", folder.path(),
                   "--template", "%TS%%SC%"});
        QVERIFY(run.waitForLines(4 * 56 + 1));
        run.process().terminate();
        QVERIFY(run.finish(30000));
        QCOMPARE(run.exitCode(), -1); // stopped by the signal
        QSet<QString> cycles;
        for (const QString &line : run.out())
            cycles.insert(line.section('\t', 0, 0));
        QVERIFY(cycles.size() >= 4);
        for (const QString &cycle : cycles) {
            const QString expected = QStringLiteral("orvexctl: цикл %1: Ошибка записи файла T0.csv").arg(cycle);
            QVERIFY2(run.err().filter(QRegularExpression("^" + QRegularExpression::escape(expected) + "( |$)")).size() == 1,
                     qPrintable(expected + QStringLiteral(" missing from:\n") + run.err().join('\n')));
        }
    }

    // --cycles 0 measures until stopped: SIGTERM and SIGINT end the cycle
    // under way, every file holds each printed cycle's line, and the exit
    // code is 0. A missing --record folder is made, said once.
    void endlessRunStopsCleanly()
    {
        QTemporaryDir home;
        for (const int signal : {SIGTERM, SIGINT}) {
            const QString folder = home.path() + QStringLiteral("/records%1/new").arg(signal);
            TestProcess run(QStringLiteral(ORVEXCTL_BIN));
            run.start({"read", "--bus=sim:" TEST_DATA_DIR "/buses/thermometers.json", "--fast", "--cycles", "0",
                       "--interval", "30", "--record", folder});
            QVERIFY(run.waitForLines(8 * 5));
            ::kill(run.process().processId(), signal);
            QVERIFY(run.finish(30000));
            QCOMPARE(run.exitCode(), 0);
            QCOMPARE(run.err(), QStringList("orvexctl: --record: создана папка «" + folder + "»"));
            const int lines = run.out().size();
            QVERIFY2(lines % 8 == 0, qPrintable(QString::number(lines)));
            const QStringList files = QDir(folder).entryList({"*.csv"});
            QCOMPARE(files.size(), 8);
            for (const QString &file : files)
                QCOMPARE(TableSupport::fileLines(folder + "/" + file).size() - 10, lines / 8);
        }
    }

    // The same scan through the run-time loaded driver library.
    void scanThroughDriverLibrary()
    {
        const Run run({"scan", QStringLiteral("--bus=tmex:" SIMTMEX_LIB)}, {"ORVEX_SIM_BUS=" + SimFixture::busFile("several.json")});
        QCOMPARE(run.exitCode(), 0);
        QCOMPARE(run.out().value(0), QStringLiteral("Adapter found, No error; Info: OverDrive OFF"));
        // Wire order; the device reported twice is listed once.
        QCOMPARE(romLines(run.out().mid(1)),
                 QStringList({"280102030405069E", "2801020304058612", "814E2A1B00000025", "3BAA00000000016F"}));
    }

    // Several buses in one run: each bus's files are byte for byte what a
    // run on that bus alone writes (every reading once, at its own times),
    // in one folder, and every cycle prints the readings of both. On a
    // virtual clock the buses run side by side, so the slower one sets the
    // pace and the other's times do not move.
    void severalBusesInOneRun()
    {
        const QStringList common{"--fast", "--start", "2025-01-27T14:03:05", "--cycles", "3", "--interval", "60",
                                 "--record"};
        const QString a = "--bus=sim:" + SimFixture::busFile("thermometers.json");
        const QString b = "--bus=sim:" + SimFixture::busFile("bridges.json");
        QTemporaryDir aloneA, aloneB, together;
        const Run runA(QStringList{"read", a} + common + QStringList{aloneA.path()});
        const Run runB(QStringList{"read", b} + common + QStringList{aloneB.path()});
        const Run both(QStringList{"read", a, b} + common + QStringList{together.path()});
        QCOMPARE(both.exitCode(), 0);

        auto contents = [](const QString &folder) {
            QMap<QString, QByteArray> files;
            for (const QFileInfo &info : QDir(folder).entryInfoList(QDir::Files)) {
                QFile file(info.filePath());
                file.open(QIODevice::ReadOnly);
                files.insert(info.fileName(), file.readAll());
            }
            return files;
        };
        QMap<QString, QByteArray> expected = contents(aloneA.path());
        const QMap<QString, QByteArray> fromB = contents(aloneB.path());
        for (auto it = fromB.begin(); it != fromB.end(); ++it) {
            QVERIFY2(!expected.contains(it.key()), qPrintable(it.key())); // no file shared by two buses
            expected.insert(it.key(), it.value());
        }
        QVERIFY(expected.size() > 10);
        QCOMPARE(contents(together.path()), expected);
        auto lineSet = [](const QStringList &lines) { return QSet<QString>(lines.begin(), lines.end()); };
        QCOMPARE(lineSet(both.out()), lineSet(runA.out()) + lineSet(runB.out()));

        // scan names each bus before its devices.
        const Run scan({"scan", a, b});
        QCOMPARE(scan.exitCode(), 0);
        QCOMPARE(scan.out().filter(QRegularExpression("^bus sim:")).size(), 2);
    }

    // The serial adapter is pulled out in the middle of cycle 2 and plugged
    // in again before cycle 5. A cycle prints a value only for a reading
    // taken in it: cycle 2 those read before the loss, cycles 3 and 4 none;
    // every other line is "---" with the reason after the unit, and
    // standard error names every cycle without its adapter, the one that
    // lost it part-way too. The files hold exactly the printed values.
    void outputOfCyclesThatLostTheAdapter()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
        SimFixture f; // the virtual clock, which the in-process run uses
        for (quint64 serial : {0x11, 0x22, 0x33})
            f.add(std::make_unique<SimDs18b20>(SimFixture::rom(0x28, serial), 20.0 + double(serial) / 17));
        SimDs2480b chip(&f.bus());
        SimPty port(&chip);
        QTemporaryDir dir;
        const QString link = dir.filePath("ttyDS2480");
        QString error;
        QVERIFY2(port.open(link, &error), qPrintable(error));
        g_atCycleEnd = [&](int cycle) {
            if (cycle == 1)
                port.vanishAfter(140); // the next open and search, and one thermometer's reading
            else if (cycle == 4)
                port.replug(&error);
        };
        QVector<OutputEntry> outputs = OutputRegistry::entries();
        outputs.append({QStringLiteral("cycle-hook"), QString(), nullptr, cycleHookPlan});
        const QString records = dir.filePath("records");
        int code = -1;
        CapturedOutput captured;
        code = orvexctlMain({"read", "--bus=serial:" + link, "--cycles", "5", "--record", records, "--template",
                             "%SN1W%", "--cycle-hook"},
                            outputs);
        const QStringList out = captured.lines(1).filter(QRegularExpression("^\\d+\t"));
        const QStringList err = captured.lines(2).filter(QRegularExpression("^orvexctl: cycle "));
        g_atCycleEnd = nullptr;
        QCOMPARE(code, 0);

        QMap<int, QStringList> values, reasons; // by cycle, one entry per channel
        QMap<QString, int> valuesOf;           // by ROM
        for (const QString &line : out) {
            const QStringList fields = line.split('\t');
            QVERIFY2(fields.size() == 8 || fields.size() == 9, qPrintable(line));
            const bool read = fields.at(6) != "---";
            QCOMPARE(fields.size(), read ? 8 : 9);
            values[fields.at(0).toInt()] << (read ? fields.at(6) : QString());
            reasons[fields.at(0).toInt()] << fields.value(8);
            valuesOf[fields.at(1)] += read ? 1 : 0;
        }
        QCOMPARE(values.keys(), QList<int>({1, 2, 3, 4, 5}));
        QCOMPARE(values.value(1).filter(QRegularExpression("^2\\d\\.\\d\\d$")).size(), 3);
        QCOMPARE(values.value(5), values.value(1));
        QCOMPARE(values.value(2), QStringList({values.value(1).first(), "", ""}));
        const QString lost = "not read: the adapter was lost during the cycle";
        QCOMPARE(reasons.value(2), QStringList({"", lost, lost}));
        for (int cycle : {3, 4}) {
            QCOMPARE(values.value(cycle), QStringList({"", "", ""}));
            const QString none = "not read: the adapter did not open";
            QCOMPARE(reasons.value(cycle), QStringList({none, none, none}));
        }
        QVERIFY2(err.size() == 3, qPrintable(err.join(QLatin1Char('\n'))));
        QVERIFY2(err.at(0).startsWith("orvexctl: cycle 2: the adapter was lost during the cycle: " + link + ": "),
                 qPrintable(err.join('\n')));
        QVERIFY(err.at(1).startsWith("orvexctl: cycle 3: " + link + ": "));
        QVERIFY(err.at(2).startsWith("orvexctl: cycle 4: " + link + ": "));
        for (auto it = valuesOf.constBegin(); it != valuesOf.constEnd(); ++it)
            QCOMPARE(TableSupport::fileLines(records + "/" + it.key() + ".csv").size() - 10, it.value());
    }

    // Help and version answer on standard output with exit code 0, also
    // after a command; the usage names both commands.
    void helpAndVersion()
    {
        for (const QStringList &args : {QStringList{"--help"}, QStringList{"-h"}, QStringList{"read", "--help"}}) {
            const Run run(args);
            QCOMPARE(run.exitCode(), 0);
            QVERIFY(run.err().isEmpty());
            QVERIFY(run.out().value(0).startsWith("использование: orvexctl scan"));
            QVERIFY(run.out().filter(QRegularExpression("^\\s+orvexctl read ")).size() == 1);
        }
        const Run version({"--version"});
        QCOMPARE(version.exitCode(), 0);
        QCOMPARE(version.out(), QStringList("orvexctl " ORVEX_VERSION));

        // The window's program answers without a display.
        TestProcess window(QStringLiteral(ORVEX_BIN), {"QT_QPA_PLATFORM=none-such", "DISPLAY", "WAYLAND_DISPLAY"});
        for (const char *option : {"--help", "-h"}) {
            QVERIFY(window.run({option}));
            QCOMPARE(window.exitCode(), 0);
            QVERIFY(window.out().value(0).startsWith("usage: orvex [--bus=VALUE]"));
        }
    }
};

QTEST_GUILESS_MAIN(TstOrvexctl)
#include "tst_orvexctl.moc"
