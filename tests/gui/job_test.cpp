// Whole generation jobs started from the window, on real files in a temporary folder:
// the status line, the busy bar, the boxes, the files, and jobs running side by side.
#include "fake_desktop.hpp"
#include "generation_job.hpp"
#include "gps_track_gui_v3.hpp"
#include "gps_track_speed.hpp"
#include "test_support.hpp"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <filesystem>
#include <memory>

using gts_gui::App;
namespace fs = std::filesystem;

namespace {

constexpr int JOB_TIMEOUT_MS = 30000;

const char* const TRACK_CSV =
    "Time,Latitude,Longitude,Speed(km/h),Altitude,RTK\n"
    "2024-05-01 10:00:00,37.56650,126.97800,0.0,35.0,4\n"
    "2024-05-01 10:00:01,37.56655,126.97810,12.5,35.2,4\n"
    "2024-05-01 10:00:02,37.56661,126.97822,31.0,35.1,5\n"
    "2024-05-01 10:00:03,37.56668,126.97835,48.2,34.9,5\n"
    "2024-05-01 10:00:04,37.56676,126.97850,22.0,34.8,4\n"
    "2024-05-01 10:00:05,37.56680,126.97858,3.5,34.8,4\n";

QString q(const fs::path& p)
{
    return QString::fromStdString(p.string());
}

QString u(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

const QString READING = u(gts_app::STATUS_READING);
const QString MAP = u(gts_app::STATUS_MAP);
const QString PNG = u(gts_app::STATUS_PNG);
const QString GPX = u(gts_app::STATUS_GPX);
const QString DONE = u(gts_app::STATUS_DONE);
const QString FAILED = u(gts_app::STATUS_FAILED);
const QString CANCELLED = u(gts_app::STATUS_CANCELLED);

}  // namespace

class JobTest : public QObject {
    Q_OBJECT

    std::shared_ptr<FakeDesktop> desktop;
    std::unique_ptr<App> app;
    std::unique_ptr<gts_test::TempDir> dir;
    QStringList statuses;
    QList<bool> busy_at_status;

    void fill(const fs::path& input, const fs::path& html, const QString& png = {}, const QString& gpx = {})
    {
        app->in_file->setText(q(input));
        app->out_html->setText(q(html));
        app->out_png->setText(png);
        app->out_gpx->setText(gpx);
    }

    // Starts one job and waits until its thread has ended.
    bool run_one()
    {
        QSignalSpy finished(app.get(), &App::job_finished);
        app->run();
        if (!finished.wait(JOB_TIMEOUT_MS)) return false;
        return QTest::qWaitFor([] { return App::running_jobs() == 0; }, JOB_TIMEOUT_MS);
    }

private slots:
    void init()
    {
        desktop = std::make_shared<FakeDesktop>();
        app = std::make_unique<App>(desktop);
        dir = std::make_unique<gts_test::TempDir>();
        statuses.clear();
        busy_at_status.clear();
        App* window = app.get();
        connect(window, &App::status_changed, this, [this, window](const QString& text) {
            statuses << text;
            busy_at_status << window->busy();
        });
    }
    void cleanup()
    {
        QTRY_COMPARE_WITH_TIMEOUT(App::running_jobs(), 0, JOB_TIMEOUT_MS);
        app.reset();
        desktop.reset();
        dir.reset();
    }

    void writesTheWantedOutputsInOrder_data()
    {
        QTest::addColumn<bool>("png");
        QTest::addColumn<bool>("gpx");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("every output") << true << true << QStringList{READING, MAP, PNG, GPX, DONE};
        QTest::newRow("html only") << false << false << QStringList{READING, MAP, DONE};
        QTest::newRow("html and gpx") << false << true << QStringList{READING, MAP, GPX, DONE};
    }

    void writesTheWantedOutputsInOrder()
    {
        QFETCH(bool, png);
        QFETCH(bool, gpx);
        const auto input = dir->write("ride.csv", TRACK_CSV);
        // Outputs into a folder that doesn't exist yet; blanks in an optional field mean none.
        fill(input, *dir / "out/ride_track.html", png ? q(*dir / "out/ride_track.png") : "   ",
             gpx ? q(*dir / "out/ride_track.gpx") : "");

        QVERIFY(run_one());

        QTEST(statuses, "expected");
        QVERIFY2(!busy_at_status.contains(false), "the bar runs from the first status to the last");
        QVERIFY(!app->busy());
        QCOMPARE(app->status_text(), DONE);
        QCOMPARE(fs::exists(*dir / "out/ride_track.html"), true);
        QCOMPARE(fs::exists(*dir / "out/ride_track.png"), png);
        QCOMPARE(fs::exists(*dir / "out/ride_track.gpx"), gpx);
        QVERIFY(gts_test::read_file(*dir / "out/ride_track.html").find("</html>") != std::string::npos);

        QCOMPARE(desktop->boxes.size(), 1);
        QCOMPARE(desktop->boxes[0].kind, QString("question"));
        QCOMPARE(desktop->boxes[0].title, u("완료"));
        QCOMPARE(desktop->boxes[0].text, u("완료되었습니다. HTML 지도를 지금 열까요?"));
        QVERIFY2(desktop->urls.isEmpty(), "answered no: nothing opens");
    }

