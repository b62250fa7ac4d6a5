// Draws the window as a user sees it after choosing a track, while the job writes
// the map (the busy bar running, "취소" enabled):
//   gui_window_screenshot TRACK OUT.png
// The outputs go beside TRACK; the question at the end is answered no.
#include "fake_desktop.hpp"
#include "generation_job.hpp"
#include "gps_track_gui_v3.hpp"

#include <QApplication>
#include <QPixmap>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <memory>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: gui_window_screenshot TRACK OUT.png\n");
        return 2;
    }
    auto desktop = std::make_shared<FakeDesktop>();
    desktop->open_answers = {QString::fromLocal8Bit(argv[1])};
    gts_gui::App app(desktop);
    app.show();

    app.browse_in();
    // The job waits while its status is shown, so the picture is taken at that step.
    bool saved = false;
    QObject::connect(&app, &gts_gui::App::status_changed, &app, [&](const QString& status) {
        if (status == QString::fromUtf8(gts_app::STATUS_MAP)) saved = app.grab().save(QString::fromLocal8Bit(argv[2]));
    });
    bool done = false;
    QEventLoop loop;
    QObject::connect(&app, &gts_gui::App::job_finished, &loop, [&] {
        done = true;
        // The job's thread ends after its last effect: give it time before the window goes.
        QTimer::singleShot(300, &loop, &QEventLoop::quit);
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    app.run();
    loop.exec();
    if (!done) {
        std::fprintf(stderr, "gui_window_screenshot: the job didn't finish\n");
        return 1;
    }
    for (const auto& box : desktop->boxes)
        std::fprintf(stderr, "%s: %s\n", qPrintable(box.title), qPrintable(box.text));
    return saved ? 0 : 1;
}
