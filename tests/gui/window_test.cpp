// The window's form, its browse handlers and its result actions, with every dialog
// answered by FakeDesktop.
#include "fake_desktop.hpp"
#include "gps_track_gui_v3.hpp"
#include "qt_translations.hpp"
#include "test_support.hpp"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QApplication>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QTranslator>
#include <QtTest>

#include <memory>

using gts_gui::App;

namespace {

QString q(const std::filesystem::path& p)
{
    return QString::fromStdString(p.string());
}

QStringList texts_of_labels(const App& app)
{
    QStringList texts;
    for (const QLabel* label : app.findChildren<QLabel*>()) texts << label->text();
    return texts;
}

QPushButton* button_with_text(const App& app, const QString& text, int index = 0)
{
    int seen = 0;
    for (QPushButton* b : app.findChildren<QPushButton*>())
        if (b->text() == text && seen++ == index) return b;
    return nullptr;
}

// The text a button shows, without its keyboard mnemonic ("예(&Y)" reads "예").
QString shown_text(const QAbstractButton* button)
{
    return button->text().remove(QRegularExpression("\\(&.\\)$")).remove('&');
}

// Drags `urls` over `target` and drops them there, as a file manager does; whether the drag was accepted.
bool drop_onto(QWidget* target, const QList<QUrl>& urls)
{
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

}  // namespace

class WindowTest : public QObject {
    Q_OBJECT

    std::shared_ptr<FakeDesktop> desktop;
    std::unique_ptr<App> app;

private slots:
    void init()
    {
        desktop = std::make_shared<FakeDesktop>();
        app = std::make_unique<App>(desktop);
    }
    void cleanup()
    {
        app.reset();
        desktop.reset();
    }

    void startsWithTheInitialForm()
    {
        QCOMPARE(app->windowTitle(), QString::fromUtf8("KESTRAVO  Track 분석기"));
        QCOMPARE(app->size(), QSize(820, 460));
        QCOMPARE(app->minimumSize(), QSize(780, 420));
        for (QLineEdit* path : {app->in_file, app->out_html, app->out_png, app->out_gpx}) QCOMPARE(path->text(), QString());
        QCOMPARE(app->vmax->text(), QString("300"));
        QCOMPARE(app->threshold->text(), QString("0.90"));
        QCOMPARE(app->weight->text(), QString("5"));
        QCOMPARE(app->vmax_auto->text(), QString::fromUtf8("자동"));
        QVERIFY(!app->vmax_auto->isChecked() && app->vmax->isEnabled());
        QCOMPARE(app->status_text(), QString::fromUtf8("CSV 또는 GPX 파일을 선택하세요."));
        QVERIFY(!app->busy());
    }

    void showsTheLabelsButtonsAndTitleFont()
    {
        const QStringList labels = texts_of_labels(*app);
        for (const char* text : {"KESTRAVO  Track 분석기", "입력(CSV/GPX)", "출력 HTML", "출력 PNG(옵션)", "출력 GPX(옵션)",
                                 "Vmax(km/h)", "Threshold(0~1)", "선 굵기"})
            QVERIFY2(labels.contains(QString::fromUtf8(text)), text);
        for (const char* text : {"생성하기", "취소", "HTML 열기", "폴더 열기"})
            QVERIFY2(button_with_text(*app, QString::fromUtf8(text)), text);
        for (int i = 0; i < 4; ++i) QVERIFY(button_with_text(*app, "...", i));
        QVERIFY(!button_with_text(*app, "...", 4));
        QCOMPARE(app->findChild<QGroupBox*>()->title(), QString::fromUtf8("옵션"));

        const QFont title = app->findChild<QLabel*>("title")->font();
        QCOMPARE(title.families().value(0), QString("Segoe UI"));
        QCOMPARE(title.pointSize(), 16);
        QVERIFY(title.bold());
        // Where Segoe UI is missing, the face actually used must draw Hangul.
        QVERIFY(QFontMetrics(title).inFont(QChar(0xBD84)));  // 분
    }