    void gpxOutputCarriesTimesAndRtkCodes()
    {
        const auto input = dir->write("ride.csv", TRACK_CSV);
        fill(input, *dir / "ride_track.html", {}, q(*dir / "ride_track.gpx"));
        QVERIFY(run_one());

        const auto back = gps_track_speed::load_gpx(*dir / "ride_track.gpx", true);
        QCOMPARE(back.spd_kmh.size(), std::size_t{6});
        QCOMPARE(back.spd_kmh[3], 48.2);
        QVERIFY(back.time_str.has_value());
        const std::string text = gts_test::read_file(*dir / "ride_track.gpx");
        QVERIFY(text.find("KESTRAVO Track") != std::string::npos);
        QVERIFY(text.find("<rtk>5</rtk>") != std::string::npos);
    }

    void gpxInputTimesReachTheGpxOutput()
    {
        const auto input = dir->write("ride.gpx",
                                      "<?xml version=\"1.0\"?>\n"
                                      "<gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><trkseg>\n"
                                      "<trkpt lat=\"37.5\" lon=\"126.9\"><time>2024-05-01T10:00:00Z</time></trkpt>\n"
                                      "<trkpt lat=\"37.6\" lon=\"127.0\"><time>2024-05-01T10:00:05Z</time></trkpt>\n"
                                      "</trkseg></trk></gpx>\n");
        fill(input, *dir / "ride_track.html", {}, q(*dir / "ride_track.gpx"));
        QVERIFY(run_one());

        QCOMPARE(statuses.last(), DONE);
        const auto back = gps_track_speed::load_gpx(*dir / "ride_track.gpx", true);
        QVERIFY(back.time_str.has_value());
        QCOMPARE(back.time_str->size(), std::size_t{2});
        QCOMPARE(QString::fromStdString(std::string(back.time_str->at(1))), QString("2024-05-01T10:00:05Z"));
    }

    // A GPX 1.0 file records <speed> in m/s: 2.5 and 5 m/s are 9 and 18 km/h.
    void deviceFileCheckboxReadsRecordedSpeeds_data()
    {
        QTest::addColumn<bool>("checked");
        QTest::addColumn<QString>("page_speeds");
        QTest::addColumn<QString>("note");

        // The page's speeds as hundredths of km/h, each the change from the point before, in
        // varints: 9.0 and 18.0 km/h (900, 900); 0 and 0 km/h (0, 0).
        QTest::newRow("checked") << true << QString("\"speeds\":\"iA6IDg==\"") << u("speed: 기록된 m/s 값 사용");
        QTest::newRow("unchecked") << false << QString("\"speeds\":\"AAA=\"")
                                   << u("speed: 파일에 km/h 속도가 없어 모두 0 km/h입니다. '") + u(gts_gui::AUTO_SPEED_LABEL) +
                                          u("' 옵션을 켜면 기록된 속도나 시간으로 계산한 속도를 씁니다.");
    }

    void deviceFileCheckboxReadsRecordedSpeeds()
    {
        QFETCH(bool, checked);
        QFETCH(QString, page_speeds);
        QFETCH(QString, note);
        const auto input = dir->write("watch.gpx",
                                      "<?xml version=\"1.0\"?>\n"
                                      "<gpx version=\"1.0\" xmlns=\"http://www.topografix.com/GPX/1/0\"><trk><trkseg>\n"
                                      "<trkpt lat=\"37.5\" lon=\"126.9\"><time>2024-05-01T10:00:00Z</time>"
                                      "<speed>2.5</speed></trkpt>\n"
                                      "<trkpt lat=\"37.5001\" lon=\"126.9\"><time>2024-05-01T10:00:02Z</time>"
                                      "<speed>5</speed></trkpt>\n"
                                      "</trkseg></trk></gpx>\n");
        fill(input, *dir / "watch_track.html");
        app->auto_speed->setChecked(checked);

        QVERIFY(run_one());

        QCOMPARE(statuses.last(), DONE);
        const QString page = QString::fromStdString(gts_test::read_file(*dir / "watch_track.html"));
        QVERIFY2(page.contains(page_speeds), qPrintable("the page's speeds: " + page_speeds));
        QCOMPARE(app->speed_note->text(), note);
        QVERIFY(!app->speed_note->isHidden());
    }

