// Draws the window as a user sees it after choosing a track and finishing a job:
//   gui_window_screenshot TRACK OUT.png
// The outputs go beside TRACK; the question at the end is answered no.
#include "fake_desktop.hpp"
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
    bool done = false;
    QEventLoop loop;
    QObject::connect(&app, &gts_gui::App::job_finished, &loop, [&] {
        done = true;
        // Let the bar's last repaint land before grabbing.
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
    return app.grab().save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
}