    void extraWidthGoesToTheEntryColumn()
    {
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(app.get()));
        const int entry = app->in_file->width();
        const int option = app->vmax->width();
        app->resize(1220, 460);
        QTRY_COMPARE(app->in_file->width(), entry + 400);
        QCOMPARE(app->out_gpx->width(), app->in_file->width());
        QCOMPARE(app->vmax->width(), option);
        QCOMPARE(app->threshold->width(), option);
        QCOMPARE(app->weight->width(), option);
        // Ten characters wide: room for "0000000000" and little more.
        const int ten = app->vmax->fontMetrics().horizontalAdvance(QString(10, '0'));
        QVERIFY2(option >= ten && option <= ten + 20, qPrintable(QString::number(option)));

        app->resize(400, 200);
        QCOMPARE(app->size(), QSize(780, 420));
    }

    void browseInFillsOnlyEmptyOutputs_data()
    {
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QString>("png_before_second");  // typed into the PNG field after the first answer
        QTest::addColumn<QString>("gpx_before");         // typed before everything
        QTest::addColumn<QString>("in_file");
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("png");
        QTest::addColumn<QString>("gpx");

        QTest::newRow("first input") << QStringList{"/data/ride.csv"} << QString() << QString() << "/data/ride.csv"
                                     << "/data/ride_track.html" << "/data/ride_track.png" << "/data/ride_track.gpx";
        QTest::newRow("second input renews the first one's defaults")
            << QStringList{"/data/ride.csv", "/data/other.gpx"} << "/data/ride_track.png" << QString()
            << "/data/other.gpx" << "/data/other_track.html" << "/data/other_track.png" << "/data/other_track.gpx";
        QTest::newRow("an output of the first input chosen as the second")
            << QStringList{"/data/ride.csv", "/data/ride_track.gpx"} << QString() << QString()
            << "/data/ride_track.gpx" << "/data/ride_track_track.html" << "/data/ride_track_track.png"
            << "/data/ride_track_track.gpx";
        QTest::newRow("second input keeps a chosen output")
            << QStringList{"/data/ride.csv", "/data/other.gpx"} << "/maps/mine.png" << QString()
            << "/data/other.gpx" << "/data/other_track.html" << "/maps/mine.png" << "/data/other_track.gpx";
        QTest::newRow("emptied field refilled")
            << QStringList{"/data/ride.csv", "/data/b.csv"} << "" << QString() << "/data/b.csv"
            << "/data/b_track.html" << "/data/b_track.png" << "/data/b_track.gpx";
        QTest::newRow("second input keeps blanks") << QStringList{"/data/ride.csv", "/data/b.csv"} << QString() << " "
                                                   << "/data/b.csv" << "/data/b_track.html" << "/data/b_track.png"
                                                   << " ";
        QTest::newRow("blanks are kept") << QStringList{"/data/ride.csv"} << QString() << "  " << "/data/ride.csv"
                                         << "/data/ride_track.html" << "/data/ride_track.png" << "  ";
        QTest::newRow("input without extension") << QStringList{"/data/ride"} << QString() << QString() << "/data/ride"
                                                 << "/data/ride_track.html" << "/data/ride_track.png"
                                                 << "/data/ride_track.gpx";
        QTest::newRow("dot in a folder name") << QStringList{"/data.v2/ride"} << QString() << QString() << "/data.v2/ride"
                                              << "/data.v2/ride_track.html" << "/data.v2/ride_track.png"
                                              << "/data.v2/ride_track.gpx";
    }