    void showsTheSummaryAndBestLapUnderTheStatusLine()
    {
        const auto input = dir->write("ride.csv", TRACK_CSV);
        fill(input, *dir / "ride_track.html");
        QVERIFY(app->summary->isHidden());
        QVERIFY(run_one());
        QCOMPARE(statuses.last(), DONE);
        // Six points a second apart: no laps on a straight.
        QCOMPARE(app->summary->text(), u("거리 0.06 km · 시간 0:05 · 평균 44.0 km/h · 최고 48.2 km/h"));
        QVERIFY(!app->summary->isHidden());

        // A circuit with the start/finish line typed into the form: the best lap joins the line
        // (laps 2 and 3 take the same time to the millisecond; the first set it).
        fs::copy_file(GTS_EXAMPLES_DIR "/circuit_test_drive.csv", *dir / "circuit.csv");
        fill(*dir / "circuit.csv", *dir / "circuit_track.html");
        app->start_line->setText(" 34.7404743, 126.4264225 ");
        QVERIFY(run_one());
        QCOMPARE(statuses.last(), DONE);
        QVERIFY2(app->summary->text().contains(u(" · 최고 랩 2랩 1:30.219")), qPrintable(app->summary->text()));

        // A start line that isn't a place is refused before the job starts.
        app->start_line->setText("34.74");
        const auto boxes = desktop->boxes.size();
        app->run();
        QCOMPARE(App::running_jobs(), 0);
        QCOMPARE(desktop->boxes.size(), boxes + 1);
        QCOMPARE(desktop->boxes.last().kind, QString("warning"));
        QCOMPARE(desktop->boxes.last().text, u(gts_app::MSG_START_LINE));
    }

    void vmaxAutoFitsTheScaleAndShowsIt()
    {
        const auto input = dir->write("ride.csv", TRACK_CSV);
        fill(input, *dir / "ride_track.html");
        app->vmax->setText("not read");
        app->vmax_auto->setChecked(true);
        QVERIFY(!app->vmax->isEnabled());
        QVERIFY(run_one());
        // Top speed 48.2 km/h of six points: the scale ends just above it.
        const QString chosen = u("Vmax 자동: 49 km/h");
        QVERIFY2(statuses.contains(chosen), qPrintable(statuses.join(" | ")));
        QCOMPARE(statuses.last(), DONE + " (" + chosen + ")");
        QCOMPARE(app->vmax->text(), QString("49"));
        const std::string page = gts_test::read_file(*dir / "ride_track.html");
        QVERIFY(page.find("<span>0</span><span>49</span>") != std::string::npos);
        app->vmax_auto->setChecked(false);
        QVERIFY(app->vmax->isEnabled());
    }

    void answeringYesOpensThePageByItsFileUrl()
    {
        desktop->answer_yes = true;
        const auto input = dir->write("ride.csv", TRACK_CSV);
        const auto html = *dir / "maps #1/50% ride.html";
        fill(input, html);
        QVERIFY(run_one());

        QCOMPARE(desktop->urls.size(), 1);
        QCOMPARE(desktop->urls[0], QUrl::fromLocalFile(q(html)));
        QVERIFY(fs::exists(desktop->urls[0].toLocalFile().toStdString()));
        QCOMPARE(app->status_text(), DONE);
    }

    void failureStopsTheJobAndShowsTheMessage_data()
    {
        QTest::addColumn<QString>("csv");
        QTest::addColumn<bool>("unwritable_png");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("message");  // the whole message, or its start when it ends in "..."
        QTest::addColumn<bool>("html_stays");

        QTest::newRow("no speed column")
            << "Time,Latitude,Longitude\n10:00,37.5,126.9\n10:01,37.6,127.0\n" << false
            << QStringList{READING, FAILED}
            << u("CSV 헤더에서 위도/경도/속도 컬럼을 찾지 못했습니다.\n"
                 "현재 컬럼: ['Time', 'Latitude', 'Longitude']\n"
                 "필수: Latitude, Longitude, Speed(km/h) (또는 Lat/Lon/Speed 등)")
            << false;
        QTest::newRow("one usable row")
            << "Latitude,Longitude,Speed(km/h)\n37.5,126.9,10\n,126.9,11\n" << false << QStringList{READING, MAP, FAILED}
            << u("포인트가 너무 적습니다(최소 2개 필요).") << false;
        QTest::newRow("png in a place that can't be written")
            << QString(TRACK_CSV) << true << QStringList{READING, MAP, PNG, FAILED} << u("출력 ...") << true;
    }