    void browseInFillsOnlyEmptyOutputs()
    {
        QFETCH(QStringList, answers);
        QFETCH(QString, png_before_second);
        QFETCH(QString, gpx_before);
        desktop->open_answers = answers;
        if (!gpx_before.isNull()) app->out_gpx->setText(gpx_before);

        app->browse_in();
        if (!png_before_second.isNull()) app->out_png->setText(png_before_second);
        for (qsizetype i = 1; i < answers.size(); ++i) app->browse_in();

        QTEST(app->in_file->text(), "in_file");
        QTEST(app->out_html->text(), "html");
        QTEST(app->out_png->text(), "png");
        QTEST(app->out_gpx->text(), "gpx");
        QCOMPARE(app->status_text(), QString::fromUtf8("입력 파일 선택됨."));
    }

    // Qt's own buttons speak the desktop's language, or the window's Korean where Qt
    // has no translation for it; the question's own texts stay as they are.
    void questionButtonsSpeakTheDesktopsLanguage_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("yes");
        QTest::addColumn<QString>("no");

        QTest::newRow("no translation (C locale): Korean") << "C" << QString::fromUtf8("예") << QString::fromUtf8("아니요");
        QTest::newRow("Korean desktop") << "ko_KR" << QString::fromUtf8("예") << QString::fromUtf8("아니요");
        QTest::newRow("German desktop") << "de_DE" << "Ja" << "Nein";
    }

    void questionButtonsSpeakTheDesktopsLanguage()
    {
        QFETCH(QString, locale);
        QTranslator translator;
        QVERIFY2(gts_gui::load_qt_translation(translator, QLocale(locale)), "Qt's translations are installed");
        QCoreApplication::installTranslator(&translator);

        QString yes, no, title, text;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            yes = shown_text(box->button(QMessageBox::Yes));
            no = shown_text(box->button(QMessageBox::No));
            title = box->windowTitle();
            text = box->text();
            box->button(QMessageBox::No)->click();
        });
        const bool answer = gts_gui::make_qt_desktop()->ask_yes_no(
            app.get(), QString::fromUtf8("완료"), QString::fromUtf8("완료되었습니다. HTML 지도를 지금 열까요?"));
        QCoreApplication::removeTranslator(&translator);

        QVERIFY(!answer);
        QTEST(yes, "yes");
        QTEST(no, "no");
        QCOMPARE(title, QString::fromUtf8("완료"));
        QCOMPARE(text, QString::fromUtf8("완료되었습니다. HTML 지도를 지금 열까요?"));
    }

    // A file dropped anywhere on the window, a field included, is taken as "..." takes it.
    void droppedFileFillsTheFormAsBrowsing_data()
    {
        QTest::addColumn<QStringList>("earlier");  // inputs chosen with "..." before the drop
        QTest::addColumn<QString>("target");
        QTest::addColumn<QStringList>("dropped");  // "{dir}" is a folder that exists
        QTest::addColumn<QString>("in_file");      // empty: refused, the form stays as it was
        QTest::addColumn<QString>("status");

        const QString chosen = QString::fromUtf8("입력 파일 선택됨.");
        QTest::newRow("a track on the window") << QStringList{} << "window" << QStringList{"/data/ride.csv"}
                                               << "/data/ride.csv" << chosen;
        QTest::newRow("a track on the HTML field") << QStringList{} << "html" << QStringList{"/data/ride.gpx"}
                                                   << "/data/ride.gpx" << chosen;
        QTest::newRow("renews the earlier input's defaults") << QStringList{"/data/ride.csv"} << "input"
                                                             << QStringList{"/data/다른 길.gpx"} << QString::fromUtf8("/data/다른 길.gpx")
                                                             << chosen;
        QTest::newRow("several files: the first") << QStringList{} << "window"
                                                  << QStringList{"/data/a.gpx", "/data/b.csv", "/data/c.csv"} << "/data/a.gpx"
                                                  << QString::fromUtf8("파일 3개 중 첫 파일만 입력으로 사용합니다: a.gpx");
        QTest::newRow("a folder is refused") << QStringList{"/data/ride.csv"} << "window" << QStringList{"{dir}"} << ""
                                             << QString::fromUtf8(gts_gui::STATUS_FOLDER_DROPPED);
    }

    void droppedFileFillsTheFormAsBrowsing()
    {
        QFETCH(QStringList, earlier);
        QFETCH(QString, target);
        QFETCH(QStringList, dropped);
        QFETCH(QString, in_file);
        gts_test::TempDir dir;
        QList<QUrl> urls;
        for (QString path : dropped) urls << QUrl::fromLocalFile(path.replace("{dir}", q(dir.path())));
        // The same choices made with "..." in a second window give the fields to expect.
        auto reference_desktop = std::make_shared<FakeDesktop>();
        App reference(reference_desktop);
        reference_desktop->open_answers = earlier;
        if (!in_file.isEmpty()) reference_desktop->open_answers << in_file;
        while (!reference_desktop->open_answers.isEmpty()) reference.browse_in();
        desktop->open_answers = earlier;
        for (qsizetype i = 0; i < earlier.size(); ++i) app->browse_in();

        QWidget* onto = target == "html" ? app->out_html : target == "input" ? app->in_file : static_cast<QWidget*>(app.get());
        QVERIFY(drop_onto(onto, urls));

        for (auto [field, expected] : {std::pair{app->in_file, reference.in_file}, std::pair{app->out_html, reference.out_html},
                                       std::pair{app->out_png, reference.out_png}, std::pair{app->out_gpx, reference.out_gpx}})
            QCOMPARE(field->text(), expected->text());
        if (!in_file.isEmpty()) QCOMPARE(app->in_file->text(), in_file);
        QTEST(app->status_text(), "status");
        QVERIFY(desktop->boxes.isEmpty());
    }

    // A path typed (or pasted) into the input field gives the outputs their default
    // names when Enter is pressed or the field is left, as "..." would.
    void typedInputFillsTheOutputs_data()
    {
        QTest::addColumn<QString>("earlier");   // chosen with "..." first, or empty
        QTest::addColumn<QString>("html");      // typed into the HTML field first, or null
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("enter");        // Enter, or focus moving to the HTML field
        QTest::addColumn<QStringList>("outputs");

        QTest::newRow("Enter, outputs empty") << "" << QString() << "/data/ride.csv" << true
                                              << QStringList{"/data/ride_track.html", "/data/ride_track.png", "/data/ride_track.gpx"};
        QTest::newRow("focus leaves, outputs empty") << "" << QString() << " /data/ride.gpx " << false
                                                     << QStringList{"/data/ride_track.html", "/data/ride_track.png", "/data/ride_track.gpx"};
        QTest::newRow("earlier defaults renewed, a chosen name kept")
            << "/data/ride.csv" << "/maps/mine.html" << "/data/other.gpx" << true
            << QStringList{"/maps/mine.html", "/data/other_track.png", "/data/other_track.gpx"};
        QTest::newRow("blanks change nothing") << "" << QString() << "   " << true << QStringList{"", "", ""};
    }

    void typedInputFillsTheOutputs()
    {
        QFETCH(QString, earlier);
        QFETCH(QString, html);
        QFETCH(QString, typed);
        QFETCH(bool, enter);
        if (!earlier.isEmpty()) {
            desktop->open_answers = {earlier};
            app->browse_in();
        }
        if (!html.isNull()) app->out_html->setText(html);
        app->show();
        app->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(app.get()));
        app->in_file->setFocus();
        app->in_file->clear();
        QTest::keyClicks(app->in_file, typed);
        if (enter) QTest::keyClick(app->in_file, Qt::Key_Return);
        else app->vmax->setFocus();

        QCOMPARE(app->in_file->text(), typed);
        QTEST((QStringList{app->out_html->text(), app->out_png->text(), app->out_gpx->text()}), "outputs");
    }

    void browseInAsksWithTitleAndFilters()
    {
        app->browse_in();
        QCOMPARE(desktop->open_calls.size(), 1);
        QCOMPARE(desktop->open_calls[0].title, QString::fromUtf8("입력 파일 선택 (CSV/GPX)"));
        const QList<gts_gui::FileFilter> filters{
            {"CSV/GPX", "*.csv *.gpx"}, {"CSV", "*.csv"}, {"GPX", "*.gpx"}, {"All files", "*.*"}};
        QCOMPARE(desktop->open_calls[0].filters, filters);
        // Cancelled: nothing changes.
        QCOMPARE(app->in_file->text(), QString());
        QCOMPARE(app->out_html->text(), QString());
        QCOMPARE(app->status_text(), QString::fromUtf8("CSV 또는 GPX 파일을 선택하세요."));
    }

    void browseOutputSetsTheFieldToTheAnswer_data()
    {
        QTest::addColumn<QString>("handler");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("filter_name");
        QTest::addColumn<QString>("patterns");

        QTest::newRow("html chosen") << "browse_html" << "/out/map.html" << "html" << "HTML" << "*.html";
        QTest::newRow("html cancelled") << "browse_html" << "" << "html" << "HTML" << "*.html";
        QTest::newRow("png chosen") << "browse_png" << "/out/plot.png" << "png" << "PNG" << "*.png";
        QTest::newRow("png cancelled") << "browse_png" << "" << "png" << "PNG" << "*.png";
        QTest::newRow("gpx chosen") << "browse_gpx" << "/out/t.gpx" << "gpx" << "GPX" << "*.gpx";
        QTest::newRow("gpx cancelled") << "browse_gpx" << "" << "gpx" << "GPX" << "*.gpx";
    }

    void browseOutputSetsTheFieldToTheAnswer()
    {
        QFETCH(QString, handler);
        QFETCH(QString, answer);
        QLineEdit* field = handler == "browse_html" ? app->out_html : handler == "browse_png" ? app->out_png : app->out_gpx;
        field->setText("/earlier/choice");
        if (!answer.isEmpty()) desktop->save_answers = {answer};

        QVERIFY(QMetaObject::invokeMethod(app.get(), qPrintable(handler)));

        QCOMPARE(field->text(), answer);  // a cancelled dialog empties the field
        QCOMPARE(desktop->save_calls.size(), 1);
        QTEST(desktop->save_calls[0].suffix, "suffix");
        QTEST(desktop->save_calls[0].filter.name, "filter_name");
        QTEST(desktop->save_calls[0].filter.patterns, "patterns");
    }

    void pathButtonsRunTheirHandlers()
    {
        desktop->open_answers = {"/data/ride.csv"};
        QTest::mouseClick(button_with_text(*app, "...", 0), Qt::LeftButton);
        QCOMPARE(app->in_file->text(), QString("/data/ride.csv"));
        QTest::mouseClick(button_with_text(*app, "...", 3), Qt::LeftButton);
        QCOMPARE(desktop->save_calls.value(0).suffix, QString("gpx"));
        QCOMPARE(app->out_gpx->text(), QString());
    }

    void openHtmlRefusesAMissingFile_data()
    {
        QTest::addColumn<QString>("html");
        QTest::newRow("empty") << "";
        QTest::newRow("blanks") << "   ";
        QTest::newRow("no such file") << "/no/such/dir/map.html";
    }

    void openHtmlRefusesAMissingFile()
    {
        QFETCH(QString, html);
        app->out_html->setText(html);
        app->open_html();
        QVERIFY(desktop->urls.isEmpty());
        QCOMPARE(desktop->boxes.size(), 1);
        QCOMPARE(desktop->boxes[0].kind, QString("information"));
        QCOMPARE(desktop->boxes[0].title, QString::fromUtf8("안내"));
        QCOMPARE(desktop->boxes[0].text, QString::fromUtf8("HTML 파일이 아직 없거나 경로가 올바르지 않습니다."));
    }

    void openHtmlHandsAFileUrlToTheBrowser()
    {
        gts_test::TempDir dir;
        // Characters that a URL glued together from the raw path would break on.
        const auto page = dir.write("my maps #1/50% 지도.html", "<html></html>");
        app->out_html->setText("  " + q(page) + " ");
        app->open_html();
        QVERIFY(desktop->boxes.isEmpty());
        QCOMPARE(desktop->urls.size(), 1);
        const QUrl url = desktop->urls[0];
        QCOMPARE(url.scheme(), QString("file"));
        QCOMPARE(url.toLocalFile(), q(page));
        QVERIFY(url.toString(QUrl::FullyEncoded).contains("%231/50%25%20"));
    }

    void openHtmlMakesARelativePathAbsolute()
    {
        gts_test::TempDir dir;
        dir.write("out/map.html", "x");
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(q(dir.path())));
        app->out_html->setText("out/../out/map.html");
        app->open_html();
        QDir::setCurrent(before);
        QCOMPARE(desktop->urls.value(0), QUrl::fromLocalFile(q(dir / "out/map.html")));
    }

    void openFolderOpensTheOutputsOrTheInputsFolder_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QStringList>("folders");

        QTest::newRow("both empty: nothing") << "" << " " << QStringList{};
        QTest::newRow("html's folder") << " /maps/today/map.html " << "/data/ride.csv" << QStringList{"/maps/today"};
        QTest::newRow("input's folder") << "  " << "/data/ride.csv" << QStringList{"/data"};
        QTest::newRow("folder need not exist") << "/no/such/place/x.html" << "" << QStringList{"/no/such/place"};
        QTest::newRow("cleaned path") << "/maps/a/../b/map.html" << "" << QStringList{"/maps/b"};
    }

    void openFolderOpensTheOutputsOrTheInputsFolder()
    {
        QFETCH(QString, html);
        QFETCH(QString, input);
        app->out_html->setText(html);
        app->in_file->setText(input);
        app->open_folder();
        QTEST(desktop->folders, "folders");
        QVERIFY(desktop->boxes.isEmpty());
    }

    void openFolderShowsTheFolderWhenTheShellFails()
    {
        desktop->folder_opens = false;
        app->out_html->setText("/no/such/place/x.html");
        app->open_folder();
        QCOMPARE(desktop->boxes.size(), 1);
        QCOMPARE(desktop->boxes[0].kind, QString("information"));
        QCOMPARE(desktop->boxes[0].title, QString::fromUtf8("폴더"));
        QCOMPARE(desktop->boxes[0].text, QDir::toNativeSeparators("/no/such/place"));
    }

    void runShowsTheFirstProblemAndStartsNothing_data()
    {
        QTest::addColumn<bool>("with_input");
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("vmax");
        QTest::addColumn<QString>("message");

        QTest::newRow("no input, bad vmax") << false << "o.html" << "x" << QString::fromUtf8("입력 파일(CSV/GPX)을 선택하세요.");
        QTest::newRow("no html") << true << " " << "300" << QString::fromUtf8("출력 HTML 경로를 지정하세요.");
        QTest::newRow("vmax with unit") << true << "o.html" << "300km" << QString::fromUtf8("Vmax는 숫자여야 합니다. (예: 300)");
        QTest::newRow("vmax inf") << true << "o.html" << "inf" << QString::fromUtf8("Vmax는 숫자여야 합니다. (예: 300)");
    }

    void runShowsTheFirstProblemAndStartsNothing()
    {
        QFETCH(bool, with_input);
        QFETCH(QString, html);
        QFETCH(QString, vmax);
        gts_test::TempDir dir;
        if (with_input) app->in_file->setText(q(dir.write("ride.csv", "Latitude,Longitude,Speed(km/h)\n")));
        app->out_html->setText(html);
        app->vmax->setText(vmax);

        QTest::mouseClick(button_with_text(*app, QString::fromUtf8("생성하기")), Qt::LeftButton);

        QCOMPARE(App::running_jobs(), 0);
        QCOMPARE(desktop->boxes.size(), 1);
        QCOMPARE(desktop->boxes[0].kind, QString("warning"));
        QCOMPARE(desktop->boxes[0].title, QString::fromUtf8("입력 확인"));
        QTEST(desktop->boxes[0].text, "message");
        QCOMPARE(app->vmax->text(), vmax);  // the form stays as typed
        QCOMPARE(app->status_text(), QString::fromUtf8("CSV 또는 GPX 파일을 선택하세요."));
    }

    // Outputs picked in the save dialogs that would overwrite the input or each other:
    // refused like any other form problem, before anything is read or written.
    void runRefusesOutputsThatOverwriteTheInput_data()
    {
        QTest::addColumn<QString>("handler");
        QTest::addColumn<QString>("answer");  // "{in}" is the chosen input
        QTest::addColumn<QString>("message");

        QTest::newRow("gpx is the input") << "browse_gpx" << "{in}" << QString::fromUtf8("출력 GPX 경로가 입력 파일과 같은 파일입니다: {in}");
        QTest::newRow("html is the input") << "browse_html" << "{in}" << QString::fromUtf8("출력 HTML 경로가 입력 파일과 같은 파일입니다: {in}");
        QTest::newRow("png is the map") << "browse_png" << "{dir}/ride_track.html"
                                        << QString::fromUtf8("출력 HTML 경로와 출력 PNG 경로가 같은 파일입니다: {dir}/ride_track.html");
        QTest::newRow("gpx is a folder") << "browse_gpx" << "{dir}"
                                         << QString::fromUtf8("출력 경로가 파일이 아니라 폴더입니다: {dir}");
    }

    void runRefusesOutputsThatOverwriteTheInput()
    {
        QFETCH(QString, handler);
        QFETCH(QString, answer);
        QFETCH(QString, message);
        gts_test::TempDir dir;
        const std::string track = "Latitude,Longitude,Speed(km/h)\n37.5,127.0,10\n37.6,127.1,20\n";
        const QString input = q(dir.write("ride.csv", track));
        auto fill = [&](QString text) { return text.replace("{in}", input).replace("{dir}", q(dir.path())); };
        desktop->open_answers = {input};
        desktop->save_answers = {fill(answer)};
        app->browse_in();
        QVERIFY(QMetaObject::invokeMethod(app.get(), qPrintable(handler)));

        QTest::mouseClick(button_with_text(*app, QString::fromUtf8("생성하기")), Qt::LeftButton);

        QCOMPARE(App::running_jobs(), 0);
        QCOMPARE(desktop->boxes.size(), 1);
        QCOMPARE(desktop->boxes[0].kind, QString("warning"));
        QCOMPARE(desktop->boxes[0].title, QString::fromUtf8("입력 확인"));
        QCOMPARE(desktop->boxes[0].text, fill(message));
        QCOMPARE(QString::fromStdString(gts_test::read_file(dir / "ride.csv")), QString::fromStdString(track));
        QCOMPARE(gts_test::files_in(dir.path()), std::size_t{1});
        QCOMPARE(app->status_text(), QString::fromUtf8("입력 파일 선택됨."));
    }

    void resultButtonsRunTheirHandlers()
    {
        QTest::mouseClick(button_with_text(*app, QString::fromUtf8("HTML 열기")), Qt::LeftButton);
        QCOMPARE(desktop->boxes.value(0).title, QString::fromUtf8("안내"));
        app->in_file->setText("/data/ride.csv");
        QTest::mouseClick(button_with_text(*app, QString::fromUtf8("폴더 열기")), Qt::LeftButton);
        QCOMPARE(desktop->folders, QStringList{"/data"});
    }
};

QTEST_MAIN(WindowTest)
#include "window_test.moc"