    void failureStopsTheJobAndShowsTheMessage()
    {
        QFETCH(QString, csv);
        QFETCH(bool, unwritable_png);
        QFETCH(QString, message);
        QFETCH(bool, html_stays);
        const auto input = dir->write("ride.csv", csv.toStdString());
        // A regular file where the PNG's folder would have to be.
        dir->write("blocker", "not a folder");
        const auto png = unwritable_png ? *dir / "blocker/plot.png" : *dir / "plot.png";
        fill(input, *dir / "map.html", q(png), q(*dir / "track.gpx"));

        QVERIFY(run_one());

        QTEST(statuses, "expected");
        QVERIFY(!app->busy());
        QCOMPARE(desktop->boxes.size(), 1);
        QCOMPARE(desktop->boxes[0].kind, QString("error"));
        QCOMPARE(desktop->boxes[0].title, QString("Error"));
        if (message.endsWith("..."))
            QVERIFY2(desktop->boxes[0].text.startsWith(message.chopped(3)), qPrintable(desktop->boxes[0].text));
        else
            QCOMPARE(desktop->boxes[0].text, message);
        QCOMPARE(fs::exists(*dir / "map.html"), html_stays);
        QVERIFY(!fs::exists(png));
        QVERIFY(!fs::exists(*dir / "track.gpx"));
        QVERIFY(desktop->urls.isEmpty());
    }

    // Job 1 is held at its first status (its thread waits for the UI thread) while a second
    // press starts job 2, which therefore meets job 1's claim on the same files.
    void aSecondJobOnTheSameOutputsIsRefused()
    {
        const auto input = dir->write("ride.csv", TRACK_CSV);
        fill(input, *dir / "map.html", q(*dir / "plot.png"));
        bool second_started = false;
        connect(app.get(), &App::status_changed, this, [&](const QString& text) {
            if (text != READING || second_started) return;
            second_started = true;
            app->run();
            QTRY_VERIFY_WITH_TIMEOUT(!desktop->boxes.isEmpty(), JOB_TIMEOUT_MS);
        });

        QSignalSpy finished(app.get(), &App::job_finished);
        app->run();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, JOB_TIMEOUT_MS);

        QCOMPARE(desktop->boxes.size(), 2);
        QCOMPARE(desktop->boxes[0].kind, QString("error"));
        QVERIFY2(desktop->boxes[0].text.startsWith(u("같은 출력 파일을 쓰는 작업이 이미 진행 중입니다: ")),
                 qPrintable(desktop->boxes[0].text));
        QVERIFY(desktop->boxes[0].text.contains("map.html"));
        QCOMPARE(desktop->boxes[1].kind, QString("question"));
        QCOMPARE(statuses, (QStringList{READING, FAILED, MAP, PNG, DONE}));
        QVERIFY(fs::exists(*dir / "map.html"));
        QVERIFY(fs::exists(*dir / "plot.png"));

        // The claims end with their jobs: the same outputs can be written again.
        QTRY_COMPARE_WITH_TIMEOUT(App::running_jobs(), 0, JOB_TIMEOUT_MS);
        statuses.clear();
        QVERIFY(run_one());
        QCOMPARE(statuses.last(), DONE);
    }

    // Job 2 runs to its end while job 1 is held: jobs on different files don't wait for each
    // other, and the window keeps serving events meanwhile.
    void jobsOnDifferentOutputsRunSideBySide()
    {
        const auto input = dir->write("ride.csv", TRACK_CSV);
        fill(input, *dir / "first.html");
        bool second_started = false;
        connect(app.get(), &App::status_changed, this, [&](const QString& text) {
            if (text != MAP || second_started) return;
            second_started = true;
            // The form may change under a running job; it keeps the values of its press.
            app->out_html->setText(q(*dir / "second.html"));
            app->run();
            QTRY_COMPARE_WITH_TIMEOUT(desktop->boxes.size(), 1, JOB_TIMEOUT_MS);
        });

        QSignalSpy finished(app.get(), &App::job_finished);
        app->run();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, JOB_TIMEOUT_MS);

        QCOMPARE(desktop->boxes.size(), 2);
        QCOMPARE(desktop->boxes[0].kind, QString("question"));
        QCOMPARE(desktop->boxes[1].kind, QString("question"));
        QVERIFY(fs::exists(*dir / "first.html"));
        QVERIFY(fs::exists(*dir / "second.html"));
        QCOMPARE(statuses, (QStringList{READING, MAP, READING, MAP, DONE, DONE}));
    }

    // "취소" pressed as a step begins: that step's output and the later ones stay as
    // they were, the earlier ones are written; no box, no question.
    void cancellingStopsTheJobAtThatStep_data()
    {
        QTest::addColumn<QString>("moment");
        QTest::addColumn<QStringList>("written");  // of map.html, plot.png, track.gpx

        QTest::newRow("while reading") << READING << QStringList{};
        QTest::newRow("while writing the map") << MAP << QStringList{};
        QTest::newRow("while writing the PNG") << PNG << QStringList{"map.html"};
        QTest::newRow("while writing the GPX") << GPX << QStringList{"map.html", "plot.png"};
    }

    void cancellingStopsTheJobAtThatStep()
    {
        QFETCH(QString, moment);
        QFETCH(QStringList, written);
        const auto input = dir->write("ride.csv", TRACK_CSV);
        const QStringList outputs{"map.html", "plot.png", "track.gpx"};
        for (const QString& name : outputs) dir->write(name.toStdString(), "an earlier job's output");
        fill(input, *dir / "map.html", q(*dir / "plot.png"), q(*dir / "track.gpx"));
        QVERIFY(!app->cancel_button->isEnabled());
        bool enabled_while_running = false;
        connect(app.get(), &App::status_changed, this, [&](const QString& text) {
            if (text != moment) return;
            enabled_while_running = app->cancel_button->isEnabled();
            QTest::mouseClick(app->cancel_button, Qt::LeftButton);
        });

        QVERIFY(run_one());

        QVERIFY(enabled_while_running);
        QCOMPARE(statuses.last(), CANCELLED);
        QCOMPARE(app->status_text(), CANCELLED);
        QVERIFY(!statuses.contains(DONE));
        QVERIFY(desktop->boxes.isEmpty());
        QVERIFY(!app->busy());
        QVERIFY(!app->cancel_button->isEnabled());
        for (const QString& name : outputs) {
            const bool earlier = gts_test::read_file(*dir / name.toStdString()) == "an earlier job's output";
            QVERIFY2(earlier != written.contains(name), qPrintable(name));
        }
        QCOMPARE(gts_test::files_in(dir->path()), std::size_t{4});  // no temporary left behind
    }

    // One press stops every running job of the window.
    void cancelStopsEveryRunningJob()
    {
        const auto input = dir->write("ride.csv", TRACK_CSV);
        fill(input, *dir / "first.html");
        bool second_started = false, pressed = false;
        // Job 1 is held at the map step while job 2 starts; job 2 is held at its reading
        // step while "취소" is pressed once.
        connect(app.get(), &App::status_changed, this, [&](const QString& text) {
            if (text == READING && second_started && !pressed) {
                QTest::mouseClick(app->cancel_button, Qt::LeftButton);
                pressed = true;
            }
            if (text != MAP || second_started) return;
            second_started = true;
            app->out_html->setText(q(*dir / "second.html"));
            app->run();
            QTRY_VERIFY_WITH_TIMEOUT(pressed, JOB_TIMEOUT_MS);
        });

        QSignalSpy finished(app.get(), &App::job_finished);
        app->run();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, JOB_TIMEOUT_MS);

        QCOMPARE(statuses, (QStringList{READING, MAP, READING, CANCELLED, CANCELLED}));
        QVERIFY(desktop->boxes.isEmpty());
        QVERIFY(!fs::exists(*dir / "first.html"));
        QVERIFY(!fs::exists(*dir / "second.html"));
    }

    // A window closed while its job runs is no longer touched; the job's thread ends cleanly.
    void closingTheWindowDuringAJobIsSafe()
    {
        const auto input = dir->write("ride.csv", TRACK_CSV);
        fill(input, *dir / "map.html", {}, q(*dir / "track.gpx"));
        App* window = app.release();
        connect(window, &App::status_changed, window, [window](const QString& text) {
            if (text == READING) window->deleteLater();
        });
        window->run();
        QTRY_COMPARE_WITH_TIMEOUT(App::running_jobs(), 0, JOB_TIMEOUT_MS);

        QVERIFY(desktop->boxes.isEmpty());
        QVERIFY(fs::exists(*dir / "map.html"));
        QVERIFY(fs::exists(*dir / "track.gpx"));
        app = std::make_unique<App>(desktop);
    }
};

QTEST_MAIN(JobTest)
#include "job_test.moc"
